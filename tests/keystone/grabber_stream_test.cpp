// The network grabber's stream without the program: a stream encodes and sends its pictures with
// no player there and describes its multicast stream; published on an RTSP server on a free
// loopback port, read back by ffprobe and ffmpeg over RTSP on TCP, it is MPEG-2 video showing the
// colour handed over, a grab smaller than the encoder takes enlarged by a whole factor; grabs of another size are refused; a stream can go while a player still watches it; a second server on a
// taken port says why it runs no streams.
#include "keystone/c_rtsp_scheduler_thread.h"
#include "keystone/qel_grabber_stream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <string>
#include <vector>

namespace {

// The first picture ffmpeg reads from the address, as R, G, B bytes.
std::vector<uint8_t> first_picture(const std::string& address, size_t bytes)
{
    const std::string command = "timeout 20 ffmpeg -nostdin -loglevel error -rtsp_transport tcp -i " + address +
                                " -frames:v 1 -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
    std::vector<uint8_t> picture(bytes);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return {};
    }
    const size_t got = fread(picture.data(), 1, bytes, pipe);
    pclose(pipe);
    picture.resize(got);
    return picture;
}

// What the command printed, its last line end taken off.
std::string output_of(const std::string& command)
{
    std::string text;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        return text;
    }
    char chunk[256];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        text.append(chunk, got);
    }
    pclose(pipe);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

TEST(grabber_stream, rtsp_player_sees_the_grabbed_colour)
{
    c_rtsp_scheduler_thread server(0);
    ASSERT_TRUE(server.listening()) << server.error();
    // Smaller than the encoder's 16 pixels a side: the stream is 8 times as large.
    constexpr int width = 4;
    constexpr int height = 2;
    EXPECT_EQ(qel_grabber_stream::encoded_scale(width, height), 8);
    EXPECT_EQ(qel_grabber_stream::encoded_scale(32, 16), 1);
    qel_grabber_stream stream(server, "qelstream_1", width, height, 18888);
    ASSERT_TRUE(stream.published());
    EXPECT_NE(stream.rtsp_address().find(":" + std::to_string(server.port()) + "/qelstream_1"), std::string::npos);

    std::vector<uint8_t> grab(size_t(width) * height * 4);
    for (size_t i = 0; i < grab.size(); i += 4) {
        grab[i] = 200;
        grab[i + 1] = 40;
        grab[i + 2] = 90;
        grab[i + 3] = 255;
    }
    EXPECT_FALSE(stream.put_frame(grab.data(), width + 1, height));
    ASSERT_TRUE(stream.put_frame(grab.data(), width, height));

    // Pictures go to the multicast group with no player there.
    ASSERT_TRUE(stream.sending());
    const auto until_sent = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (stream.frames_sent() < 3 && std::chrono::steady_clock::now() < until_sent) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(stream.frames_sent(), 3u);
    EXPECT_EQ(stream.frames_fed(), 0u);
    const std::string& sdp = stream.sdp_text();
    for (const char* line : {"v=0\r\n", "s=qelstream_1\r\n", "m=video 18888 RTP/AVP 32\r\n",
                             "c=IN IP4 239.255.42.42/7\r\n", "a=rtpmap:32 MPV/90000\r\n"}) {
        EXPECT_NE(sdp.find(line), std::string::npos) << line << " in\n" << sdp;
    }
    EXPECT_EQ(output_of("timeout 20 ffprobe -v error -rtsp_transport tcp -select_streams v:0 -show_entries "
                        "stream=codec_name,width,height -of compact=p=0:nk=1 rtsp://127.0.0.1:" +
                        std::to_string(server.port()) + "/qelstream_1"),
              "mpeg2video|32|16|");

    const auto picture = first_picture("rtsp://127.0.0.1:" + std::to_string(server.port()) + "/qelstream_1",
                                       size_t(width) * height * 3 * 64);
    ASSERT_EQ(picture.size(), size_t(width) * height * 3 * 64);
    const int centre = ((height * 4) * width * 8 + width * 4) * 3;
    EXPECT_NEAR(picture[centre], 200, 10);
    EXPECT_NEAR(picture[centre + 1], 40, 10);
    EXPECT_NEAR(picture[centre + 2], 90, 10);
    EXPECT_GT(stream.frames_fed(), 0u);

    // A stream that goes while its player still watches: the server lets go of it afterwards.
    auto watched = std::make_unique<qel_grabber_stream>(server, "qelstream_2", width, height, 18890);
    const std::string player = "exec timeout -s KILL 6 ffmpeg -nostdin -loglevel quiet -rtsp_transport tcp -i "
                               "rtsp://127.0.0.1:" + std::to_string(server.port()) + "/qelstream_2 -f null - 2>/dev/null";
    FILE* playing = popen(player.c_str(), "r");
    ASSERT_NE(playing, nullptr);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (watched->frames_fed() == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(watched->frames_fed(), 0u);
    const std::weak_ptr<qel_grabber_stream::media_link> link = watched->media_link_handle();
    watched.reset();
    pclose(playing);
    const auto released = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!link.expired() && std::chrono::steady_clock::now() < released) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(link.expired());

    c_rtsp_scheduler_thread second(server.port());
    EXPECT_FALSE(second.listening());
    EXPECT_EQ(second.error().rfind("Failed to create RTSP server: ", 0), 0u);
    qel_grabber_stream unpublished(second, "qelstream_3", width, height, 18892);
    EXPECT_FALSE(unpublished.published());
    EXPECT_EQ(unpublished.rtsp_address(), "");
}

}  // namespace
