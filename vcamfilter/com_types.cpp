/*
 * Compares identifiers and converts them and short names between their binary or 16-bit forms and
 * plain text.
 */
#include "vcamfilter/com_types.h"

#include "platform/class_registry.h"

#include <cstdio>
#include <cstring>

const GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

bool operator==(const GUID& a, const GUID& b)
{
    // Comparing raw bytes works because GUID has no padding: 4 + 2 + 2 + 8 = 16.
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}

std::string guid_to_text(const GUID& id)
{
    // 32 digits, 4 hyphens, 2 braces and the terminating zero make 39.
    char text[39];
    std::snprintf(text, sizeof(text), "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
                  id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

bool guid_from_text(const std::string& text, GUID& id)
{
    // The form is checked first because stoul throws on text that is not a number; on false, id
    // stays unchanged.
    if (!platform::class_registry::is_class_id(text)) {
        return false;
    }
    auto hex = [&text](size_t at, size_t digits) {
        return static_cast<uint32_t>(std::stoul(text.substr(at, digits), nullptr, 16));
    };
    // Offsets count the opening brace and the hyphens: digits 1 to 8, a hyphen at 9, the next
    // group from 10.
    id.Data1 = hex(1, 8);
    id.Data2 = static_cast<uint16_t>(hex(10, 4));
    id.Data3 = static_cast<uint16_t>(hex(15, 4));
    id.Data4[0] = static_cast<uint8_t>(hex(20, 2));
    id.Data4[1] = static_cast<uint8_t>(hex(22, 2));
    for (size_t i = 0; i < 6; ++i) {
        id.Data4[2 + i] = static_cast<uint8_t>(hex(25 + 2 * i, 2));
    }
    return true;
}

std::u16string to_wide(const std::string& text)
{
    // Names here are plain ASCII; other bytes are kept as their own code points.
    std::u16string wide;
    for (unsigned char c : text) {
        wide.push_back(static_cast<char16_t>(c));
    }
    return wide;
}

// Null gives an empty text. Characters from 0x80 up become '?', so 0xE9 does not survive to_wide
// and back.
std::string from_wide(const WCHAR* text)
{
    std::string narrow;
    for (; text && *text; ++text) {
        narrow.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return narrow;
}
