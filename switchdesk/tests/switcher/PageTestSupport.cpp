/*
 * Runs switcher page tests against a simulated switcher whose clock moves by hand. A test's set-up
 * builds the process-wide services once, then resets settings, clock mode and faults; connecting
 * loads a JSON scenario, obtains the switcher through COM and empties the call log. From there a
 * test clicks widgets or advances frames, settles the queues, and looks at the logged writes or at
 * pictures of the page. The simulator is a single shared instance, so state left in it carries
 * over from one test to the next unless it is reset.
 */
#include "PageTestSupport.h"

#include "APITypes.h"
#include "Dialogs.h"
#include "ProgramFont.h"
#include "Settings.h"
#include "SwitcherFrameRate.h"
#include "TimerFlipFlop.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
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
    // One round may not be enough: a report from the simulator can post a Qt event, whose handler
    // can call the switcher and queue another report. The count is fixed, so a longer chain needs
    // a further call.
    for (int i = 0; i < 3; ++i) {
        sim().drain();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
}

void advance(int frames)
{
    // Stepping singly lets the page react to the reports of each frame before the next one comes,
    // instead of meeting them all at the end.
    for (int i = 0; i < frames; ++i) {
        sim().advanceFrames(1);
        settle();
    }
}

std::string scenarioJson(std::uint32_t productCode, int externalInputs, const std::string& more)
{
    std::string model;
    // Highest byte first, so 0x41424344 becomes "ABCD". The bytes go into the JSON unescaped.
    for (int shift = 24; shift >= 0; shift -= 8)
        model += char((productCode >> shift) & 0xff);
    // Begins with a comma because it follows the model's value: 40 inputs give `,
    // "externalInputs": 40`. The caller's members are appended as they stand, so they need no
    // comma at either end.
    std::string extra = externalInputs > 0 ? ", \"externalInputs\": " + std::to_string(externalInputs) : "";
    if (!more.empty())
        extra += ", " + more;
    // Every optional list is given, empty: the scenario reader does not
    // survive a missing one.
    const std::string address = "{ \"switcher\": \"main\", \"outcomes\": [] }";
    return "{ \"switchers\": [ { \"name\": \"main\", \"model\": \"" + model + "\"" + extra +
           ", \"videoModes\": [], \"inputNames\": {} } ], \"addresses\": { \"" + qmxsim::Simulator::defaultAddress() +
           "\": " + address + ", \"127.0.0.1\": " + address + " } }";
}

std::vector<qmxsim::CallRecord> writes()
{
    std::vector<qmxsim::CallRecord> out;
    // Searching backwards from position 0 makes this a prefix test. The records are copied, so the
    // result outlives a later clearing of the log.
    for (const auto& r : sim().callLog())
        if (r.method.rfind("Set", 0) == 0 || r.method.rfind("Perform", 0) == 0)
            out.push_back(r);
    return out;
}

void click(QWidget* w)
{
    // Nothing is settled here, so a test can check the button before the switcher's answer
    // arrives.
    QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
    QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, w->rect().center());
}

