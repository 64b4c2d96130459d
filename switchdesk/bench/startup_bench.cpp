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
#include "PeerTable.h"
#include "XWindowWatch.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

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

void runUntilTitle(benchmark::State& state, const char* program, const char* title,
                   const std::vector<std::string>& arguments = {})
{
    double cpu = 0;
    double ffmpegOpen = 0;
    double firstUseOpen = 0;
    double faults = 0;
    double titleMs = 0;
    for (auto _ : state) {
        QTemporaryDir home;
        QDir(home.path()).mkdir(QStringLiteral("runtime"));
        QFile::setPermissions(home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        xwatch::Launch launch;
        launch.program = program;
        launch.arguments = arguments;
        launch.environment = freshHome(home);
        const xwatch::Outcome outcome = xwatch::launchAndWaitForTitle(launch, title);
        if (outcome.found && processHasLibrary(outcome.pid, QStringLiteral("libavcodec.so")))
            ffmpegOpen += 1;
        if (outcome.found) {
            for (const char* library : {"libsndfile.so", "libsoxr.so", "libturbojpeg.so", "librtmidi.so"}) {
                if (processHasLibrary(outcome.pid, QLatin1String(library))) {
                    firstUseOpen += 1;
                    break;
                }
            }
        }
        xwatch::stop(outcome.pid);
        if (!outcome.found) {
            state.SkipWithError("the window never showed that title");
            break;
        }
        if (!outcome.answeredPing) {
            state.SkipWithError("the program did not answer the window manager's ping");
            break;
        }
        titleMs += outcome.titleMilliseconds;
        state.SetIterationTime(outcome.milliseconds / 1000.0);
        cpu += outcome.cpuMilliseconds;
        faults += double(outcome.minorFaults);
    }
    state.counters["program_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.counters["ffmpeg_open"] = benchmark::Counter(ffmpegOpen, benchmark::Counter::kAvgIterations);
    state.counters["page_faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
    state.counters["first_use_open"] = benchmark::Counter(firstUseOpen, benchmark::Counter::kAvgIterations);
    state.counters["title_ms"] = benchmark::Counter(titleMs, benchmark::Counter::kAvgIterations);
}

void BM_TrivialQtWindowFirstMap(benchmark::State& state)
{
    runUntilTitle(state, SD_TRIVIAL_WINDOW, "Trivial Qt window");
}

// Informational, no goal: the trivial window at Switchdesk's own size
// (its main window's minimum, 1360 x 756). The share of the gap that is the
// window's area alone: the X server clears, receives and copies 3.35 times
// the pixels, and the program fills and sends them.
void BM_TrivialQtWindowAtSwitchdeskSize(benchmark::State& state)
{
    runUntilTitle(state, SD_TRIVIAL_WINDOW, "Trivial Qt window", {"--size", "1360x756"});
}

void BM_SwitchdeskConnectedWindow(benchmark::State& state)
{
    // The built-in simulated switcher answers at the default address.
    const char* title = std::getenv("SD_BENCH_SWITCHER_TITLE");
    // SD_BENCH_SWITCHDESK times another build of the program (an older one, say).
    const char* program = std::getenv("SD_BENCH_SWITCHDESK");
    runUntilTitle(state, program && *program ? program : SD_SWITCHDESK, title && *title ? title : "OVIK Wendra 2");
}

} // namespace

BENCHMARK(BM_TrivialQtWindowFirstMap)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrivialQtWindowAtSwitchdeskSize)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwitchdeskConnectedWindow)->UseManualTime()->Iterations(1)->Repetitions(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    return bench::runWithPeers(argc, argv,
                               {{"BM_SwitchdeskConnectedWindow", "BM_TrivialQtWindowFirstMap", 2.0},
                                {"BM_SwitchdeskConnectedWindow", "BM_TrivialQtWindowAtSwitchdeskSize", 0}},
                               true);
}
