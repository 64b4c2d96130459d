// XMEGA switchers: the notifier that follows them across restarts, the
// switcher and its firmware update.
#include "model/SwitcherXmega.h"

#include "usb/UsbSleep.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <map>

namespace QMX::SwitcherConfig {

namespace {

std::atomic<int> g_restartTimeoutMs{kXmegaRestartTimeoutMs};
std::mutex g_qtMutex;
QtXmegaUSBNotifier* g_qtNotifier = nullptr;
std::mutex g_notifierMutex;
SwitcherXmegaUSBNotifier* g_notifier = nullptr;

// A wait for a restart gives the time-out timer this much longer to report
// the device gone before the waiter ends the wait itself (the timer lives on
// the GUI thread, which may be busy).
constexpr int kRestartGraceMs = 1000;
// Erase and write polls (100 ms apart) that may pass without the device
// moving on before the update counts as failed: five minutes.
constexpr int kStallPolls = 3000;
constexpr std::uint32_t kPollMs = 100;

// Deleted on its own thread: it owns a timer.
void deleteInfo(DeviceInfo* info)
{
    if (!info)
        return;
    if (info->thread() == QThread::currentThread() || !info->thread() || !info->thread()->isRunning())
        delete info;
    else
        info->deleteLater();
}

QtXmegaUSBNotifier* processNotifier()
{
    std::lock_guard<std::mutex> lock(g_qtMutex);
    if (g_qtNotifier)
        g_qtNotifier->addRef();
    else
        g_qtNotifier = new QtXmegaUSBNotifier;
    return g_qtNotifier;
}

void report(ProgressCallback progress, void* context, float value)
{
    if (progress)
        progress(context, value);
}

// Takes a reference to a counted object for the holder about to adopt it.
template <class T>
T* refFor(T* object)
{
    object->addRef();
    return object;
}

} // namespace

void setXmegaRestartTimeout(int ms) { g_restartTimeoutMs = ms > 0 ? ms : kXmegaRestartTimeoutMs; }
int xmegaRestartTimeout() { return g_restartTimeoutMs; }

// ---------------------------------------------------------------- reference

XmegaDeviceRef::XmegaDeviceRef(QtXmegaUSBNotifier* notifier, const XmegaDeviceKey& key, XmegaUSBDevice* device)
    : m_notifier(refFor(notifier)), m_key(key), m_device(holdXmegaDevice(device))
{}

XmegaDeviceRef::XmegaDeviceRef(const XmegaDeviceRef& other)
    : m_notifier(refFor(other.m_notifier.get())), m_key(other.m_key)
{
    std::lock_guard<std::mutex> lock(other.m_mutex);
    m_device = holdXmegaDevice(other.m_device.get());
}

XmegaDeviceRef::~XmegaDeviceRef() = default;

XmegaUSBDevice* XmegaDeviceRef::acquire()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (auto info = m_notifier->find(m_key)) {
        if (XmegaUSBDevice* current = info->acquireDevice())
            m_device.reset(current);
    }
    if (m_device)
        m_device->AddRef();
    return m_device.get();
}

// ---------------------------------------------------------------- device info

DeviceInfo::DeviceInfo(QtXmegaUSBNotifier* owner, const XmegaDeviceKey& key, XmegaUSBDevice* device)
    : m_key(key), m_owner(owner), m_device(holdXmegaDevice(device))
{
    setObjectName(QStringLiteral("QtXmegaUSBNotifierProxy"));
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DeviceInfo::onRebootTimeout);
}

DeviceInfo::~DeviceInfo() = default;

XmegaUSBDevice* DeviceInfo::acquireDevice()
{
    QMutexLocker lock(&m_mutex);
    if (m_device)
        m_device->AddRef();
    return m_device.get();
}

XmegaUSBDevice* DeviceInfo::peekDevice()
{
    QMutexLocker lock(&m_mutex);
    return m_device.get();
}

void DeviceInfo::setDevice(XmegaUSBDevice* device)
{
    QMutexLocker lock(&m_mutex);
    m_device = holdXmegaDevice(device);
}

bool DeviceInfo::waitingForRestart()
{
    QMutexLocker lock(&m_mutex);
    return m_waiting;
}

