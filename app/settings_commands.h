#pragma once
// The main frame's settings commands built so far: "&Stability - Memory,Performance",
// "&Filecache - Behaviour,Management", "&Shader - Management,Download" and "Reload Effects". Each
// settings dialog opens behind the settings password guard, at its remembered place, and writes
// its settings back only after "OK". GUI thread only.

class wxFrame;

void bind_settings_commands(wxFrame& frame);

// The effects folder scanned afresh (GL context current), and the final effect list with it.
void reload_effects();
