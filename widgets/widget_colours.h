#pragma once
// Colours that several controls draw with.

#include "shell/draw_helpers.h"

namespace widget_colours {

// Symbols and list text on light and on dark faces.
inline const rgba_color dark(0.05, 0.05, 0.05, 1.0);
inline const rgba_color light(0.95, 0.95, 0.95, 1.0);
// Marks of an active, chosen or paused state.
inline const rgba_color dark_red(0.6, 0.0, 0.0, 1.0);

}  // namespace widget_colours
