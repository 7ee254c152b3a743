#pragma once

// Enters (true) or removes (false) the virtual capture filter in the video input device category
// of the registry (platform/class_registry), so capture programs list it as a camera while orvella
// runs. Returns 0 on success, else a failure code (logged). Removing an entry that is not there
// succeeds.
long register_virtual_camera_filter(bool register_filter);
