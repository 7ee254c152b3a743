/* Counts the buffer swaps of the program it is preloaded into (LD_PRELOAD), for idle_cost_bench:
   every glXSwapBuffers adds one to the 64-bit counter in the file named by QEL_SWAP_COUNTER, which
   the benchmark maps as well, and is then passed on to the GL library. */
#define _GNU_SOURCE
#include <GL/glx.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static uint64_t* counter;
static void (*real_swap)(Display*, GLXDrawable);

__attribute__((constructor)) static void open_counter(void)
{
    const char* path = getenv("QEL_SWAP_COUNTER");
    if (path) {
        const int fd = open(path, O_RDWR);
        if (fd >= 0) {
            void* mapped = mmap(NULL, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            if (mapped != MAP_FAILED) {
                counter = (uint64_t*)mapped;
            }
            close(fd);
        }
    }
    real_swap = (void (*)(Display*, GLXDrawable))dlsym(RTLD_NEXT, "glXSwapBuffers");
}

void glXSwapBuffers(Display* display, GLXDrawable drawable)
{
    if (counter) {
        __atomic_add_fetch(counter, 1, __ATOMIC_RELAXED);
    }
    if (real_swap) {
        real_swap(display, drawable);
    }
}
