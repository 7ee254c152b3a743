/*
 * Maps a program or library file, collects its function symbols into a list sorted by start
 * address, and answers address lookups from that list. The constructor does all the file reading
 * and copies what it keeps, so the mapping is gone before the first lookup. Reads go through the
 * bounds check in mapped_file::part. A failed step records its reason and leaves the list empty,
 * and lookups then return an empty string.
 */
#include "platform/elf_symbols.h"

#include <cxxabi.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The file, mapped for reading while the symbols are read.
class mapped_file {
public:
    explicit mapped_file(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            return;
        }
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0) {
            // An empty file was excluded above because mmap rejects a zero length. The mapping
            // outlives the descriptor, which is closed right after.
            void* mapping = ::mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            if (mapping != MAP_FAILED) {
                bytes = static_cast<const unsigned char*>(mapping);
                length = static_cast<size_t>(info.st_size);
            }
        }
        ::close(fd);
    }
    ~mapped_file()
    {
        if (bytes) {
            ::munmap(const_cast<unsigned char*>(bytes), length);
        }
    }
    mapped_file(const mapped_file&) = delete;
    mapped_file& operator=(const mapped_file&) = delete;

    // The part [offset, offset + size) of the file, or null when it is not all there.
    const unsigned char* part(uint64_t offset, uint64_t size) const
    {
        // Subtracting instead of adding offset and size keeps huge values from the file from
        // wrapping around: with length 100 and offset 90, a size of 11 is refused because only 10
        // bytes remain.
        if (!bytes || offset > length || size > length - offset) {
            return nullptr;
        }
        return bytes + offset;
    }
    bool ok() const { return bytes != nullptr; }

private:
    const unsigned char* bytes = nullptr;
    size_t length = 0;
};

template <class T>
bool read_at(const mapped_file& file, uint64_t offset, T& out)
{
    const unsigned char* at = file.part(offset, sizeof(T));
    if (!at) {
        return false;
    }
    // Copied rather than cast, since an offset taken from the file need not be aligned for T.
    std::memcpy(&out, at, sizeof(T));
    return true;
}

std::string demangled(const char* name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    // Plain C names are not mangled and fail here, so they are returned unchanged.
    if (status != 0 || !text) {
        return name;
    }
    std::string result = text;
    // The demangler allocates its result with malloc, so it must be released with free.
    std::free(text);
    return result;
}

}  // namespace

elf_symbols::elf_symbols(const std::string& path)
{
    const mapped_file file(path);
    if (!file.ok()) {
        failure = "cannot read " + path;
        return;
    }
    Elf64_Ehdr header{};
    if (!read_at(file, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB) {
        failure = path + " is no ELF file of 64 bits";
        return;
    }
    // Set before the section checks, so it holds even for a file whose section table is unusable.
    fixed = header.e_type == ET_EXEC;
    if (header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 ||
        !file.part(header.e_shoff, uint64_t{header.e_shnum} * sizeof(Elf64_Shdr))) {
        failure = path + " has no readable section table";
        return;
    }
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    // The whole table was bounds-checked above, so a size of 0 is enough to get its address.
    std::memcpy(sections.data(), file.part(header.e_shoff, 0), sections.size() * sizeof(Elf64_Shdr));

    // The full table where there is one; the exported symbols are a part of it.
    for (const uint32_t kind : {uint32_t{SHT_SYMTAB}, uint32_t{SHT_DYNSYM}}) {
        for (const Elf64_Shdr& table : sections) {
            // sh_link is the index of the string table holding this table's names; it is checked
            // here because it indexes sections below.
            if (table.sh_type != kind || table.sh_entsize != sizeof(Elf64_Sym) || table.sh_link >= sections.size()) {
                continue;
            }
            const Elf64_Shdr& strings = sections[table.sh_link];
            const unsigned char* names = file.part(strings.sh_offset, strings.sh_size);
            const unsigned char* symbols = file.part(table.sh_offset, table.sh_size);
            if (!names || !symbols || strings.sh_size == 0) {
                continue;
            }
            const uint64_t count = table.sh_size / sizeof(Elf64_Sym);
            for (uint64_t i = 0; i < count; ++i) {
                Elf64_Sym symbol{};
                std::memcpy(&symbol, symbols + i * sizeof(Elf64_Sym), sizeof symbol);
                const unsigned type = ELF64_ST_TYPE(symbol.st_info);
                // Imported functions are undefined here and have no code in this file, so they
                // would only mislead a lookup.
                if ((type != STT_FUNC && type != STT_GNU_IFUNC) || symbol.st_value == 0 ||
                    symbol.st_shndx == SHN_UNDEF || symbol.st_name >= strings.sh_size) {
                    continue;
                }
                const char* name = reinterpret_cast<const char*>(names + symbol.st_name);
                // The name must end inside its table.
                if (!std::memchr(name, '\0', strings.sh_size - symbol.st_name)) {
                    continue;
                }
                functions.push_back(function{symbol.st_value, symbol.st_size, name});
            }
        }
        // The exported symbols are read only when the full table gave no function, which avoids
        // duplicates.
        if (!functions.empty()) {
            break;
        }
    }
    // At equal starts the larger function comes first, so function_at, walking backwards, tries
    // the smaller one first.
    std::sort(functions.begin(), functions.end(),
              [](const function& a, const function& b) { return a.start < b.start || (a.start == b.start && a.size > b.size); });
    if (functions.empty()) {
        failure = path + " names no functions";
    }
}

std::string elf_symbols::function_at(uint64_t address) const
{
    auto after = std::upper_bound(functions.begin(), functions.end(), address,
                                  [](uint64_t value, const function& f) { return value < f.start; });
    // The nearest function before the address that holds it; a few steps back, for symbols that
    // lie inside a larger function. A symbol without a size (hand-written code) holds a page.
    const function* found = nullptr;
    // Say A starts at 0x1000 with size 0x200 and B at 0x1040 with size 0x10. For 0x1080 the walk
    // meets B first, 0x40 past its start and so outside it, then A, giving "A + 0x80". After 16
    // candidates it gives up and the result is empty.
    for (int step = 0; step < 16 && after != functions.begin(); ++step) {
        --after;
        const uint64_t extent = after->size != 0 ? after->size : 4096;
        // upper_bound leaves only starts at or below the address, so this unsigned subtraction
        // cannot wrap.
        if (address - after->start < extent) {
            found = &*after;
            break;
        }
    }
    if (!found) {
        return {};
    }
    const uint64_t offset = address - found->start;
    char tail[32];
    std::snprintf(tail, sizeof tail, " + 0x%llx", static_cast<unsigned long long>(offset));
    return demangled(found->name.c_str()) + tail;
}

}  // namespace platform
