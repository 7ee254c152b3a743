// The grabber helpers: which device they use, the property values they set and the 32-byte
// grab-parameter block they send.
#include "platform/vga2usb.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// A fake driver and device write the calls they receive into one shared log, so the grabber
// helpers can be checked without hardware. A test names the device numbers present, which installs
// the driver, then calls a helper and compares the log with what it expects. The fixture owns both
// log and driver, and uninstalls the driver before either is destroyed.
struct recording {
    std::vector<unsigned long> tried;
    unsigned long opened = 0;
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> set;
    std::vector<uint32_t> read;
    std::vector<std::vector<uint8_t>> blocks;
    bool closed = false;
};

class recording_device : public vga2usb_device {
public:
    explicit recording_device(recording& log) : log(log) {}
    // The helper holds the device by unique_ptr, so its destruction is what counts as closing.
    ~recording_device() override { log.closed = true; }
    bool set_property(uint32_t property, const std::vector<int32_t>& values) override
    {
        log.set.emplace_back(property, values);
        return true;
    }
    bool get_property(uint32_t property, std::vector<int32_t>& values) override
    {
        log.read.push_back(property);
        values = {0};
        return true;
    }
    bool set_grab_parameters(const uint8_t block[32]) override
    {
        // Copies the 32 bytes, so the log stays valid after the caller's block is gone.
        log.blocks.emplace_back(block, block + 32);
        return true;
    }

private:
    recording& log;
};

// Devices with the given numbers are present.
class recording_driver : public vga2usb_driver {
public:
    recording_driver(recording& log, std::vector<unsigned long> present) : log(log), present(std::move(present)) {}
    std::unique_ptr<vga2usb_device> open_device(unsigned long number) override
    {
        // Noted before the lookup, so numbers that fail to open are logged too.
        log.tried.push_back(number);
        for (unsigned long p : present) {
            if (p == number) {
                log.opened = number;
                return std::make_unique<recording_device>(log);
            }
        }
        return nullptr;
    }

private:
    recording& log;
    std::vector<unsigned long> present;
};

class vga2usb : public ::testing::Test {
protected:
    void use_devices(std::vector<unsigned long> present)
    {
        // Only a raw pointer is installed, so the fixture must keep the driver alive until
        // TearDown.
        driver = std::make_unique<recording_driver>(log, std::move(present));
        install_vga2usb_driver(driver.get());
    }
    void TearDown() override { install_vga2usb_driver(nullptr); }

    int32_t le32(const std::vector<uint8_t>& block, size_t offset)
    {
        uint32_t value = 0;
        // Starts at the highest byte: FE FF FF FF becomes 0xFFFFFFFE, which is -2.
        for (int i = 3; i >= 0; --i) {
            value = (value << 8) | block[offset + i];
        }
        return static_cast<int32_t>(value);
    }

    recording log;
    std::unique_ptr<recording_driver> driver;
};

TEST_F(vga2usb, the_highest_numbered_device_that_opens_is_used_and_closed)
{
    use_devices({3, 7});
    vga2usb_set_frame_rate(25);
    // The search runs down from 14 and stops at 7, so device 3 is never tried.
    EXPECT_EQ(log.tried, (std::vector<unsigned long>{14, 13, 12, 11, 10, 9, 8, 7}));
    EXPECT_EQ(log.opened, 7u);
    EXPECT_TRUE(log.closed);
}

TEST_F(vga2usb, the_frame_rate_fixes_the_output_size_and_rate)
{
    use_devices({0});
    vga2usb_set_frame_rate(25);
    // The order counts as well as the values; a rate of 25 is sent as 2500.
    const std::vector<std::pair<uint32_t, std::vector<int32_t>>> expected = {
        {3, {512}}, {2, {1024, 768}}, {7, {2}}, {12, {2500}}};
    EXPECT_EQ(log.set, expected);
    EXPECT_EQ(log.read, (std::vector<uint32_t>{12}));
}

