// The matrix-server grabber on the test GL context: made and loaded from its file element it
// grabs packed R, G, B at the stored size, connects to the server after loading, logs the
// server's greeting and sends a stamped frame every frame; it writes its element back; and the
// settings dialogs' answer places the grabber's area on its pivots.
#include "keystone/grabber_area_placement.h"
#include "keystone/qel_keystone2grabber_olma.h"
#include "keystone/qel_keystone2pivot.h"
#include "shell/frame_values.h"
#include "tests/support/gl_test_context.h"
#include "tests/support/log_capture.h"
#include "widgets/qel_widgetregistry.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

// A one-connection loopback server.
struct loopback_server {
    // The address starts zeroed, so its port is 0 and the kernel picks a free one at bind.
    // getsockname then reads the chosen port back, in network byte order, for the test to hand to
    // the grabber.
    loopback_server()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(fd, 1);
        socklen_t size = sizeof address;
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~loopback_server()
    {
        if (peer >= 0) {
            close(peer);
        }
        close(fd);
    }
    int fd = -1;
    // Stays -1 until the test stores the accepted connection here; the destructor closes it only
    // if that happened.
    int peer = -1;
    int port = 0;
};

// A grab of 2 x 1 pixels with its four corners half a unit from the centre. The stored type is 0,
// not the grabber's own 8, so the test can see which of the two wins.
const char* grabber_file_element = R"(<Keystone2Grabber_OLMA grabsize_x="2" grabsize_y="1">
  <Keystone2Element iprecision="3" inumpivots="2" type="0" fopacity="0.8" element_name="Matrix">
    <Pivot scale="1" transX="0.5" transY="0.5" transZ="0" />
    <Keystone2Pivot u_coord="0" v_coord="0"><Pivot scale="1" transX="-0.5" transY="-0.5" transZ="0" /></Keystone2Pivot>
    <Keystone2Pivot u_coord="0" v_coord="1"><Pivot scale="1" transX="-0.5" transY="0.5" transZ="0" /></Keystone2Pivot>
    <Keystone2Pivot u_coord="1" v_coord="0"><Pivot scale="1" transX="0.5" transY="-0.5" transZ="0" /></Keystone2Pivot>
    <Keystone2Pivot u_coord="1" v_coord="1"><Pivot scale="1" transX="0.5" transY="0.5" transZ="0" /></Keystone2Pivot>
  </Keystone2Element>
</Keystone2Grabber_OLMA>)";

class matrix_server_grabber_gl : public gl_test {
protected:
    // Both readers get fixed answers in place of live input, so the keyboard and mouse of the
    // machine running the test play no part.
    void SetUp() override
    {
        gl_test::SetUp();
        registry.control_reader = [] { return false; };
        registry.pointer_reader = [] { return wxPoint(0, 0); };
    }
    qel_widgetregistry registry;
};

