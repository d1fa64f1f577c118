#pragma once
// Google Benchmark's console output, plus a line per pair of benchmarks
// giving the library's throughput as a multiple of its peer's. A pair
// without a peer is a benchmark that timed both itself and reports the
// multiple as its counter "ratio".
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
public:
    struct Pair {
        std::string ours, peer;
        double goal;
    };

    explicit RatioReporter(std::vector<Pair> pairs) : m_pairs(std::move(pairs)) {}

    // With repetitions, a benchmark's ratio uses the median of its runs.
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            for (const char* counter : {"bytes_per_second", "ratio"}) {
                auto it = run.counters.find(counter);
                if (it == run.counters.end()) continue;
                if (run.run_type == Run::RT_Aggregate) {
                    if (run.aggregate_name == "median")
                        m_medians[run.run_name.str()] = it->second.value;
                } else {
                    m_values[run.benchmark_name()] = it->second.value;
                }
            }
        }
        for (const auto& median : m_medians) m_values[median.first] = median.second;
    }

    // Prints the ratios; returns false when one misses its goal.
    bool printRatios() const {
        bool met = true;
        std::printf("\n%-40s %-40s %8s %6s\n", "library", "peer", "ratio", "goal");
        for (const Pair& p : m_pairs) {
            auto a = m_values.find(p.ours);
            if (a == m_values.end()) continue;
            double ratio = a->second;
            if (!p.peer.empty()) {
                auto b = m_values.find(p.peer);
                if (b == m_values.end() || b->second == 0) continue;
                ratio /= b->second;
            }
            std::printf("%-40s %-40s %8.2f %6.2f%s\n", p.ours.c_str(),
                        p.peer.empty() ? "(in turn)" : p.peer.c_str(), ratio, p.goal,
                        ratio >= p.goal ? "" : "  MISSED");
            met = met && ratio >= p.goal;
        }
        return met;
    }

private:
    std::vector<Pair> m_pairs;
    std::map<std::string, double> m_values;  // bytes_per_second, or ratio
    std::map<std::string, double> m_medians;
};

// main() for a benchmark program with ratio pairs.
inline int runWithRatios(int argc, char** argv, std::vector<RatioReporter::Pair> pairs) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter(std::move(pairs));
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return reporter.printRatios() ? 0 : 1;
}
