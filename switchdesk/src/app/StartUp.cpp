// Program start: the allocator setting that keeps frame buffers out of the
// heap, the meta-type registrations, and runSwitchdesk(), which starts the
// capture device layer, shows the splash and builds the main window.
#include "StartUp.h"

#include "APITypes.h"
#include "Artwork.h"
#include "BuildInfo.h"
#include "Dialogs.h"
#include "Keyboard.h"
#include "MainWindowFurniture.h"
#include "MediaLibController.h"
#include "MediaServices.h"
#include "ProfileMenu.h"
#include "ProgramFont.h"
#include "ProgramLook.h"
#include "Settings.h"
#include "SwitcherApplication.h"
#include "SwitcherWindow.h"
#include "TransferQueueWaiter.h"
#include "UiColours.h"
#include "termsignals/TerminationSignals.h"

#include <QApplication>
#include <QBackingStore>
#include <QPersistentModelIndex>
#include <QTimer>
#include <QToolTip>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <malloc.h>
#include <memory>
#include <sys/mman.h>
#include <sys/resource.h>
#include <ctime>
#include <unistd.h>

static void initAppResources() { Q_INIT_RESOURCE(app); }

namespace {
// The program ends when its main window closes (the close guard has let the
// Close through by then). Qt ends it only once no window of its own is left:
// a message shown without a parent (a take stopped by a disconnect, an
// upload refused) would keep it running with no window to end it from.
class EndWithWindow : public QObject {
public:
    explicit EndWithWindow(QWidget& window) : m_window(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Close) {
            // Once the Close has been handled: a close the window itself
            // turned down leaves it shown.
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_window.isVisible())
                        QCoreApplication::quit();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget& m_window;
};
} // namespace

void backWindowBufferAtOnce(QWidget& window)
{
    // A window's first paint fills its whole buffer (megabytes for the main
    // window), and each page it touches first is a fault of its own: on a
    // virtual machine far dearer than the drawing. Asked for in one call,
    // the system backs them all without those faults. The buffer is sized as
    // the window's first paint sizes it, so that paint keeps it.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    QBackingStore* store = window.backingStore();
    if (!store)
        return;
    if (store->size() != window.size())
        store->resize(window.size());
    QPaintDevice* device = store->paintDevice();
    if (!device || device->devType() != QInternal::Image)
        return;
    const QImage& image = *static_cast<QImage*>(device);
    const auto pageSize = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(image.constBits());
    // Whole pages inside the buffer only: its neighbours are not ours to touch.
    const std::uintptr_t end = begin + std::uintptr_t(image.sizeInBytes());
    const std::uintptr_t first = (begin + pageSize - 1) & ~(pageSize - 1);
    const std::uintptr_t last = end & ~(pageSize - 1);
    if (last <= first)
        return;
    // The buffer is in the program's own memory (see
    // drawWindowsInOwnMemory): where whole 2 MiB stretches of it fit, the
    // kernel backs each with one large page at its first touch, one fault
    // where even populated small pages cost one each when first drawn. The
    // small pages at either end are backed at once, as before.
    constexpr std::uintptr_t largePage = std::uintptr_t(2) << 20;
    const std::uintptr_t largeFirst = (begin + largePage - 1) & ~(largePage - 1);
    const std::uintptr_t largeLast = end & ~(largePage - 1);
    if (largeLast > largeFirst &&
        madvise(reinterpret_cast<void*>(largeFirst), largeLast - largeFirst, MADV_HUGEPAGE) == 0) {
        if (largeFirst > first)
            madvise(reinterpret_cast<void*>(first), largeFirst - first, MADV_POPULATE_WRITE);
        if (last > largeLast)
            madvise(reinterpret_cast<void*>(largeLast), last - largeLast, MADV_POPULATE_WRITE);
        return;
    }
    madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}

namespace {
const char kNoSharedMemory[] = "QT_XCB_NO_MITSHM";
} // namespace

bool drawWindowsInOwnMemory()
{
    // Left to itself, Qt draws each window into memory it shares with the X
    // server, a fresh segment per window that both processes then touch
    // page by page: on a virtual machine every first touch of a small page
    // costs more than drawing it, and the main window's first paint is a
    // thousand of them on each side. In the program's own memory the buffer
    // takes large pages (backWindowBufferAtOnce) and the server reads the
    // pixels from the connection into memory it already has. What the
    // windows show is the same. A setting the user made stands.
    if (qEnvironmentVariableIsSet(kNoSharedMemory))
        return false;
    return qputenv(kNoSharedMemory, "1");
}

