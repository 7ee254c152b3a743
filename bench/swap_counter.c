/* Counts the buffer swaps of the program it is preloaded into (LD_PRELOAD), for idle_cost_bench and
   the idle main-window test: every glXSwapBuffers adds one to the 64-bit counter at the start of the
   file named by QEL_SWAP_COUNTER, which the reader maps as well, and is then passed on to the GL
   library. A longer file holds (drawable, count) pairs after the total, one per drawable in the
   order of their first swap, as many as fit: each window's swaps on their own. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static uint64_t* counter;
static size_t pairs;
static void (*real_swap)(Display*, GLXDrawable);

__attribute__((constructor)) static void open_counter(void)
{
    const char* path = getenv("QEL_SWAP_COUNTER");
    if (path) {
        const int fd = open(path, O_RDWR);
        struct stat facts;
        if (fd >= 0 && fstat(fd, &facts) == 0 && facts.st_size >= (off_t)sizeof(uint64_t)) {
            const size_t size = (size_t)facts.st_size;
            void* mapped = mmap(NULL, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                counter = (uint64_t*)mapped;
                pairs = (size / sizeof(uint64_t) - 1) / 2;
            }
        }
        if (fd >= 0) {
            close(fd);
        }
    }
    real_swap = (void (*)(Display*, GLXDrawable))dlsym(RTLD_NEXT, "glXSwapBuffers");
}

static void count_drawable(uint64_t drawable)
{
    for (size_t i = 0; i < pairs; ++i) {
        uint64_t* slot = counter + 1 + 2 * i;
        uint64_t seen = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
        if (seen == 0 && __atomic_compare_exchange_n(slot, &seen, drawable, 0, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
            seen = drawable;
        }
        if (seen == drawable) {
            __atomic_add_fetch(slot + 1, 1, __ATOMIC_RELAXED);
            return;
        }
    }
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    if (counter) {
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
        count_drawable((uint64_t)drawable);
    }
    if (real_swap) {
        real_swap(display, drawable);
    }
}
