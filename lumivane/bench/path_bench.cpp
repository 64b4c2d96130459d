// The whole path at 1080p50 on the simulated card: capture, unpacking,
// analysis, texture upload and drawing, in the real window. Run it under an
// X server with the renderer to measure, for example
//   xvfb-run -a -s "-screen 0 1920x1200x24" build/lumivane/bench/lumivane_path_bench
// Counters: frames analysed per second (every frame the card delivers, on
// the capture thread), frames drawn per second (the newest analysed frame at
// each redraw), frames the card delivered per second, and milliseconds per
// frame of each stage (upload and draw wait for OpenGL to finish while
// measured). Over the whole run: frames flushed, frames the card took in but
// never delivered, frames the error log names as skipped, and frames
// delivered but neither analysed nor logged ("unaccounted", to be 0).
// LUMIVANE_BENCH_SECONDS sets the length of each run (10 s unless given).
#include "LayoutSettings.h"
#include "LumivaneApp.h"
#include "ScopeCanvas.h"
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
#include <fstream>
#include <sstream>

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
    const char* secondsText = std::getenv("LUMIVANE_BENCH_SECONDS");
    const int seconds = secondsText && std::atoi(secondsText) > 0 ? std::atoi(secondsText) : 10;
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

    double analysedPerSecond = 0, drawnPerSecond = 0, deliveredPerSecond = 0, unpackMs = 0, analysisMs = 0, waitMs = 0,
           uploadMs = 0, drawMs = 0;
    double flushed = 0, lost = 0, logged = 0, unaccounted = 0;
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
                auto before = sim::cardStats(card);
                auto delivered = before.framesDelivered;
                auto analysed = engine->framesAnalysed();
                auto flushedBefore = engine->flushedFrames();
                auto droppedBefore = engine->droppedFrames();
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
                // A gap shows when the frame after it comes: two more frames
                // are analysed before the log is read.
                auto analysedAfter = engine->framesAnalysed();
                auto after = sim::cardStats(card);
                auto droppedAfter = engine->droppedFrames();
                auto settled = engine->framesAnalysed() + 2;
                while (engine->framesAnalysed() < settled)
                    QApplication::processEvents(QEventLoop::AllEvents, 20);
                engine->errorLogger().stop();
                flushed = engine->flushedFrames() - flushedBefore;
                lost = double(after.framesDropped - before.framesDropped);
                logged = 0;
                std::ifstream log(engine->fileLogging().tempPath());
                for (std::string line; std::getline(log, line);)
                    if (line.find("Frames Skipped") != std::string::npos) {
                        std::istringstream fields(line);
                        std::string field;
                        for (int i = 0; i < 6 && std::getline(fields, field, ','); ++i) {}
                        logged += std::atof(field.c_str());
                    }
                // The frame in flight at either end counts on one side only.
                unaccounted = double(after.framesDelivered - delivered) - double(analysedAfter - analysed) -
                              double(droppedAfter - droppedBefore);
                w.close();
            });
        });
    }
    state.counters["analysed_fps"] = analysedPerSecond;
    state.counters["drawn_fps"] = drawnPerSecond;
    state.counters["card_fps"] = deliveredPerSecond;
    state.counters["flushed"] = flushed;
    state.counters["card_lost"] = lost;
    state.counters["logged_skipped"] = logged;
    state.counters["unaccounted"] = unaccounted;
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
