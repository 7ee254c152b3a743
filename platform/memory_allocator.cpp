#include "platform/memory_allocator.h"

#include <malloc.h>

namespace platform {

bool limit_allocator_arenas(int arenas)
{
    return arenas > 0 && mallopt(M_ARENA_MAX, arenas) == 1;
}

}  // namespace platform
