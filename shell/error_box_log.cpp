/*
 * Wraps the toolkit's flush in a frame-loop suspender when messages are waiting.
 */
#include "shell/error_box_log.h"

#include "shell/frame_values.h"

void error_box_log::Flush()
{
    if (!m_bHasMessages) {
        wxLogGui::Flush();
        return;
    }
    qel_frameloop_suspender suspend;
    wxLogGui::Flush();
}
