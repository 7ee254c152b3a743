// Live inputs as media: the synthetic test pattern through the system's capture layer, devices of
// a fake backend (format choice, pictures into textures, graph states, failures), and the
// program's own virtual camera.
#include <GL/glew.h>

#include "media/qel_livecapture.h"

#include "media/qel_mediamanager.h"
#include "media/qel_texturepool.h"
#include "platform/capture_graph.h"
#include "shell/qel_config.h"
#include "shell/qel_streamtexture.h"
#include "shell/virtual_camera_registration.h"
#include "platform/class_registry.h"
#include "tests/support/fake_video_capture.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"
#include "widgets/qel_widgetregistry.h"
#include "media/media_seams.h"

#include <gtest/gtest.h>
#include <wx/init.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

wxString live_path(const std::string& device)
{
    return "/media/live/" + make_config_key(wxString::FromUTF8(device));
}

TEST(live_pictures, alpha_is_made_opaque_only_when_the_first_pixels_are_not)
{
    const struct {
        std::vector<uint8_t> in;
        std::vector<uint8_t> out;
    } cases[] = {
        // Alpha 0 throughout: every pixel becomes opaque.
        {{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 1, 1, 1, 0, 2, 2, 2, 0},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 1, 1, 255, 2, 2, 2, 255}},
        // One of the first four pixels not opaque is enough.
        {{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 128, 1, 1, 1, 255, 2, 2, 2, 7},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 1, 1, 255, 2, 2, 2, 255}},
        // The first four opaque: the picture is passed on as it is.
        {{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 1, 1, 255, 2, 2, 2, 9},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 1, 1, 1, 255, 2, 2, 2, 9}},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> picture = c.in;
        make_picture_opaque(picture.data(), picture.size());
        EXPECT_EQ(picture, c.out);
    }
}

class live_capture : public gl_test {
protected:
    void SetUp() override
    {
        gl_test::SetUp();
        if (IsSkipped()) {
            return;
        }
        toolkit = std::make_unique<wxInitializer>();
        folder = std::make_unique<temp_folder>("live_capture");
        // The registry of this test alone: the manager enters the virtual camera there.
        config_home = std::make_unique<scoped_environment_variable>("XDG_CONFIG_HOME", folder->path());
        log = std::make_unique<log_capture>();
        registry = std::make_unique<qel_widgetregistry>();
    }

    void TearDown() override
    {
        if (!IsSkipped()) {
            manager.reset();
            capture.reset();
            output_texture_source_seam.fill(nullptr);
            registry.reset();
            log.reset();
            config_home.reset();
            folder.reset();
            toolkit.reset();
        }
        gl_test::TearDown();
    }

    // The manager over the given backend.
    void start(platform::video_capture_backend& backend)
    {
        capture = std::make_unique<scoped_video_capture>(backend);
        manager = std::make_unique<qel_mediamanager>();
    }

    // The system's backend with no device nodes (those of the machine running the test stay out).
    platform::video_capture_backend& system_backend()
    {
        if (!system) {
            system = platform::make_system_video_capture_backend(folder->path());
        }
        return *system;
    }

    qel_livecapture* live(const std::string& name)
    {
        return dynamic_cast<qel_livecapture*>(manager->find_media(name));
    }

    // Uploads frames as a clip would until the condition holds (at most twenty seconds).
    template <typename Condition>
    bool show_until(qel_livecapture* media, Condition condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            int texture = 0;
            media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }

    std::vector<uint8_t> shown(qel_livecapture* media)
    {
        int texture = 0;
        media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
        return read_texture_image(static_cast<GLuint>(texture), GL_BGRA, media->width, media->height);
    }

    void set_int(const wxString& path, const char* key, int value)
    {
        singleton_ref<qel_config> config;
        config->set_int(path, key, value);
    }

    int get_int(const wxString& path, const char* key)
    {
        singleton_ref<qel_config> config;
        return config->get_int(path, key, -1);
    }

