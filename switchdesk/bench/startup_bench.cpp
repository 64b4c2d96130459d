// Switchdesk's start-up beside a trivial Qt window: the time from starting
// the process until its window is mapped with the title that matters, the
// trivial window's own title for the yardstick and the switcher's product
// name for Switchdesk, and the program has then answered the window
// manager's ping. Switchdesk names its window after the switcher halfway
// through handing the switcher to its pages; the ping is answered from the
// event loop, once every page has it, so its figure covers building the
// window, connecting to the simulated switcher and filling every page.
// title_ms is the time until the title alone. Each repetition runs with a
// fresh home folder, so no stored geometry or address plays a part.
//
// Needs an X display:
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/switchdesk/bench/switchdesk_startup_bench
// The goal is the connected window within 2x the trivial window's first map:
// the closing table gives the ratio of the two medians. Both draw their
// widgets in raster buffers, neither loads the OpenGL driver. program_cpu_ms is the CPU time the program had
// used when its window showed the title, all threads together: on a busy
// machine it says more than the wall clock. ffmpeg_open is the share of runs
// in which FFmpeg's libraries were already open then (they should open only
// when something is decoded); first_use_open the share in which any of the
// other libraries opened at their first call was (the audio file, resampling,
// JPEG and MIDI libraries: none of them is needed for the first picture).
// page_faults is the number of pages the program had touched for the first
// time by then: on a virtual machine each costs several microseconds, so
// memory the start-up fills for nothing shows there first.
//
// The launches take turns: one untimed launch of each program first (what
// the first start of a program reads from disk, and what the X server
// sets up for its first clients), then five rounds in which every program
// starts once, the order turning each round (A B C, B C A, C A B, ...), so
// the programs compared start from the same state of the machine, and a
// change in its load falls on all of them. The benchmarks then report the
// launches measured for them. SD_BENCH_SWITCHDESK_B names another build of
// Switchdesk to take its turns as well (BM_SwitchdeskConnectedWindowB, an
// informational row): a change measured old beside new, in the same rounds.
// SD_BENCH_STARTUP_ROUNDS sets the number of rounds (5 unless set).
#include "PeerTable.h"
#include "XWindowWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace {

// Five rounds, as every speed figure is a median of five;
// SD_BENCH_STARTUP_ROUNDS asks for more (an A/B of a small change).
int rounds()
{
    static const int n = [] {
        const int asked = qEnvironmentVariableIntValue("SD_BENCH_STARTUP_ROUNDS");
        return asked > 0 ? asked : 5;
    }();
    return n;
}

// Whether a library whose file name holds `name` is mapped into the process.
bool processHasLibrary(int pid, const QString& name)
{
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    return maps.open(QIODevice::ReadOnly) && QString::fromLatin1(maps.readAll()).contains(name);
}

std::map<std::string, std::string> freshHome(const QTemporaryDir& home)
{
    const std::string h = home.path().toStdString();
    return {{"HOME", h},
            {"XDG_CONFIG_HOME", h + "/config"},
            {"XDG_DATA_HOME", h + "/data"},
            {"XDG_CACHE_HOME", h + "/cache"},
            {"XDG_RUNTIME_DIR", h + "/runtime"}};
}

// One program the benchmark starts: the benchmark's name, the program, the
// title its window shows once it is ready, its arguments.
struct Side {
    std::string name;
    std::string program;
    std::string title;
    std::vector<std::string> arguments;
};

// One launch, measured.
struct Launched {
    std::string error;
    double ms = 0;
    double titleMs = 0;
    double cpuMs = 0;
    double faults = 0;
    bool ffmpegOpen = false;
    bool firstUseOpen = false;
};

Launched launchOnce(const Side& side)
{
    QTemporaryDir home;
    QDir(home.path()).mkdir(QStringLiteral("runtime"));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    xwatch::Launch launch;
    launch.program = side.program;
    launch.arguments = side.arguments;
    launch.environment = freshHome(home);
    const xwatch::Outcome outcome = xwatch::launchAndWaitForTitle(launch, side.title);
    Launched l;
    if (outcome.found) {
        l.ffmpegOpen = processHasLibrary(outcome.pid, QStringLiteral("libavcodec.so"));
        for (const char* library : {"libsndfile.so", "libsoxr.so", "libturbojpeg.so", "librtmidi.so"})
            l.firstUseOpen = l.firstUseOpen || processHasLibrary(outcome.pid, QLatin1String(library));
    }
    xwatch::stop(outcome.pid);
    if (!outcome.found)
        l.error = "the window never showed that title";
    else if (!outcome.answeredPing)
        l.error = "the program did not answer the window manager's ping";
    l.ms = outcome.milliseconds;
    l.titleMs = outcome.titleMilliseconds;
    l.cpuMs = outcome.cpuMilliseconds;
    l.faults = double(outcome.minorFaults);
    return l;
}

std::map<std::string, std::deque<Launched>>& measured()
{
    static std::map<std::string, std::deque<Launched>> launches;
    return launches;
}

// Every launch's time by round, kept after the benchmarks have reported them
// (negative for a launch that failed).
std::map<std::string, std::vector<double>>& roundTimes()
{
    static std::map<std::string, std::vector<double>> times;
    return times;
}

// The rounds described above, for the sides the run will report.
void launchInTurns(const std::vector<Side>& sides)
{
    for (const Side& side : sides)
        launchOnce(side);
    const std::size_t n = sides.size();
    for (int round = 0; round < rounds(); ++round)
        for (std::size_t k = 0; k < n; ++k) {
            const Side& side = sides[(std::size_t(round) + k) % n];
            const Launched l = launchOnce(side);
            measured()[side.name].push_back(l);
            roundTimes()[side.name].push_back(l.error.empty() ? l.ms : -1);
        }
}

