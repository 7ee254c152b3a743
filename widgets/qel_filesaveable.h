#pragma once
// The mixin of every object saved to and loaded from a file of its own (sets, playlists, preload
// banks, keystone files, IO mappings ...). It keeps the document's current file, remembers it in
// the configuration store between runs, asks for files with the open and save dialogs at a
// remembered position with the document's file-type pattern, appends the document's extension
// where a name lacks it, and tracks whether the document has been loaded or saved under a name
// yet. The document does the actual reading and writing in its save and load operations, and
// writes its files with write_file_atomically or save_document_atomically.
//
// Only the operations the operator asks for (open, save, save_as) show a dialog; load_file of a
// file that is not there reports it and fails. GUI thread only.
//
// A document class that overrides save (file name) hides the mixin's save (); it brings it back
// with "using qel_filesaveable::save;".

#include "shell/atomic_file.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

class TiXmlDocument;

class qel_filesaveable {
public:
    // name is the document's key in the configuration store, pattern its file type ("*.qls"),
    // caption the (translated) message of its file dialogs. The document starts untitled, with
    // the file remembered from the previous run as its current file.
    qel_filesaveable(const std::string& name, const std::string& pattern, const std::string& caption);
    // Remembers the current file's name and folder in the configuration store.
    virtual ~qel_filesaveable();
    qel_filesaveable(const qel_filesaveable&) = delete;
    qel_filesaveable& operator=(const qel_filesaveable&) = delete;

    // The document's own writing and reading of the named file.
    virtual bool save(const std::string& file_name) = 0;
    virtual bool load(const std::string& file_name) = 0;

    // The text after the last "*" of the pattern (".qls" for "*.qls").
    std::string get_extension() const;
    // Shows the open (true) or save dialog. When the operator confirms, the chosen file becomes
    // the current file, the dialog's position is remembered and the result is true; a cancel
    // changes nothing.
    bool choose_file(bool open);
    // Saves under the name, with the extension appended when the name does not contain it; the
    // current file and the untitled flag stay as they are.
    bool save_to_file(const std::string& file_name);
    // Loads an existing file, which becomes the current file; a file that is not there or does not
    // load is reported and gives false, with the current file unchanged (so a later save does not
    // write over it).
    bool load_file(const std::string& file_name);
    // Asks for a file with the open dialog and loads it; the current file changes only when it
    // loaded.
    bool open();
    // Saves to the current file; asks with the save dialog first when the document is untitled or
    // its file is gone.
    bool save();
    // Asks with the save dialog and saves there; the untitled flag keeps its value.
    bool save_as();

    const std::string& get_current_file() const { return current_file; }
    bool is_untitled() const { return untitled != 0; }

    std::string dialog_caption;
    std::string file_pattern;
    std::string document_name;
    // Folder and name.
    std::string current_file;
    // 1 until the document has been loaded or saved under a name.
    uint8_t untitled = 1;

private:
    // Loads the current file; clears the untitled flag on success, reports a failure and puts the
    // previous current file back.
    bool load_current_file(const std::string& previous_file);
    // Saves to the current file; clears the untitled flag on success when asked to.
    bool save_current_file(bool clears_untitled);
};