TEST_F(vga2usb, without_a_device_nothing_is_sent)
{
    use_devices({});
    testing::internal::CaptureStderr();
    vga2usb_set_frame_rate(25);
    vga2usb_apply_adjustments("hs=4");
    vga2usb_apply_adjustments("foo=1");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Three calls each try 15 numbers, 14 down to 0. Even the bad token goes unreported when no
    // device opens.
    EXPECT_EQ(log.tried.size(), 45u);
    EXPECT_TRUE(log.set.empty());
    EXPECT_TRUE(log.blocks.empty());
}

TEST_F(vga2usb, adjustments_fill_the_32_byte_block)
{
    use_devices({14});
    vga2usb_apply_adjustments("hs=4:vs=-2:gain=300");
    ASSERT_EQ(log.blocks.size(), 1u);
    const std::vector<uint8_t>& block = log.blocks[0];
    // One bit for each adjustment given: 0x01, 0x04 and 0x08, where 0x04 is the gain's.
    EXPECT_EQ(le32(block, 0), 0x0D);
    EXPECT_EQ(le32(block, 4), 4);
    EXPECT_EQ(le32(block, 16), -2);
    // A gain of 300 is limited to 255 and fills all three gain bytes.
    EXPECT_EQ(block[9], 255);
    EXPECT_EQ(block[10], 255);
    EXPECT_EQ(block[11], 255);
    for (size_t i : {8, 12, 13, 14, 15, 20, 21, 22, 23, 24, 31}) {
        EXPECT_EQ(block[i], 0) << "byte " << i;
    }

    log.blocks.clear();
    vga2usb_apply_adjustments("phase=300:offset=-5:pll=258");
    ASSERT_EQ(log.blocks.size(), 1u);
    EXPECT_EQ(le32(log.blocks[0], 0), 0x02 | 0x04 | 0x10);
    // Phase keeps its low byte, 300 becoming 44, where gain would be limited.
    EXPECT_EQ(log.blocks[0][8], 300 & 0xFF);
    EXPECT_EQ(log.blocks[0][12], 0);
    // 258 also wraps to its low byte, 2; an offset of -5 is raised to 0.
    EXPECT_EQ(le32(log.blocks[0], 20), 2);
    // gain and offset share a flag: an offset alone leaves the gains at 0.
    EXPECT_EQ(log.blocks[0][9], 0);

    log.blocks.clear();
    vga2usb_apply_adjustments("offset=100");
    ASSERT_EQ(log.blocks.size(), 1u);
    EXPECT_EQ(log.blocks[0][12], 63);
    EXPECT_EQ(log.blocks[0][14], 63);
}

TEST_F(vga2usb, empty_values_and_default_send_a_record_without_flags)
{
    use_devices({14});
    for (const char* text : {"hs=", "DEFAULT", ""}) {
        log.blocks.clear();
        vga2usb_apply_adjustments(text);
        ASSERT_EQ(log.blocks.size(), 1u) << text;
        EXPECT_EQ(log.blocks[0], std::vector<uint8_t>(32, 0)) << text;
    }
}

TEST_F(vga2usb, a_bad_token_is_reported_and_nothing_is_sent)
{
    use_devices({14});
    // One bad token stops the whole text, even after a valid hs=4. Case, trailing letters and
    // trailing spaces all matter.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"hs=4:foo=1", "foo=1"}, {"hs=4x", "hs=4x"}, {"default", "default"}, {"gain=1 ", "gain=1 "}};
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        vga2usb_apply_adjustments(c.first);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "epiphan: invalid adjustment " + c.second + "\n");
    }
    EXPECT_TRUE(log.blocks.empty());
}

TEST_F(vga2usb, only_the_first_255_characters_are_read)
{
    use_devices({14});
    std::string text = "hs=1";
    while (text.size() < 255) {
        text += ":hs=1";
    }
    // The loop ends at 259 characters; cutting to 255 leaves 51 whole tokens and a final colon, so
    // the addition starts just past the limit.
    text.resize(255);
    // Past the limit: a token that would be refused.
    vga2usb_apply_adjustments(text + ":foo=1");
    EXPECT_EQ(log.blocks.size(), 1u);
}

}  // namespace
