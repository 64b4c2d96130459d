// The whole path at 1080p50 on the simulated card: capture, unpacking,
// analysis, texture upload and drawing, in the real window. Run it under an
// X server with the renderer to measure, for example
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/lumivane/bench/lumivane_path_bench
// Counters: frames analysed per second (every frame the card delivers, on
// the capture thread), frames drawn per second (the newest analysed frame at
// each redraw), frames the card delivered per second, and milliseconds per
// frame of each stage (upload and draw wait for OpenGL to finish while
// measured).
#include "ScopeCanvas.h"
#include "LayoutSettings.h"
#include "LumivaneApp.h"
#include "ScopeCanvasView.h"
#include "ScopeFrameWindow.h"

#include "portavio/sim.h"
#include "registry/registry.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace sim = portavio::sim;

namespace {

QApplication& application()
{
    static int argc = 1;
    static char name[] = "lumivane_path_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        prepareOpenGLFormat();
        return new QApplication(argc, argv);
    }();
    return *app;
}

void BM_WholePath1080p50(benchmark::State& state)
{
    application();
    if (!openGLAvailable()) {
        state.SkipWithError("no OpenGL context (run under xvfb-run)");
        return;
    }
    // A private settings store and profile folder.
    auto home = std::filesystem::temp_directory_path() / "lumivane-path-bench";
    std::filesystem::create_directories(home / "data");
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    reg::setStoreDirectory((home / "registry").string());
    const int layout = int(state.range(0));
    const int seconds = 10;
    // One card for both layouts, plugged before the first window: as in the
    // program, its thread is there before the window lowers its own
    // thread's priority.
    static const sim::DeviceId card = [] {
        sim::install();
        sim::reset();
        return sim::plugCard({});
    }();
    resetLayoutSettings();
    LayoutSettings.WindowLayout = std::uint32_t(layout);
    saveLayoutSettings();

    double analysedPerSecond = 0, drawnPerSecond = 0, deliveredPerSecond = 0, unpackMs = 0, analysisMs = 0, waitMs = 0, uploadMs = 0,
           drawMs = 0;
    for (auto _ : state) {
        runLumivane([&](ScopeFrameWindow& w) {
            sim::changeSignal(card, qmxModeHD1080p50);
            QTimer::singleShot(0, &w, [&] {
                ScopeCanvas* canvas = w.view()->canvas();
                ScopeEngine* engine = canvas->engine();
                QElapsedTimer t;
                t.start();
                while (w.view()->framesDrawn() < 5 && t.elapsed() < 60000)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                engine->errorLogger().start(); // analysis runs while logging
                canvas->setMeasureStages(true);
                canvas->resetDrawTimes();
                engine->resetStageTimes();
                auto delivered = sim::cardStats(card).framesDelivered;
                auto analysed = engine->framesAnalysed();
                t.restart();
                while (t.elapsed() < seconds * 1000)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                double s = t.elapsed() / 1000.0;
                auto d = canvas->drawTimes();
                auto e = engine->stageTimes();
                drawnPerSecond = d.redraws / s;
                analysedPerSecond = (engine->framesAnalysed() - analysed) / s;
                deliveredPerSecond = (sim::cardStats(card).framesDelivered - delivered) / s;
                auto perFrame = [](std::uint64_t ns, std::uint64_t n) { return n ? ns / 1e6 / n : 0.0; };
                unpackMs = perFrame(e.unpackNs, e.frames);
                analysisMs = perFrame(e.analysisNs, e.frames);
                waitMs = perFrame(e.listenerNs, e.frames);
                uploadMs = perFrame(d.uploadNs, d.redraws);
                drawMs = perFrame(d.drawNs, d.redraws);
                engine->errorLogger().stop();
                w.close();
            });
        });
    }
    state.counters["analysed_fps"] = analysedPerSecond;
    state.counters["drawn_fps"] = drawnPerSecond;
    state.counters["card_fps"] = deliveredPerSecond;
    state.counters["unpack_ms"] = unpackMs;
    state.counters["analysis_ms"] = analysisMs;
    state.counters["listener_ms"] = waitMs;
    state.counters["upload_ms"] = uploadMs;
    state.counters["draw_ms"] = drawMs;
}
// Full screen at 1920 x 1080 (all seven scopes) and windowed (waveform and picture).
BENCHMARK(BM_WholePath1080p50)->Arg(kLayoutFullScreen1080)->Arg(kLayoutWindowed)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
