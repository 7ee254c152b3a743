// Previews on the test GL context: the preview texture, the shared framebuffer object, and the JPEG
// pictures answered to remote "preview" requests, decoded again by the image library.
#include "tests/compositing/compositing_scene.h"

#include "compositing/compositing_seams.h"
#include "tests/support/compositing_test_seams.h"

#include <FreeImage.h>
// The image library defines _WINDOWS_ for itself; toolkit headers read after it would take it for Windows.
#undef _WINDOWS_
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

namespace {

// What one reply packet held: strings and time tags in argument order, a time tag written as "time
// 1", plus the size and middle colour of its JPEG. The numbers stay 0 without a blob, and width
// and height stay 0 when the blob does not decode, so size checks then fail.
struct decoded_reply {
    std::vector<std::string> texts;
    int width = 0;
    int height = 0;
    size_t jpeg_bytes = 0;
    rgba8 centre;
};

// Reads just the first element of the bundle. Arguments are picked by type, so comparing texts
// checks the order of strings and time tags among themselves, not where the blob stands between
// them.
decoded_reply decode_reply(const std::string& packet)
{
    decoded_reply result;
    // The oscpack readers point into the packet's bytes instead of copying them, so the string has
    // to outlive the loop below.
    osc::ReceivedPacket received(packet.data(), static_cast<osc::osc_bundle_element_size_t>(packet.size()));
    osc::ReceivedBundle bundle(received);
    osc::ReceivedMessage reply(*bundle.ElementsBegin());
    EXPECT_STREQ(reply.AddressPattern(), "/qel/reply");
    for (auto a = reply.ArgumentsBegin(); a != reply.ArgumentsEnd(); ++a) {
        if (a->IsString()) {
            result.texts.push_back(a->AsStringUnchecked());
        } else if (a->IsTimeTag()) {
            result.texts.push_back("time " + std::to_string(a->AsTimeTagUnchecked()));
        } else if (a->IsBlob()) {
            const void* data = nullptr;
            osc::osc_bundle_element_size_t size = 0;
            a->AsBlobUnchecked(data, size);
            result.jpeg_bytes = static_cast<size_t>(size);
            // The image library reads straight from the blob, without a copy. The const_cast only
            // satisfies its signature, since loading does not write to the buffer.
            FIMEMORY* memory = FreeImage_OpenMemory(static_cast<BYTE*>(const_cast<void*>(data)), static_cast<DWORD>(size));
            EXPECT_EQ(FreeImage_GetFileTypeFromMemory(memory, 0), FIF_JPEG);
            FIBITMAP* picture = FreeImage_LoadFromMemory(FIF_JPEG, memory, 0);
            if (picture) {
                result.width = static_cast<int>(FreeImage_GetWidth(picture));
                result.height = static_cast<int>(FreeImage_GetHeight(picture));
                RGBQUAD c{};
                // For an 80 x 128 reply this is pixel (40, 64). The library counts rows from the
                // bottom.
                FreeImage_GetPixelColor(picture, result.width / 2, result.height / 2, &c);
                result.centre = rgba8{c.rgbRed, c.rgbGreen, c.rgbBlue};
                FreeImage_Unload(picture);
            }
            FreeImage_CloseMemory(memory);
        }
    }
    return result;
}

class previews : public compositing_scene {
protected:
    void SetUp() override
    {
        compositing_scene::SetUp();
        // The length is passed along because OSC pads its strings with zero bytes; a copy made up
        // to the first zero would end inside the packet.
        test_seams().on_reply = [this](const char* packet, size_t size) { replies.emplace_back(packet, size); };
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it goes before the scene does; a reply sent later
        // must not write into a destroyed object.
        test_seams().on_reply = nullptr;
        compositing_scene::TearDown();
    }

    // Sends the widget a remote "preview" request and returns what the widget returned. The id
    // goes in twice, as the message's first argument and as the separate parameter; an empty id is
    // left out of the message.
    bool ask(qel_widget& widget, const char* address, const std::string& id)
    {
        // Has to hold the whole message, as oscpack throws when it runs out of room. The longest
        // request here takes 44 bytes: 28 for the padded address, 4 for the type tags, 4 for "id5"
        // and 8 for "preview".
        char buffer[256];
        osc::OutboundPacketStream stream(buffer, sizeof buffer);
        stream << osc::BeginMessage(address);
        if (!id.empty()) {
            stream << id.c_str();
        }
        stream << "preview" << osc::EndMessage;
        osc::ReceivedPacket packet(stream.Data(), static_cast<osc::osc_bundle_element_size_t>(stream.Size()));
        return widget.receive_remote_value(osc::ReceivedMessage(packet), id);
    }

