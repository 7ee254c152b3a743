/*
 * Defines the two seam objects, each constructed with a descriptive text.
 */
#include "show/show_seams.h"

qel_seam<qel_keystone_editing> keystone_editing_seam("keystone editing");
qel_seam<qel_io_documents> io_documents_seam("io documents");