void DeviceInfo::onRebootTimeout()
{
    bool gone = false;
    {
        QMutexLocker lock(&m_mutex);
        gone = m_waiting || m_gaveUp;
        m_waiting = false;
        m_gaveUp = false;
        m_cond.wakeAll();
    }
    m_timer.stop();
    QtXmegaUSBNotifier::Delegate* delegate = m_owner->delegate();
    if (gone && delegate) {
        XmegaDeviceHold device{acquireDevice()};
        XmegaDeviceRef ref(m_owner, m_key, device.get());
        device.reset(); // the reference keeps its own
        delegate->removed(ref);
    }
}

// ---------------------------------------------------------------- notifier

QtXmegaUSBNotifier::QtXmegaUSBNotifier() = default;

QtXmegaUSBNotifier::~QtXmegaUSBNotifier()
{
    {
        std::lock_guard<std::mutex> lock(g_qtMutex);
        if (g_qtNotifier == this)
            g_qtNotifier = nullptr;
    }
    for (auto& [key, info] : m_infos)
        info->m_timer.disconnect();
    m_infos.clear();
}

std::uint32_t QtXmegaUSBNotifier::addRef() { return m_refCount.fetch_add(1) + 1; }

std::uint32_t QtXmegaUSBNotifier::release()
{
    const std::uint32_t n = m_refCount.fetch_sub(1) - 1;
    if (n == 0)
        delete this;
    return n;
}

std::shared_ptr<DeviceInfo> QtXmegaUSBNotifier::find(const XmegaDeviceKey& key)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_infos.find(key);
    return it == m_infos.end() ? nullptr : it->second;
}

bool QtXmegaUSBNotifier::restartDevice(const XmegaDeviceKey& key, std::uint8_t mode, int timeoutMs)
{
    auto info = find(key);
    if (!info)
        return false;
    {
        QMutexLocker lock(&info->m_mutex);
        if (info->m_waiting)
            return false;
        info->m_waiting = true;
        info->m_gaveUp = false;
    }
    // The timer belongs to the GUI thread; it is started there.
    QTimer* timer = &info->m_timer;
    QMetaObject::invokeMethod(timer, [timer, timeoutMs] { timer->start(timeoutMs); });
    XmegaDeviceHold device{info->acquireDevice()};
    if (!device || !device->restart(mode)) {
        QMutexLocker lock(&info->m_mutex);
        info->m_waiting = false;
        QMetaObject::invokeMethod(timer, [timer] { timer->stop(); });
        return false;
    }
    return true;
}

bool QtXmegaUSBNotifier::restartAndWait(const XmegaDeviceKey& key, std::uint8_t mode, int timeoutMs)
{
    auto info = find(key);
    if (!info || !restartDevice(key, mode, timeoutMs))
        return false;
    {
        // A predicate loop with a bound: a re-arrival handled before the wait
        // begins is not lost, and a time-out that never fires cannot hang the
        // update (nor the window that waits for it).
        QDeadlineTimer deadline(timeoutMs + kRestartGraceMs);
        QMutexLocker lock(&info->m_mutex);
        while (info->m_waiting) {
            if (deadline.hasExpired()) {
                info->m_waiting = false;
                info->m_gaveUp = true;
                DeviceInfo* waited = info.get();
                QMetaObject::invokeMethod(
                    waited, [waited] { waited->onRebootTimeout(); }, Qt::QueuedConnection);
                break;
            }
            info->m_cond.wait(&info->m_mutex, deadline);
        }
    }
    XmegaDeviceHold device{info->acquireDevice()};
    bool mode1 = false;
    return device && device->readMode(&mode1) && mode1 == (mode != 0);
}

void QtXmegaUSBNotifier::deviceArrived(XmegaUSBDevice* device)
{
    XmegaDeviceKey key;
    key.fill(0xFF);
    if (!device->readDeviceId(&key))
        return;
    std::shared_ptr<DeviceInfo> info = find(key);
    if (info) {
        info->setDevice(device);
    } else {
        info = std::shared_ptr<DeviceInfo>(new DeviceInfo(this, key, device), &deleteInfo);
        std::lock_guard<std::mutex> lock(m_mutex);
        m_infos[key] = info;
    }
    bool wasWaiting = false;
    {
        QMutexLocker lock(&info->m_mutex);
        wasWaiting = info->m_waiting;
        info->m_waiting = false;
        info->m_gaveUp = false;
        info->m_cond.wakeAll();
    }
    info->m_timer.stop();
    if (m_delegate) {
        XmegaDeviceRef ref(this, key, device);
        if (wasWaiting)
            m_delegate->returned(ref);
        else
            m_delegate->added(ref);
    }
}

