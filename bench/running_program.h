#pragma once
// The real program run by a benchmark: a private Xvfb, the program started from a folder of its
// own, its CPU time and the X server's, globals of the running program read (and written) through
// /proc by their symbols, buffer swaps counted by the preloaded swap_counter, and the size of its
// windows.

#include <X11/Xlib.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace running_program {

using clock_type = std::chrono::steady_clock;

inline std::string folder_of(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

inline std::string self_folder()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? folder_of(std::string(buffer, static_cast<size_t>(n))) : ".";
}

inline std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Starts the program with the extra environment; its output goes to log.
inline pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& log)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string& entry : environment) {
            putenv(strdup(entry.c_str()));
        }
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        if (chdir("/") != 0) {
            _exit(127);
        }
        std::vector<char*> argv;
        for (const std::string& a : args) {
            argv.push_back(const_cast<char*>(a.c_str()));
        }
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

inline void end(pid_t pid)
{
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// A private X server; its display number comes back through a pipe.
struct x_server {
    pid_t pid = -1;
    std::string display;

    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0) {
            return false;
        }
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        char number[32] = {};
        size_t got = 0;
        while (got + 1 < sizeof number && read(fds[0], number + got, 1) == 1 && number[got] != '\n') {
            ++got;
        }
        close(fds[0]);
        number[got] = '\0';
        if (got == 0) {
            return false;
        }
        display = std::string(":") + number;
        setenv("DISPLAY", display.c_str(), 1);
        return true;
    }
    ~x_server() { end(pid); }
};

// User plus system CPU time of a process in seconds.
inline double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0.0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stod(field);
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The swap count shared with swap_counter in the preloaded programs: the total, then (drawable,
// count) pairs, one per window in the order of their first swap, as many as the words given hold.
struct swap_count {
    std::string path;
    size_t words = 1;
    uint64_t* value = nullptr;

    explicit swap_count(const std::string& file, size_t word_count = 1) : path(file), words(word_count)
    {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0 && ftruncate(fd, static_cast<off_t>(words * sizeof(uint64_t))) == 0) {
            void* mapped = mmap(nullptr, words * sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            value = mapped != MAP_FAILED ? static_cast<uint64_t*>(mapped) : nullptr;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    ~swap_count()
    {
        if (value) {
            munmap(value, words * sizeof(uint64_t));
        }
        unlink(path.c_str());
    }
    uint64_t read() const { return value ? __atomic_load_n(value, __ATOMIC_RELAXED) : 0; }
    // The swaps of the window-th window to swap (from 0); 0 past the pairs held.
    uint64_t window_count(size_t window) const
    {
        const size_t at = 2 + 2 * window;
        return value && at < words ? __atomic_load_n(value + at, __ATOMIC_RELAXED) : 0;
    }
};

// A global of the running program, found in its symbol table, read and written through /proc.
class program_value {
public:
    program_value(pid_t process, const std::string& binary, const char* symbol) : pid(process)
    {
        const std::string command = "nm -P --defined-only '" + binary + "'";
        if (FILE* nm = popen(command.c_str(), "r")) {
            char line[512];
            while (std::fgets(line, sizeof line, nm)) {
                char name[256];
                char type = 0;
                unsigned long long value = 0;
                if (std::sscanf(line, "%255s %c %llx", name, &type, &value) == 3 && std::strcmp(name, symbol) == 0) {
                    offset = value;
                }
            }
            pclose(nm);
        }
        this->binary = binary;
    }

    // The 64-bit value `index` places after the symbol (an element of an array).
    bool read(int64_t& out, size_t index = 0) { return access(&out, index, false); }
    bool write(int64_t value, size_t index = 0) { return access(&value, index, true); }
    bool write32(int32_t value) { return located() && transfer(&value, sizeof value, 0, true); }

private:
    bool access(int64_t* value, size_t index, bool writing)
    {
        return located() && transfer(value, sizeof *value, index * sizeof *value, writing);
    }

    bool located()
    {
        if (offset == 0) {
            return false;
        }
        if (base == 0) {
            // The program is position-independent: its first mapping is where address 0 went.
            std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
            std::string line;
            while (std::getline(maps, line)) {
                if (line.find(binary) != std::string::npos) {
                    base = std::stoull(line.substr(0, line.find('-')), nullptr, 16);
                    break;
                }
            }
        }
        return base != 0;
    }

    bool transfer(void* data, size_t size, size_t at, bool writing)
    {
        const std::string mem = "/proc/" + std::to_string(pid) + "/mem";
        const int fd = open(mem.c_str(), writing ? O_WRONLY : O_RDONLY);
        if (fd < 0) {
            return false;
        }
        const off_t where = static_cast<off_t>(base + offset + at);
        const ssize_t done = writing ? pwrite(fd, data, size, where) : pread(fd, data, size, where);
        close(fd);
        return done == static_cast<ssize_t>(size);
    }

    pid_t pid;
    std::string binary;
    unsigned long long offset = 0;
    unsigned long long base = 0;
};

// Size of the largest window below the top-level window whose name starts with the title.
inline bool canvas_size(const char* title, int& width, int& height)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        return false;
    }
    width = height = 0;
    bool found = false;
    struct walker {
        Display* display;
        const char* title;
        int& width;
        int& height;
        bool& found;
        void visit(Window window, bool inside)
        {
            bool here = inside;
            if (!here) {
                char* name = nullptr;
                if (XFetchName(display, window, &name) && name) {
                    here = std::strncmp(name, title, std::strlen(title)) == 0;
                    XFree(name);
                }
            } else {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
                    attributes.width * attributes.height > width * height) {
                    width = attributes.width;
                    height = attributes.height;
                    found = true;
                }
            }
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            if (XQueryTree(display, window, &root, &parent, &children, &count)) {
                for (unsigned int i = 0; i < count; ++i) {
                    visit(children[i], here);
                }
                if (children) {
                    XFree(children);
                }
            }
        }
    } walk{display, title, width, height, found};
    walk.visit(DefaultRootWindow(display), false);
    XCloseDisplay(display);
    return found;
}


