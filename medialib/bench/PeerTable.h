#pragma once
// A benchmark run that ends with ours beside its peer: each benchmark's
// median over its repetitions (five unless told otherwise), of CPU time or of
// the time it reports by hand, and the ratio of the two from the same run.
// Pin the run to one processor (taskset -c N) to compare the work of one
// thread: the table says how many processors the run could use.
#include <sched.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The processors this process may run on (what taskset leaves it), at least 1.
inline int usableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return std::max(1, CPU_COUNT(&set));
}

// One line of the closing table: two benchmark names (as registered, without
// the repetition suffix), or a benchmark's counters ("name.counter", taken as
// milliseconds), and the ratio ours should stay within (0: none).
struct PeerRow {
    std::string ours, peer;
    double goal = 0;
};

class PeerTable : public benchmark::ConsoleReporter {
public:
    // wallTime: compare the times the benchmarks set by hand (UseManualTime),
    // else their CPU time.
    explicit PeerTable(std::vector<PeerRow> rows, bool wallTime = false) : m_rows(std::move(rows)), m_wall(wallTime) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.error_occurred)
                continue;
            const double t = m_wall ? r.GetAdjustedRealTime() : r.GetAdjustedCPUTime();
            const std::string& name = r.run_name.function_name;
            if (r.run_type == Run::RT_Iteration)
                m_samples[name].push_back(t);
            else if (r.aggregate_name == "median")
                m_medians[name] = t;
            m_units[name] = benchmark::GetTimeUnitString(r.time_unit);
            // Its counters as "name.counter", in milliseconds: figures of
            // two sides measured in turns within one benchmark.
            for (const auto& counter : r.counters) {
                const std::string key = name + "." + counter.first;
                if (r.run_type == Run::RT_Iteration)
                    m_samples[key].push_back(counter.second.value);
                else if (r.aggregate_name == "median")
                    m_medians[key] = counter.second.value;
                m_units[key] = "ms";
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // The median of a benchmark's repetitions; negative when it did not run.
    double median(const std::string& name) const
    {
        if (auto it = m_medians.find(name); it != m_medians.end())
            return it->second;
        auto it = m_samples.find(name);
        if (it == m_samples.end() || it->second.empty())
            return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }

    void printTable() const
    {
        std::printf("\nMedians of the repetitions (%s), %d processor(s) usable.\n",
                    m_wall ? "time set by the benchmark" : "CPU time of the whole process", usableProcessors());
        std::printf("%-44s %10s   %-44s %10s %7s %5s\n", "ours", "", "peer", "", "ratio", "goal");
        for (const PeerRow& row : m_rows) {
            const double a = median(row.ours), b = median(row.peer);
            if (a < 0 || b <= 0)
                continue;
            const auto unit = m_units.find(row.ours);
            const char* u = unit == m_units.end() ? "" : unit->second.c_str();
            std::printf("%-44s %7.3f %-2s   %-44s %7.3f %-2s %7.3f", row.ours.c_str(), a, u, row.peer.c_str(), b, u,
                        a / b);
            if (row.goal > 0)
                std::printf(" %4.2f%s\n", row.goal, a / b > row.goal ? " !" : "");
            else
                std::printf("     -\n");
        }
    }

private:
    std::vector<PeerRow> m_rows;
    bool m_wall;
    std::map<std::string, std::vector<double>> m_samples;
    std::map<std::string, double> m_medians;
    std::map<std::string, std::string> m_units;
};

// Runs the registered benchmarks (five repetitions unless the command line
// says otherwise), then prints the table.
inline int runWithPeers(int argc, char** argv, std::vector<PeerRow> rows, bool wallTime = false)
{
    std::vector<char*> args(argv, argv + argc);
    static char repetitions[] = "--benchmark_repetitions=5";
    bool given = false;
    for (int i = 1; i < argc; ++i)
        given = given || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!given)
        args.push_back(repetitions);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data()))
        return 1;
    PeerTable table(std::move(rows), wallTime);
    benchmark::RunSpecifiedBenchmarks(&table);
    table.printTable();
    benchmark::Shutdown();
    return 0;
}

} // namespace bench
