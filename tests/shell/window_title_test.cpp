#include "shell/window_title.h"

#include "shell/qel_config.h"
#include "tests/support/config_folder_environment.h"
#include "tests/support/file_environment.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

// The program folder is fixed at its first use and the branding file is read once per run, so
// the whole program runs in one folder of its own, with no "branding.txt" in it.
::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(
    new file_environment(__FILE__, new config_folder_environment("window_title_test")));

void write_file(const std::string& name, const std::string& bytes)
{
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void set_branding(int value)
{
    singleton_ref<qel_config> config;
    config->set_int("/windows/branding", "tarvel_branding", value);
}

int branding()
{
    singleton_ref<qel_config> config;
    return config->get_int("/windows/branding", "tarvel_branding", -1);
}

TEST(WindowTitle, BrandedOrNotWithTheDocumentName)
{
    set_branding(0);
    // Without a branding file the empty suffix sits between two blanks.
    EXPECT_EQ(make_window_title("show.qls"), "Vantorell Orvella 4.2.18  show.qls");
    EXPECT_EQ(make_window_title(""), "Vantorell Orvella 4.2.18  ");

    set_branding(1);
    EXPECT_EQ(make_window_title("show.qls"), "Lumora by Vantorell v4.2.18 show.qls");

    // The file is read once per run: one written later changes nothing.
    set_branding(0);
    write_file("branding.txt", "tarvel");
    EXPECT_EQ(read_branding_file(), "");
    EXPECT_EQ(make_window_title("show.qls"), "Vantorell Orvella 4.2.18  show.qls");
    EXPECT_EQ(branding(), 0);
    std::remove("branding.txt");
}

TEST(WindowTitle, OnlyExactlyTarvelBrands)
{
    struct row {
        const char* what;
        std::string bytes;
        bool brands;
    };
    const row rows[] = {
        {"plain", "tarvel", true},
        {"UTF-8 with byte order mark", "\xEF\xBB\xBFtarvel", true},
        {"UTF-16 with byte order mark", std::string("\xFF\xFEt\0a\0r\0v\0e\0l\0", 14), true},
        {"trailing line break", "tarvel\n", false},
        {"Windows line break", "tarvel\r\n", false},
        {"other case", "Tarvel", false},
        {"leading blank", " tarvel", false},
        {"empty", "", false},
    };
    for (const row& r : rows) {
        set_branding(0);
        write_file("brand_case.txt", r.bytes);
        EXPECT_EQ(read_branding_suffix("brand_case.txt"), r.brands ? "tarvel" : "") << r.what;
        EXPECT_EQ(branding(), r.brands ? 1 : 0) << r.what;
    }
    // A missing file brands nothing and leaves the setting as it was, on or off.
    set_branding(1);
    EXPECT_EQ(read_branding_suffix("no_such_branding.txt"), "");
    EXPECT_EQ(branding(), 1);
    std::remove("brand_case.txt");
}

}  // namespace
