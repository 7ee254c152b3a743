#pragma once
// Writes 3DS scenes chunk by chunk for the keystone tests: named triangle meshes, markers (a small
// triangle around a point) and whole projection scenes.

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace scene3ds {

using bytes = std::vector<uint8_t>;

inline void put16(bytes& out, uint32_t v)
{
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

inline void put32(bytes& out, uint32_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

inline void put_float(bytes& out, float f)
{
    uint32_t v = 0;
    memcpy(&v, &f, 4);
    put32(out, v);
}

inline bytes chunk(uint16_t id, const bytes& body)
{
    bytes out;
    put16(out, id);
    put32(out, uint32_t(body.size() + 6));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline bytes operator+(bytes a, const bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct point {
    float x, y, z;
};

// A named object of one triangle mesh; count_override replaces the written vertex count.
inline bytes mesh(const std::string& name, const std::vector<point>& points, const std::vector<std::array<uint16_t, 3>>& faces,
           int count_override = -1, const bytes& face_extra = {})
{
    bytes vertices;
    put16(vertices, count_override >= 0 ? uint32_t(count_override) : uint32_t(points.size()));
    for (const point& p : points) {
        put_float(vertices, p.x);
        put_float(vertices, p.y);
        put_float(vertices, p.z);
    }
    bytes triangles;
    put16(triangles, uint32_t(faces.size()));
    for (const auto& f : faces) {
        put16(triangles, f[0]);
        put16(triangles, f[1]);
        put16(triangles, f[2]);
        put16(triangles, 0);
    }
    bytes named(name.begin(), name.end());
    named.push_back(0);
    return chunk(0x4000, named + chunk(0x4100, chunk(0x4110, vertices) + chunk(0x4120, triangles + face_extra)));
}

// A small triangle around (x, y, z): its bounding box's centre is the point.
inline bytes marker(const std::string& name, float x, float y, float z)
{
    return mesh(name, {{x - 1, y, z - 1}, {x + 1, y, z - 1}, {x, y, z + 1}}, {{0, 1, 2}});
}

inline bytes file_of(const bytes& objects) { return chunk(0x4D4D, chunk(0x3D3D, objects)); }

inline bytes surface() { return mesh("Target", {{-1, 0, -1}, {1, 0, -1}, {1, 0, 1}, {-1, 0, 1}}, {{0, 1, 2}, {0, 2, 3}}); }

inline bytes full_scene(const bytes& more = {})
{
    return file_of(surface() + marker("BEAMER_1", 2, -6, 4) + marker("Beamer_1_TGT", 0, 0, 0) +
                   marker("viewer_1", 0, -5, 1) + marker("VIEWER_1_tgt", 0, 1, 0) + more);
}

inline void write_file(const std::string& path, const bytes& data)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

}  // namespace scene3ds
