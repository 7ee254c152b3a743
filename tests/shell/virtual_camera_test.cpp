/*
 * Checks the virtual camera's registration and its stored settings against a registry in a
 * temporary folder. The first test registers the filter through the free function and reads the
 * result back through a separate platform::class_registry, so it sees what was stored and not what
 * the caller remembers. The second does the same for settings, pairing settings::read and
 * settings::write with a direct look into the file registry.
 */
#include "shell/virtual_camera_block.h"
#include "shell/virtual_camera_registration.h"
#include "shell/virtual_camera_settings.h"

#include "platform/class_registry.h"

#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

// Points the registry at a temporary folder for the test.
class VirtualCamera : public ::testing::Test {
protected:
    // Must stay declared before config_home, whose initializer calls folder.path().
    temp_folder folder{"virtual_camera_test"};
    scoped_environment_variable config_home{"XDG_CONFIG_HOME", folder.path()};
};

TEST_F(VirtualCamera, RegistrationEntersAndRemovesTheVideoInputDevice)
{
    platform::class_registry registry;
    ASSERT_EQ(register_virtual_camera_filter(true), 0);
    ASSERT_EQ(register_virtual_camera_filter(true), 0);  // entered again: still one entry
    const auto devices = registry.filters(platform::video_input_device_category);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].class_id, virtual_camera_class_id);
    EXPECT_EQ(devices[0].instance_key, "Vantorell_01");
    EXPECT_EQ(devices[0].friendly_name, "Vantorell_01");
    EXPECT_EQ(devices[0].merit, 0x00200000u);
    EXPECT_EQ(devices[0].version, 1u);
    ASSERT_EQ(devices[0].pins.size(), 1u);
    const platform::registered_pin& pin = devices[0].pins[0];
    EXPECT_EQ(pin.name, "Output");
    EXPECT_TRUE(pin.output);
    // One check for three flags: it fails as soon as one of them is set.
    EXPECT_FALSE(pin.rendered || pin.zero || pin.many);
    EXPECT_EQ(pin.connects_to_filter, "{00000000-0000-0000-0000-000000000000}");
    ASSERT_EQ(pin.media_types.size(), 1u);
    EXPECT_EQ(pin.media_types[0].first, "{73646976-0000-0010-8000-00AA00389B71}");
    EXPECT_EQ(pin.media_types[0].second, "{00000000-0000-0000-0000-000000000000}");

    EXPECT_EQ(register_virtual_camera_filter(false), 0);
    EXPECT_TRUE(registry.filters(platform::video_input_device_category).empty());
    // Removing what is already gone still returns 0, so unregistering can be repeated like
    // registering.
    EXPECT_EQ(register_virtual_camera_filter(false), 0);
}

TEST_F(VirtualCamera, SettingsReadTheirDefaultsAndRecordThemOnlyWhenAsked)
{
    using settings = qel_virtual_camera_settings;
    // With false as the last argument the default comes back and nothing is stored, which the
    // registry lookup below confirms.
    EXPECT_EQ(settings::read(settings::width_path, 320, false), 320);
    platform::file_registry registry = platform::file_registry::for_current_user();
    EXPECT_FALSE(registry.get("Software/Tessavane/QELBase", "media/virtual", "width"));
    EXPECT_EQ(settings::read(settings::width_path, 320, true), 320);
    EXPECT_EQ(registry.get("Software/Tessavane/QELBase", "media/virtual", "width").value_or(""), "320");

    ASSERT_TRUE(settings::write(settings::height_path, 1080));
    // The stored 1080 wins over the default of 240, even with recording switched on.
    EXPECT_EQ(settings::read(settings::height_path, 240, true), 1080);
    // Text that is no 32-bit number reads as the default and stays as it is.
    for (const char* stored : {"wide", "4294967296", "12px"}) {
        // 4294967296 is 2^32, one more than 32 bits can hold; "12px" shows that leading digits
        // alone are not enough.
        ASSERT_TRUE(registry.set("Software/Tessavane/QELBase", "media/virtual", "fps", stored));
        EXPECT_EQ(settings::read(settings::fps_path, 25, true), 25) << stored;
        EXPECT_EQ(registry.get("Software/Tessavane/QELBase", "media/virtual", "fps").value_or(""), stored);
    }
}

}  // namespace
