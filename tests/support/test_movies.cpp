/*
 * Makes the movies by running the generator script: the script, the output folder and the wanted
 * names go into one shell command, and the lines it prints are taken as the movies' paths. A
 * command that cannot start, a non-zero status or a wrong number of paths throws
 * std::runtime_error, so a set-up stops before a test opens a movie that is not there.
 */
#include "tests/support/test_movies.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace {

// The folders given by the environment, else those the tests were built for.
std::string folder_from(const char* variable, const char* built)
{
    const char* value = std::getenv(variable);
    // A variable that is set but empty counts as unset.
    return value && *value ? value : built;
}

std::string media_folder()
{
    return folder_from("ORVELLA_BUILD_DIR", ORVELLA_BUILD_TREE) + "/test_media";
}

std::string script_path()
{
    return folder_from("ORVELLA_SOURCE_DIR", ORVELLA_SOURCE_TREE) + "/tests/support/make_test_movies.py";
}

}  // namespace

const std::vector<std::string>& bar_code_movie_names()
{
    static const std::vector<std::string> names = {"h264_25.mp4",  "mpeg4_2997.avi",  "mpeg2_50.mpg", "vp9_60.webm",
                                                   "mjpeg_25.avi", "prores_2997.mov", "dnxhr_25.mxf"};
    return names;
}

std::string command_output(const std::string& command)
{
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) {
        throw std::runtime_error("cannot run " + command);
    }
    std::string out;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        out.append(buffer, n);
    }
    // The status is the shell's wait status, so death by a signal fails here as well as a non-zero
    // exit; the output read so far is then dropped.
    const int status = pclose(pipe);
    if (status != 0) {
        throw std::runtime_error("failed: " + command);
    }
    return out;
}

std::vector<std::string> test_movies(const std::vector<std::string>& names)
{
    // The quotes keep a path with spaces in one argument; no path or name may hold a single quote
    // itself.
    std::string command = "python3 '" + script_path() + "' '" + media_folder() + "'";
    for (const std::string& name : names) {
        command += " '" + name + "'";
    }
    std::istringstream lines(command_output(command));
    std::vector<std::string> paths;
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty()) {
            paths.push_back(line);
        }
    }
    if (paths.size() != names.size()) {
        throw std::runtime_error("test movies were not made");
    }
    return paths;
}

std::string test_movie(const std::string& name)
{
    return test_movies({name}).front();
}
