#include "AppTestSupport.h"
#include "HeapTestSupport.h"
#include "BuiltInPictures.h"
#include "Dialogs.h"
#include "MainWindowFurniture.h"
#include "MediaLibController.h"
#include "Settings.h"
#include "StartUp.h"
#include "SwitcherWindow.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QAction>
#include <QBackingStore>
#include <QPainter>
#include <QTest>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {
const SeenPopup kInstallationPopup{QStringLiteral("Your installation is missing some components."),
                                   QStringLiteral("Please reinstall the OVIK software."),
                                   {QStringLiteral("OK")}};

void expectInstallationPopup(const QList<SeenPopup>& seen)
{
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].title, kInstallationPopup.title);
    EXPECT_EQ(seen[0].message, kInstallationPopup.message);
    EXPECT_EQ(seen[0].buttons, kInstallationPopup.buttons);
}

// The splash closes itself once its minimum time has run, from the event
// loop; a start-up that ends sooner leaves it to the test.
void deleteSplashScreens()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<SwitcherSplashScreen*>(w))
            delete w;
}

// The default switcher, running on its own clock at the address the
// program connects to.
qmxsim::Simulator& startWithTheDefaultSwitcher()
{
    registerStartupMetaTypes();
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    sim.setClockMode(qmxsim::ClockMode::FreeRunning);
    sim.reset();
    sim.loadDefaultScenario();
    Settings::instance()->setIpAddress(QStringLiteral("127.0.0.1"));
    return sim;
}

SwitcherWindow* mainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<SwitcherWindow*>(w))
            return window;
    return nullptr;
}
} // namespace

TEST(StartUp, WithoutTheSwitcherSdkTheInstallationPopupShowsAndTheExitCodeIs1)
{
    registerStartupMetaTypes();
    com::ScopedClassRemoval noSdk(CLSID_QMXSwitcherDiscovery);
    PopupAnswerer answerer;
    const int code = runSwitchdesk(*qApp, nullptr);
    deleteSplashScreens();
    EXPECT_EQ(code, 1);
    expectInstallationPopup(answerer.seen);
    EXPECT_EQ(mainWindow(), nullptr);
}

TEST(StartUp, WithoutAUsableCaptureDriverThePopupShowsAndTheProgramConnects)
{
    qmxsim::Simulator& sim = startWithTheDefaultSwitcher();
    for (int status : {kDeviceLayerDriverMissing, kDeviceLayerDriverTooOld}) {
        MediaLibController::setDeviceManagerStatusSource([status] { return status; });
        PopupAnswerer answerer;
        QString connectedTitle;
        const QWidget* window = nullptr;
        // The program connects by itself, and the pop-up comes once the
        // capture driver has answered (before or after the connection);
        // with both seen the test ends the event loop.
        answerer.onPoll = [&] {
            SwitcherWindow* w = mainWindow();
            if (w)
                window = w;
            if (w && w->hasSwitcher() && !answerer.seen.isEmpty()) {
                connectedTitle = w->windowTitle();
                qApp->quit();
            }
        };
        const int code = runSwitchdesk(*qApp, nullptr);
        deleteSplashScreens();
        EXPECT_EQ(code, 0) << status;
        expectInstallationPopup(answerer.seen);
        // There is a window by then: the pop-up is shown over it.
        if (!answerer.seen.isEmpty()) {
            EXPECT_EQ(answerer.seen[0].over, window) << status;
        }
        EXPECT_FALSE(connectedTitle.isEmpty());
        EXPECT_NE(connectedTitle, QStringLiteral("Not Connected"));
    }
    MediaLibController::setDeviceManagerStatusSource(nullptr);
    sim.setClockMode(qmxsim::ClockMode::Manual);
}

