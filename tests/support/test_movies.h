#pragma once
// Test movies made at test time with the ffmpeg command (tests/support/make_test_movies.py), kept
// in the build folder's test_media folder and made only once. Each frame shows its number as a bar
// code (bar_code.h).

#include <string>
#include <vector>

// The bar-code movies: h264/mp4, mpeg4/avi, mpeg2/mpg, vp9/webm, mjpeg/avi, prores/mov, dnxhr/mxf.
const std::vector<std::string>& bar_code_movie_names();
// The h264/mp4 movie with 48 kHz stereo sound: a tone of tone_pitch(s) Hz in second s (0 .. 2).
const char* const tone_movie_name = "tone_h264_25.mp4";
inline double tone_pitch(int second)
{
    return 440.0 + 220.0 * second;
}

// Full path of the named movie (made when missing); throws when it cannot be made. Call it
// for all names at once from a fixture's set-up: one generator run makes them all.
std::string test_movie(const std::string& name);
std::vector<std::string> test_movies(const std::vector<std::string>& names);

// Runs a shell command and returns what it printed on standard output.
std::string command_output(const std::string& command);
