#pragma once
// The two fonts the shell keeps for painted key labels: a 13-point bold title font and an
// 8-point small font, both sans-serif. Made on first use (the toolkit must be running) and kept
// until the process ends.

class wxFont;

const wxFont& label_title_font();
const wxFont& label_small_font();
