/*
 * Relays texts and fractions to whatever target the seam holds at the moment of the call. The seam
 * is looked up afresh on each call and no value is kept here, so what is sent while it is empty
 * does not appear later.
 */
#include "shell/load_progress.h"

qel_seam<load_progress_target> load_progress_seam("load progress");

void progress_set_text1(const wxString& text)
{
    if (load_progress_target* target = load_progress_seam.get()) {
        target->set_text1(text);
    }
}

void progress_set_text2(const wxString& text)
{
    if (load_progress_target* target = load_progress_seam.get()) {
        target->set_text2(text);
    }
}

void progress_set_fraction1(double fraction)
{
    if (load_progress_target* target = load_progress_seam.get()) {
        target->set_progress1(fraction);
    }
}

void progress_set_fraction2(double fraction)
{
    if (load_progress_target* target = load_progress_seam.get()) {
        target->set_progress2(fraction);
    }
}
