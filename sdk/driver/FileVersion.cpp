// The driver's version resource.
#include "VersionResource.h"

BRIMLO_VERSION_RESOURCE(1, 0, 0, 1);
