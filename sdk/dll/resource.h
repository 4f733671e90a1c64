// Ids of the library's resources.
#pragma once

// String resource shown when the socket layer cannot be started.
#define IDP_SOCKETS_INIT_FAILED 101
