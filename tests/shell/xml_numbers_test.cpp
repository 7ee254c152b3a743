/*
 * Checks that doubles go into and out of TinyXML attributes with a decimal point while the process
 * runs under a German locale, where the C library prints a comma. The fixture first proves that
 * the locale is in effect, then the tests cover writing, reading, missing attributes and a whole
 * document sent through text. The last test takes the parser alone and needs no locale, so it also
 * runs where the fixture skips.
 */
#include "shell/xml_numbers.h"

#include "tests/support/german_locale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale>
#include <string>

namespace {

class XmlNumbersTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!locale.active) {
            GTEST_SKIP() << "locale de_DE.UTF-8 is not installed (scripts/install-deps.sh generates it)";
        }
        char probe[16];
        // Without this probe the tests could pass under a locale that uses a point and prove
        // nothing.
        std::snprintf(probe, sizeof probe, "%g", 0.25);
        ASSERT_STREQ(probe, "0,25");  // what the library's own writer would produce here
    }
    // Built before SetUp runs and destroyed after the test, so it spans the whole test body.
    german_locale locale;
};

TEST_F(XmlNumbersTest, WritesCConventionWithSixSignificantDigits)
{
    // The format is that of %g: six significant digits without trailing zeros, and an exponent
    // when it is below -4 or at least 6. So 0.0001 stays plain while 0.00001 becomes 1e-05, and
    // 123456.7 rounds to 123457 while 1000000 becomes 1e+06.
    const std::pair<double, const char*> rows[] = {
        {0.5, "0.5"},       {1.0, "1"},          {0.1234567, "0.123457"}, {-2.5, "-2.5"},
        {123456.7, "123457"}, {1000000.0, "1e+06"}, {0.00001, "1e-05"},     {0.0001, "0.0001"},
        {1234567.0, "1.23457e+06"}, {0.0, "0"},
    };
    TiXmlElement element("e");
    for (const auto& [value, text] : rows) {
        xml_set_double_attribute(&element, "v", value);
        EXPECT_STREQ(element.Attribute("v"), text) << value;
    }
    // The same name is replaced, not added again.
    int attributes = 0;
    for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next()) {
        ++attributes;
    }
    EXPECT_EQ(attributes, 1);
}

TEST_F(XmlNumbersTest, ReadsLeadingNumberInCConvention)
{
    struct row {
        const char* text;
        double value;
    };
    // Reading skips leading blanks and stops at the first character that does not belong to the
    // number: "1,5" gives 1 because the comma ends it, even in this locale. Text without a number
    // gives 0.
    const row rows[] = {
        {"0.25", 0.25}, {"1.5e+3", 1500.0}, {"2.75 and more", 2.75}, {"  -3.5", -3.5},
        {"7", 7.0},     {"1,5", 1.0},       {"1e-05", 0.00001},      {"words", 0.0},
        {"", 0.0},
    };
    TiXmlElement element("e");
    for (const row& r : rows) {
        element.SetAttribute("v", r.text);
        // Starts at a value that is in no row, so a target left unwritten would show.
        double value = -1.0;
        const char* text = xml_double_attribute(&element, "v", &value);
        ASSERT_NE(text, nullptr);
        EXPECT_STREQ(text, r.text);
        EXPECT_DOUBLE_EQ(value, r.value) << r.text;
    }
}

TEST_F(XmlNumbersTest, MissingAttributeAndNullTarget)
{
    TiXmlElement element("e");
    double value = 42.0;
    EXPECT_EQ(xml_double_attribute(&element, "absent", &value), nullptr);
    // A missing attribute sets the target to 0 and does not keep the caller's 42; only the null
    // result tells it from a stored 0.
    EXPECT_EQ(value, 0.0);

    element.SetAttribute("v", "0.75");
    // The target is optional: the text is still returned.
    EXPECT_STREQ(xml_double_attribute(&element, "v", nullptr), "0.75");
    EXPECT_EQ(xml_double_attribute(&element, "absent", nullptr), nullptr);
}

TEST_F(XmlNumbersTest, DocumentRoundTripsThroughText)
{
    const double values[] = {0.25, -1.0 / 3.0, 1e-7, 6.02214e23, 640.0};
    TiXmlDocument written;
    // LinkEndChild hands the element to the document, which deletes it; root is only borrowed.
    TiXmlElement* root = written.LinkEndChild(new TiXmlElement("root"))->ToElement();
    for (size_t i = 0; i < std::size(values); ++i) {
        xml_set_double_attribute(root, ("v" + std::to_string(i)).c_str(), values[i]);
    }
    TiXmlPrinter printer;
    written.Accept(&printer);
    const std::string text = printer.CStr();
    EXPECT_EQ(text.find(','), std::string::npos) << text;

    TiXmlDocument read;
    read.Parse(text.c_str());
    ASSERT_FALSE(read.Error());
    for (size_t i = 0; i < std::size(values); ++i) {
        double value = 0.0;
        ASSERT_NE(xml_double_attribute(read.RootElement(), ("v" + std::to_string(i)).c_str(), &value), nullptr);
        // Six significant digits give a relative error of up to 5e-6, for example for a value just
        // above 1, so the tolerance of 1e-5 scales with the value.
        EXPECT_NEAR(value, values[i], std::fabs(values[i]) * 1e-5) << i;
    }
}

TEST(XmlNumbers, ParseReportsWhetherANumberWasThere)
{
    double value = 9.0;
    EXPECT_TRUE(xml_parse_double("3.5x", &value));
    EXPECT_EQ(value, 3.5);
    EXPECT_FALSE(xml_parse_double("x3.5", &value));
    // A failed parse overwrites the target with 0.
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(xml_parse_double(nullptr, &value));
    // The largest double is about 1.8e308; a number beyond it counts as a failure and not as
    // infinity.
    EXPECT_FALSE(xml_parse_double("1e999", &value));  // out of range
}

}  // namespace