    std::vector<std::string> errors() const { return log->texts(wxLOG_Error); }

    std::unique_ptr<wxInitializer> toolkit;
    std::unique_ptr<temp_folder> folder;
    std::unique_ptr<scoped_environment_variable> config_home;
    std::unique_ptr<log_capture> log;
    std::unique_ptr<qel_widgetregistry> registry;
    std::unique_ptr<platform::video_capture_backend> system;
    std::unique_ptr<scoped_video_capture> capture;
    std::unique_ptr<qel_mediamanager> manager;
};

TEST_F(live_capture, the_test_pattern_streams_into_pooled_textures_at_the_chosen_rate)
{
    const std::string name = platform::synthetic_capture_device_name;
    set_int(live_path(name), "size_w", 160);
    set_int(live_path(name), "size_h", 120);
    set_int(live_path(name), "fps", 30);
    start(system_backend());
    ASSERT_TRUE(manager->open_live_device(name)) << testing::PrintToString(errors());
    qel_livecapture* media = live(name);
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->get_type_id(), media_type_livecapture);
    // Beside the program's own camera, which is known from the start.
    EXPECT_EQ(manager->live_names, (std::vector<std::string>{name, "Vantorell_01"}));
    EXPECT_EQ(media->width, 160);
    EXPECT_EQ(media->height, 120);
    EXPECT_NEAR(media->ms_per_frame, 33.33, 0.01);
    EXPECT_EQ(get_int(live_path(name), "fps"), 30);
    {
        singleton_ref<qel_config> config;
        EXPECT_EQ(config->get_string(live_path(name), "opening_state", ""), "known");
    }

    // Paused after opening: the first picture shows, and the graph waits for a clip.
    EXPECT_EQ(media->graph->GetState(), CGraph::state_paused);
    ASSERT_TRUE(show_until(media, [&] { return media->ring->frames_uploaded() >= 1; }));

    media->set_clip_user(true, qel_ptr<qel_media_clip>());
    EXPECT_EQ(media->graph->GetState(), CGraph::state_running);
    int64_t first_count = 0;
    int64_t first_time = 0;
    ASSERT_TRUE(show_until(media, [&] {
        media->renderer->get_samples(first_count, first_time);
        return first_count >= 3;
    }));
    const std::vector<uint8_t> before = shown(media);
    const int uploaded_before = media->ring->frames_uploaded();
    const auto wall_start = std::chrono::steady_clock::now();
    show_until(media, [&] { return std::chrono::steady_clock::now() - wall_start > std::chrono::seconds(2); });
    int64_t last_count = 0;
    int64_t last_time = 0;
    media->renderer->get_samples(last_count, last_time);
    const double wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const std::vector<uint8_t> after = shown(media);

    // Every picture the pattern made in that span reached the renderer: 30 a second by its clock.
    ASSERT_GT(last_time, first_time);
    const double rate = (last_count - first_count) * 1e7 / static_cast<double>(last_time - first_time);
    EXPECT_NEAR(rate, 30.0, 1.5);
    // Paced in real time, not made as fast as possible.
    EXPECT_LT((last_count - first_count) / wall_seconds, 45.0);
    // The pictures went on into the streamed textures, which are the pool's.
    EXPECT_GT(media->ring->frames_uploaded(), uploaded_before);
    int texture = 0;
    media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    EXPECT_NE(texture_pool().find(static_cast<uint32_t>(texture)), nullptr);
    // A picture, not black, whose moving part moved.
    ASSERT_EQ(before.size(), 160u * 120u * 4u);
    EXPECT_NE(before, std::vector<uint8_t>(before.size(), 0));
    EXPECT_NE(before, after);

    media->set_speed(qel_ptr<qel_media_clip>(), 0.0);
    EXPECT_EQ(media->graph->GetState(), CGraph::state_paused);
    media->set_clip_user(false, qel_ptr<qel_media_clip>());
    EXPECT_EQ(media->graph->GetState(), CGraph::state_stopped);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(live_capture, the_rate_asked_for_follows_the_device_and_the_settings)
{
    fake_video_capture fake;
    const struct {
        const char* name;
        int64_t device_frame_time;
        int64_t asked_frame_time;
        int stored_fps;
    } cases[] = {
        {"Unknown rate", 0, 400000, 25},     // a device without an average frame time counts as 25
        {"Slow", 666666, 400000, 25},        // 15 pictures a second: 25 is asked for
        {"NTSC", 333667, 333333, 30},        // 29.97 rounds to 30
        {"Fast", 166667, 166667, 60},
    };
    for (const auto& c : cases) {
        fake.devices.push_back({c.name, {64, 48, c.device_frame_time}});
    }
    fake.devices.push_back({"Chosen", {64, 48, 333333}});
    fake.devices.push_back({"Silent"});
    fake.devices.back().knows_format = false;
    set_int(live_path("Chosen"), "fps", 50);
    set_int(live_path("Chosen"), "size_w", 32);
    set_int(live_path("Chosen"), "size_h", 16);
    start(fake);

    size_t opened = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(manager->open_live_device(c.name)) << c.name;
        const auto record = fake.open_records().at(opened++);
        EXPECT_EQ(record.wanted.average_frame_time, c.asked_frame_time) << c.name;
        EXPECT_EQ(record.wanted.width, 64) << c.name;
        EXPECT_EQ(get_int(live_path(c.name), "fps"), c.stored_fps) << c.name;
        EXPECT_EQ(get_int(live_path(c.name), "size_w"), 64) << c.name;
    }
    ASSERT_TRUE(manager->open_live_device("Chosen"));
    auto record = fake.open_records().at(opened++);
    EXPECT_EQ(record.wanted.average_frame_time, 200000);
    EXPECT_EQ(record.wanted.width, 32);
    EXPECT_EQ(record.wanted.height, 16);
    EXPECT_EQ(live("Chosen")->width, 32);
    EXPECT_EQ(get_int(live_path("Chosen"), "fps"), 50);
    // A device that cannot tell its format is left to choose; what it gives is stored.
    ASSERT_TRUE(manager->open_live_device("Silent"));
    record = fake.open_records().at(opened++);
    EXPECT_EQ(record.wanted.width, 0);
    EXPECT_EQ(record.wanted.average_frame_time, 0);
    EXPECT_EQ(get_int(live_path("Silent"), "size_w"), 64);
    EXPECT_EQ(get_int(live_path("Silent"), "fps"), 25);
    EXPECT_TRUE(errors().empty());
}

