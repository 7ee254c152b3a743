#pragma once
// A text of the interface in the current locale's language, as UTF-8.

#include <wx/intl.h>

#include <string>

inline std::string translated_text(const char* text)
{
    return std::string(wxGetTranslation(text).utf8_str());
}
