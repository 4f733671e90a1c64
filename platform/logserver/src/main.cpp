// brimlo_logserver: keeps a free instance of the log pipe listening, reads the 512-byte records
// the library's pipe logger sends, and prints them, or appends them to a file, one line each.
#include "RecordWriter.h"

#include "win32/PipeServer.h"

#include <csignal>
#include <cstring>
#include <string>

namespace {

constexpr size_t kRecordSize = 512;
constexpr char kDefaultPipe[] = "KavoDebugLoggingPipe";

int Usage(const char* program)
{
    fprintf(stderr,
            "usage: %s [--pipe NAME] [--output FILE]\n"
            "  Serves \\\\.\\pipe\\NAME (default %s) of the session (BRIMLO_SESSION) until SIGINT or\n"
            "  SIGTERM, writing each record's text as a line to FILE (appended) or to standard output.\n",
            program, kDefaultPipe);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string pipe = kDefaultPipe;
    const char* output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--pipe") == 0 && i + 1 < argc) pipe = argv[++i];
        else if (strcmp(argv[i], "--output") == 0 && i + 1 < argc) output = argv[++i];
        else return Usage(argv[0]);
    }
    FILE* out = output ? fopen(output, "a") : stdout;
    if (!out) {
        fprintf(stderr, "%s: cannot open %s: %s\n", argv[0], output, strerror(errno));
        return 1;
    }
    // The signals are taken by sigwait below, so that no thread is interrupted by them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    RecordWriter writer(out);
    win32::PipeServer server(pipe, kRecordSize, [&writer](const std::string& record) { writer.Write(record); });
    if (!server.Start()) {
        fprintf(stderr, "%s: cannot create the pipe %s\n", argv[0], pipe.c_str());
        return 1;
    }
    fprintf(stderr, "%s: serving \\\\.\\pipe\\%s\n", argv[0], pipe.c_str());
    int signal = 0;
    sigwait(&stop, &signal);
    server.Stop();
    if (output) fclose(out);
    return 0;
}
