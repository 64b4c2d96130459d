// The switcher wrapper: video mode, down-conversion and multiview mode changes
// and the disconnect event, each read back and sent on as a Qt signal.
#include "APISwitcher.h"

#include "APIBstr.h"

namespace {
// Turns the switcher's notices into Qt signals and wraps its read and write calls as
// bool-returning methods. A notice carries just an event type and a core mode, so Notify() reads
// the current value back from the switcher and emits it only if that read succeeded; flush() sends
// two of the same events through Notify() to publish the present state. The member getters and
// setters fetch rawObject() on each call, and an HRESULT of zero or above counts as success. The
// transfer slots and the button count at the end work without a held object.
void registerSwitcherTypes()
{
    api::registerEnumMetaType<QMXSwitcherVideoMode>("QMXSwitcherVideoMode");
    api::registerEnumMetaType<QMXSwitcherDownConversionMethod>("QMXSwitcherDownConversionMethod");
}
} // namespace

APISwitcherCallback::APISwitcherCallback(QObject* parent) : APICallback(parent) { registerSwitcherTypes(); }

// Registration comes before setObject(), so Qt knows the enum types before a switcher is held and
// its notices can lead to queued signals.
APISwitcherCallback::APISwitcherCallback(IQMXSwitcher* switcher, QObject* parent) : APICallback(parent)
{
    registerSwitcherTypes();
    setObject(switcher);
}

// The object is let go here, while virtual calls still reach this class's Notify(); once this body
// has ended they no longer would.
APISwitcherCallback::~APISwitcherCallback() { setObject(nullptr); }

// A failed read emits nothing and still returns S_OK, so the caller is not told. coreVideoMode
// matters only to the multiview and down-converted HD events.
HRESULT APISwitcherCallback::Notify(QMXSwitcherEventType eventType, QMXSwitcherVideoMode coreVideoMode)
{
    IQMXSwitcher* sw = rawObject();
    if (!sw)
        return S_OK;
    switch (eventType) {
    case qmxSwitcherEventVideoModeChanged: {
        QMXSwitcherVideoMode mode{};
        if (sw->GetVideoMode(&mode) >= 0)
            Q_EMIT videoModeChanged(mode);
        break;
    }
    case qmxSwitcherEventMethodForDownConvertedSDChanged: {
        QMXSwitcherDownConversionMethod method{};
        if (sw->GetMethodForDownConvertedSD(&method) >= 0)
            Q_EMIT methodForDownConvertedSDChanged(method);
        break;
    }
    // The multiview mode is looked up per core mode, so the signal carries both: a receiver
    // showing another core mode can tell that the change is not for it.
    case qmxSwitcherEventMultiViewVideoModeChanged: {
        QMXSwitcherVideoMode mode{};
        if (sw->GetMultiViewVideoMode(coreVideoMode, &mode) >= 0)
            Q_EMIT multiViewVideoModeChanged(coreVideoMode, mode);
        break;
    }
    case qmxSwitcherEventDownConvertedHDVideoModeChanged: {
        QMXSwitcherVideoMode mode{};
        if (sw->GetDownConvertedHDVideoMode(coreVideoMode, &mode) >= 0)
            Q_EMIT downConvertedHDVideoModeChanged(coreVideoMode, mode);
        break;
    }
    // Needs no read-back, but the null check above applies here too: a disconnect notice that
    // comes after the object was let go emits nothing.
    case qmxSwitcherEventDisconnected:
        Q_EMIT disconnected();
        break;
    default:
        break;
    }
    return S_OK;
}

void APISwitcherCallback::flush()
{
    if (!rawObject())
        return;
    // The zero core mode is a filler, since neither of these two branches looks at it.
    Notify(qmxSwitcherEventVideoModeChanged, QMXSwitcherVideoMode(0));
    Notify(qmxSwitcherEventMethodForDownConvertedSDChanged, QMXSwitcherVideoMode(0));
}

APISwitcher::APISwitcher(QObject* parent) : APISwitcherCallback(parent) {}

// The base destructor makes the same call again, so setObject(nullptr) has to work when nothing is
// held any more.
APISwitcher::~APISwitcher() { setObject(nullptr); }

bool APISwitcher::getVideoMode(QMXSwitcherVideoMode& mode) const
{
    IQMXSwitcher* sw = rawObject();
    return sw && sw->GetVideoMode(&mode) >= 0;
}

bool APISwitcher::getMultiViewVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode& mode) const
{
    IQMXSwitcher* sw = rawObject();
    return sw && sw->GetMultiViewVideoMode(coreMode, &mode) >= 0;
}

