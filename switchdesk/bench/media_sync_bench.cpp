// Memory while Switchdesk downloads a full media pool: the whole main window
// (so the media page's previews count too) connects to a simulated switcher
// whose every still and clip holds content, and the sync copies it all into
// the transfer cache. Reported, in MB of resident memory:
//   idle   - connected, the pool on the switcher, nothing downloaded yet
//            (the simulated switcher lives in this process, so its pool is
//            part of this figure, as it is of every other one);
//   peak   - the highest while the pool downloads;
//   after  - once every item is in the cache and every preview is made.
// The goal is after / idle within 1.5.
//
//   build/switchdesk/bench/switchdesk_media_sync_bench
#include "Settings.h"
#include "StartUp.h"
#include "SwitcherWindow.h"
#include "TransferCache.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, key.size(), key) == 0)
            return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
    return 0;
}

// Starts the peak (VmHWM) again from the current resident size.
void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Items of the scenario's pool: 20 stills, 2 clips of 5 frames, 2 clip audios.
constexpr int kPoolItems = 20 + 2 * 5 + 2;

int writtenEntries()
{
    int n = 0;
    for (QDirIterator it(TransferCacheWorker::cacheFolder(), {QStringLiteral("*.cache")}, QDir::Files); it.hasNext();)
        if (QFileInfo(it.next()).size() > 0)
            ++n;
    return n;
}

void BM_FullPoolSync(benchmark::State& state)
{
    for (auto _ : state) {
        double idle = 0;
        bool connected = false;
        SwitcherWindow window;
        window.setFanOutObserver([&](const char* step, IQMXSwitcher* switcher) {
            if (switcher && std::string(step) == "macro status overlay")
                connected = true;
        });
        window.show();
        window.connectToSwitcher(Settings::instance()->ipAddress());
        QElapsedTimer clock;
        clock.start();
        while (!connected && clock.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::processEvents();
        idle = statusMegabytes("VmRSS");
        resetPeak();
        while (writtenEntries() < kPoolItems && clock.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (writtenEntries() < kPoolItems) {
            state.SkipWithError("the pool never reached the cache");
            break;
        }
        // The previews made from the cache land after the last entry.
        for (int round = 0; round < 50; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        const double peak = statusMegabytes("VmHWM");
        const double after = statusMegabytes("VmRSS");
        state.counters["idle_MB"] = idle;
        state.counters["peak_MB"] = peak;
        state.counters["after_MB"] = after;
        state.counters["after_per_idle"] = after / idle;
        state.counters["peak_over_idle_MB"] = peak - idle;
        window.distributeSwitcher(nullptr);
    }
}

} // namespace

BENCHMARK(BM_FullPoolSync)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    // A home of its own: no stored address or geometry, no cache of another run.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("SWITCHDESK_SIM_SCENARIO"))
        qputenv("SWITCHDESK_SIM_SCENARIO", SD_FULL_POOL_SCENARIO);
    keepFrameBuffersOutOfTheHeap();
    registerStartupMetaTypes();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
