// A capture filter entered in the registry opens through the system's capture layer once the
// filter opener is installed, as the program installs it: the filter library is loaded from the
// build, and its pictures arrive at the size and rate set for the camera. The frame block is
// shared with whatever else runs, so the pixels are left to the end-to-end tests.

#include "vcamfilter/client/filter_capture_source.h"

#include "platform/class_registry.h"
#include "platform/file_registry.h"
#include "platform/video_capture.h"
#include "shell/virtual_camera_block.h"
#include "shell/virtual_camera_registration.h"

#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

std::string filter_library()
{
    const char* build = std::getenv("ORVELLA_BUILD_DIR");
    return std::string(build ? build : ".") + "/libvcamfilter.so";
}

class filter_capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::file_registry settings = platform::file_registry::for_current_user();
        ASSERT_TRUE(settings.set("Software/Tessavane/QELBase", "media/virtual", "width", "64"));
        ASSERT_TRUE(settings.set("Software/Tessavane/QELBase", "media/virtual", "height", "48"));
        ASSERT_TRUE(settings.set("Software/Tessavane/QELBase", "media/virtual", "fps", "20"));
        // The camera's entry among the video inputs, as the program makes it.
        ASSERT_EQ(register_virtual_camera_filter(true), 0);
        backend = platform::make_system_video_capture_backend(folder.path());
        for (const platform::video_capture_device_info& device : backend->list_devices()) {
            if (device.friendly_name == "Vantorell_01") {
                camera = device;
            }
        }
        ASSERT_EQ(camera.location, std::string("filter:") + virtual_camera_class_id);
    }

    void TearDown() override { platform::install_capture_filter_opener(nullptr); }

    std::unique_ptr<platform::video_capture_source> open(std::string& error)
    {
        return backend->open(camera, platform::video_capture_format{}, error);
    }

    temp_folder folder{"filter_capture"};
    scoped_environment_variable config_home{"XDG_CONFIG_HOME", folder.path()};
    std::unique_ptr<platform::video_capture_backend> backend;
    platform::video_capture_device_info camera;
    filter_capture_opener opener;
};

TEST_F(filter_capture, the_registered_camera_delivers_pictures_of_its_set_size_and_rate)
{
    ASSERT_TRUE(platform::class_registry().register_server(virtual_camera_class_id, "Vantorell_01", filter_library(),
                                                           "Both"));
    platform::install_capture_filter_opener(&opener);
    std::string error;
    std::unique_ptr<platform::video_capture_source> source = open(error);
    ASSERT_NE(source, nullptr) << error;
    const platform::video_capture_format format = source->format();
    EXPECT_EQ(format.width, 64);
    EXPECT_EQ(format.height, 48);
    EXPECT_EQ(format.average_frame_time, 500000);
    for (int picture = 0; picture < 3; ++picture) {
        platform::video_capture_frame frame;
        ASSERT_EQ(source->read_frame(frame, 5000), 1) << source->error();
        EXPECT_NE(frame.pixels, nullptr);
        EXPECT_EQ(frame.width, 64);
        EXPECT_EQ(frame.height, 48);
    }
    // Closed while it streams: the filter stops before the source goes.
    source.reset();
}

TEST_F(filter_capture, a_filter_that_cannot_be_made_does_not_open_and_says_why)
{
    const struct {
        bool opener_installed;
        const char* library;  // registered as the camera's server; null: none
        const char* reason;
    } cases[] = {
        {false, "/nowhere/libvcamfilter.so", "no capture filter can be opened here (Vantorell_01)"},
        {true, nullptr, "has no registered server library"},
        {true, "/nowhere/libvcamfilter.so", "cannot load /nowhere/libvcamfilter.so"},
    };
    for (const auto& c : cases) {
        platform::class_registry registry;
        if (c.library) {
            ASSERT_TRUE(registry.register_server(virtual_camera_class_id, "Vantorell_01", c.library, "Both"));
        } else {
            ASSERT_TRUE(registry.unregister_server(virtual_camera_class_id));
        }
        platform::install_capture_filter_opener(c.opener_installed ? &opener : nullptr);
        std::string error;
        EXPECT_EQ(open(error), nullptr);
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
