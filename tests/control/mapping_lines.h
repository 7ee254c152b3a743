#pragma once
// Mapping configurations for tests, as the IO settings dialog writes them.

#include <tinyxml.h>

#include <string>

// A configuration element holding one mapping line.
inline TiXmlElement one_line_configuration(int key_a, int key_b, int type, const std::string& receiver)
{
    TiXmlElement lines("config0");
    TiXmlElement line("iomapline");
    line.SetAttribute("keyA", key_a);
    line.SetAttribute("keyB", key_b);
    line.SetAttribute("type", type);
    line.SetAttribute("receiver", receiver);
    lines.InsertEndChild(line);
    return lines;
}
