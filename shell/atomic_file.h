#pragma once
// Files written so that the named file is always either the old one or the complete new one.

#include <cstdio>
#include <functional>
#include <string>

class TiXmlDocument;

// Writes a file through a temporary file beside it that is flushed, synced and renamed into place,
// so the named file is either the old one or the complete new one. A name that is a symbolic link
// is written through to the file the link points to; the link stays. write gets the open temporary
// file and returns whether it wrote everything. Returns false and logs why when anything fails;
// the file is then left as it was.
bool write_file_atomically(const std::string& file_name, const std::function<bool(FILE*)>& write);

// The file a name stands for: a symbolic link is followed (a link to a link too, up to 40 steps) to
// the name it points to, which need not exist yet; any other name is returned as it is.
std::string resolve_link_target(const std::string& file_name);

// A TinyXML document written with write_file_atomically.
bool save_document_atomically(const TiXmlDocument& document, const std::string& file_name);
