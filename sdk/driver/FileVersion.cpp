// The driver's version resource.
#include "VersionResource.h"

#include "FileVersion.h"

BRIMLO_VERSION_RESOURCE(BRIMLO_VERSION_MAJOR, BRIMLO_VERSION_MINOR, BRIMLO_VERSION_BUILD, BRIMLO_VERSION_REVISION);
