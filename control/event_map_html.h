#pragma once
// The event map of an IO device as an HTML table, for printing or documenting a show's control
// set-up: one row per mapping line with its event's name, its receiver and its action type. Every
// text is escaped, so a name or receiver holding markup shows as the text it is.

#include <string>
#include <vector>

struct event_map_html_row {
    std::string event;     // the device's name of the line's event
    std::string receiver;
    int type = 0;          // the action's index
};

// "&", "<", ">", '"' and "'" as character references; everything else as it is.
std::string html_escaped(const std::string& text);

// The table fragment: the table start with its column group, the header row, one row per line
// (its comment cell empty) and the table end, lines ended by "\n".
std::string event_map_html(const std::vector<event_map_html_row>& rows);
