// Brimlo.h as a C++17 application includes it.
#include "Brimlo.h"
