/*
 * Builds the table as one string: a fixed head, then a row for each entry in the order given, with
 * both text cells passed through html_escaped before they join the markup.
 */
#include "control/event_map_html.h"

std::string html_escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // Going byte by byte leaves UTF-8 text intact, since the bytes of its multi-byte characters
    // are above 0x7F and match no case. Replacements go to out and are not read again, so nothing
    // is escaped twice.
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string event_map_html(const std::vector<event_map_html_row>& rows)
{
    std::string html =
        "<table border=\"1\" width=\"100%\" style=\"border-collapse: collapse; border: solid;\"><colgroup>"
        "<col width=\"1*\"><col width=\"1*\"><col width=\"1*\"><col width=\"4*\"></colgroup>\n"
        "<tr> <th>Action</th> <th>Receiver</th> <th>Type</th> <th>Comment</th></tr>";
    for (const event_map_html_row& row : rows) {
        html += "<tr>\n";
        html += "<td>" + html_escaped(row.event) + "</td>";
        html += "<td>" + html_escaped(row.receiver) + "</td>";
        html += "<td>" + std::to_string(row.type) + "</td>";
        html += "<td>  </td>";
        html += "</tr>\n";
    }
    html += "</table>\n";
    return html;
}
