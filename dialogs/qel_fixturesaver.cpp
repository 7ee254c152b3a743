/*
 * Moves one fixture between memory and an XML file. The two overrides check for a null fixture and
 * hand over to the static functions, which need no dialog; only a successful load calls back to
 * show the layout. The fixture is held by pointer, so it must outlive this object.
 */
#include "dialogs/qel_fixturesaver.h"

#include <tinyxml.h>
#include <wx/intl.h>

qel_fixturesaver::qel_fixturesaver(t_fixture* fixture, std::function<void()> show_layout)
    : qel_filesaveable("fixture", "*.qel_dmx_fixture", _("Please Select a Fixture File").utf8_string()),
      fixture(fixture), show_layout(std::move(show_layout))
{
}

bool qel_fixturesaver::save(const std::string& file_name)
{
    return fixture && save_document(*fixture, file_name);
}

bool qel_fixturesaver::load(const std::string& file_name)
{
    if (fixture && load_document(*fixture, file_name) && show_layout) {
        show_layout();
    }
    return true;
}

bool qel_fixturesaver::save_document(const t_fixture& fixture, const std::string& file_name)
{
    TiXmlDocument document;
    t_fixture::write_xml(fixture, document);
    return save_document_atomically(document, file_name);
}

bool qel_fixturesaver::load_document(t_fixture& fixture, const std::string& file_name)
{
    try {
        TiXmlDocument document;
        if (!document.LoadFile(file_name.c_str())) {
            return false;
        }
        const TiXmlElement* element = document.FirstChildElement("QEL_DMX_Fixture");
        if (!element) {
            return false;
        }
        // Reading goes into a separate object first: if read_xml throws halfway, the catch below
        // returns false and the caller's fixture has not been touched.
        t_fixture read;
        t_fixture::read_xml(read, *element);
        fixture = std::move(read);
        return true;
    } catch (...) {
        return false;
    }
}
