/*
 * Defines the single seam object that other code reaches the frame clock through.
 */
#include "control/osc_frame_clock.h"

qel_seam<osc_frame_clock> osc_frame_clock_seam("OSC frame clock");
