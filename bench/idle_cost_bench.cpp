// What an idle program costs: the real program (an empty show) beside our minimal GLX reference
// (glx_reference, the same two window sizes at the same rate), each on a private Xvfb, one after
// the other. Per frame rate it prints each one's CPU (percent of one core, and the X server's
// beside it), the ratio of the two, swaps per second (counted by the preloaded swap_counter), the
// frames the program drew per second and the rate the program measured itself (drawn frames over
// their frame times, read from the running process). The machine's load is printed before and
// after. Aims: CPU ratio at most 1.5, frames drawn equal to the rate.
//
//   idle_cost_bench [seconds per measurement, default 30] [frame rates, default 25 30 60]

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
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using clock_type = std::chrono::steady_clock;

std::string folder_of(const std::string& path)
{
    return path.substr(0, path.rfind('/'));
}

std::string self_folder()
{
    char buffer[4096];
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    return n > 0 ? folder_of(std::string(buffer, static_cast<size_t>(n))) : ".";
}

std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// Starts the program with the extra environment; its output goes to log.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment, const std::string& log)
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

void end(pid_t pid)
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
double cpu_seconds(pid_t pid)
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

// The swap count shared with swap_counter in the preloaded programs.
struct swap_count {
    std::string path;
    uint64_t* value = nullptr;

    explicit swap_count(const std::string& file) : path(file)
    {
        const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0 && ftruncate(fd, sizeof(uint64_t)) == 0) {
            void* mapped = mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            value = mapped != MAP_FAILED ? static_cast<uint64_t*>(mapped) : nullptr;
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    ~swap_count()
    {
        if (value) {
            munmap(value, sizeof(uint64_t));
        }
        unlink(path.c_str());
    }
    uint64_t read() const { return value ? __atomic_load_n(value, __ATOMIC_RELAXED) : 0; }
};

// A 64-bit global of the running program, found in its symbol table and read through /proc.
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

    bool read(int64_t& out)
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
            if (base == 0) {
                return false;
            }
        }
        const std::string mem = "/proc/" + std::to_string(pid) + "/mem";
        const int fd = open(mem.c_str(), O_RDONLY);
        if (fd < 0) {
            return false;
        }
        const bool ok = pread(fd, &out, sizeof out, static_cast<off_t>(base + offset)) == sizeof out;
        close(fd);
        return ok;
    }

private:
    pid_t pid;
    std::string binary;
    unsigned long long offset = 0;
    unsigned long long base = 0;
};

// Size of the largest window below the top-level window whose name starts with the title.
bool canvas_size(const char* title, int& width, int& height)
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

struct measurement {
    double cpu_percent = 0;
    double server_cpu_percent = 0;
    double swaps_per_second = 0;
    double drawn_per_second = -1;
    double measured_rate = -1;
};

struct sample {
    clock_type::time_point when;
    double cpu;
    double server_cpu;
    uint64_t swaps;
    int64_t drawn = 0;
    int64_t frame_time = 0;
};

sample take(pid_t pid, pid_t server, const swap_count& swaps, program_value* drawn, program_value* time)
{
    sample s{clock_type::now(), cpu_seconds(pid), cpu_seconds(server), swaps.read()};
    if (drawn) {
        drawn->read(s.drawn);
    }
    if (time) {
        time->read(s.frame_time);
    }
    return s;
}

