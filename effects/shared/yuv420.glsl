#version 130
// Frames of movies decoded as planar YUV 4:2:0 arrive as their bytes, packed into a BGRA texture
// four bytes a texel and w texels a row: the luma plane (w bytes a row, h rows), then the Cr plane
// and the Cb plane (w/2 bytes a row, h/2 rows each). A pixel's colour comes from its luma byte and
// the chroma bytes of its 2 x 2 block, by BT.601 with video levels:
//   R = 1.164383 (Y - 16) + 1.596027 (Cr - 128)
//   G = 1.164383 (Y - 16) - 0.391762 (Cb - 128) - 0.812968 (Cr - 128)
//   B = 1.164383 (Y - 16) + 2.017232 (Cb - 128)
// A frame whose texture is as tall as the picture holds BGRA pixels instead (movies that do not
// decode to YUV) and is read as it is.
//
// The pixel a fragment shows is found from its texture coordinate, which runs over the picture's
// part of a power-of-two texture: maxU and maxV are that part, footagesize the whole.

uniform float qel_maxU_qel;
uniform float qel_maxV_qel;
uniform float qel_footagesizeX_qel;
uniform float qel_footagesizeY_qel;

// Byte k of a texel that was uploaded as BGRA: bytes 0, 1, 2, 3 are blue, green, red, alpha.
float texel_byte(vec4 texel, int k)
{
    float value = k == 0 ? texel.b : (k == 1 ? texel.g : (k == 2 ? texel.r : texel.a));
    return floor(value * 255.0 + 0.5);
}

// Byte number index of the packed frame.
float frame_byte(sampler2D frame, int index, int row_texels)
{
    int texel = index / 4;
    return texel_byte(texelFetch(frame, ivec2(texel % row_texels, texel / row_texels), 0), index - texel * 4);
}

vec3 bt601(float y, float cb, float cr)
{
    float luma = 1.164383 * (y - 16.0);
    vec3 rgb = vec3(luma + 1.596027 * (cr - 128.0),
                    luma - 0.391762 * (cb - 128.0) - 0.812968 * (cr - 128.0),
                    luma + 2.017232 * (cb - 128.0));
    return clamp(rgb / 255.0, 0.0, 1.0);
}

vec4 frame_colour(sampler2D frame, vec2 coordinate)
{
    vec2 footage = vec2(qel_footagesizeX_qel, qel_footagesizeY_qel);
    ivec2 size = ivec2(floor(vec2(qel_maxU_qel, qel_maxV_qel) * footage + 0.5));
    ivec2 pixel = clamp(ivec2(floor(coordinate * footage)), ivec2(0), max(size - 1, ivec2(0)));
    if (textureSize(frame, 0).y >= size.y) {
        return texelFetch(frame, pixel, 0);
    }
    int w = size.x;
    int luma_bytes = w * size.y;
    int block = (pixel.y / 2) * (w / 2) + pixel.x / 2;
    float y = frame_byte(frame, pixel.y * w + pixel.x, w);
    float cr = frame_byte(frame, luma_bytes + block, w);
    float cb = frame_byte(frame, luma_bytes + luma_bytes / 4 + block, w);
    return vec4(bt601(y, cb, cr), 1.0);
}