void QtXmegaUSBNotifier::deviceRemoved(XmegaUSBDevice* device)
{
    std::shared_ptr<DeviceInfo> info;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (auto& [key, i] : m_infos)
            if (i->peekDevice() == device)
                info = i;
    }
    if (!info)
        return;
    {
        QMutexLocker lock(&info->m_mutex);
        if (info->m_waiting)
            return; // restarting: expected back
    }
    if (m_delegate) {
        XmegaDeviceRef ref(this, info->key(), device);
        m_delegate->removed(ref);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_infos.erase(info->key());
}

// ---------------------------------------------------------------- back end

Xmega::Xmega(const XmegaDeviceRef& ref) : m_ref(ref) {}

bool Xmega::getProductId(std::uint16_t* out)
{
    XmegaDeviceHold d{m_ref.acquire()};
    return d && d->device()->GetProductID(out) == QMX::USB::kResultOk;
}

bool Xmega::readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback)
{
    XmegaDeviceHold d{m_ref.acquire()};
    std::uint8_t v = 0;
    if (d && d->readMemory(address, 1, &v)) {
        *out = v;
        return true;
    }
    *out = fallback;
    return false;
}

bool Xmega::writeByte(std::uint32_t address, std::uint8_t value, std::uint8_t* cached)
{
    if (cached && *cached == value)
        return true;
    XmegaDeviceHold d{m_ref.acquire()};
    if (!d || !d->writeMemory(address, 1, &value))
        return false;
    if (cached)
        *cached = value;
    return true;
}

namespace {
class XmegaProgressCallback : public XmegaUSBDevice::ProgressCallback {
public:
    XmegaProgressCallback(SwitcherConfig::ProgressCallback progress, void* context)
        : m_progress(progress), m_context(context)
    {}
    void call(std::uint32_t index, std::uint32_t count) override
    {
        report(m_progress, m_context, count ? 0.6f + 0.4f * float(index) / float(count) : 1.0f);
    }

private:
    SwitcherConfig::ProgressCallback m_progress;
    void* m_context;
};

// Where a mode-0 section of `length` bytes at `address` lands on a target
// of geometry `g`: its first erase unit and unit count. False when there is
// nothing to write, the address is off the erase blocks, the blocks run past
// the flash's end, or the blocks cannot go through the device's bulk pipe
// (which, found out after the erase, would leave the blocks empty).
bool placeInFlash(XmegaUSBDevice& d, const XmegaUSBDevice::Geometry& g, std::uint32_t address, std::uint32_t length,
                  std::uint32_t* firstUnit, std::uint32_t* units)
{
    const std::uint32_t F = g.eraseBlock, W = g.writeUnit;
    if (length == 0 || F == 0 || W == 0 || address % F != 0 || !d.takesEraseBlock(F))
        return false;
    const std::uint64_t blocks = (std::uint64_t(length) + F - 1) / F;
    if (g.capacity / F < address / F || g.capacity / F - address / F < blocks)
        return false;
    // The count reaches one unit past the blocks; for blocks that end the
    // flash that unit is not there, and the erase stops at the flash's end.
    const std::uint64_t first = address / W;
    const std::uint64_t left = g.capacity / W - first;
    const std::uint64_t count = std::min<std::uint64_t>((blocks * F + 2ull * W - (address % W) - 1) / W, left);
    if (count > 0xFFFFFFFFull)
        return false;
    *firstUnit = std::uint32_t(first);
    *units = std::uint32_t(count);
    return true;
}
} // namespace