TEST_F(live_capture, pictures_reach_the_texture_and_clips_drive_the_graph)
{
    fake_video_capture fake;
    fake.devices = {{"Cam", {8, 4, 400000}}, {"Cam", {6, 2, 400000}}};
    start(fake);
    ASSERT_TRUE(manager->open_live_device("Cam"));
    ASSERT_TRUE(manager->open_live_device("Cam|1"));
    EXPECT_EQ(manager->live_names, (std::vector<std::string>{"Cam", "Cam|1"}));
    // The second name binds the second device of that name, with settings of its own.
    EXPECT_EQ(fake.open_records().at(1).device, 1u);
    EXPECT_EQ(live("Cam|1")->width, 6);
    EXPECT_EQ(get_int(live_path("Cam|1"), "size_w"), 6);
    EXPECT_EQ(get_int(live_path("Cam"), "size_w"), 8);
    EXPECT_EQ(live("Cam|1")->device_name, "Cam");
    // Both paused after opening, their devices open. A clip leaving a media that has no users
    // still leaves it at none: that graph stops and closes its device, the other stays open.
    EXPECT_EQ(fake.open_sources(), 2);
    live("Cam|1")->set_clip_user(false, qel_ptr<qel_media_clip>());
    EXPECT_EQ(live("Cam|1")->graph->GetState(), CGraph::state_stopped);

    qel_livecapture* media = live("Cam");
    ASSERT_TRUE(show_until(media, [&] { return fake.open_sources() == 1; }));  // only Cam's
    EXPECT_EQ(media->graph->GetState(), CGraph::state_paused);
    // No picture yet: the pool's black texture.
    int texture = 0;
    media->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    EXPECT_EQ(static_cast<uint32_t>(texture), pool_black_texture());

    // A device that leaves alpha at 0 shows opaque pictures; bytes otherwise unchanged.
    fake.feed(0, 10, 20, 30, 0);
    ASSERT_TRUE(show_until(media, [&] { return media->ring->frames_uploaded() == 1; }));
    std::vector<uint8_t> expected;
    for (int k = 0; k < 8 * 4; ++k) {
        expected.insert(expected.end(), {10, 20, 30, 255});
    }
    EXPECT_EQ(shown(media), expected);

    // No clip: the device is closed; a clip opens it again and every picture then goes through.
    media->set_clip_user(false, qel_ptr<qel_media_clip>());
    ASSERT_TRUE(show_until(media, [&] { return fake.open_sources() == 0; }));
    media->set_clip_user(true, qel_ptr<qel_media_clip>());
    fake.feed(0, 40, 50, 60, 255);
    fake.feed(0, 70, 80, 90, 255);
    ASSERT_TRUE(show_until(media, [&] { return media->ring->frames_uploaded() == 3; }));
    EXPECT_EQ(fake.open_sources(), 1);
    ASSERT_EQ(fake.open_records().size(), 3u);
    EXPECT_EQ(fake.open_records().back().device, 0u);
    const std::vector<uint8_t> last = shown(media);
    ASSERT_EQ(last.size(), expected.size());
    EXPECT_EQ((std::vector<uint8_t>(last.begin(), last.begin() + 4)), (std::vector<uint8_t>{70, 80, 90, 255}));
    EXPECT_TRUE(errors().empty());
}