    // The raw packets in the order they were sent, one string for each reply.
    std::vector<std::string> replies;
};

TEST_F(previews, the_preview_is_black_until_a_picture_reaches_it)
{
    qel_clip& clip = make_clip(nullptr);
    EXPECT_EQ(clip.get_preview_texture(), pool_black_texture());
    // Neither the black texture nor texture 0 counts as a picture: the width stays 0 afterwards.
    clip.update_preview(pool_black_texture());
    clip.update_preview(0);
    EXPECT_EQ(clip.get_preview_width(), 0);
    EXPECT_EQ(clip.get_preview_texture(), pool_black_texture());
    // Without a media the clip does not answer.
    EXPECT_TRUE(ask(clip, "/qel/track/1/layer/1/clip", ""));
    EXPECT_TRUE(replies.empty());
}

TEST_F(previews, the_last_previewable_takes_the_shared_framebuffer_with_it)
{
    make_clip(&make_media(8, 8, 1, solid(rgba8{0, 255, 0}))).render_preview();
    EXPECT_TRUE(qel_previewable::has_shared_framebuffer());
    // Tracks have previews as well as clips, so both go before the count of users is expected to
    // be 0.
    clips.clear();
    tracks.reset();
    EXPECT_EQ(qel_previewable::get_preview_users(), 0);
    EXPECT_FALSE(qel_previewable::has_shared_framebuffer());
    // A second round after the release: the framebuffer must be made anew and still draw a correct
    // picture.
    qel_clip& again = make_clip(&make_media(8, 8, 1, solid(rgba8{0, 255, 0})));
    again.render_preview();
    EXPECT_TRUE(qel_previewable::has_shared_framebuffer());
    const std::vector<uint8_t> preview = read_texture_image(again.get_preview_texture(), GL_RGBA, 128, 128);
    // The green byte of the middle pixel: (64 * 128 + 64) * 4 + 1 = 33025.
    EXPECT_EQ(preview[(64 * 128 + 64) * 4 + 1], 255);
}

TEST_F(previews, replies_carry_the_image_part_of_the_preview_as_a_small_jpeg)
{
    // A 320 x 256 picture: its texture is 512 x 256, so the image part is 0.625 x 1 of it.
    qel_layer& layer = show(&make_media(320, 256, 1, solid(rgba8{0, 200, 0})), 0);
    qel_clip& clip = *layer.get_clip().get();
    EXPECT_TRUE(ask(clip, "/qel/track/1/layer/1/clip", "id5"));
    ASSERT_EQ(replies.size(), 1u);
    decoded_reply reply = decode_reply(replies[0]);
    EXPECT_EQ(reply.texts, (std::vector<std::string>{"id5", "/qel/track/1/layer/1/clip", "time 1"}));
    // The preview is 128 x 128 pixels, and 0.625 of that is 80; the full height stays 128.
    EXPECT_EQ(reply.width, 80);
    EXPECT_EQ(reply.height, 128);
    EXPECT_LE(reply.jpeg_bytes, 4096u);
    // JPEG is lossy, so a green of 192 to 208 passes.
    EXPECT_NEAR(reply.centre.g, 200, 8);

    // The track's preview covers the render area's part of its texture (320 x 240 of 512 x 256):
    // 80 x 120 pixels, without a message id the request's address comes first.
    EXPECT_TRUE(ask(track(0), "/qel/track/1", ""));
    ASSERT_EQ(replies.size(), 2u);
    reply = decode_reply(replies[1]);
    EXPECT_EQ(reply.texts, (std::vector<std::string>{"/qel/track/1", "time 1"}));
    EXPECT_EQ(reply.width, 80);
    // 240 / 256 is 0.9375, and 0.9375 * 128 gives 120.
    EXPECT_EQ(reply.height, 120);
    EXPECT_NEAR(reply.centre.g, 200, 8);
}

TEST_F(previews, the_card_shows_the_picture_in_the_media_s_aspect)
{
    // A card of 4 x 4 units on the 64 x 64 pixel test surface; a 2:1 picture fills its width and
    // half its height, centred.
    qel_clip& clip = make_clip(&make_media(64, 32, 1, solid(rgba8{255, 255, 255})));
    begin_surface_drawing(0, 4, 0, 4);
    glColor4f(1, 1, 1, 1);
    // Preparing the picture first draws into other targets: the viewport must survive it.
    clip.draw_preview();
    const std::vector<uint8_t> pixels = read_framebuffer_pixels(0, 0, 64, 64, GL_RGBA);
    // Only the red byte is looked at, which is enough to tell the white picture from a dark
    // background.
    auto lit = [&](int x, int y) { return pixels[(static_cast<size_t>(y) * 64 + x) * 4] > 127; };
    // The picture is 64 x 32 pixels on the surface, in rows 16 to 47. These two points lie one
    // pixel inside opposite corners, the next two a little below and above it.
    EXPECT_TRUE(lit(1, 17) && lit(62, 46));
    EXPECT_FALSE(lit(32, 14) || lit(32, 49));
}

TEST_F(previews, the_jpeg_keeps_the_lower_left_part)
{
    // Left half red, right half blue, bottom rows first.
    std::vector<unsigned char> bgr(128 * 128 * 3);
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            // Three bytes a pixel, blue first, with no padding between rows. Green is never
            // written and keeps the vector's 0.
            unsigned char* p = &bgr[(y * 128 + x) * 3];
            p[0] = x < 64 ? 0 : 255;
            p[2] = x < 64 ? 255 : 0;
        }
    }
    // The share of the preview to keep and the picture size expected from it: 0.625 * 128 = 80 and
    // 0.5 * 128 = 64.
    struct row {
        double u;
        double v;
        int width;
        int height;
    };
    for (const row& r : {row{1.0, 1.0, 128, 128}, row{0.625, 0.5, 80, 64}}) {
        const std::string jpeg = encode_preview_jpeg(bgr.data(), r.u, r.v);
        FIMEMORY* memory = FreeImage_OpenMemory(reinterpret_cast<BYTE*>(const_cast<char*>(jpeg.data())),
                                                static_cast<DWORD>(jpeg.size()));
        FIBITMAP* picture = FreeImage_LoadFromMemory(FIF_JPEG, memory, 0);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(static_cast<int>(FreeImage_GetWidth(picture)), r.width);
        EXPECT_EQ(static_cast<int>(FreeImage_GetHeight(picture)), r.height);
        RGBQUAD left{};
        // Column 10 is well inside the red half in both cases, far from the edge at column 64.
        // Swapped red and blue channels would give a red near 0 here.
        FreeImage_GetPixelColor(picture, 10, r.height / 2, &left);
        EXPECT_GT(left.rgbRed, 200);
        FreeImage_Unload(picture);
        FreeImage_CloseMemory(memory);
    }
}

}  // namespace