// A copy of the program in a new folder under /tmp with the skin, the mode files and the effect
// packs the build places beside it (without the mode files the program stops at an error box
// before its first frame) and the configuration given; removed with the object.
struct installation {
    std::string folder;
    std::string program;
    // Left in place (its logs) when a run failed.
    bool keep = false;

    bool make(const std::string& built_program, const std::string& config_xml)
    {
        char folder_template[] = "/tmp/orvella-bench-XXXXXX";
        if (!mkdtemp(folder_template)) {
            return false;
        }
        folder = folder_template;
        program = folder + "/orvella";
        std::string setup = "cp '" + built_program + "' '" + program + "' && mkdir -p '" + folder + "/config'";
        for (const char* beside : {"skin", "layer-wipe-track", "effects"}) {
            const std::string source = folder_of(built_program) + "/" + beside;
            if (access(source.c_str(), R_OK) == 0) {
                setup += " && cp -r '" + source + "' '" + folder + "/" + beside + "'";
            }
        }
        if (std::system(setup.c_str()) != 0) {
            return false;
        }
        std::ofstream(folder + "/config/config.xml") << config_xml;
        return true;
    }
    ~installation()
    {
        if (!keep && !folder.empty() && std::system(("rm -rf '" + folder + "'").c_str()) != 0) {
            std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
        }
    }
};

// Waits (at most the time given) until the program has drawn more than `frames` frames.
inline bool wait_for_frames(program_value& drawn, int64_t frames, std::chrono::seconds patience)
{
    const auto give_up = clock_type::now() + patience;
    int64_t now = 0;
    while (clock_type::now() < give_up) {
        if (drawn.read(now) && now > frames) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
}

}  // namespace running_program
