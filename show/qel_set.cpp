#include "show/qel_set.h"

#include "show/show_addresses.h"

qel_set::qel_set()
{
    register_set_address();
}
