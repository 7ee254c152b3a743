/*
 * Builds each label font on its first request and hands out the same object afterwards; the fonts
 * are never deleted, so no font destructor runs at process exit.
 */
#include "shell/label_fonts.h"

#include <wx/font.h>

const wxFont& label_title_font()
{
    static const wxFont* font = new wxFont(13, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_BOLD, false);
    return *font;
}

const wxFont& label_small_font()
{
    static const wxFont* font = new wxFont(8, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false);
    return *font;
}
