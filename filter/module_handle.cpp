#include "filter/filter.h"

// Kept by DllMain; both dialog templates are loaded from this instance.
HINSTANCE moduleHandle;