TEST_F(live_capture, devices_that_cannot_open_are_reported)
{
    fake_video_capture fake;
    fake.devices = {{"Cam"}, {"Busy"}};
    fake.devices[1].open_failure = "the device is busy";
    start(fake);
    const struct {
        const char* name;
        const char* report;
    } cases[] = {
        {"Ghost", "not opening Ghost  / cannot find videodevice Ghost"},
        {"Cam|1", "not opening Cam|1  / cannot find videodevice Cam"},
        {"Busy", "not opening Busy  / cannot connect videodevice Busy\nIn CGraph::Connect()\n"
                 "Connect 'Busy' to 'DSMem' failed\nthe device is busy"},
    };
    for (const auto& c : cases) {
        log->clear();
        EXPECT_FALSE(manager->open_live_device(c.name)) << c.name;
        EXPECT_EQ(errors(), std::vector<std::string>{c.report});
    }
    EXPECT_TRUE(manager->live_names.empty());
    EXPECT_EQ(fake.open_sources(), 0);
}

TEST_F(live_capture, use_deinterlace_asks_the_device_for_deinterlaced_pictures)
{
    fake_video_capture fake;
    fake.devices = {{"Cam"}, {"Plain"}};
    set_int(live_path("Cam"), "use_deinterlace", 1);
    start(fake);
    ASSERT_TRUE(manager->open_live_device("Cam")) << testing::PrintToString(errors());
    ASSERT_TRUE(manager->open_live_device("Plain")) << testing::PrintToString(errors());
    ASSERT_EQ(fake.open_records().size(), 2u);
    EXPECT_TRUE(fake.open_records()[0].wanted.deinterlace);
    EXPECT_FALSE(fake.open_records()[1].wanted.deinterlace);
}

