// The file version of the library and the driver, as their version resources carry it.
#pragma once

#define BRIMLO_VERSION_MAJOR 1
#define BRIMLO_VERSION_MINOR 0
#define BRIMLO_VERSION_BUILD 0
#define BRIMLO_VERSION_REVISION 1
