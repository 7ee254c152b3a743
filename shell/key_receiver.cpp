/*
 * Passes a key event through the seam, reporting it as not taken while the seam is empty.
 */
#include "shell/key_receiver.h"

qel_seam<qel_key_receiver> key_receiver_seam("key receiver");

bool deliver_key(wxKeyEvent& event, int pressed)
{
    qel_key_receiver* receiver = key_receiver_seam.get();
    return receiver && receiver->receive_key(event, pressed);
}