std::vector<Interruption> interruptions()
{
    std::vector<Interruption> all = sdtest::heldPressInterruptions();
    all.push_back({"a pop-up message", [](QWidget* over) {
                       // As exec() shows it (the notice of a lost connection,
                       // say), without waiting in a loop of its own.
                       auto* message = new PopupDialog(QString(), QStringLiteral("Title"), QStringLiteral("Text"),
                                                       QStringLiteral("OK"), QString(), over->window());
                       // Set before showing, since Qt does not apply a change of modality to a
                       // window already visible.
                       message->setModal(true);
                       message->show();
                       return sdtest::closedWhenDone(message);
                   }});
    return all;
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
    // Shadows drawn from caches may round a few levels apart; a value shown
    // differently moves far more than that.
    auto differs = [](QRgb a, QRgb b) {
        // Judged per channel, with alpha ignored: 200 against 208 passes, 200 against 209 differs.
        return qAbs(qRed(a) - qRed(b)) > 8 || qAbs(qGreen(a) - qGreen(b)) > 8 || qAbs(qBlue(a) - qBlue(b)) > 8;
    };
    // Must come before the loop, which uses the coordinates of one picture to read the other.
    if (shown.size() != expected.size())
        return ::testing::AssertionFailure() << name.toStdString() << ": the pictures differ in size";
    int differing = 0;
    QRect where;
    QString first;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x)
            if (differs(shown.pixel(x, y), expected.pixel(x, y))) {
                // The old count is tested, so the text describes just the first differing pixel in
                // reading order, while the rectangle keeps growing.
                if (!differing++)
                    first = QString(", first at (%1, %2): %3 where %4 was expected")
                                .arg(x)
                                .arg(y)
                                .arg(QColor(shown.pixel(x, y)).name(), QColor(expected.pixel(x, y)).name());
                where |= QRect(x, y, 1, 1);
            }
    if (!differing)
        return ::testing::AssertionSuccess();
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        shown.save(dir + "/" + name + "_shown.png");
        expected.save(dir + "/" + name + "_expected.png");
        // Where they differ, side by side and enlarged, for a person to see.
        const QRect around = where.adjusted(-16, -16, 16, 16) & shown.rect();
        QImage pair(around.width() * 2 + 8, around.height(), QImage::Format_RGB32);
        pair.fill(Qt::magenta);
        QPainter p(&pair);
        p.drawImage(0, 0, shown.copy(around));
        p.drawImage(around.width() + 8, 0, expected.copy(around));
        p.end();
        pair.scaled(pair.size() * 2).save(dir + "/" + name + "_where.png");
    }
    return ::testing::AssertionFailure() << name.toStdString() << ": " << differing << " pixels differ within ("
                                         << where.x() << ", " << where.y() << ") " << where.width() << "x"
                                         << where.height() << first.toStdString();
}

void PageTest::SetUp()
{
    // A static initialiser runs once per process, however many tests follow. The application
    // object must exist by then, because it becomes the flash timer's parent.
    static const bool once = [] {
        api::registerAllMetaTypes();
        addProgramFonts();
        new FixedFrameRate; // lives for the whole run
        programFlashTimer = new TimerFlipFlop(QCoreApplication::instance());
        return true;
    }();
    (void)once;
    CoInitialize(nullptr);
    // Settings outlive a test, so button mappings or A/B mode set by the previous one would
    // otherwise still apply.
    Settings::instance()->clear();
    sim().setClockMode(qmxsim::ClockMode::Manual);
    sim().clearFaults();
}

void PageTest::connectTo(const std::string& scenario, bool deliver)
{
    std::string error;
    ASSERT_TRUE(sim().loadScenarioText(scenario, &error)) << error;
    COMPtr<IQMXSwitcherDiscovery> discovery;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                     discovery.releaseAndGetVoidAddressOf()));
    BSTR address = com::allocBstrUtf8(qmxsim::Simulator::defaultAddress());
    QMXSwitcherConnectToFailure reason{};
    discovery->ConnectTo(address, switcher.releaseAndGetAddressOf(), &reason);
    // Freed ahead of the assertion, which leaves the function on failure.
    SysFreeString(address);
    ASSERT_TRUE(switcher);
    if (deliver)
        settle();
    else
        sim().drain();
    // Comes last so that calls made while connecting are not counted among the test's writes.
    sim().clearCallLog();
}

void PageTest::TearDown()
{
    // The interface has to go before CoUninitialize; left to the fixture's destructor, it would be
    // released after COM had shut down. Settling in between delivers what is still queued.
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

void PageTest::flashPhase(bool on)
{
    stopFlashClock();
    // Emitting the timer's own signal reaches the buttons by the same path as a real tick. The
    // timer must exist, so SetUp has to have run.
    Q_EMIT programFlashTimer->timeoutFlipFlop(on);
}

} // namespace pagetest
