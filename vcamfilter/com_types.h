#pragma once
// The basic types of the component layer the capture filter is built on: numbers with the sizes
// the Windows component interfaces give them (LONG is 32 bits here as there), result codes and
// 16-byte identifiers (GUID) with their text form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".

#include <cstddef>
#include <cstdint>
#include <string>

using HRESULT = int32_t;
using ULONG = uint32_t;
using LONG = int32_t;
using DWORD = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using BOOL = int32_t;
using UINT = uint32_t;
using LONGLONG = int64_t;
using REFERENCE_TIME = int64_t;  // 100-nanosecond units
using WCHAR = char16_t;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr HRESULT result_code(uint32_t bits)
{
    return static_cast<HRESULT>(bits);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = result_code(0x80004001u);
constexpr HRESULT E_NOINTERFACE = result_code(0x80004002u);
constexpr HRESULT E_POINTER = result_code(0x80004003u);
constexpr HRESULT E_FAIL = result_code(0x80004005u);
constexpr HRESULT E_UNEXPECTED = result_code(0x8000FFFFu);
constexpr HRESULT E_ACCESSDENIED = result_code(0x80070005u);
constexpr HRESULT E_OUTOFMEMORY = result_code(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = result_code(0x80070057u);
constexpr HRESULT E_DISK_FULL = result_code(0x80070070u);
constexpr HRESULT E_PROP_ID_UNSUPPORTED = result_code(0x80070490u);
constexpr HRESULT E_PROP_SET_UNSUPPORTED = result_code(0x80070492u);
constexpr HRESULT CLASS_E_NOAGGREGATION = result_code(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = result_code(0x80040111u);
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = result_code(0x80040200u);
constexpr HRESULT VFW_E_ALREADY_CONNECTED = result_code(0x80040204u);
constexpr HRESULT VFW_E_NO_ACCEPTABLE_TYPES = result_code(0x80040207u);
constexpr HRESULT VFW_E_INVALID_DIRECTION = result_code(0x80040208u);
constexpr HRESULT VFW_E_NOT_CONNECTED = result_code(0x80040209u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = result_code(0x8004020Au);
constexpr HRESULT VFW_E_BADALIGN = result_code(0x8004020Eu);
constexpr HRESULT VFW_E_ALREADY_COMMITTED = result_code(0x8004020Fu);
constexpr HRESULT VFW_E_BUFFERS_OUTSTANDING = result_code(0x80040210u);
constexpr HRESULT VFW_E_NOT_COMMITTED = result_code(0x80040211u);
constexpr HRESULT VFW_E_SIZENOTSET = result_code(0x80040212u);
constexpr HRESULT VFW_E_NOT_FOUND = result_code(0x80040216u);
constexpr HRESULT VFW_E_NOT_STOPPED = result_code(0x80040224u);
constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = result_code(0x8004022Au);
constexpr HRESULT VFW_S_NO_MORE_ITEMS = result_code(0x00040103u);

constexpr bool SUCCEEDED(HRESULT result)
{
    return result >= 0;
}
constexpr bool FAILED(HRESULT result)
{
    return result < 0;
}

// Windows layout: 32-bit, 16-bit, 16-bit, eight bytes; the text form shows the first three as
// numbers and the eight bytes in order.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is 16 bytes");

using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b)
{
    return !(a == b);
}

extern const GUID GUID_NULL;

// "{6CDBD9D2-663C-4DA9-BE63-ECED9F4EE679}": braces, upper-case hexadecimal digits.
std::string guid_to_text(const GUID& id);
// Reads that form (either case); false when the text is not one.
bool guid_from_text(const std::string& text, GUID& id);

// Component texts are 16-bit characters, as on Windows.
std::u16string to_wide(const std::string& text);
std::string from_wide(const WCHAR* text);
