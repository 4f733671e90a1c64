// The session host: brimlo-host <session directory>. Started by the first client of the session.
#include "Host.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <session directory>\n", argv[0]);
        return 2;
    }
    host::Host host(argv[1]);
    return host.Run();
}
