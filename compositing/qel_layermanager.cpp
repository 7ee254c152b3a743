#include "compositing/qel_layermanager.h"

#include "compositing/compositing_addresses.h"

qel_layermanager::qel_layermanager()
{
    register_layermanager_address();
}
