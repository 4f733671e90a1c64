// Brimlo.h as a C11 application includes it.
#include "Brimlo.h"
