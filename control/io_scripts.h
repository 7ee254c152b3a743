#pragma once
// The scripts of mapping lines. The script engine is not part of the program yet: a line with a
// script keeps its text (so the configuration is stored unchanged) and the script does not run.

#include <string>

// Logs once per run that the scripts of mapping lines do not run yet; block names the device
// whose line had the first script.
void note_script_not_run(const std::string& block);
