#pragma once
// The functions of a program or library file (ELF, 64 bits): which function an address of the
// file's code lies in, from its symbol tables (the full one where the file keeps it, else the
// exported ones). Crash reports name their frames with it after the fact. Every size and offset
// read from the file is checked against the file before it is used.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class elf_symbols {
public:
    // Reads the file; a file that is not a readable ELF file of 64 bits gives no functions, and
    // error() says why.
    explicit elf_symbols(const std::string& path);

    const std::string& error() const { return failure; }
    // An executable that is not position-independent: its addresses are absolute.
    bool fixed_addresses() const { return fixed; }
    size_t function_count() const { return functions.size(); }

    // The function holding the address (as the file's own addresses count it) as
    // "name + 0xoffset", the name demangled; empty when none holds it.
    std::string function_at(uint64_t address) const;

private:
    struct function {
        uint64_t start;
        uint64_t size;
        std::string name;
    };

    std::vector<function> functions;  // sorted by start
    std::string failure;
    bool fixed = false;
};

}  // namespace platform
