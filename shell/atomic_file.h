#pragma once
// Files written so that the named file is always either the old one or the complete new one.

#include <cstdio>
#include <functional>
#include <string>

class TiXmlDocument;

// Writes a file through a temporary file beside it that is flushed, synced and renamed into place,
// so the named file is either the old one or the complete new one. write gets the open temporary
// file and returns whether it wrote everything. Returns false and logs why when anything fails;
// the file is then left as it was.
bool write_file_atomically(const std::string& file_name, const std::function<bool(FILE*)>& write);

// A TinyXML document written with write_file_atomically.
bool save_document_atomically(const TiXmlDocument& document, const std::string& file_name);
