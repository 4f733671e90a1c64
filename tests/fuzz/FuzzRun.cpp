#include "FuzzRun.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

// Present only when a sanitizer runtime is linked in.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace brimlo::fuzz {

namespace {

std::mutex g_lock;
char g_inFlight[4096];

void PrintInFlight()
{
    std::fprintf(stderr, "\nin flight when the process died: %s\n", g_inFlight);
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

void SetInFlight(const std::string& text)
{
    std::lock_guard<std::mutex> guard(g_lock);
    std::snprintf(g_inFlight, sizeof(g_inFlight), "%s", text.c_str());
}

void ReportInFlightOnDeath()
{
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(PrintInFlight);
}

}  // namespace brimlo::fuzz
