// The performance goals a benchmark program checks: after its benchmarks have run, each goal's
// figure is printed beside its target, computed from the results the run reported.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

// What the run reported, by benchmark function name and argument ("BM_X" or "BM_X/8"); of repeated
// runs, the median.
class Results {
public:
    std::optional<double> Microseconds(const std::string& name) const;
    std::optional<double> Counter(const std::string& name, const std::string& counter) const;

private:
    friend class GoalReporter;
    struct Entry {
        double microseconds;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Entry> m_entries;
};

struct Goal {
    std::string what;
    std::string unit;
    double target;  // the figure must stay at or below it
    std::function<std::optional<double>(const Results&)> figure;
};

// a / b; nothing when either is missing or b is not positive.
std::optional<double> Ratio(std::optional<double> a, std::optional<double> b);

// Runs the benchmarks the command line selects, then prints the goals (also appended to the file
// BRIMLO_BENCH_GOALS names, when set). Returns main's exit status.
int RunWithGoals(int argc, char** argv, const std::vector<Goal>& goals);

}  // namespace bench