// A message shown without a parent (a take stopped by a disconnect, an
// upload refused) is a window of its own. Leaving the program while one is
// up must still end it: left running, it has no main window to end it from.
TEST(StartUp, LeavingEndsTheProgramWhileAMessageOfItsOwnIsUp)
{
    qmxsim::Simulator& sim = startWithTheDefaultSwitcher();
    // A capture driver that is there: no installation message stands in the way.
    MediaLibController::setDeviceManagerStatusSource([] { return 0; });
    struct Way {
        const char* name;
        std::function<void(SwitcherWindow*)> leave;
    };
    const Way ways[] = {
        {"File > Exit (Ctrl+Q)",
         [](SwitcherWindow* w) {
             for (QAction* action : w->findChildren<QAction*>())
                 if (action->text() == QStringLiteral("Exit"))
                     action->trigger();
         }},
        {"the window's close button", [](SwitcherWindow* w) { w->close(); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        QPointer<PopupDialog> message;
        bool left = false;
        bool stuck = false;
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [&] {
            stuck = true;
            qApp->quit();
        });
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            SwitcherWindow* w = mainWindow();
            if (left || !w || !w->hasSwitcher())
                return;
            message = new PopupDialog(QStringLiteral(":/Common_icon_warning_red.png"), QStringLiteral("Recording Stopped"),
                                      QStringLiteral("The recording was stopped."), QStringLiteral("OK"), QString());
            message->setAttribute(Qt::WA_DeleteOnClose);
            message->open();
            left = true;
            way.leave(w);
            // Only a program that keeps running comes near this.
            safety.start(60000);
        });
        poll.start(1);
        const int code = runSwitchdesk(*qApp, nullptr);
        deleteSplashScreens();
        EXPECT_TRUE(left);
        EXPECT_FALSE(stuck) << "the program kept running behind the message";
        EXPECT_EQ(code, 0);
        delete message.data();
    }
    MediaLibController::setDeviceManagerStatusSource(nullptr);
    sim.setClockMode(qmxsim::ClockMode::Manual);
}

// The splash is drawn from the pixels the build decoded, without a copy,
// and shows exactly what the picture file would: the same picture, the same
// shape cut from its transparent corners.
TEST(StartUp, TheSplashShowsThePictureFileFromThePixelsTheBuildDecoded)
{
    ASSERT_LE(qApp->devicePixelRatio(), 1.0);
    const SwitcherImage built = splashPicture();
    // Decoded by Qt's own reader, apart from the program's pictures.
    const SwitcherImage file(QImage(QStringLiteral(":/Common_Splash.png")));
    ASSERT_FALSE(file.isNull());
    ASSERT_EQ(built.size(), file.size());
    EXPECT_EQ(built.constBits(), builtInPicture(QStringLiteral(":/Common_Splash.png")).pixels)
        << "the picture was copied";
    EXPECT_TRUE(built == file.convertToFormat(QImage::Format_ARGB32_Premultiplied));

    const auto shown = [](const SwitcherImage& picture) {
        SwitcherSplashScreen splash(picture);
        splash.setYear(QStringLiteral("2026"));
        splash.setVersion(QStringLiteral("9.1"));
        return std::make_pair(splash.grab().toImage(), splash.mask());
    };
    const auto fromBuilt = shown(built);
    const auto fromFile = shown(file);
    EXPECT_TRUE(fromBuilt.first == fromFile.first);
    EXPECT_EQ(fromBuilt.second, fromFile.second);
    EXPECT_FALSE(fromBuilt.second.isEmpty());
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        fromBuilt.first.save(dir + QStringLiteral("/splash_from_built_pixels.png"));
}

// The heap's first megabytes are one stretch marked for the kernel's large
// pages: blocks allocated afterwards lie in a mapping that carries the
// advice, and are usable. Run in a child process, single-threaded as the
// program is when it starts. Where the kernel has no large pages the heap is
// left as it was.
namespace {
// The VmFlags line of the mapping that holds `address`, from /proc/self/smaps.
QByteArray mappingFlags(quintptr address)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return {};
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const int dash = line.indexOf('-');
        const int space = line.indexOf(' ');
        bool ok1 = false;
        bool ok2 = false;
        if (dash > 0 && space > dash) {
            const quintptr from = line.left(dash).toULongLong(&ok1, 16);
            const quintptr to = line.mid(dash + 1, space - dash - 1).toULongLong(&ok2, 16);
            if (ok1 && ok2) {
                inside = from <= address && address < to;
                continue;
            }
        }
        if (inside && line.startsWith("VmFlags:"))
            return line;
    }
    return {};
}
} // namespace

