#pragma once
// Reads the frame-number bar code that every test movie frame carries (made by
// tests/support/make_test_movies.py; bar_code.py describes the layout). Works on any picture whose
// first three bytes per pixel are colour channels in any order (BGRA, RGBA, BGR) or on a luma plane.

#include <cstdint>

// The frame number, or -1 when the picture holds no valid code. `stride` is the distance between
// rows in bytes; bottom_up when the rows are stored bottom row first (GL read-backs).
int read_bar_code(const uint8_t* pixels, int width, int height, int stride, int bytes_per_pixel,
                  bool bottom_up = false);