void forgetWindowMemorySetting(bool setHere)
{
    // Read once, as the application connects to the display: programs this
    // one starts must not inherit it.
    if (setHere)
        qunsetenv(kNoSharedMemory);
}

namespace {
bool startupTracing()
{
    static const bool tracing = std::getenv("SWITCHDESK_STARTUP_TRACE") != nullptr;
    return tracing;
}
} // namespace

void startupMark(const char* stage)
{
    if (!startupTracing())
        return;
    const auto ms = [](clockid_t clock) {
        timespec t{};
        clock_gettime(clock, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    };
    static const double wall0 = ms(CLOCK_MONOTONIC);
    static const double cpu0 = ms(CLOCK_PROCESS_CPUTIME_ID);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::fprintf(stderr, "startup %-28s wall %8.2f cpu %8.2f faults %6ld\n", stage, ms(CLOCK_MONOTONIC) - wall0,
                 ms(CLOCK_PROCESS_CPUTIME_ID) - cpu0, usage.ru_minflt);
}

namespace {
// Marks the main window's first paints, when the trace is on.
class PaintMarks : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::UpdateRequest && m_count++ < 3)
            startupMark("window update request");
        return false;
    }

private:
    int m_count = 0;
};
} // namespace

SwitcherImage splashPicture()
{
    // At 1x the build has decoded the picture already (as all the artwork):
    // its pixels are drawn from the program's read-only data, with nothing
    // inflated or copied. A denser display reads the "@2x" file.
    return SwitcherImage(QStringLiteral(":/Common_Splash.png"));
}

void keepFrameBuffersOutOfTheHeap()
{
    // Frames, pictures and their conversions are megabytes each and are made
    // and freed on several threads. Left to its own rules, glibc raises its
    // mapping threshold after the first such block is freed and serves the
    // next ones from its heaps, which keep what was freed: a media sync then
    // leaves the process hundreds of megabytes larger than it needs. A fixed
    // threshold keeps every block this size in a mapping of its own, returned
    // to the system when freed.
    backHeapWithLargePages();
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
}

namespace {
// The kernel backs only whole, aligned large pages of an advised stretch:
// the heap begins wherever the program's data ends, so the part of it below
// the first boundary (up to 2 MiB, where start-up would put its first
// blocks) would still fault a 4 KiB page at a time. A block reaching from
// the heap's free top to that boundary, kept for good and never touched,
// makes every later block lie in whole large pages. Its pages cost nothing
// but address space. Left as it is when the block does not come from the
// top (a freed block large enough was reused): then nothing is held.
void skipHeapTopToLargePageBoundary(std::size_t largePage)
{
    const auto brk = reinterpret_cast<std::uintptr_t>(sbrk(0));
    const struct mallinfo2 info = mallinfo2();
    if (brk == std::uintptr_t(-1) || info.keepcost == 0 || info.keepcost > brk)
        return;
    // The top chunk: its header sits where the next block's header would.
    const std::uintptr_t top = brk - info.keepcost;
    const std::uintptr_t boundary = (top + largePage - 1) & ~std::uintptr_t(largePage - 1);
    // A chunk spans its header (8 bytes beyond the previous chunk's tail) and
    // its user bytes; the smallest is 32 bytes.
    const std::size_t span = boundary - top;
    if (span < 64)
        return;
    void* skip = std::malloc(span - sizeof(std::size_t));
    if (reinterpret_cast<std::uintptr_t>(skip) != top + 2 * sizeof(std::size_t))
        std::free(skip);
}
} // namespace

