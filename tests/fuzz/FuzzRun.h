// What a fuzz run reads from its environment, and the report of a run that dies: the seed and the
// request or case in flight, printed by the sanitizers' death callback.
#pragma once

#include <cstdint>
#include <string>

namespace brimlo::fuzz {

// The number in the environment variable, or fallback when it is unset or not a number.
uint64_t EnvNumber(const char* name, uint64_t fallback);

// What the death report prints, for each of up to kMaxInFlight threads: set before each request or
// case, kept until the next.
inline constexpr unsigned kMaxInFlight = 8;
void SetInFlight(unsigned slot, const std::string& text);
std::string InFlight(unsigned slot);

// Prints the request or case in flight when a sanitizer ends the process.
void ReportInFlightOnDeath();

}  // namespace brimlo::fuzz