bool Xmega::writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address, const std::uint8_t* data,
                          std::uint32_t length, ProgressCallback progress, void* context)
{
    XmegaDeviceHold d{m_ref.acquire()};
    bool mode1 = true;
    if (kind != 0 || !d || !d->readMode(&mode1) || mode1 || (!data && length))
        return false;
    if (!d->ensureIdle())
        return false;
    auto run = [&]() -> bool {
        std::uint16_t targets = 0;
        XmegaUSBDevice::Geometry g;
        if (!d->readTargetCount(&targets) || targets == 0 || targets <= target || !d->selectTarget(target) ||
            !d->readGeometry(&g))
            return false;
        std::uint32_t firstUnit = 0, units = 0;
        if (!placeInFlash(*d, g, address, length, &firstUnit, &units) || !d->erase(firstUnit, units))
            return false;
        const std::uint32_t F = g.eraseBlock;
        XmegaUSBDevice::EraseProgress p;
        std::uint32_t lastPosition = 0;
        for (int stalled = 0;;) {
            if (!d->readProgress(&p))
                return false;
            if (p.state == 0)
                break;
            if (p.busy && p.total)
                report(progress, context, 0.6f * float(p.position - p.start) / float(p.total));
            stalled = p.position == lastPosition ? stalled + 1 : 0;
            lastPosition = p.position;
            if (stalled > kStallPolls)
                return false;
            QMX::USB::sleepMilliseconds(kPollMs);
        }
        XmegaProgressCallback chunks(progress, context);
        if (!d->startBulkWrite(address / F) || !d->writeBlocks(F, length, data, &chunks) || !d->writeZeroLength())
            return false;
        for (int polls = 0;; ++polls) {
            bool busy = true;
            if (!d->isBusy(&busy))
                return false;
            if (!busy)
                return true;
            if (polls > kStallPolls)
                return false;
            QMX::USB::sleepMilliseconds(kPollMs);
        }
    };
    const bool ok = run();
    const bool ended = d->endUpdate();
    return ok && ended;
}

bool Xmega::plausible(const std::vector<SectionPlacement>& sections)
{
    int images = 0;
    for (const auto& s : sections) {
        // An empty section would erase without writing; an image goes from
        // the start of the program it replaces (the loader has no address);
        // and one the loader could not number at any page size never fits.
        if (s.length == 0)
            return false;
        if (s.kind == 3 &&
            (++images > 1 || s.address != 0 || s.length > XmegaUSBDevice::kImagePages * XmegaUSBDevice::kImageChunk))
            return false;
    }
    return true;
}

SectionFit Xmega::flashFit(const std::vector<SectionPlacement>& sections)
{
    bool any = false;
    for (const auto& s : sections)
        any = any || s.kind == 0;
    if (!any)
        return SectionFit::Fits;
    XmegaDeviceHold d{m_ref.acquire()};
    bool mode1 = true;
    if (!d || !d->readMode(&mode1) || mode1 || !d->ensureIdle())
        return SectionFit::Unknown;
    auto check = [&]() -> SectionFit {
        std::uint16_t targets = 0;
        if (!d->readTargetCount(&targets))
            return SectionFit::Unknown;
        if (targets == 0)
            return SectionFit::DoesNotFit;
        // What each section erases, in bytes of its target, and what it then
        // holds: a later erase must not reach into an earlier section.
        std::vector<FlashSpan> spans;
        std::map<std::uint8_t, XmegaUSBDevice::Geometry> geometry;
        for (const auto& s : sections) {
            if (s.kind != 0)
                continue;
            if (targets <= s.target)
                return SectionFit::DoesNotFit;
            auto g = geometry.find(s.target);
            if (g == geometry.end()) {
                XmegaUSBDevice::Geometry read;
                if (!d->selectTarget(s.target) || !d->readGeometry(&read))
                    return SectionFit::Unknown;
                g = geometry.emplace(s.target, read).first;
            }
            std::uint32_t firstUnit = 0, units = 0;
            if (!placeInFlash(*d, g->second, s.address, s.length, &firstUnit, &units))
                return SectionFit::DoesNotFit;
            const std::uint64_t W = g->second.writeUnit;
            if (!addFlashSpan(spans, {s.target, firstUnit * W, (std::uint64_t(firstUnit) + units) * W, s.address,
                                      std::uint64_t(s.address) + s.length}))
                return SectionFit::DoesNotFit;
        }
        return SectionFit::Fits;
    };
    const SectionFit fit = check();
    const bool ended = d->endUpdate();
    return fit == SectionFit::Fits && !ended ? SectionFit::Unknown : fit;
}

// ---------------------------------------------------------------- switcher

SwitcherXmega::SwitcherXmega(const XmegaDeviceRef& ref) : m_ref(ref), m_xmega(ref) {}

bool SwitcherXmega::getProductId(std::uint16_t* out) { return m_xmega.getProductId(out); }

bool SwitcherXmega::checkRestartRequired(bool* restart)
{
    *restart = false;
    return true;
}

bool SwitcherXmega::takesSection(std::uint8_t kind, std::uint8_t, std::uint32_t address) const
{
    // The loader writes an image from the first page of the program: one
    // meant for another address would land there.
    return kind == 0 || (kind == 3 && address == 0);
}

bool SwitcherXmega::readMode(bool* mode1)
{
    XmegaDeviceHold d{m_ref.acquire()};
    return d && d->readMode(mode1);
}

