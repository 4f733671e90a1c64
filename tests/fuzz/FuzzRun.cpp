#include "FuzzRun.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Present only when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace brimlo::fuzz {

namespace {

std::mutex g_lock;
char g_inFlight[kMaxInFlight][2048];

// Runs as the process dies: no lock taken, a line may be half replaced.
void PrintInFlight()
{
    for (const char* text : g_inFlight) {
        if (*text) std::fprintf(stderr, "\nin flight when the process died: %s\n", text);
    }
}

}  // namespace

uint64_t EnvNumber(const char* name, uint64_t fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 0);
    return *end ? fallback : value;
}

void SetInFlight(unsigned slot, const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::snprintf(g_inFlight[slot % kMaxInFlight], sizeof(g_inFlight[0]), "%s", text.c_str());
}

std::string InFlight(unsigned slot)
{
    std::lock_guard<std::mutex> guard(g_lock);
    return g_inFlight[slot % kMaxInFlight];
}

void ReportInFlightOnDeath()
{
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintInFlight);
    // GCC's UBSan runtime is a library of its own, with a callback of its own.
    if (void* ubsan = dlopen("libubsan.so.1", RTLD_NOW | RTLD_NOLOAD)) {
        using SetCallback = void (*)(void (*)(void));
        if (auto set = reinterpret_cast<SetCallback>(dlsym(ubsan, "__sanitizer_set_death_callback"))) set(PrintInFlight);
        dlclose(ubsan);
    }
}

}  // namespace brimlo::fuzz