// Reports the launches measured for the benchmark, one a repetition.
void report(benchmark::State& state, const std::string& name)
{
    std::deque<Launched>& launches = measured()[name];
    for (auto _ : state) {
        if (launches.empty()) {
            state.SkipWithError("not launched");
            break;
        }
        const Launched l = launches.front();
        launches.pop_front();
        if (!l.error.empty()) {
            state.SkipWithError(l.error.c_str());
            break;
        }
        state.SetIterationTime(l.ms / 1000.0);
        state.counters["program_cpu_ms"] = benchmark::Counter(l.cpuMs, benchmark::Counter::kAvgIterations);
        state.counters["ffmpeg_open"] = benchmark::Counter(l.ffmpegOpen, benchmark::Counter::kAvgIterations);
        state.counters["page_faults"] = benchmark::Counter(l.faults, benchmark::Counter::kAvgIterations);
        state.counters["first_use_open"] = benchmark::Counter(l.firstUseOpen, benchmark::Counter::kAvgIterations);
        state.counters["title_ms"] = benchmark::Counter(l.titleMs, benchmark::Counter::kAvgIterations);
    }
}

const char* nonEmpty(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

std::vector<Side> allSides()
{
    // The built-in simulated switcher answers at the default address.
    const char* title = nonEmpty("SD_BENCH_SWITCHER_TITLE");
    const std::string switcherTitle = title ? title : "OVIK Wendra 2";
    // SD_BENCH_SWITCHDESK times another build of the program (an older one, say).
    const char* program = nonEmpty("SD_BENCH_SWITCHDESK");
    std::vector<Side> sides{
        {"BM_TrivialQtWindowFirstMap", SD_TRIVIAL_WINDOW, "Trivial Qt window", {}},
        // Informational, no goal: the trivial window at Switchdesk's own size
        // (its main window's minimum, 1360 x 756). The share of the gap that
        // is the window's area alone: the X server clears, receives and
        // copies 3.35 times the pixels, and the program fills and sends them.
        {"BM_TrivialQtWindowAtSwitchdeskSize", SD_TRIVIAL_WINDOW, "Trivial Qt window", {"--size", "1360x756"}},
        {"BM_SwitchdeskConnectedWindow", program ? program : SD_SWITCHDESK, switcherTitle, {}},
    };
    if (const char* other = nonEmpty("SD_BENCH_SWITCHDESK_B"))
        sides.push_back({"BM_SwitchdeskConnectedWindowB", other, switcherTitle, {}});
    return sides;
}

// The sides --benchmark_filter leaves (a leading '-' excludes what matches).
std::vector<Side> selectedSides(int argc, char** argv)
{
    std::string filter;
    const char prefix[] = "--benchmark_filter=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, sizeof prefix - 1) == 0)
            filter = argv[i] + sizeof prefix - 1;
    const bool exclude = !filter.empty() && filter[0] == '-';
    if (exclude)
        filter.erase(0, 1);
    std::vector<Side> sides;
    for (Side& side : allSides()) {
        // Matched against the name the run reports, as the library matches it.
        const std::string reported =
            side.name + "/iterations:1/repeats:" + std::to_string(rounds()) + "/manual_time";
        const bool matches =
            filter.empty() || filter == "all" || std::regex_search(reported, std::regex(filter, std::regex::extended));
        if (matches != exclude)
            sides.push_back(std::move(side));
    }
    return sides;
}

} // namespace

// Informational, beside the closing table's ratio of medians: each round's
// own ratio (ours over its peer, launched in the same round, so from the
// same state of the machine) and their median. A load that comes and goes
// between rounds moves the medians apart less than it moves these.
void printRoundRatios(const std::vector<bench::PeerRow>& rows)
{
    for (const bench::PeerRow& row : rows) {
        const auto ours = roundTimes().find(row.ours);
        const auto peer = roundTimes().find(row.peer);
        if (ours == roundTimes().end() || peer == roundTimes().end())
            continue;
        std::vector<double> ratios;
        for (std::size_t i = 0; i < ours->second.size() && i < peer->second.size(); ++i)
            if (ours->second[i] > 0 && peer->second[i] > 0)
                ratios.push_back(ours->second[i] / peer->second[i]);
        if (ratios.empty())
            continue;
        std::string each;
        for (double r : ratios)
            each += " " + std::to_string(r).substr(0, 5);
        std::sort(ratios.begin(), ratios.end());
        const std::size_t n = ratios.size();
        const double median = n % 2 ? ratios[n / 2] : (ratios[n / 2 - 1] + ratios[n / 2]) / 2;
        std::printf("Each round's ratio of %s over %s:%s; their median %.3f\n", row.ours.c_str(), row.peer.c_str(),
                    each.c_str(), median);
    }
}

int main(int argc, char** argv)
{
    const std::vector<Side> sides = selectedSides(argc, argv);
    for (const Side& side : sides)
        benchmark::RegisterBenchmark(side.name.c_str(), [name = side.name](benchmark::State& state) { report(state, name); })
            ->UseManualTime()
            ->Iterations(1)
            ->Repetitions(rounds())
            ->Unit(benchmark::kMillisecond);
    launchInTurns(sides);
    const std::vector<bench::PeerRow> rows{{"BM_SwitchdeskConnectedWindow", "BM_TrivialQtWindowFirstMap", 2.0},
                                           {"BM_SwitchdeskConnectedWindow", "BM_TrivialQtWindowAtSwitchdeskSize", 0},
                                           {"BM_SwitchdeskConnectedWindowB", "BM_TrivialQtWindowFirstMap", 0}};
    const int result = bench::runWithPeers(argc, argv, rows, true);
    printRoundRatios(rows);
    return result;
}