TEST_F(matrix_server_grabber_gl, loaded_grabber_connects_and_sends_stamped_frames)
{
    log_capture log;
    loopback_server server;
    // Declared after the server, so it is destroyed first and the server's sockets outlive it.
    auto grabber = std::make_unique<qel_keystone2grabber_olma>();
    EXPECT_EQ(grabber->kind, 8);
    EXPECT_EQ(grabber->get_element_name(), "OLMA Grabber");
    EXPECT_FALSE(grabber->grabber.rgba_mode);
    EXPECT_EQ(grabber->server_port, 9321);
    EXPECT_EQ(grabber->server_host, "localhost");
    // Host and port must be set before the loads below, since loading the full element starts the
    // connection; with the defaults it would go to port 9321 instead of this server.
    grabber->server_host = "127.0.0.1";
    grabber->server_port = server.port;

    // Without its element the file element sets nothing and connects nowhere.
    TiXmlElement bare("Keystone2Grabber_OLMA");
    bare.SetAttribute("grabsize_x", 5);
    grabber->load_xml(&bare, 0);
    // Starting from -1 shows that get_grab_size really writes: the result must be 0, and not the 5
    // of the attribute, because the element inside is absent.
    int width = -1;
    int height = -1;
    grabber->get_grab_size(width, height);
    EXPECT_EQ(width, 0);

    TiXmlDocument document;
    document.Parse(grabber_file_element);
    grabber->load_xml(document.RootElement(), 0);
    grabber->get_grab_size(width, height);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(height, 1);
    // The name comes from the file, but the kind stays 8 although the file says type 0.
    EXPECT_EQ(grabber->kind, 8);
    EXPECT_EQ(grabber->get_element_name(), "Matrix");

    // No frame has been run yet, so a connection waiting here was started by loading alone.
    // Polling first makes a missing connection fail after 10 seconds, where accept would block for
    // good.
    pollfd waiting{server.fd, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 10000), 1);
    server.peer = accept(server.fd, nullptr, nullptr);
    // Three 16-bit numbers, high byte first: version 2, width 16 and height 8, which the log line
    // shows as "V2 Matrix 16x8".
    const uint8_t greeting[] = {0, 2, 0, 16, 0, 8};
    ASSERT_EQ(write(server.peer, greeting, sizeof greeting), 6);

    // Frames run until the connection is up and the greeting is logged; each sends 4 + 2 x 4 bytes.
    frame_time = 0x01020304;
    auto logged_greeting = [&] {
        for (const auto& record : log.records()) {
            if (record.text.find("Connected to OLMA Server V2 Matrix 16x8 ") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both conditions are needed because the connection can be up before the greeting has arrived
    // and been logged. The time limit ends the loop if either never happens, and the checks after
    // it then report which one.
    while ((!grabber->connection.connected() || !logged_greeting()) && std::chrono::steady_clock::now() < end) {
        grabber->before_draw_and_render();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_TRUE(grabber->connection.connected());
    EXPECT_TRUE(logged_greeting());
    // The connection is known to be up now, so at least this frame can be sent even if the ones
    // from the loop came too early.
    grabber->before_draw_and_render();
    uint8_t frame[12];
    size_t have = 0;
    while (have < sizeof frame) {
        pollfd readable{server.peer, POLLIN, 0};
        ASSERT_EQ(poll(&readable, 1, 10000), 1);
        // TCP keeps no frame borders, so one read may return part of a frame; the loop collects
        // until the first 12 bytes are there. Asking for no more than the rest keeps later frames
        // out of the buffer.
        const ssize_t n = read(server.peer, frame + have, sizeof frame - have);
        ASSERT_GT(n, 0);
        have += size_t(n);
    }
    // The stamp 0x01020304 travels high byte first, as 1, 2, 3, 4. The two pixels' R, G, B fill
    // bytes 4 to 9, which leaves 10 and 11 of the 4 bytes reserved per pixel.
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(frame[3], 4);
    EXPECT_EQ(frame[10], 0);  // no pixel data in the last 2 bytes
    EXPECT_EQ(frame[11], 0);

    TiXmlElement parent("parent");
    grabber->save_xml(&parent);
    const TiXmlElement* saved = parent.FirstChildElement("Keystone2Grabber_OLMA");
    ASSERT_NE(saved, nullptr);
    EXPECT_STREQ(saved->Attribute("grabsize_x"), "2");
    EXPECT_STREQ(saved->Attribute("grabsize_y"), "1");
    ASSERT_NE(saved->FirstChildElement("Keystone2Element"), nullptr);
    // The grabber writes its own kind, so the 0 it was loaded with becomes 8 on saving.
    EXPECT_STREQ(saved->FirstChildElement("Keystone2Element")->Attribute("type"), "8");
    // The stamp source is not local to this test, so it is put back for those that follow.
    frame_time = 0;
}

TEST_F(matrix_server_grabber_gl, dialog_answer_places_the_area_on_the_pivots)
{
    auto grabber = std::make_unique<qel_keystone2grabber_olma>();
    // Width and height differ by one, and the corners differ in x and y, so a mix-up of axes
    // shows. The corners are offsets from the centre: they reach the pivots unchanged, without 0.3
    // added.
    grabber_area area;
    area.width = 64;
    area.height = 65;
    area.centre_x = 0.3;
    area.centre_y = 0.3;
    area.corner1_x = -0.2;
    area.corner1_y = -0.1;
    area.corner2_x = 0.2;
    area.corner2_y = 0.1;
    place_grabber_area(*grabber, area);
    int width = 0;
    int height = 0;
    grabber->get_grab_size(width, height);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 65);
    EXPECT_FLOAT_EQ(grabber->x, 0.3f);
    // Pivot 1 takes its x from corner 1 and pivot 2 its y from corner 2; pivots 0 and 3 combine
    // the two corners, for example pivot 0 is corner1_x with corner2_y.
    EXPECT_FLOAT_EQ(grabber->pivots[1]->x, -0.2f);
    EXPECT_FLOAT_EQ(grabber->pivots[2]->y, 0.1f);
    // Upright: p0 at the left and top, p3 at the right and bottom.
    EXPECT_FLOAT_EQ(grabber->pivots[0]->x, -0.2f);
    EXPECT_FLOAT_EQ(grabber->pivots[0]->y, 0.1f);
    EXPECT_FLOAT_EQ(grabber->pivots[3]->x, 0.2f);
    EXPECT_FLOAT_EQ(grabber->pivots[3]->y, -0.1f);

    // The way back from the pivots must give the same area, so that a dialog opened again shows
    // what was set. The values are compared as floats because the exact doubles need not survive
    // the trip.
    const grabber_area back = current_grabber_area(*grabber);
    EXPECT_EQ(back.width, 64);
    EXPECT_FLOAT_EQ(float(back.centre_y), 0.3f);
    EXPECT_FLOAT_EQ(float(back.corner1_y), -0.1f);
    EXPECT_FLOAT_EQ(float(back.corner2_x), 0.2f);
}

}  // namespace
