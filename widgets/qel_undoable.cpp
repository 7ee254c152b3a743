/*
 * Holds the one definition of the switch shared by all qel_undoable<T> types.
 */
#include "widgets/qel_undoable.h"

bool undo_suspended = false;
