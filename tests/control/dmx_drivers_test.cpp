// The DMX device with the makers' driver libraries of USB interfaces, played by libraries the
// tests build (fake_dmx_drivers.c): Soundlight's DasHard input becomes events and the interface is
// closed at the end; a Digital Enlightenment interface's input reaches the events through the
// driver's notification and the output block reaches the driver; missing libraries and interfaces
// are reported and leave the device without them.
#include "control/dmx_dedmx.h"
#include "control/dmx_soundlight.h"
#include "control/qel_iodmx.h"
#include "shell/qel_config.h"
#include "tests/support/log_capture.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_folder.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

const std::string drivers = TEST_DRIVERS;

class recording_listener : public qel_iolistener {
public:
    void on_io_event(int32_t, int32_t b, float value, int32_t, int32_t) override { heard.emplace_back(b, value); }
    std::vector<std::pair<int32_t, float>> heard;
};

// A function of a fake library the device has loaded; the library then stays loaded.
template <class Function>
Function fake_function(const std::string& library, const char* name)
{
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    return handle ? reinterpret_cast<Function>(dlsym(handle, name)) : nullptr;
}

class dmx_drivers_test : public ::testing::Test {
protected:
    // Ticks the device until the listener has heard count events (at most 5 s).
    void await_events(qel_iodmx& dmx, size_t count)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (listener.heard.size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            dmx.tick();
        }
    }
    std::vector<std::string> errors() const { return log.texts(wxLOG_Error); }

    temp_folder folder{"orvella_dmx_drivers"};
    singleton_ref<qel_config> config;
    log_capture log;
    recording_listener listener;
};

}  // namespace

TEST_F(dmx_drivers_test, soundlight_input_becomes_events_and_the_interface_is_closed)
{
    const std::string dashard = drivers + "/libfake_dashard.so";
    config->set_bool("/io/dmx/", "preferSOUNDLIGHT", true);
    config->set_string("/io/dmx/soundlight/", "dashard2006_library", "/nonexistent/libdashard2006.so");
    config->set_string("/io/dmx/soundlight/", "dashard_library", dashard);
    int (*read)(int*, int) = nullptr;
    {
        qel_iodmx dmx;
        dmx.listeners.insert(&listener);
        await_events(dmx, 512);
        // Taken while the device holds the library; this keeps it loaded past the device.
        read = fake_function<int (*)(int*, int)>(dashard, "fake_soundlight_commands");
        ASSERT_EQ(listener.heard.size(), 512u);
        // The levels the driver put from the block's fourth byte on.
        EXPECT_EQ(listener.heard[0], std::make_pair(1, 1.0f / 256));
        EXPECT_EQ(listener.heard[2], std::make_pair(3, 5.0f / 256));
        EXPECT_TRUE(errors().empty()) << errors().front();
        // Soundlight input is not merged into the output, and it is no output.
        EXPECT_EQ(dmx.output_levels()[0], 0);
        EXPECT_FALSE(dmx.set_output_channel(0, 0, 1));
    }
    int commands[64];
    ASSERT_NE(read, nullptr);
    const int count = read(commands, 64);
    ASSERT_GE(count, 3);
    EXPECT_EQ(commands[0], 1);
    EXPECT_EQ(commands[1], 8);
    EXPECT_EQ(commands[count - 1], 2);
}

TEST_F(dmx_drivers_test, soundlight_without_an_interface_is_reported)
{
    const scoped_environment_variable closed("FAKE_DASHARD_OPEN", "20");
    config->set_string("/io/dmx/soundlight/", "dashard2006_library", "/nonexistent/libdashard2006.so");
    config->set_string("/io/dmx/soundlight/", "dashard_library", drivers + "/libfake_dashard.so");
    dmx_soundlight interface;
    EXPECT_FALSE(interface.open());
    EXPECT_EQ(errors(), (std::vector<std::string>{"No Soundlight USBDMX device found !",
                                                  "Could not open soundlight devices, neither PCI nor USB"}));
    log.clear();
    config->set_string("/io/dmx/soundlight/", "dashard_library", "/nonexistent/libdashard.so");
    dmx_soundlight none;
    EXPECT_FALSE(none.open());
    EXPECT_EQ(errors(), (std::vector<std::string>{"Could not find soundlight driver, neither PCI nor USB"}));
    // The DasHard2006 library alone serves too.
    config->set_string("/io/dmx/soundlight/", "dashard2006_library", drivers + "/libfake_dashard2006.so");
    dmx_soundlight usb;
    EXPECT_TRUE(usb.open());
    EXPECT_EQ(usb.interface_in_use(), dmx_soundlight::in_use::dashard2006);
    uint8_t levels[512] = {};
    EXPECT_TRUE(usb.read_input(levels));
    EXPECT_EQ(levels[511], static_cast<uint8_t>(511 * 2 + 1));
}

TEST_F(dmx_drivers_test, digital_enlightenment_input_and_output_go_through_the_driver)
{
    const std::string usbdmx = drivers + "/libfake_usbdmx.so";
    config->set_bool("/io/dmx/", "preferDEDMX", true);
    config->set_string("/io/dmx/dedmx/", "library", usbdmx);
    qel_iodmx dmx;
    dmx.listeners.insert(&listener);
    // The device's thread loads the library.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int (*receive)(const unsigned char*) = nullptr;
    while (!receive && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        receive = fake_function<int (*)(const unsigned char*)>(usbdmx, "fake_usbdmx_receive");
    }
    const auto output = fake_function<const unsigned char* (*)(int*)>(usbdmx, "fake_usbdmx_output");
    ASSERT_NE(receive, nullptr);
    unsigned char levels[512] = {};
    levels[99] = 128;
    while (!receive(levels) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    await_events(dmx, 1);
    ASSERT_EQ(listener.heard.size(), 1u);
    EXPECT_EQ(listener.heard[0], std::make_pair(100, 0.5f));

    // The interface counts as open once its opening returned, which may be after its first input.
    while (!dmx.dedmx_running() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(dmx.set_output_channel(0, 5, 99));
    int mode = 0;
    while (output(&mode)[5] != 99 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(output(&mode)[5], 99);
    EXPECT_EQ(mode, 4);
}

TEST_F(dmx_drivers_test, digital_enlightenment_without_library_or_interface_is_reported)
{
    config->set_string("/io/dmx/dedmx/", "library", "/nonexistent/libusbdmx.so");
    dmx_dedmx missing(nullptr);
    EXPECT_FALSE(missing.open());
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_EQ(errors()[0].rfind("DMX via Digital Enlightenment: Could not load /nonexistent/libusbdmx.so", 0), 0u);
    log.clear();
    const scoped_environment_variable none("FAKE_USBDMX_NONE", "1");
    config->set_string("/io/dmx/dedmx/", "library", drivers + "/libfake_usbdmx.so");
    dmx_dedmx absent(nullptr);
    EXPECT_FALSE(absent.open());
    EXPECT_EQ(errors(), std::vector<std::string>{"No digital-enlightenement device found"});
}