bool APISwitcher::getDownConvertedHDVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode& mode) const
{
    IQMXSwitcher* sw = rawObject();
    return sw && sw->GetDownConvertedHDVideoMode(coreMode, &mode) >= 0;
}

bool APISwitcher::getProductName(QString& name) const
{
    IQMXSwitcher* sw = rawObject();
    if (!sw)
        return false;
    ScopedBstr text;
    if (sw->GetProductName(text.receive()) < 0)
        return false;
    name = text.toQString();
    return true;
}

// Uses the product name read as a probe and drops the text. Only the disconnected code counts as
// ended; a read that fails for another reason returns false, just as a successful one does.
bool APISwitcher::connectionEnded(IQMXSwitcher* switcher)
{
    if (!switcher)
        return true;
    ScopedBstr text;
    return switcher->GetProductName(text.receive()) == QMXSWITCHER_E_DISCONNECTED;
}

// The code comes from a separate interface, so a switcher that does not offer it gives false
// before productCode is touched.
bool APISwitcher::getProductId(std::uint32_t& productCode) const
{
    IQMXSwitcher* sw = rawObject();
    if (!sw)
        return false;
    COMPtr<IQMXSwitcherProductId> id;
    if (sw->QueryInterface(IID_IQMXSwitcherProductId, id.releaseAndGetVoidAddressOf()) < 0 || !id)
        return false;
    return id->GetProductId(&productCode) >= 0;
}

bool APISwitcher::getMixEffectBlock(int index, IQMXSwitcherMixEffectBlock** block) const
{
    IQMXSwitcher* sw = rawObject();
    if (!sw || !block || index < 0)
        return false;
    COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
    if (sw->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return false;
    COMPtr<IQMXSwitcherMixEffectBlock> current;
    // The iterator has no random access, so it is stepped index + 1 times: index 2 calls Next()
    // three times and keeps the third block. The test is for S_OK exactly, because COM iterators
    // report their end with S_FALSE, which a check for negative values would let through. If the
    // blocks run out, *block stays unwritten.
    for (int step = 0; step <= index; ++step) {
        if (it->Next(current.releaseAndGetAddressOf()) != S_OK || !current)
            return false;
    }
    *block = current.detach();
    return true;
}

bool APISwitcher::setVideoMode(QMXSwitcherVideoMode videoMode)
{
    IQMXSwitcher* sw = rawObject();
    return sw && sw->SetVideoMode(videoMode) >= 0;
}

bool APISwitcher::setMethodForDownConvertedSD(QMXSwitcherDownConversionMethod method)
{
    IQMXSwitcher* sw = rawObject();
    return sw && sw->SetMethodForDownConvertedSD(method) >= 0;
}

bool APISwitcher::setMultiViewVideoMode(QMXSwitcherVideoMode coreVideoMode, QMXSwitcherVideoMode multiViewVideoMode)
{
    IQMXSwitcher* sw = rawObject();
    return sw && sw->SetMultiViewVideoMode(coreVideoMode, multiViewVideoMode) >= 0;
}

bool APISwitcher::setDownConvertedHDVideoMode(QMXSwitcherVideoMode coreVideoMode,
                                              QMXSwitcherVideoMode downConvertedHDVideoMode)
{
    IQMXSwitcher* sw = rawObject();
    return sw && sw->SetDownConvertedHDVideoMode(coreVideoMode, downConvertedHDVideoMode) >= 0;
}

HRESULT APITransferCallback::TransferComplete()
{
    Q_EMIT transferComplete();
    return S_OK;
}

HRESULT APITransferCallback::TransferFailed()
{
    Q_EMIT transferFailed();
    return S_OK;
}

HRESULT APITransferCallback::TransferCancelled()
{
    Q_EMIT transferCancelled();
    return S_OK;
}

HRESULT APITransferCallback::TransferProgress(double progress)
{
    Q_EMIT transferProgress(progress);
    return S_OK;
}

int switcherMappableButtonCount(IQMXSwitcher* switcher)
{
    if (!switcher)
        return 0;
    COMPtr<IQMXSwitcherProductId> product = COMPtr<IQMXSwitcher>(switcher).query<IQMXSwitcherProductId>();
    std::uint32_t code = 0;
    if (!product || product->GetProductId(&code) < 0)
        return 0;
    // qmxProductHalden1 gives 10 and qmxProductHalden2 gives 20. A new product needs its own case,
    // or it falls to 0 and looks like one without a mapping.
    switch (code) {
    case qmxProductCorrin:
    case qmxProductHalden1:
    case qmxProductWendraS:
    case qmxProductWendra1:
        return 10;
    case qmxProductHalden2:
    case qmxProductWendra2:
    case qmxProductLorvic2:
        return 20;
    default:
        return 0;
    }
}