TEST(StartUp, TheHeapIsReservedOnLargePages)
{
    const QString unavailable = apptest::largePageHeapUnavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        QByteArray report;
        if (!backHeapWithLargePages())
            report += "the advice was refused\n";
        mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
        // A megabyte of blocks as start-up makes them, nothing else
        // allocated in between.
        char* blocks[16];
        for (int i = 0; i < 16; ++i) {
            blocks[i] = static_cast<char*>(std::malloc(64 * 1024));
            std::memset(blocks[i], i, 64 * 1024);
        }
        for (int i = 0; i < 16; ++i) {
            const QByteArray flags = mappingFlags(reinterpret_cast<quintptr>(blocks[i]));
            if (!flags.contains(" hg"))
                report += "block " + QByteArray::number(i) + " outside the advised heap: " + flags + "\n";
            if (blocks[i][64 * 1024 - 1] != char(i))
                report += "block " + QByteArray::number(i) + " lost its content\n";
        }
        (void)!write(pipeFds[1], report.constData(), std::size_t(report.size()));
        _exit(0);
    }
    close(pipeFds[1]);
    QByteArray report;
    char buffer[4096];
    for (ssize_t got; (got = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, int(got));
    close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(report.isEmpty()) << report.constData();
}

// The main window's buffer, backed before its first paint, lies where whole
// 2 MiB stretches fit in a mapping marked for the kernel's large pages (one
// fault each at the first paint), and the paint still lands in it whole.
// The buffer starts wherever its mapping does: only one of at least 4 MiB
// less a small page holds a whole aligned 2 MiB stretch wherever it starts
// (a 1360 x 756 window's 3.9 MiB does in most runs, not all), so the window
// is a full-HD one.
TEST(StartUp, TheMainWindowBufferTakesLargePages)
{
    const QString unavailable = apptest::largePageHeapUnavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    QWidget window;
    window.setAttribute(Qt::WA_OpaquePaintEvent);
    window.resize(1920, 1080);
    window.show();
    backWindowBufferAtOnce(window);
    ASSERT_NE(window.backingStore(), nullptr);
    ASSERT_NE(window.backingStore()->paintDevice(), nullptr);
    ASSERT_EQ(window.backingStore()->paintDevice()->devType(), int(QInternal::Image));
    const QImage& image = *static_cast<QImage*>(window.backingStore()->paintDevice());
    const auto begin = reinterpret_cast<quintptr>(image.constBits());
    const quintptr largePage = quintptr(2) << 20;
    const quintptr largeFirst = (begin + largePage - 1) & ~(largePage - 1);
    ASSERT_LE(largeFirst + largePage, begin + quintptr(image.sizeInBytes())) << "no whole large page fits";
    for (quintptr at = largeFirst; at + largePage <= begin + quintptr(image.sizeInBytes()); at += largePage)
        EXPECT_TRUE(mappingFlags(at).contains(" hg")) << mappingFlags(at).constData();
    // The edges are small pages, backed at once: still the paint's memory.
    QPainter(&const_cast<QImage&>(image)).fillRect(image.rect(), QColor(1, 2, 3));
    EXPECT_EQ(image.pixelColor(0, 0), QColor(1, 2, 3));
    EXPECT_EQ(image.pixelColor(image.width() - 1, image.height() - 1), QColor(1, 2, 3));
}

