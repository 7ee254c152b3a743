#include "show/show_seams.h"

qel_seam<qel_keystone_editing> keystone_editing_seam("keystone editing");