bool backHeapWithLargePages()
{
    // Start-up fills megabytes of heap with widgets, fonts and pictures, a
    // page at a time, and the first touch of each 4 KiB page is a fault of
    // its own: on a virtual machine tens of microseconds each, more than
    // the code that fills them. Reserved as one stretch and marked for the
    // kernel's 2 MiB pages, the heap takes one fault per 2 MiB instead. The
    // heap keeps that much free at its top from then on, so the stretch is
    // not handed back and taken again in small pieces.
    constexpr std::size_t largePage = std::size_t(2) << 20;
    constexpr std::size_t reserve = 8 * largePage;
    mallopt(M_TOP_PAD, int(reserve));
    // A block of the reserve's size makes the heap grow now, unless its free
    // top holds that much already; given back, it joins that free top. (It
    // must not get a mapping of its own: the caller sets the threshold for
    // those afterwards. Held through a volatile pointer, or the compiler
    // drops the pair.)
    mallopt(M_MMAP_THRESHOLD, int(2 * reserve));
    void* volatile block = std::malloc(reserve);
    std::free(block);
    // The heap's mappings as the kernel has them (more than one once the
    // heap has grown after an earlier call).
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    if (FILE* maps = std::fopen("/proc/self/maps", "re")) {
        char line[512];
        while (std::fgets(line, sizeof line, maps)) {
            unsigned long from = 0;
            unsigned long to = 0;
            if (std::strstr(line, "[heap]") && std::sscanf(line, "%lx-%lx", &from, &to) == 2) {
                if (end == 0)
                    start = from;
                end = to;
            }
        }
        std::fclose(maps);
    }
    if (end <= start || madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE) != 0)
        return false;
    // Only now: a large page whose first touch came before the advice stays
    // in small pages, and moving the top writes a header at the boundary.
    skipHeapTopToLargePageBoundary(largePage);
    return true;
}

void holdPaintUntilFirstAnswer(SwitcherWindow& window, int maxMs)
{
    // Drawing the state before the answer costs more than the drawing: the
    // display server takes the window's picture (megabytes) in a request of
    // its own, and a question Qt asks the server while the connected pages
    // are shown (where the pointer is, say) waits until it has taken it in.
    // A window held this long is still under the splash.
    window.setUpdatesEnabled(false);
    // Every way out releases the hold once; the context object's deletion
    // drops the other connections and the timer.
    auto* hold = new QObject(&window);
    const auto release = [&window, hold, released = std::make_shared<bool>(false)] {
        if (*released)
            return;
        *released = true;
        window.setUpdatesEnabled(true);
        hold->deleteLater();
    };
    // Connected after the window's own slots, so they run first: the
    // answer is drawn, not the state before it.
    SwitcherConnectThread& thread = window.connectThread();
    QObject::connect(&thread, &SwitcherConnectThread::connected, hold, release);
    QObject::connect(&thread, &SwitcherConnectThread::disconnected, hold, release);
    QObject::connect(&thread, &SwitcherConnectThread::displayPreferences, hold, release);
    QObject::connect(&thread, &SwitcherConnectThread::displayOldFirmware, hold, release);
    QTimer::singleShot(maxMs, hold, release);
}

void drawWidgetsWithoutOpenGL()
{
    // Nothing in the program draws with OpenGL. Left to itself, Qt gives
    // every window a surface that could also take OpenGL content, and
    // making the first one (the splash) loads the display's OpenGL driver
    // and its shader compiler: a fifth of the CPU time of start-up, for
    // nothing. The widgets draw as before, into the same raster buffers.
    QApplication::setAttribute(Qt::AA_ForceRasterWidgets);
}

void registerStartupMetaTypes()
{
    qRegisterMetaType<QMXSwitcherConnectToFailure>("QMXSwitcherConnectToFailure");
    api::registerInputIdMetaType();
    qRegisterMetaType<uint>("uint32_t");
    qRegisterMetaType<int>("int32_t");
    qRegisterMetaType<COMPtr<IQMXSwitcher>>("COMPtr<IQMXSwitcher>");
    qRegisterMetaType<QSharedPointer<ClipTransfer>>("QSharedPointer<ClipTransfer>");
    qRegisterMetaType<QSharedPointer<StillTransfer>>("QSharedPointer<StillTransfer>");
    qRegisterMetaType<QMXSwitcherHash>("QMXSwitcherHash");
    qRegisterMetaType<QPersistentModelIndex>("QPersistentModelIndex");
    qRegisterMetaType<QSharedPointer<ProfileTree>>("QSharedPointer<ProfileTree>");
    // The rest of the wrappers' signal types, registered once here as well.
    api::registerAllMetaTypes();
}

