#pragma once
// The example remote addresses the settings dialogs offer in their address boxes (the "Receiver"
// of an IO event, the windows settings' address box): the same addresses a controller sends over
// OSC, in twelve groups separated by "--------". Entries with "[put no. here]" are templates the
// user completes. Choosing one only fills in the text; nothing resolves the list itself.

#include <regex>
#include <string>
#include <vector>

// The 90 entries, in the order the dialogs show them.
const std::vector<std::string>& osc_address_examples();

// "\/[0-9]\/": a path segment of one digit. Motor-fader feedback replaces each such segment of a
// widget's address by "/active/".
const std::regex& one_digit_segment_pattern();
