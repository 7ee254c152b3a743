#pragma once
// The fixture file document: lets the DMX grabber dialog save the fixture it shows to a DMX
// fixture file ("*.qel_dmx_fixture") and load one into it, with the document mixin's dialogs and
// its memory of the last file and folder (under "fixture"). A short-lived adapter: the dialog makes
// one for each save or load command. It owns neither the fixture nor the dialog.
//
// The file holds the "QEL_DMX_Fixture" element (t_fixture) alone, without an XML declaration.

#include "dialogs/t_fixture.h"
#include "widgets/qel_filesaveable.h"

#include <functional>
#include <string>

class qel_fixturesaver : public qel_filesaveable {
public:
    // show_layout: how the dialog shows the fixture again after a load (may be empty).
    qel_fixturesaver(t_fixture* fixture, std::function<void()> show_layout);

    // Writes the fixture to the file; its result.
    bool save(const std::string& file_name) override;
    // Reads the file into the fixture and, when that worked, shows it. Always true: a file that
    // does not read leaves the fixture and the dialog as they were.
    bool load(const std::string& file_name) override;
    using qel_filesaveable::save;

    // Writes a document holding only the fixture's element (atomically); whether it was written.
    static bool save_document(const t_fixture& fixture, const std::string& file_name);
    // Reads the first top-level "QEL_DMX_Fixture" element of the file into the fixture. False,
    // with the fixture unchanged, when the file does not load or holds no such element; nothing
    // is reported and nothing escapes.
    static bool load_document(t_fixture& fixture, const std::string& file_name);

private:
    t_fixture* fixture;
    std::function<void()> show_layout;
};
