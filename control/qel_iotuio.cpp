#include "control/qel_iotuio.h"

#include "control/qel_osc.h"

void qel_iotuio::receive_message(const osc::ReceivedMessage&)
{
    ++received;
    note_not_available("TUIO touch input");
}
