// Start-up in order: settings, engine, device, window (full screen or
// windowed), display mode and capture; at the end capture stops, the
// settings are saved and the display gets its mode back.
#include "LumivaneApp.h"

#include "DisplayModes.h"
#include "LayoutSettings.h"
#include "MessageBox.h"
#include "ScopeCanvasView.h"
#include "ScopeEngine.h"
#include "ScopeFrameWindow.h"
#include "Support.h"
#include "termsignals/TerminationSignals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void registerProgramShaders(); // generated from the GLSL sources

void prepareOpenGLFormat()
{
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setSwapInterval(1);
    format.setDepthBufferSize(0);
    format.setStencilBufferSize(0);
    QSurfaceFormat::setDefaultFormat(format);
}

bool openGLAvailable()
{
    QOpenGLContext context;
    if (!context.create())
        return false;
    QOffscreenSurface surface;
    surface.create();
    bool ok = context.makeCurrent(&surface);
    context.doneCurrent();
    return ok;
}

namespace {
// Drawing yields to capture: this thread, and the threads the OpenGL driver
// starts from it for the window (a software renderer starts one per core),
// run a few steps below the capture thread's priority, so a slow drawing
// cannot starve the per-frame analysis. Lowering needs no privilege.
void yieldDrawingToCapture()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const pid_t self = pid_t(syscall(SYS_gettid));
    errno = 0;
    int nice = getpriority(PRIO_PROCESS, id_t(self));
    if (errno == 0 && setpriority(PRIO_PROCESS, id_t(self), std::min(nice + 4, 19)) != 0)
        debugPrint("Lumivane: the window's thread keeps its priority (%s)\n", std::strerror(errno));
}
} // namespace

namespace {
// A second termination signal while the program ends puts the display back
// before the process goes.
void restoreDisplayOnSecondSignal() { displaymodes::restoreOnSignal(); }

// Closes `window` when a termination signal has come, now or later: as after
// Ctrl+Q, the settings are saved and the display gets its mode back.
void closeOnTerminationSignal(QWidget& window, QObject& owner)
{
    termsignals::whenCaught(&owner, [&window](int sig) {
        debugPrint("Lumivane: ending on signal %d\n", sig);
        window.close();
        QCoreApplication::exit(0);
    });
}
} // namespace

int terminationSignal() { return termsignals::caught(); }

int runLumivane(const std::function<void(ScopeFrameWindow&)>& started)
{
    termsignals::watch(restoreDisplayOnSecondSignal);
    // However the run ends, later signals take their default action again.
    struct StopWatching {
        ~StopWatching() { termsignals::stopWatching(); }
    } stopWatchingAtEnd;
    static bool shadersRegistered = false;
    if (!shadersRegistered) {
        registerProgramShaders();
        shadersRegistered = true;
    }
    resetLayoutSettings();
    loadLayoutSettings();
    ScopeEngine* engine = new ScopeEngine();
    int exitCode = 0;
    try {
        engine->openDevice();
    } catch (const ScopeEngineConfigurationException& e) {
        messageBox(nullptr, e.what(), "Lumivane Error");
        exitCode = -1;
    }
    if (engine->initialized()) {
        if (LayoutSettings.VideoInputConnection == 1 && engine->hasOpticalInput()) {
            engine->setInputConnection(1);
        } else {
            LayoutSettings.VideoInputConnection = 0;
            engine->setInputConnection(0);
        }
        engine->setChannelPair(int(LayoutSettings.AudioChannelSelection));
        yieldDrawingToCapture();
        auto frame = std::make_unique<ScopeFrameWindow>(engine);
        bool created = true;
        if (LayoutSettings.WindowLayout != 3 && !frame->createFullScreen()) {
            debugPrint("Lumivane: Failed to create fullscreen ScopeFrameWindow");
            messageBox(nullptr,
                       "This hardware cannot support the required fullscreen display modes.\nAttempting to run in "
                       "windowed mode...",
                       "Lumivane fullscreen display not available");
            LayoutSettings.WindowLayout = 3;
        }
        if (LayoutSettings.WindowLayout == 3)
            created = frame->createWindowed();
        if (!created || !openGLAvailable()) {
            if (created) {
                // No context at all: the graphics check fails before drawing.
                messageBox(nullptr, kInsufficientGraphicsText, kInsufficientGraphicsTitle);
            } else {
                debugPrint("Lumivane: Failed to create 2up ScopeFrameWindow");
                messageBox(nullptr, "Failed to create main window. Please contact support.", "Cannot start Lumivane");
                exitCode = 1;
            }
            frame.reset();
            engine->closeDevice();
            engine->Release();
            return exitCode;
        }
        frame->show();
        frame->raise();
        frame->activateWindow();
        frame->view()->setFocus();
        // The view makes its context and canvas once shown.
        QElapsedTimer wait;
        wait.start();
        while (!frame->view()->glInitialised() && wait.elapsed() < 10000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);

        IPortavioDisplayMode* mode = engine->findDisplayMode(LayoutSettings.LastVideoInputMode);
        if (!mode)
            mode = engine->findDisplayMode(engine->firstDisplayModeId());
        if (mode) {
            engine->setDisplayMode(mode);
            mode->Release();
            engine->startCapture();
        } else {
            debugPrint("Lumivane: the input offers no display mode\n");
        }
        // Told from the event loop, over the window, once capture runs.
        if (!engine->profileNotice().empty())
            noticeWhenShown(frame.get(), engine->profileNotice(), "Loading Profiles");
        QObject signalOwner;
        closeOnTerminationSignal(*frame, signalOwner);
        if (started)
            started(*frame);
        // A signal taken while starting up has closed the window already.
        if (!termsignals::caught())
            exitCode = QApplication::exec();
        frame->shutdown();
        engine->stopCapture();
        saveLayoutSettings();
        frame.reset();
        // The display goes back to the mode it had before full screen.
        displaymodes::restore();
    }
    engine->closeDevice();
    engine->Release();
    return exitCode;
}
