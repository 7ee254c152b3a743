#pragma once

// Offers (true) or withdraws (false) the program's virtual capture source to the system's list of
// video input devices. Returns 0 on success. This platform has no such filter category: the
// output reaches other programs through the shared-memory block alone, so the call notes that
// once in the log and succeeds.
long register_virtual_camera_filter(bool register_filter);
