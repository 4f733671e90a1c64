// The session host a fuzz run goes through (BRIMLO_ROOT, BRIMLO_SESSION): its end and what its log
// reports.
#pragma once

#include <string>
#include <vector>

namespace brimlo::fuzz {

// Ends the session's host with SIGTERM, as its normal end would, and waits for it to leave: the
// lines of its log that tell of a broken kernel rule or a sanitizer's finding, or one that says it
// did not end.
std::vector<std::string> EndSessionHost();

}  // namespace brimlo::fuzz