int runSwitchdesk(QApplication& app, SwitcherApplication* guard)
{
    // Caught from the start: a signal that comes while the window is made
    // is acted on once the event loop runs.
    startupMark("run");
    termsignals::watch();
    initAppResources();
    QApplication::setStyle(new ProgramStyle);
    // The capture hardware settles while the window is made, shown and
    // connected.
    const std::shared_future<void> deviceLayer = MediaLibController::startDeviceLayer();
    // Profile tasks wait on the queue's cancellation signals.
    setProfileTransferQueue(TransferQueue::instance());
    initWidgetArtwork();
    addProgramFonts();
    startupMark("fonts");

    auto* splash = new SwitcherSplashScreen(splashPicture());
    startupMark("splash made");
    splash->setYear(QLatin1String(switchdeskYear()));
    splash->setVersion(QLatin1String(switchdeskVersion()));
    splash->show();
    startupMark("splash shown");

    // The application's sheet is left empty by the build: the program's
    // look is given to the windows that take it (ProgramSheet), so that the
    // main window's widgets are not all drawn through the style-sheet
    // machinery.
    app.setStyleSheet(ProgramSheet::fromResource(QStringLiteral(":/StyleSheet")));
    const ProgramSheet programSheet(ProgramSheet::fromResource());

    QPalette toolTip = QToolTip::palette();
    toolTip.setColor(QPalette::All, QPalette::ToolTipText, UiColours::dialogBorder);
    toolTip.setColor(QPalette::All, QPalette::ToolTipBase, UiColours::toolTipText);
    QToolTip::setPalette(toolTip);
    QToolTip::setFont(programFont(9, 1));
    startupMark("style");

    int exitCode = 1;
    {
        SwitcherWindow window;
        startupMark("window built");
        PaintMarks paintMarks;
        if (startupTracing())
            window.installEventFilter(&paintMarks);
        if (guard)
            guard->setGuardWindow(&window);
        EndWithWindow endWithWindow(window);
        Keyboard::instance()->attachWindow(&app, &window);
        if (window.hasDiscovery())
            holdPaintUntilFirstAnswer(window);
        window.show();
        backWindowBufferAtOnce(window);
        startupMark("window shown");
        splash->close();

        const auto warnOfMissingComponents = [&window] {
            PopupDialog popup(QStringLiteral(":/Common_icon_warning_red.png"),
                              QObject::tr("Your installation is missing some components."),
                              QObject::tr("Please reinstall the OVIK software."), QObject::tr("OK"), QString(),
                              &window);
            popup.exec();
        };
        MediaLibController* capture = window.captureController();
        if (!window.hasDiscovery() || (capture->hasStarted() && !window.isMediaLibraryReady())) {
            warnOfMissingComponents();
        } else if (!capture->hasStarted()) {
            // The capture driver's answer comes once the hardware has
            // reported itself; the program connects meanwhile.
            QObject::connect(capture, &MediaLibController::deviceLayerStarted, &window,
                             [&window, warnOfMissingComponents] {
                                 if (!window.isMediaLibraryReady())
                                     warnOfMissingComponents();
                             });
        }

        // A termination signal ends the program as Exit does, without the
        // question: nobody is there to answer it. A running take is stopped
        // and kept by the window's teardown, after the event loop.
        bool endedBySignal = false;
        const auto endOnSignal = [&window, &endedBySignal, guard](int) {
            if (endedBySignal)
                return;
            endedBySignal = true;
            if (guard)
                guard->acceptCloseUnasked();
            PopupDialog::rejectAll();
            window.close();
            QCoreApplication::exit(0);
        };
        termsignals::whenCaught(&window, endOnSignal);

        if (window.hasDiscovery()) {
            window.connectToSwitcher(Settings::instance()->ipAddress());
            startupMark("connecting");
            // A signal acted on in a dialog's loop before this one ran has
            // closed the window already.
            exitCode = endedBySignal ? 0 : app.exec();
        }
        if (guard)
            guard->setGuardWindow(nullptr);
    }
    // The window has gone, and with it a take that was running.
    termsignals::stopWatching();
    if (MediaLibController::takeLeftUnfinishedAtClose()) {
        // Its file was still being finished when the program could wait no
        // longer. Told on the terminal when a signal ended the program:
        // nobody is there to answer a box.
        const QString title = QObject::tr("The recording could not be finished");
        const QString text = QObject::tr(
            "The disk did not finish writing the recording before the program closed. Its file may not play.");
        if (termsignals::caught() != 0) {
            std::fprintf(stderr, "%s %s\n", qPrintable(title), qPrintable(text));
        } else {
            PopupDialog popup(QStringLiteral(":/Common_icon_warning_red.png"), title, text, QObject::tr("OK"),
                              QString(), nullptr);
            popup.exec();
        }
    }
    return exitCode;
}
