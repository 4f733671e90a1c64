/*
 * A GoalReporter passed to RunSpecifiedBenchmarks prints each run as the console does and files
 * its time and counters in Results under the run's name. Once all benchmarks have finished, each
 * goal's figure function reads those entries, and PrintGoals writes the figure against its target
 * to stdout and, when BRIMLO_BENCH_GOALS is set, appends it to that file. A goal whose entries are
 * missing prints as not measured.
 */
#include "Goals.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace bench {

std::optional<double> Results::Microseconds(const std::string& name) const
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) return std::nullopt;
    return it->second.microseconds;
}

std::optional<double> Results::Counter(const std::string& name, const std::string& counter) const
{
    const auto it = m_entries.find(name);
    if (it == m_entries.end()) return std::nullopt;
    const auto value = it->second.counters.find(counter);
    if (value == it->second.counters.end()) return std::nullopt;
    return value->second;
}

std::optional<double> Ratio(std::optional<double> a, std::optional<double> b)
{
    // A zero or negative divisor gives nothing rather than an infinite or negative ratio.
    if (!a || !b || *b <= 0) return std::nullopt;
    return *a / *b;
}

// The console's output, and what each run reported kept for the goals.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    explicit GoalReporter(Results& results) : m_results(results) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        benchmark::ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // Errored runs and every aggregate but the median are dropped, so a repeated benchmark
            // reporting aggregates only leaves its median, while a plain run has no aggregate name
            // and is kept.
            if (run.error_occurred || (!run.aggregate_name.empty() && run.aggregate_name != "median")) continue;
            std::string name = run.run_name.function_name;
            if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
            Results::Entry& entry = m_results.m_entries[name];
            // The run's real time per iteration is in its time unit and is turned into
            // microseconds here: 2.5 in milliseconds gives 2.5 * 1e6 / 1e3 = 2500.
            entry.microseconds = run.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(run.time_unit);
            for (const auto& [counter, value] : run.counters) entry.counters[counter] = value.value;
        }
    }

private:
    Results& m_results;
};

namespace {

void PrintGoals(std::FILE* out, const Results& results, const std::vector<Goal>& goals)
{
    for (const Goal& goal : goals) {
        const std::optional<double> figure = goal.figure(results);
        if (figure)
            std::fprintf(out, "%-62s %10.2f %-6s target <= %-8.3g %s\n", goal.what.c_str(), *figure, goal.unit.c_str(),
                         goal.target, *figure <= goal.target ? "met" : "NOT MET");
        else
            std::fprintf(out, "%-62s %10s %-6s target <= %-8.3g %s\n", goal.what.c_str(), "-", goal.unit.c_str(),
                         goal.target, "not measured");
    }
}

}  // namespace

int RunWithGoals(int argc, char** argv, const std::vector<Goal>& goals)
{
    benchmark::Initialize(&argc, argv);
    Results results;
    GoalReporter reporter(results);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\nGoals\n");
    PrintGoals(stdout, results, goals);
    if (const char* path = std::getenv("BRIMLO_BENCH_GOALS")) {
        if (std::FILE* file = std::fopen(path, "a")) {
            PrintGoals(file, results, goals);
            std::fclose(file);
        }
    }
    // The status is zero even when goals are not met.
    return 0;
}

}  // namespace bench
