// libFuzzer target for the OSC receive path: the packet walker, every argument of every message it
// hands on read as dispatch reads it, and a blob decoded as a compressed track. Each input lies at
// the very end of readable memory, so a read past it faults even inside the OSC library, which is
// not built with the sanitizers; every argument the library shows must lie inside the input.
//
// CMake builds it with clang when clang is there (tests/control/CMakeLists.txt); the test
// control.osc_receive_fuzz runs it for a few seconds on seeds made at test time. By hand:
//   build-test/tests/control/osc_receive_fuzzer CORPUS -max_total_time=600

#include "control/osc_packet_walker.h"
#include "control/osc_track_blob.h"

#include <oscpack/osc/OscReceivedElements.h>
#include <sys/mman.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr size_t room = 1 << 16;

// `room` readable bytes followed by an inaccessible page.
char* guarded_room()
{
    static char* end = [] {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        void* memory = mmap(nullptr, room + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) {
            std::abort();
        }
        char* start = static_cast<char*>(memory);
        mprotect(start + room, page, PROT_NONE);
        return start + room;
    }();
    return end;
}

const char* packet_begin = nullptr;
const char* packet_end = nullptr;

void require_inside(const void* data, size_t size)
{
    const char* begin = static_cast<const char*>(data);
    if (begin < packet_begin || begin > packet_end || size > static_cast<size_t>(packet_end - begin)) {
        std::abort();
    }
}

void require_text_inside(const char* text)
{
    require_inside(text, 1);
    if (!std::memchr(text, '\0', static_cast<size_t>(packet_end - text))) {
        std::abort();
    }
}

void read_message(const osc::ReceivedMessage& message)
{
    require_text_inside(message.AddressPattern());
    for (auto argument = message.ArgumentsBegin(); argument != message.ArgumentsEnd(); ++argument) {
        switch (argument->TypeTag()) {
        case 's':
            require_text_inside(argument->AsStringUnchecked());
            break;
        case 'S':
            require_text_inside(argument->AsSymbolUnchecked());
            break;
        case 'b': {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            argument->AsBlobUnchecked(data, size);
            if (size < 0) {
                std::abort();
            }
            require_inside(data, static_cast<size_t>(size));
            std::string text;
            if (read_track_blob(data, static_cast<size_t>(size), text)) {
                TiXmlDocument document;
                document.Parse(text.c_str());
            }
            break;
        }
        case 'i':
        case 'f':
        case 'c':
        case 'r':
        case 'm':
            (void)argument->AsInt32Unchecked();
            break;
        case 'h':
        case 't':
        case 'd':
            (void)argument->AsInt64Unchecked();
            break;
        case '[':
            (void)argument->ComputeArrayItemCount();
            break;
        default:
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > room) {
        return 0;
    }
    char* end = guarded_room();
    char* start = end - size;
    if (size > 0) {
        std::memcpy(start, data, size);
    }
    packet_begin = start;
    packet_end = end;
    osc_packet_walker::walk(start, size, [](const osc::ReceivedMessage& message) { read_message(message); });
    return 0;
}
