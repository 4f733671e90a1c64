// Kernel-rule violations and the debugger output, both captured for tests.
#include "Kernel.h"

#include "ntos/Machine.h"
#include "platform/Format.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

namespace ntos {
namespace {

// Never destroyed: threads may still print while the process exits.
std::mutex& g_lock = *new std::mutex;
// Every string passed to Violation, in call order. TakeViolations empties it; nothing else trims
// it, unlike g_prints.
std::vector<std::string>& g_violations = *new std::vector<std::string>;
std::deque<std::string>& g_prints = *new std::deque<std::string>;
// Example: with 100000 lines already held, the next Print drops the front line first, so the count
// stays at 100000.
constexpr size_t kMaxPrints = 100000;  // oldest lines go when nobody takes them

// BRIMLO_KERNEL_DEBUG=1 echoes debugger output to stderr.
bool EchoPrints()
{
    // Read once, on the first call; later changes to the environment have no effect. Any non-empty
    // value not starting with '0' turns echo on, so "1" echoes while "0" or an empty value does
    // not.
    static const bool echo = [] {
        const char* v = std::getenv("BRIMLO_KERNEL_DEBUG");
        return v && *v && *v != '0';
    }();
    return echo;
}

ULONG Print(PCSTR format, va_list ap)
{
    std::string line = plat::VFormat(format, ap);
    // Echo happens before the lock is taken, so lines from different threads may reach stderr in
    // another order than in g_prints.
    if (EchoPrints()) std::fprintf(stderr, "%s", line.c_str());
    std::lock_guard lk(g_lock);
    if (g_prints.size() >= kMaxPrints) g_prints.pop_front();
    g_prints.push_back(std::move(line));
    return STATUS_SUCCESS;
}

}  // namespace

namespace kernel {

// Unlike Print, every violation goes to stderr whether or not echo is on, as well as into the
// list.
void Violation(const char* fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    std::string what = plat::VFormat(fmt, ap);
    va_end(ap);
    std::fprintf(stderr, "ntos: kernel rule broken: %s\n", what.c_str());
    std::lock_guard lk(g_lock);
    g_violations.push_back(std::move(what));
}

}  // namespace kernel

std::vector<std::string> TakeViolations()
{
    std::lock_guard lk(g_lock);
    // Swaps in an empty list under the lock, so each violation is returned by exactly one call.
    return std::exchange(g_violations, {});
}

std::vector<std::string> TakeDebugPrints()
{
    std::lock_guard lk(g_lock);
    // Copy and clear under the same lock, so no line printed meanwhile is lost or returned twice.
    std::vector<std::string> out(g_prints.begin(), g_prints.end());
    g_prints.clear();
    return out;
}

}  // namespace ntos

ULONG DbgPrint(PCSTR Format, ...)
{
    va_list ap;
    va_start(ap, Format);
    const ULONG r = ntos::Print(Format, ap);
    va_end(ap);
    return r;
}

// Level and component are ignored: all output lands in the same buffer.
ULONG DbgPrintEx(ULONG, ULONG, PCSTR Format, ...)
{
    va_list ap;
    va_start(ap, Format);
    const ULONG r = ntos::Print(Format, ap);
    va_end(ap);
    return r;
}

// No va_start or va_end here; the caller owns arglist.
ULONG vDbgPrintEx(ULONG, ULONG, PCSTR Format, va_list arglist)
{
    return ntos::Print(Format, arglist);
}
