// SPDX-License-Identifier: MIT
#pragma once
// Rows of the figures table that scripts/bench.sh prints: every benchmark ends by
// printing its headline figures as
//   FIGURE<TAB>what<TAB>murivex<TAB>peer (measured in the same run)<TAB>ratio
// so that one command runs them all and gathers one table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace benchfigures {

inline void figure(const std::string& what, const std::string& ours, const std::string& peer = "—",
                   const std::string& ratio = "—") {
    std::printf("FIGURE\t%s\t%s\t%s\t%s\n", what.c_str(), ours.c_str(), peer.c_str(),
                ratio.c_str());
    std::fflush(stdout);
}

inline std::string format(const char* fmt, ...) {
    char buf[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, args);
    va_end(args);
    return buf;
}

inline double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The console reporter, keeping every run's time (in the benchmark's own unit) under the
// benchmark's function name, so that main() can put its figures into the table.
class KeepingReporter : public benchmark::ConsoleReporter {
  public:
    // Runs the benchmarks the command line selects (all by default), reporting here.
    void runAll(int* argc, char** argv) {
        benchmark::Initialize(argc, argv);
        benchmark::RunSpecifiedBenchmarks(this);
        benchmark::Shutdown();
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.run_name.function_name].push_back(r.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    bool has(const std::string& name) const { return times_.count(name) != 0; }
    double medianOf(const std::string& name) const {
        auto it = times_.find(name);
        return it == times_.end() ? 0 : median(it->second);
    }

  private:
    std::map<std::string, std::vector<double>> times_;
};

}  // namespace benchfigures
