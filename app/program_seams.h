#pragma once
// The one place where the program fills the seams through which lower folders reach higher ones
// (shell/qel_seam.h).

// Fills every seam of the program. Called once when the GL side starts, before the managers are
// made: an implementation reaches its manager when it is called, and does nothing while that
// manager does not exist.
void fill_program_seams();

// Logs each seam still empty ("program_seams - seam not filled: <name>") and returns how many
// there are; called once the managers exist.
int report_empty_seams();