TEST_F(live_capture, device_nodes_that_are_gone_or_no_camera_report_why)
{
    const std::string gone = folder->path() + "/video5";
    const std::string not_a_camera = folder->path() + "/video6";
    std::ofstream(gone) << "";
    std::ofstream(not_a_camera) << "";
    start(system_backend());
    std::remove(gone.c_str());
    log->clear();
    EXPECT_FALSE(manager->open_live_device("video5"));
    EXPECT_EQ(errors(), std::vector<std::string>{"not opening video5  / cannot find videodevice video5"});

    log->clear();
    EXPECT_FALSE(manager->open_live_device("video6"));
    ASSERT_EQ(errors().size(), 1u);
    const std::string report = errors()[0];
    EXPECT_EQ(report.rfind("not opening video6  / cannot connect videodevice video6\nIn CGraph::Connect()\n", 0), 0u)
        << report;
    EXPECT_NE(report.find("cannot open " + not_a_camera + ": "), std::string::npos) << report;
}

TEST_F(live_capture, the_own_virtual_camera_opens_at_start_and_shows_the_output)
{
    start(system_backend());
    const std::string own = "Vantorell_01";
    // Listed as every input is; only the known one opened.
    EXPECT_EQ(manager->live_devices, (std::vector<std::string>{own, platform::synthetic_capture_device_name}));
    EXPECT_EQ(manager->live_names, std::vector<std::string>{own});
    qel_livecapture* camera = live(own);
    ASSERT_NE(camera, nullptr);
    EXPECT_TRUE(camera->is_own_virtual_camera());
    EXPECT_EQ(camera->graph, nullptr);

    int texture = 0;
    camera->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    EXPECT_EQ(static_cast<uint32_t>(texture), pool_black_texture());
    struct fixed_texture : qel_output_texture_source {
        uint32_t output_texture() override { return 4242u; }
    } source;
    output_texture_source_seam.fill(&source);
    camera->set_clip_user(true, qel_ptr<qel_media_clip>());
    camera->set_speed(qel_ptr<qel_media_clip>(), 0.0);
    camera->upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    EXPECT_EQ(texture, 4242);

    // Without "pure_internal" it opens as the capture filter it is; where the filter cannot be
    // made (no opener here, as with no library registered) it still opens and shows the output.
    {
        singleton_ref<qel_config> config;
        config->set_bool("/media/virtual/", "pure_internal", false);
    }
    qel_livecapture sent_out;
    ASSERT_TRUE(sent_out.open(own)) << sent_out.error_text;
    EXPECT_EQ(sent_out.graph, nullptr);
    sent_out.upload_frame(texture, qel_ptr<qel_media_clip>(), 0);
    EXPECT_EQ(texture, 4242);
    EXPECT_TRUE(errors().empty());
}

TEST_F(live_capture, a_camera_of_that_name_the_program_did_not_enter_is_another_instances)
{
    // This program offers no camera; another instance has entered its own under the same name.
    {
        singleton_ref<qel_config> config;
        config->set_bool("/media/virtual/", "open", false);
    }
    ASSERT_EQ(register_virtual_camera_filter(true), 0);
    start(system_backend());
    const std::string camera = "Vantorell_01";
    EXPECT_EQ(manager->live_devices, (std::vector<std::string>{camera, platform::synthetic_capture_device_name}));
    // Opened as a registered filter, not as the program's own output, even with "pure_internal"
    // on: here no filter opens, which is the other instance's camera's error and not hidden.
    qel_livecapture other;
    EXPECT_FALSE(other.open(camera));
    EXPECT_FALSE(other.is_own_virtual_camera());
    EXPECT_NE(other.error_text.find("cannot connect videodevice Vantorell_01"), std::string::npos) << other.error_text;

    // The program leaves the other instance's entry in the registry when it ends.
    manager.reset();
    const std::vector<platform::registered_filter> entered =
        platform::class_registry().filters(platform::video_input_device_category);
    ASSERT_EQ(entered.size(), 1u);
    EXPECT_EQ(entered[0].friendly_name, camera);
}

}  // namespace
