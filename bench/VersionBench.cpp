// The version exports, each reading the version resource of its module where Windows keeps it: the
// library and the driver module of this build, placed in a root of the program's own. The library
// joins its session as it loads, so the program loads it once that root is set: no host of another
// root is started or measured.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

#include "Goals.h"

namespace {

namespace fs = std::filesystem;

using VersionExport = int (*)(unsigned int*, unsigned int*);

// A BRIMLO_ROOT of the program's own with the library and the driver module installed in it, gone
// with the object (and the session's host with it).
class InstalledModules {
public:
    InstalledModules()
    {
        std::string pattern = (fs::temp_directory_path() / "brimlo-bench-version-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        m_root = pattern;
        setenv("BRIMLO_ROOT", m_root.c_str(), 1);
        const fs::path system = m_root / "c/Windows/System32";
        std::error_code error;
        fs::create_directories(system / "Drivers", error);
        if (!error) fs::copy_file(BRIMLO_LIBRARY_MODULE, system / "Brimlo.dll", error);
        if (!error) fs::copy_file(BRIMLO_DRIVER_MODULE, system / "Drivers/Brimlo.sys", error);
        m_installed = !error;
    }
    ~InstalledModules()
    {
        std::error_code ignored;
        if (!m_root.empty()) fs::remove_all(m_root, ignored);
    }
    InstalledModules(const InstalledModules&) = delete;
    InstalledModules& operator=(const InstalledModules&) = delete;

    bool Installed() const { return m_installed; }

private:
    fs::path m_root;
    bool m_installed = false;
};

void MeasureVersion(benchmark::State& state, VersionExport version)
{
    unsigned int first = 0, second = 0;
    for (auto _ : state) {
        if (version(&first, &second) != 0) return state.SkipWithError("the export failed");
        benchmark::DoNotOptimize(first);
    }
    // 0x00FF00FF in both words: the export found no version resource.
    if (first == 0x00FF00FFu && second == 0x00FF00FFu) state.SkipWithError("no version resource found");
}

const std::vector<bench::Goal> kGoals = {
    {"AdvDllGetVersion, median", "us", 1000.0,
     [](const bench::Results& r) { return r.Microseconds("BM_AdvDllGetVersion"); }},
    {"AdvDrvGetVersion, median", "us", 1000.0,
     [](const bench::Results& r) { return r.Microseconds("BM_AdvDrvGetVersion"); }},
};

}  // namespace

int main(int argc, char** argv)
{
    const InstalledModules modules;
    if (!modules.Installed()) return 1;
    void* library = dlopen(BRIMLO_LIBRARY_MODULE, RTLD_NOW);
    if (!library) return 1;
    for (const char* name : {"AdvDllGetVersion", "AdvDrvGetVersion"}) {
        const auto version = reinterpret_cast<VersionExport>(dlsym(library, name));
        if (!version) return 1;
        benchmark::RegisterBenchmark((std::string("BM_") + name).c_str(), MeasureVersion, version)
            ->Unit(benchmark::kMicrosecond)
            ->Repetitions(5)
            ->ReportAggregatesOnly();
    }
    return bench::RunWithGoals(argc, argv, kGoals);
}
