// orvella-crash-names REPORT...: adds the function names to the frames of crash reports. The crash
// handler runs it on the report it has just written; a signal handler cannot read the program's
// symbol tables itself.

#include "platform/crash_handler.h"

#include <cstdio>

int main(int argc, char** argv)
{
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        if (!platform::add_function_names(argv[i])) {
            std::fprintf(stderr, "orvella-crash-names: cannot complete %s\n", argv[i]);
            ++failed;
        }
    }
    return failed == 0 ? 0 : 1;
}
