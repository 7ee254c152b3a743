// Program entry of framepress, the batch encoder into orvella's frame cache.

#include "framepress/qelse_app.h"

wxIMPLEMENT_APP(qelse_app);