SectionFit SwitcherXmega::imageFit(const std::vector<SectionPlacement>& sections)
{
    const auto image =
        std::find_if(sections.begin(), sections.end(), [](const SectionPlacement& s) { return s.kind == 3; });
    // Pages of one byte would still number an image this small.
    if (image == sections.end() || image->length <= XmegaUSBDevice::kImagePages)
        return SectionFit::Fits;
    std::uint32_t pageSize = m_pageSize;
    if (pageSize == 0) {
        XmegaDeviceHold d{m_ref.acquire()};
        bool mode1 = false;
        if (!d || !d->readMode(&mode1) || !mode1 || !d->readPageSize(&pageSize))
            return SectionFit::Unknown;
        m_pageSize = pageSize;
    }
    return XmegaUSBDevice::imageFitsPages(image->length, pageSize) ? SectionFit::Fits : SectionFit::DoesNotFit;
}

SectionFit SwitcherXmega::fitsSections(const std::vector<SectionPlacement>& sections)
{
    // Refused before the device is restarted only to be asked.
    SectionFit image = SectionFit::Unknown, flash = SectionFit::Unknown;
    const SectionFit asItIs = fitAsItIs(sections, &image, &flash);
    if (asItIs != SectionFit::Unknown)
        return asItIs;
    // Part of the answer needs the other mode: the flash layout only mode 0
    // tells, the loader's page size only mode 1. The update is agreed to, so
    // the device may be restarted to ask; a section written into one mode
    // would restart it anyway.
    bool mode1 = false;
    if (!readMode(&mode1))
        return SectionFit::Unknown;
    QtXmegaUSBNotifier* notifier = m_ref.notifier();
    const int timeout = xmegaRestartTimeout();
    if (mode1) {
        if (image != SectionFit::Fits || !notifier->restartAndWait(m_ref.key(), 0, timeout))
            return SectionFit::Unknown;
        return m_xmega.flashFit(sections);
    }
    if (flash != SectionFit::Fits || !notifier->restartAndWait(m_ref.key(), 1, timeout))
        return SectionFit::Unknown;
    image = imageFit(sections);
    // A refused image leaves the device where it runs its program.
    if (image != SectionFit::Fits)
        notifier->restartAndWait(m_ref.key(), 0, timeout);
    return image;
}

SectionFit SwitcherXmega::fitsSectionsAsItIs(const std::vector<SectionPlacement>& sections)
{
    SectionFit image = SectionFit::Unknown, flash = SectionFit::Unknown;
    return fitAsItIs(sections, &image, &flash);
}

SectionFit SwitcherXmega::fitAsItIs(const std::vector<SectionPlacement>& sections, SectionFit* image, SectionFit* flash)
{
    if (!Xmega::plausible(sections))
        return SectionFit::DoesNotFit;
    // Mode 1 is the loader, whose configuration does not answer; restarting
    // the device only to ask would be an update begun before it is agreed to.
    // Mode 0 does not tell the loader's page size (unless it was seen
    // before), which only a large image needs.
    *image = imageFit(sections);
    if (*image == SectionFit::DoesNotFit)
        return SectionFit::DoesNotFit;
    *flash = m_xmega.flashFit(sections);
    if (*flash == SectionFit::DoesNotFit)
        return SectionFit::DoesNotFit;
    return *image == SectionFit::Fits && *flash == SectionFit::Fits ? SectionFit::Fits : SectionFit::Unknown;
}

bool SwitcherXmega::endUpdate()
{
    bool mode1 = false;
    if (!readMode(&mode1))
        return false;
    return !mode1 || m_ref.notifier()->restartAndWait(m_ref.key(), 0, xmegaRestartTimeout());
}

bool SwitcherXmega::readByte(std::uint32_t address, std::uint8_t* out, std::uint8_t fallback)
{
    return m_xmega.readByte(address, out, fallback);
}

bool SwitcherXmega::writeByte(std::uint32_t address, std::uint8_t value, const std::uint8_t* cached)
{
    std::uint8_t c = cached ? *cached : std::uint8_t(~value);
    return m_xmega.writeByte(address, value, cached ? &c : nullptr);
}

bool SwitcherXmega::isReady()
{
    XmegaDeviceHold d{m_ref.acquire()};
    std::uint8_t b[4] = {};
    return d && d->readMemory(60, 4, b) &&
           (b[0] | (b[1] << 8) | (b[2] << 16) | (std::uint32_t(b[3]) << 24)) == 0x67452301u;
}

