#include "PageTestSupport.h"

#include "APITypes.h"
#include "ProgramFont.h"
#include "Settings.h"
#include "SwitcherFrameRate.h"
#include "TimerFlipFlop.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

namespace pagetest {

namespace {
// The window's converter, at the 25 frames a second of the presets' mode.
class FixedFrameRate : public SwitcherFrameRate {
public:
    FixedFrameRate() { applyFrameRate(25); }
};
} // namespace

qmxsim::Simulator& sim() { return qmxsim::Simulator::instance(); }

void settle()
{
    for (int i = 0; i < 3; ++i) {
        sim().drain();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void advance(int frames)
{
    for (int i = 0; i < frames; ++i) {
        sim().advanceFrames(1);
        settle();
    }
}

std::string scenarioJson(std::uint32_t productCode, int externalInputs, const std::string& more)
{
    std::string model;
    for (int shift = 24; shift >= 0; shift -= 8)
        model += char((productCode >> shift) & 0xff);
    std::string extra = externalInputs > 0 ? ", \"externalInputs\": " + std::to_string(externalInputs) : "";
    if (!more.empty())
        extra += ", " + more;
    // Every optional list is given, empty: the scenario reader does not
    // survive a missing one.
    const std::string address = "{ \"switcher\": \"main\", \"outcomes\": [] }";
    return "{ \"switchers\": [ { \"name\": \"main\", \"model\": \"" + model + "\"" + extra +
           ", \"videoModes\": [], \"inputNames\": {} } ], \"addresses\": { \"" +
           qmxsim::Simulator::defaultAddress() + "\": " + address + ", \"127.0.0.1\": " + address + " } }";
}

std::vector<qmxsim::CallRecord> writes()
{
    std::vector<qmxsim::CallRecord> out;
    for (const auto& r : sim().callLog())
        if (r.method.rfind("Set", 0) == 0 || r.method.rfind("Perform", 0) == 0)
            out.push_back(r);
    return out;
}

void click(QWidget* w)
{
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

QImage picture(QWidget* page)
{
    page->show();
    settle();
    return page->grab().toImage();
}

::testing::AssertionResult samePicture(const QImage& shown, const QImage& expected, const QString& name)
{
    if (shown == expected)
        return ::testing::AssertionSuccess();
    int differing = 0;
    QRect where;
    for (int y = 0; y < qMin(shown.height(), expected.height()); ++y)
        for (int x = 0; x < qMin(shown.width(), expected.width()); ++x)
            if (shown.pixel(x, y) != expected.pixel(x, y)) {
                ++differing;
                where |= QRect(x, y, 1, 1);
            }
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        shown.save(dir + "/" + name + "_shown.png");
        expected.save(dir + "/" + name + "_expected.png");
    }
    return ::testing::AssertionFailure() << name.toStdString() << ": " << differing << " pixels differ within ("
                                         << where.x() << ", " << where.y() << ") " << where.width() << "x"
                                         << where.height();
}

void PageTest::SetUp()
{
    static const bool once = [] {
        api::registerAllMetaTypes();
        addProgramFonts();
        new FixedFrameRate; // lives for the whole run
        programFlashTimer = new TimerFlipFlop(QCoreApplication::instance());
        return true;
    }();
    (void)once;
    CoInitialize(nullptr);
    Settings::instance()->clear();
    sim().setClockMode(qmxsim::ClockMode::Manual);
    sim().clearFaults();
}

void PageTest::connectTo(const std::string& scenario)
{
    std::string error;
    ASSERT_TRUE(sim().loadScenarioText(scenario, &error)) << error;
    COMPtr<IQMXSwitcherDiscovery> discovery;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                     discovery.releaseAndGetVoidAddressOf()));
    BSTR address = com::allocBstrUtf8(qmxsim::Simulator::defaultAddress());
    QMXSwitcherConnectToFailure reason{};
    discovery->ConnectTo(address, switcher.releaseAndGetAddressOf(), &reason);
    SysFreeString(address);
    ASSERT_TRUE(switcher);
    settle();
    sim().clearCallLog();
}

void PageTest::TearDown()
{
    switcher.release();
    settle();
    sim().clearFaults();
    CoUninitialize();
}

void PageTest::stopFlashClock()
{
    if (programFlashTimer)
        programFlashTimer->stop();
}

void PageTest::flashPhase(bool on) { Q_EMIT programFlashTimer->timeoutFlipFlop(on); }

} // namespace pagetest