measurement compare(const sample& a, const sample& b)
{
    const double seconds = std::chrono::duration<double>(b.when - a.when).count();
    measurement m;
    m.cpu_percent = 100.0 * (b.cpu - a.cpu) / seconds;
    m.server_cpu_percent = 100.0 * (b.server_cpu - a.server_cpu) / seconds;
    m.swaps_per_second = static_cast<double>(b.swaps - a.swaps) / seconds;
    if (b.drawn > a.drawn) {
        m.drawn_per_second = static_cast<double>(b.drawn - a.drawn) / seconds;
        if (b.frame_time > a.frame_time) {
            m.measured_rate = 1000.0 * static_cast<double>(b.drawn - a.drawn) / static_cast<double>(b.frame_time - a.frame_time);
        }
    }
    return m;
}

}  // namespace

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::vector<int> rates;
    for (int i = 2; i < argc; ++i) {
        rates.push_back(std::atoi(argv[i]));
    }
    if (rates.empty()) {
        rates = {25, 30, 60};
    }
    const std::string here = self_folder();
    const std::string program = folder_of(here) + "/orvella";
    const std::string reference = here + "/glx_reference";
    const std::string preload = here + "/libswap_counter.so";
    for (const std::string& needed : {program, reference, preload}) {
        if (access(needed.c_str(), R_OK) != 0) {
            std::fprintf(stderr, "missing %s\n", needed.c_str());
            return 1;
        }
    }
    x_server server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start Xvfb\n");
        return 1;
    }
    std::printf("load before: %s; %d s per measurement, CPU in %% of one core\n", load_average().c_str(), seconds);
    std::printf("%4s | %-32s | %-32s | %5s | %s\n", "fps", "program: cpu (X) swaps/s drawn/s", "reference: cpu (X) swaps/s",
                "ratio", "program's own rate");
    for (int fps : rates) {
        char folder_template[] = "/tmp/orvella-idle-XXXXXX";
        const std::string folder = mkdtemp(folder_template);
        const std::string copy = folder + "/orvella";
        // The skin, the mode files and the effect packs the build places beside the program: without
        // the mode files the program stops at an error box before its first frame.
        std::string setup = "cp '" + program + "' '" + copy + "' && mkdir -p '" + folder + "/config'";
        for (const char* beside : {"skin", "layer-wipe-track", "effects"}) {
            const std::string source = folder_of(here) + "/" + beside;
            if (access(source.c_str(), R_OK) == 0) {
                setup += " && cp -r '" + source + "' '" + folder + "/" + beside + "'";
            }
        }
        if (std::system(setup.c_str()) != 0) {
            std::fprintf(stderr, "cannot set up %s\n", folder.c_str());
            return 1;
        }
        {
            std::ofstream config(folder + "/config/config.xml");
            config << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<VantorellConfiguration20>\n"
                      "    <Configuration0>\n        <performance framerate=\""
                   << fps << "\" />\n        <windows><misc showsplash=\"0\" /></windows>\n    </Configuration0>\n"
                   << "</VantorellConfiguration20>\n";
        }
        const swap_count swaps(folder + "/swaps");
        const std::vector<std::string> environment = {"LD_PRELOAD=" + preload, "QEL_SWAP_COUNTER=" + swaps.path,
                                                      "HOME=" + folder, "GDK_BACKEND=x11", "NO_AT_BRIDGE=1"};

        // The program: wait until it has drawn past the first 101 frames (the output window
        // draws from then on) and a little more, then measure.
        const pid_t pid = spawn({copy}, environment, folder + "/orvella.log");
        program_value drawn(pid, copy, "drawn_frame_count");
        program_value frame_time(pid, copy, "frame_time");
        const auto give_up = clock_type::now() + std::chrono::seconds(120);
        int64_t frames = 0;
        while (clock_type::now() < give_up && !(drawn.read(frames) && frames > 101 + 2 * fps)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        int main_width = 0, main_height = 0, out_width = 0, out_height = 0;
        if (frames <= 101 || !canvas_size("Vantorell Orvella", main_width, main_height) ||
            !canvas_size("Vantorell Output Window", out_width, out_height)) {
            std::fprintf(stderr, "the program did not get going at %d fps (log in %s)\n", fps, folder.c_str());
            end(pid);
            return 1;
        }
        sample before = take(pid, server.pid, swaps, &drawn, &frame_time);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const measurement ours = compare(before, take(pid, server.pid, swaps, &drawn, &frame_time));
        end(pid);

        const pid_t ref = spawn({reference, std::to_string(main_width), std::to_string(main_height),
                                 std::to_string(out_width), std::to_string(out_height), std::to_string(fps)},
                                environment, folder + "/reference.log");
        std::this_thread::sleep_for(std::chrono::seconds(3));
        before = take(ref, server.pid, swaps, nullptr, nullptr);
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        const measurement theirs = compare(before, take(ref, server.pid, swaps, nullptr, nullptr));
        end(ref);

        char program_text[64];
        char reference_text[64];
        std::snprintf(program_text, sizeof program_text, "%5.1f (%5.1f) %6.2f %6.2f", ours.cpu_percent,
                      ours.server_cpu_percent, ours.swaps_per_second, ours.drawn_per_second);
        std::snprintf(reference_text, sizeof reference_text, "%5.1f (%5.1f) %6.2f", theirs.cpu_percent,
                      theirs.server_cpu_percent, theirs.swaps_per_second);
        std::printf("%4d | %-32s | %-32s | %5.2f | %.3f (windows %dx%d and %dx%d)\n", fps, program_text, reference_text,
                    theirs.cpu_percent > 0 ? ours.cpu_percent / theirs.cpu_percent : 0.0, ours.measured_rate, main_width,
                    main_height, out_width, out_height);
        std::fflush(stdout);
        const std::string cleanup = "rm -rf '" + folder + "'";
        if (std::system(cleanup.c_str()) != 0) {
            std::fprintf(stderr, "cannot remove %s\n", folder.c_str());
        }
    }
    std::printf("load after: %s\n", load_average().c_str());
    return 0;
}
