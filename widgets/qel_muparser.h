#pragma once
// muParser as the system library is built: with narrow strings (std::string). The toolkit's
// headers define _UNICODE and a wide _T, which would switch muParser's headers to wide strings
// that the library does not have; both are set aside while its headers are read. Include this
// instead of <muParser.h>.

#pragma push_macro("_UNICODE")
#pragma push_macro("_T")
#undef _UNICODE
#undef _T
#include <muParser.h>
#pragma pop_macro("_T")
#pragma pop_macro("_UNICODE")

static_assert(sizeof(mu::string_type::value_type) == 1, "muParser with narrow strings");
