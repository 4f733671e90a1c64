// The session host: brimlo-host <session directory>. Started by the first client of the session.
// brimlo-host --stamp is the stamper of its log.
#include "Host.h"
#include "HostLog.h"

#include <csignal>
#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc == 2 && std::string(argv[1]) == "--stamp") return host::HostLog::Stamp();
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <session directory>\n", argv[0]);
        return 2;
    }
    // SIGTERM is taken by the host's own loop: blocked here, before any thread starts.
    sigset_t terminate;
    sigemptyset(&terminate);
    sigaddset(&terminate, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
    host::Host host(argv[1]);
    return host.Run();
}
