// libFuzzer entry for Switchdesk's profile reader: the input's first byte
// picks the model of the simulated switcher, the rest is the profile XML. The
// document is read into a tree made for that switcher and restored onto it
// (macros and media included) on a worker thread while this thread runs the
// switcher's clock, as the restore task does.
//
// Built with SD_FUZZ_MACROS_ONLY, only the macro areas are made (the other
// elements are skipped unread), so that the macro reader gets many more runs.
//
// SD_FUZZ_PROFILE_SEEDS=<folder>: instead of fuzzing, write one seed per
// model (a profile our own writer saves from a switcher in a random state,
// with recorded macros) into the folder and exit.
// SD_FUZZ_PROFILE_CALLS=1: print every setter call of the restore to stderr,
// with the switcher's answer, to see which values reached the switcher.
#include "APITypes.h"
#include "COMPtr.h"
#include "MacroProfileNodes.h"
#include "ProfileAreaNodes.h"
#include "ProfileMediaPool.h"
#include "ProfileNode.h"
#include "ProfileTasks.h"
#include "ProfileTopLevel.h"
#include "com/com.h"
#include "com/fourcc.h"
#include "qmxsdk/QMXSwitcherAPI.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FuzzFile.h"

namespace {

qmxsim::Simulator& sim() { return qmxsim::Simulator::instance(); }

COMPtr<IQMXSwitcher> g_switcher;
std::uint32_t g_model = 0;
bool g_reportCalls = false;

void deliver()
{
    sim().drain();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// A fresh switcher of the model: every input starts from the same state.
void connectModel(std::uint32_t model)
{
    g_switcher.release();
    deliver();
    sim().loadPresetScenario(model);
    sim().clearFaults();
    COMPtr<IQMXSwitcherDiscovery> discovery;
    if (CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                         discovery.releaseAndGetVoidAddressOf()) != S_OK)
        std::abort();
    BSTR address = com::allocBstrUtf8(qmxsim::Simulator::defaultAddress());
    QMXSwitcherConnectToFailure reason{};
    discovery->ConnectTo(address, g_switcher.releaseAndGetAddressOf(), &reason);
    SysFreeString(address);
    if (!g_switcher)
        std::abort();
    g_model = model;
    deliver();
}

// Runs the traversal on a thread of its own while the switcher's clock runs
// here, so that transfers end and their notices arrive.
void runWhileClockRuns(const std::function<void()>& work)
{
    std::atomic<bool> done{false};
    std::thread t([&] {
        work();
        done = true;
    });
    while (!done) {
        sim().advanceFrames(1);
        sim().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    t.join();
}

QByteArray saveProfile(const QString& folder)
{
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(g_switcher.get());
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    runWhileClockRuns([&] {
        tree->loadFromApi(QString());
        tree->computeTotalWeight();
        QXmlStreamWriter writer(&buffer);
        writer.setAutoFormatting(true);
        writer.writeStartDocument();
        tree->writeXml(folder, writer, nullptr);
        writer.writeEndDocument();
    });
    return buffer.data();
}

void recordMacro(std::uint32_t index, int cuts)
{
    qmxsim::DeviceControl d = sim().device();
    d.startMacroRecording(index, u"Opener " + std::u16string(1, char16_t(u'0' + index % 10)), u"notes");
    for (int i = 0; i < cuts; ++i)
        d.performCut(0);
    d.addMacroPause(12);
    d.addMacroUserWait();
    d.performAutoTransition(0);
    d.stopMacroRecording();
    deliver();
}

void writeSeeds(const std::string& dir)
{
    QDir().mkpath(QString::fromStdString(dir));
    const std::vector<std::uint32_t> models = qmxsim::Simulator::presetProductCodes();
    for (std::size_t m = 0; m < models.size(); ++m) {
        for (std::uint32_t seed : {7u, 8u}) {
            connectModel(models[m]);
            sim().device().randomizeState(seed, "");
            deliver();
            recordMacro(0, 2);
            recordMacro(3, 1);
            const QString name = QString::fromStdString(dir) + QStringLiteral("/model%1-seed%2.xml").arg(m).arg(seed);
            QFile out(name);
            const QByteArray document = saveProfile(QString::fromStdString(fuzzfile::folder()));
            if (!out.open(QIODevice::WriteOnly) || out.write(QByteArray(1, char(m))) != 1 ||
                out.write(document) != document.size())
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    api::registerAllMetaTypes();
    CoInitialize(nullptr);
    sim().setClockMode(qmxsim::ClockMode::Manual);
    resetProfileTopLevelNodes();
    registerMacroProfileNodes();
#ifndef SD_FUZZ_MACROS_ONLY
    registerMediaPoolProfileNodes();
    registerSwitcherStateProfileNodes();
#endif
    g_reportCalls = std::getenv("SD_FUZZ_PROFILE_CALLS") != nullptr;
    if (const char* seeds = std::getenv("SD_FUZZ_PROFILE_SEEDS")) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::vector<std::uint32_t> models = qmxsim::Simulator::presetProductCodes();
    connectModel(models[data[0] % models.size()]);
    sim().setCallLogEnabled(g_reportCalls);
    sim().clearCallLog();

    const QByteArray document(reinterpret_cast<const char*>(data + 1), int(size - 1));
    const QString path = QString::fromStdString(fuzzfile::folder()) + QStringLiteral("/profile.xml");
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(g_switcher.get());
    QXmlStreamReader reader(document);
    tree->readXml(path, reader);
    tree->computeTotalWeight();
    runWhileClockRuns([&] { tree->restoreToApi(path, nullptr); });
    tree.reset();
    deliver();

    if (g_reportCalls) {
        for (const qmxsim::CallRecord& call : sim().callLog())
            if (call.method.compare(0, 3, "Set") == 0)
                std::fprintf(stderr, "%s: %s %s '%s' %s\n", call.result < 0 ? "refused" : "accepted",
                             call.path.c_str(), call.method.c_str(), com::fourccText(call.code).c_str(),
                             call.argument.c_str());
        sim().setCallLogEnabled(false);
    }
    return 0;
}