// The program has Qt keep window buffers in its own memory by a setting Qt
// reads as the application connects to the display: made only where the user
// made none, and not left behind for programs started from this one.
TEST(StartUp, TheWindowMemorySettingIsMadeOnlyForTheConnection)
{
    const char* const name = "QT_XCB_NO_MITSHM";
    const QByteArray before = qgetenv(name);
    const bool wasSet = qEnvironmentVariableIsSet(name);
    qunsetenv(name);

    const bool setHere = drawWindowsInOwnMemory();
    EXPECT_TRUE(setHere);
    EXPECT_TRUE(qEnvironmentVariableIsSet(name));
    forgetWindowMemorySetting(setHere);
    EXPECT_FALSE(qEnvironmentVariableIsSet(name));

    // The user's own setting, whatever its value, stands and stays.
    qputenv(name, "0");
    const bool overUsers = drawWindowsInOwnMemory();
    EXPECT_FALSE(overUsers);
    forgetWindowMemorySetting(overUsers);
    EXPECT_EQ(qgetenv(name), QByteArray("0"));

    if (wasSet)
        qputenv(name, before);
    else
        qunsetenv(name);
}

// A shown window's buffer, backed before its first paint, is the one that
// paint draws into: of the window's size, kept by the paint, and holding what
// the window drew (a buffer the paint replaced would have cost the backing
// for nothing; one of another size would be replaced).
TEST(StartUp, AWindowBufferBackedBeforeItsFirstPaintIsTheOneItPaints)
{
    struct Painted : QWidget {
        int paints = 0;
        void paintEvent(QPaintEvent*) override
        {
            QPainter(this).fillRect(rect(), QColor(12, 34, 56));
            ++paints;
        }
    };
    for (const QSize size : {QSize(1360, 756), QSize(333, 77)}) {
        Painted window;
        window.setAttribute(Qt::WA_OpaquePaintEvent);
        window.resize(size);
        window.show();
        backWindowBufferAtOnce(window);
        QBackingStore* store = window.backingStore();
        ASSERT_NE(store, nullptr);
        EXPECT_EQ(store->size(), size);
        ASSERT_NE(store->paintDevice(), nullptr);
        ASSERT_EQ(store->paintDevice()->devType(), int(QInternal::Image));
        const uchar* backed = static_cast<QImage*>(store->paintDevice())->constBits();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.paints > 0; }, 5000));
        EXPECT_EQ(static_cast<QImage*>(store->paintDevice())->constBits(), backed) << "the first paint replaced it";
        const QImage drawn = *static_cast<QImage*>(store->paintDevice());
        EXPECT_EQ(drawn.size(), size);
        EXPECT_EQ(drawn.pixelColor(size.width() - 1, size.height() - 1), QColor(12, 34, 56));
    }
}

// The main window's first picture is the answer of the first connection:
// a switcher that answers at once is drawn with its pages, never the "not
// connected" state first. With no answer the window is drawn all the same,
// once the hold has run out.
TEST(StartUp, TheMainWindowFirstDrawsWhatTheFirstConnectionAnswered)
{
    qmxsim::Simulator& sim = startWithTheDefaultSwitcher();
    struct FirstPaint : QObject {
        explicit FirstPaint(SwitcherWindow& w) : window(w) { w.installEventFilter(this); }
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && !painted) {
                painted = true;
                connectedThen = window.hasSwitcher();
            }
            return false;
        }
        SwitcherWindow& window;
        bool painted = false;
        bool connectedThen = false;
    };
    {
        SwitcherWindow window;
        window.connectThread().setSleeper([](int) {});
        FirstPaint first(window);
        holdPaintUntilFirstAnswer(window, 60000);
        window.show();
        window.connectToSwitcher(QStringLiteral("127.0.0.1"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.painted; }, 20000));
        EXPECT_TRUE(first.connectedThen) << "the not-connected state was drawn first";
        window.distributeSwitcher(nullptr);
        window.connectThread().killConnect();
    }
    {
        SwitcherWindow window;
        FirstPaint first(window);
        QElapsedTimer shown;
        holdPaintUntilFirstAnswer(window, 150);
        window.show();
        shown.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return first.painted; }, 20000));
        EXPECT_FALSE(first.connectedThen);
        EXPECT_GE(shown.elapsed(), 100) << "drawn before the hold ran out";
    }
    sim.setClockMode(qmxsim::ClockMode::Manual);
}
