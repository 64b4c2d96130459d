// Switchdesk's entry point: plugs the simulated capture card and encoder that
// the environment names, then runs the program.
#include "MediaLibController.h"
#include "StartUp.h"
#include "SwitcherApplication.h"
#include "SwitcherWindow.h"

#include "com/fourcc.h"
#include "portavio/sim.h"
#include "qmxsdk/QMXSwitcherSim.h"
#include "termsignals/TerminationSignals.h"
#include "wholefile/WholeFile.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
// A take started from the control pipe, as the capture palette's lock and
// Record buttons would start it, so that scripts and tests need not find
// the buttons on the screen. It needs a connected switcher, as the palette
// does.
void startTake()
{
    SwitcherWindow* window = nullptr;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<SwitcherWindow*>(top))
            window = w;
    if (!window || !window->hasSwitcher())
        return;
    MediaLibController* capture = window->captureController();
    // Asked again while one is starting or running: that one stands.
    const QString pending = QStringLiteral("takeStarting");
    if (capture->isRecording() || capture->findChild<QObject*>(pending, Qt::FindDirectChildrenOnly))
        return;
    const auto record = [capture] {
        if (capture->checkDiskSpaceBeforeRecording())
            capture->startRecord();
    };
    if (capture->state() == MediaLibStateCapturing) {
        record();
        return;
    }
    auto* once = new QObject(capture);
    once->setObjectName(pending);
    QObject::connect(capture, &MediaLibController::stateChanged, once, [capture, once, record](MediaLibState state) {
        if (state != MediaLibStateCapturing)
            return;
        QObject::disconnect(capture, nullptr, once, nullptr);
        once->setObjectName(QString());
        once->deleteLater();
        record();
    });
    capture->setCaptureEnabled(true);
}

// Stop for a take started either way, as the palette's Stop button ends it.
void stopTake()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* w = qobject_cast<SwitcherWindow*>(top))
            if (w->captureController()->isRecording())
                w->captureController()->stopRecord();
}
} // namespace

int main(int argc, char** argv)
{
    // Ended by a termination signal: once everything is put away and saved,
    // the program ends by that signal, so that its parent sees how it ended.
    startupMark("main");
    // A take or a saved file that meets the file-size limit fails and says
    // so; the program is not ended at the limit.
    wholefile::failWritesPastTheSizeLimit();
    termsignals::endAsSignalledAtExit();
    keepFrameBuffersOutOfTheHeap();
    registerStartupMetaTypes();
    drawWidgetsWithoutOpenGL();
    const bool windowMemorySetHere = drawWindowsInOwnMemory();
    SwitcherApplication app(argc, argv);
    forgetWindowMemorySetting(windowMemorySetHere);
    startupMark("application");
    // The capture hardware here is the simulated one: SWITCHDESK_SIM_CARD
    // names the card's model ("none" for no card); SWITCHDESK_SIM_ENCODER,
    // when set, plugs a simulated streaming encoder of that name as well
    // ("1" or an empty value for the default name, "none" for no encoder).
    portavio::sim::install();
    // The same control pipe pulls the switcher's network cable (its
    // connections end and it answers nothing) and plugs it back in (the
    // program, still trying, connects again).
    portavio::sim::addControlCommand("disconnect switcher", [] {
        qmxsim::DeviceControl device = qmxsim::Simulator::instance().device();
        device.setAnswering(false);
        device.disconnect();
        return true;
    });
    portavio::sim::addControlCommand("connect switcher", [] {
        qmxsim::Simulator::instance().device().setAnswering(true);
        return true;
    });
    // Another client (a panel, a second program) changes every value the
    // switcher lets it, differently each time.
    portavio::sim::addControlCommand("change switcher", [] {
        static std::atomic<std::uint32_t> seed{1};
        return qmxsim::Simulator::instance().device().randomizeState(seed++) > 0;
    });
    // The cable pulled and another model put in the switcher's place
    // ("switcher model a1ru", one command per model preset); the program,
    // still trying, connects to it.
    for (std::uint32_t code : qmxsim::Simulator::presetProductCodes()) {
        const char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
        portavio::sim::addControlCommand(std::string("switcher model ") + text, [code] {
            qmxsim::Simulator& sim = qmxsim::Simulator::instance();
            qmxsim::DeviceControl device = sim.device();
            device.setAnswering(false);
            device.disconnect();
            sim.loadPresetScenario(code);
            return true;
        });
    }
    // The switcher's video standard changed at its own panel ("switcher
    // video mode 10p5", the mode's four characters).
    using com::fourcc;
    for (const std::uint32_t mode :
         {fourcc("ntsc"), fourcc("pall"), fourcc("72p0"), fourcc("72p9"), fourcc("10i0"), fourcc("10i9"),
          fourcc("10p3"), fourcc("10p4"), fourcc("10p5"), fourcc("10p7"), fourcc("10p0"), fourcc("10p9"),
          fourcc("4H23"), fourcc("4H24"), fourcc("4H25"), fourcc("4H29"), fourcc("4H50"), fourcc("4H59")}) {
        portavio::sim::addControlCommand("switcher video mode " + com::fourccText(mode), [mode] {
            return qmxsim::Simulator::instance().device().set("switcher", qmxSwitcherEventVideoModeChanged,
                                                              qmxsim::Value::ofInt(mode)) >= 0;
        });
    }
    portavio::sim::addControlCommand("start take", [] {
        QMetaObject::invokeMethod(
            qApp, [] { startTake(); }, Qt::QueuedConnection);
        return true;
    });
    portavio::sim::addControlCommand("stop take", [] {
        QMetaObject::invokeMethod(
            qApp, [] { stopTake(); }, Qt::QueuedConnection);
        return true;
    });
    const char* model = std::getenv("SWITCHDESK_SIM_CARD");
    if (!model || std::strcmp(model, "none") != 0) {
        portavio::sim::CardConfig card;
        card.modelName = model && *model ? model : "Portavio Capture";
        portavio::sim::plugCard(card);
    }
    const char* encoderName = std::getenv("SWITCHDESK_SIM_ENCODER");
    if (encoderName && std::strcmp(encoderName, "none") != 0) {
        portavio::sim::EncoderConfig encoder;
        if (*encoderName && std::strcmp(encoderName, "1") != 0)
            encoder.name = encoderName;
        // A take can begin only on a key unit, and the stream first syncs on
        // two of them: a key unit every fifth of a second (at the presets'
        // 50 pictures a second) keeps a take within that of the time between
        // Record and Stop, where one a second lost up to a second of it.
        encoder.keyInterval = 10;
        portavio::sim::plugEncoder(encoder);
    }
    return runSwitchdesk(app, &app);
}