bool SwitcherXmega::getXmegaCrc(std::uint32_t* a, std::uint32_t* b)
{
    XmegaDeviceHold d{m_ref.acquire()};
    return d && d->readXmegaCrc(a, b);
}

bool SwitcherXmega::isSoftwareUpToDate()
{
    std::uint16_t pid = 0;
    std::uint32_t a = 0, b = 0;
    if (!getProductId(&pid) || (pid != 0xBD87 && pid != 0xBDA0) || !getXmegaCrc(&a, &b))
        return false;
    const ExpectedSoftware* e = expectedSoftware(pid);
    return e && a == e->xmegaCrc && b == e->xmegaCrc && SwitcherCommon::isSoftwareUpToDate();
}

bool SwitcherXmega::writeFirmware(std::uint8_t kind, std::uint8_t target, std::uint32_t address,
                                  const std::uint8_t* data, std::uint32_t length, ProgressCallback progress,
                                  void* context)
{
    // An image for another address is refused before the device is
    // restarted for it.
    if (kind == 3 && !takesSection(kind, target, address))
        return false;
    bool mode1 = false;
    if (!readMode(&mode1))
        return false;
    const int timeout = xmegaRestartTimeout();
    if (kind == 3) {
        if (!mode1 && !m_ref.notifier()->restartAndWait(m_ref.key(), 1, timeout))
            return false;
        report(progress, context, -1.0f);
        XmegaDeviceHold d{m_ref.acquire()};
        if (!d || !d->writeImage(length, data))
            return false;
        report(progress, context, 1.0f);
        return true;
    }
    if (mode1 && !m_ref.notifier()->restartAndWait(m_ref.key(), 0, timeout))
        return false;
    return m_xmega.writeFirmware(kind, target, address, data, length, progress, context);
}

// ---------------------------------------------------------------- switcher notifier

ISwitcherNotifier* createSwitcherXmegaUSBNotifier()
{
    std::lock_guard<std::mutex> lock(g_notifierMutex);
    if (g_notifier)
        return nullptr;
    g_notifier = new SwitcherXmegaUSBNotifier;
    return g_notifier;
}

SwitcherXmegaUSBNotifier::~SwitcherXmegaUSBNotifier()
{
    {
        std::lock_guard<std::mutex> lock(g_notifierMutex);
        if (g_notifier == this)
            g_notifier = nullptr;
    }
    if (m_qt && m_qt->delegate() == this) {
        m_qt->setDelegate(nullptr);
        m_qt->setDiscovery(nullptr);
    }
    m_discovery.reset();
    m_switchers.clear();
    m_qt.reset();
}

bool SwitcherXmegaUSBNotifier::destroy()
{
    delete this;
    return true;
}

bool SwitcherXmegaUSBNotifier::start(ISwitcherNotificationDelegate* delegate, QMX::USB::HWND window)
{
    if (m_started)
        return false;
    m_delegate = delegate;
    m_discovery = std::make_unique<QMX::USB::OvikSwitcherXmegaUSBNotifier>(window, 0);
    m_qt.reset(processNotifier());
    if (!m_qt->discovery()) {
        m_qt->setDelegate(this);
        m_qt->setDiscovery(m_discovery.get());
        m_discovery->setDelegate(m_qt.get());
        m_discovery->start(0);
    }
    m_started = true;
    return true;
}

bool SwitcherXmegaUSBNotifier::handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam)
{
    return m_started && m_discovery->handleDeviceChange(wParam, lParam);
}

void SwitcherXmegaUSBNotifier::added(const XmegaDeviceRef& ref)
{
    if (m_switchers.count(ref.key()))
        return; // came back after its wait was given up: still the same switcher
    auto& s = m_switchers[ref.key()];
    s.reset(new SwitcherXmega(ref));
    if (m_delegate)
        m_delegate->switcherAdded(s.get());
}

void SwitcherXmegaUSBNotifier::returned(const XmegaDeviceRef&) {}

void SwitcherXmegaUSBNotifier::removed(const XmegaDeviceRef& ref)
{
    auto it = m_switchers.find(ref.key());
    if (it == m_switchers.end())
        return;
    // Out of the map before the window hears of it; given back after.
    auto s = std::move(it->second);
    m_switchers.erase(it);
    if (m_delegate)
        m_delegate->switcherRemoved(s.get());
}

} // namespace QMX::SwitcherConfig
