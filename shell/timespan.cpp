/*
 * parse_timespan cuts the text at colons and leading_number turns each piece into a number. Fields
 * are not limited to 59, so "0:90" gives 90 minutes, and a lone "90" means hours.
 */
#include "shell/timespan.h"

namespace {

// The value of the leading decimal digits; large enough fields saturate instead of overflowing.
long leading_number(const wxString& field)
{
    const long limit = 1000000000L;
    long value = 0;
    for (wxString::const_iterator it = field.begin(); it != field.end(); ++it) {
        const wxUniChar c = *it;
        if (c < '0' || c > '9') {
            break;
        }
        value = value * 10 + static_cast<long>(c.GetValue() - '0');
        // Clamping after each digit keeps the next step at or below 10000000009, within a 64-bit
        // long, however many digits follow.
        if (value > limit) {
            value = limit;
        }
    }
    return value;
}

}  // namespace

wxTimeSpan parse_timespan(const wxString& text)
{
    long fields[3] = {0, 0, 0};
    size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        if (start > text.length()) {
            break;
        }
        const size_t colon = text.find(':', start);
        const size_t end = colon == wxString::npos ? text.length() : colon;
        fields[i] = leading_number(text.substr(start, end - start));
        if (colon == wxString::npos) {
            break;
        }
        // For "1:30:05" start moves from 0 to 2 to 5; text after a third colon is never read.
        start = colon + 1;
    }
    return wxTimeSpan(fields[0], fields[1], wxLongLong(fields[2]));
}
