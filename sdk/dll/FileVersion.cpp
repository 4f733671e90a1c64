// The library's version resource.
#include <windows.h>

BRIMLO_VERSION_RESOURCE(1, 0, 0, 1);
