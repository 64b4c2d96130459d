// Connecting to a switcher, its still slots and media players, and the upload
// of a still under the stills priority lock.
#include "switcher_transfer.h"

#include "yuva_converter.h"

#include "qmxsdk/QMXSwitcherAPI.h"

#include <mutex>
#include <stdexcept>
#include <thread>

namespace kelvare {

namespace {
constexpr std::uint32_t kMaxMediaPlayers = 64; // bounds the count against an endless iterator
const std::u16string kErrorCaption = u"Error";
// The error code whose text says the switcher cannot be reached: an export
// that loses its switcher on the way says so, not that the image is wrong.
constexpr int kSwitcherUnreachable = 4;

// Whether a failed call failed because the switcher's connection has ended.
bool connectionEnded(HRESULT hr) { return hr == QMXSWITCHER_E_DISCONNECTED; }
} // namespace

// All of the transfer's state, and the callback interfaces the SDK calls.
// Its life is counted: the worker holds one reference and the SDK one for
// each callback it keeps, so an event already on its way when the dialog
// closes still finds the object (and finds it stopping).
class TransferCore final : public IQMXSwitcherLockCallback,
                           public IQMXSwitcherMediaPoolCallback,
                           public IQMXSwitcherCallback,
                           public IQMXSwitcherStillsCallback {
public:
    explicit TransferCore(ExportWorker& worker) : m_worker(&worker) {}

    void start()
    {
        if (CoInitialize(nullptr) < 0)
            throw std::runtime_error("COM");
        m_comStarted = true;
        IQMXSwitcherDiscovery* discovery = nullptr;
        const HRESULT hr = CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                            reinterpret_cast<void**>(&discovery));
        if (hr < 0 || !discovery)
            throw std::runtime_error("switcher SDK not installed");
        m_discovery = com::Ref<IQMXSwitcherDiscovery>::adopt(discovery);
    }

    void shutdown()
    {
        std::thread connectThread;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_stopping = true;
            connectThread = std::move(m_connectThread);
        }
        if (connectThread.joinable())
            connectThread.join();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_address.clear();
            disconnectLocked();
            m_discovery.reset();
            m_stillName.clear();
            m_worker = nullptr;
        }
        if (m_comStarted)
            CoUninitialize();
    }

    // ---- IUnknown: the SDK never asks for other interfaces
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_FAIL;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override
    {
        const ULONG n = m_refs.release();
        if (n == 0)
            delete this;
        return n;
    }

    // ---- commands (worker thread)

    void connect(const std::u16string& address)
    {
        std::thread previous;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping)
                return;
            previous = std::move(m_connectThread);
        }
        if (previous.joinable())
            previous.join(); // it only posts; it never waits for the worker
        HRESULT hr = S_OK;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping)
                return;
            disconnectLocked();
            m_address = address;
            m_connecting = true;
            AddRef(); // the connect thread's reference
            try {
                m_connectThread = std::thread([this] {
                    connectThread();
                    Release();
                });
            } catch (...) {
                Release();
                m_connecting = false;
                hr = E_FAIL;
            }
        }
        reportError(hr < 0 ? int(std::uint32_t(hr) & 0xFF) : 0);
        if (hr < 0) {
            ExportWorker* worker = nullptr;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                disconnectLocked();
                worker = m_worker;
            }
            if (worker)
                worker->postConnectionResult(false, 0, 0, 0);
        }
    }

    void exportStill(const std::u16string& name, int stillIndex, PixelBuffer pixels, bool hasAlpha, bool premultiply,
                     int mediaPlayer)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_premultiply = premultiply;
            m_mediaPlayer = mediaPlayer;
        }
        com::Ref<IQMXSwitcherFrame> frame;
        int code = prepareFrame(std::move(pixels), hasAlpha, frame);
        HRESULT outcome = E_FAIL;
        if (code == prepareOk) {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_stills && !m_stopping) {
                code = kSwitcherUnreachable; // lost since the frame was made
            } else if (m_stills && !m_stopping && stillIndex >= 0) {
                m_frame = frame;
                m_stillName = name;
                m_stillIndex = stillIndex;
                com::Ref<IQMXSwitcherStillsPriorityLock> priority;
                const HRESULT found = m_stills->QueryInterface(IID_IQMXSwitcherStillsPriorityLock,
                                                               reinterpret_cast<void**>(priority.put()));
                if (found >= 0 && priority) {
                    m_transferring = true;
                    outcome = priority->PriorityLock(this, std::uint32_t(stillIndex));
                }
                if (outcome < 0) {
                    m_transferring = false;
                    m_frame.reset();
                }
                if (connectionEnded(found) || connectionEnded(outcome))
                    code = kSwitcherUnreachable;
            }
        }
        reportError(code);
        if (code != prepareOk || outcome < 0)
            post([](ExportWorker& w) { w.postTransferFinished(false); });
    }

    // ---- SDK callbacks (SDK threads)

    HRESULT LockObtained() override
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_transferring || !m_stills || m_stopping)
            return S_OK;
        BSTR name = com::allocBstr(m_stillName);
        const HRESULT hr = m_stills->Upload(std::uint32_t(m_stillIndex), name, m_frame.get());
        SysFreeString(name);
        m_uploading = hr >= 0;
        if (hr < 0) {
            // A refused upload sends no outcome event: end the transfer here.
            m_transferring = false;
            m_stills->Unlock(this);
            m_frame.reset();
            if (m_worker) {
                m_worker->postError(kErrorCaption,
                                    errorText(connectionEnded(hr) ? kSwitcherUnreachable : int(prepareFailed)));
                m_worker->postTransferFinished(false);
            }
        }
        return S_OK;
    }

    HRESULT ClipFrameMaxCountsChanged() override { return S_OK; }
    HRESULT FrameTotalForClipChanged() override { return S_OK; }

    HRESULT Notify(QMXSwitcherEventType eventType, QMXSwitcherVideoMode) override
    {
        if (eventType != qmxSwitcherEventDisconnected)
            return S_OK;
        // This one object is the callback of every switcher it has been
        // connected to, so the notice does not say whose loss it tells: one
        // sent by a switcher let go of since (for another connection) can
        // arrive late. It ends the connection held only when that switcher
        // no longer answers.
        com::Ref<IQMXSwitcher> held;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping || !m_switcher)
                return S_OK;
            held = m_switcher;
        }
        QMXSwitcherVideoMode mode{};
        if (held->GetVideoMode(&mode) >= 0)
            return S_OK;
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_stopping || m_switcher.get() != held.get())
            return S_OK;
        // Its callbacks go with the switcher, so a transfer in flight would
        // never hear its outcome: it ends here, as failed and saying why (as
        // a loss found at any other step does), before the loss is told.
        const bool inFlight = m_transferring;
        disconnectLocked();
        if (m_worker) {
            if (inFlight) {
                m_worker->postError(kErrorCaption, errorText(kSwitcherUnreachable));
                m_worker->postTransferFinished(false);
            }
            m_worker->postDisconnected();
        }
        return S_OK;
    }

    HRESULT Notify(QMXSwitcherMediaPoolEventType eventType, IQMXSwitcherFrame*, std::int32_t index) override
    {
        switch (eventType) {
        case qmxMediaPoolEventTransferCompleted:
        case qmxMediaPoolEventTransferCancelled:
        case qmxMediaPoolEventTransferFailed: {
            int player = -1;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (!m_transferring || m_stopping)
                    return S_OK; // not ours
                m_transferring = false;
                m_uploading = false;
                if (m_stills)
                    m_stills->Unlock(this);
                player = m_mediaPlayer;
            }
            const bool success = eventType == qmxMediaPoolEventTransferCompleted;
            if (success && player >= 0 && index >= 0)
                setMediaPlayerSource(player, index);
            post([success](ExportWorker& w) { w.postTransferFinished(success); });
            std::lock_guard<std::mutex> lock(m_lock);
            m_frame.reset();
            return S_OK;
        }
        case qmxMediaPoolEventNameChanged:
        case qmxMediaPoolEventValidChanged:
            if (index >= 0)
                refreshStill(std::uint32_t(index));
            return S_OK;
        default:
            return S_OK;
        }
    }

private:
    ~TransferCore() = default;

    template <class F>
    void post(F f)
    {
        ExportWorker* worker = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            worker = m_worker;
        }
        if (worker)
            f(*worker);
    }

    void reportError(int code)
    {
        if (code != 0)
            post([code](ExportWorker& w) { w.postError(kErrorCaption, errorText(code)); });
    }

    // Caller holds the lock.
    void disconnectLocked()
    {
        if (m_transferring && m_stills) {
            // An upload under way is ended before its lock goes: letting go
            // of the lock alone promises nothing about the transfer, and a
            // switcher that wrote on would leave the slot half a picture.
            // While the request still waits nothing of ours runs.
            if (m_uploading)
                m_stills->CancelTransfer();
            m_stills->Unlock(this); // withdraws a pending request too
        }
        m_transferring = false;
        m_uploading = false;
        m_frame.reset();
        if (m_switcher) {
            m_switcher->RemoveCallback(static_cast<IQMXSwitcherCallback*>(this));
            m_switcher.reset();
        }
        if (m_pool) {
            m_pool->RemoveCallback(static_cast<IQMXSwitcherMediaPoolCallback*>(this));
            m_pool.reset();
        }
        if (m_stills) {
            m_stills->RemoveCallback(static_cast<IQMXSwitcherStillsCallback*>(this));
            m_stills.reset();
        }
    }

    void connectThread()
    {
        com::Ref<IQMXSwitcherDiscovery> discovery;
        std::u16string address;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            discovery = m_discovery;
            address = m_address;
        }
        QMXSwitcherConnectToFailure reason = qmxConnectToFailureNone;
        com::Ref<IQMXSwitcher> switcher;
        com::Ref<IQMXSwitcherMediaPool> pool;
        com::Ref<IQMXSwitcherStills> stills;
        std::uint32_t stillCount = 0, playerCount = 0;
        bool ok = false;
        if (discovery) {
            BSTR text = com::allocBstr(address);
            ok = discovery->ConnectTo(text, switcher.put(), &reason) >= 0 && switcher;
            SysFreeString(text);
        }
        ok = ok && switcher->QueryInterface(IID_IQMXSwitcherMediaPool, reinterpret_cast<void**>(pool.put())) >= 0 &&
             pool;
        ok = ok && pool->GetStills(stills.put()) >= 0 && stills;
        ok = ok && stills->GetCount(&stillCount) >= 0;
        com::Ref<IQMXSwitcherMediaPlayerIterator> players;
        ok = ok &&
             switcher->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, reinterpret_cast<void**>(players.put())) >=
                 0 &&
             players;
        if (ok) {
            // The iterator answers S_FALSE, a success code, at its end.
            for (;;) {
                com::Ref<IQMXSwitcherMediaPlayer> player;
                if (players->Next(player.put()) != S_OK || !player || playerCount >= kMaxMediaPlayers)
                    break;
                ++playerCount;
            }
        }
        if (!ok)
            stillCount = playerCount = 0;
        ExportWorker* worker = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (ok && !m_stopping) {
                m_switcher = switcher;
                m_pool = pool;
                m_stills = stills;
                // A switcher lost before its callbacks are in place never
                // tells its loss: the attempt fails instead. The switcher's
                // own callback, which hears the loss, goes last, so a failed
                // attempt leaves none that could tell it later.
                ok = m_stills->AddCallback(static_cast<IQMXSwitcherStillsCallback*>(this)) >= 0 &&
                     m_pool->AddCallback(static_cast<IQMXSwitcherMediaPoolCallback*>(this)) >= 0 &&
                     m_switcher->AddCallback(static_cast<IQMXSwitcherCallback*>(this)) >= 0;
                if (!ok) {
                    disconnectLocked();
                    stillCount = playerCount = 0;
                }
            }
            m_connecting = false;
            worker = m_stopping ? nullptr : m_worker;
            // Posted under the lock, so that a loss the callbacks hear
            // meanwhile is told after the connection, not before it.
            if (worker)
                worker->postConnectionResult(ok, ok ? 0u : std::uint32_t(reason), int(stillCount), int(playerCount));
        }
        if (!worker)
            return;
        for (std::uint32_t i = 0; ok && i < stillCount; ++i) {
            BOOL valid = 0;
            BSTR name = nullptr;
            if (stills->IsValid(i, &valid) >= 0 && stills->GetName(i, &name) >= 0) {
                // Only while this connection holds: a slot read just before
                // the switcher went would be told after its loss.
                std::lock_guard<std::mutex> lock(m_lock);
                ok = m_stills.get() == stills.get() && !m_stopping && m_worker;
                if (ok)
                    m_worker->postStillChanged(int(i), valid != 0, com::bstrText(name));
            }
            SysFreeString(name);
        }
    }

    void refreshStill(std::uint32_t index)
    {
        com::Ref<IQMXSwitcherStills> stills;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping)
                return;
            stills = m_stills;
        }
        if (!stills)
            return;
        BOOL valid = 0;
        BSTR name = nullptr;
        if (stills->IsValid(index, &valid) >= 0 && stills->GetName(index, &name) >= 0) {
            const std::u16string text = com::bstrText(name);
            post([&](ExportWorker& w) { w.postStillChanged(int(index), valid != 0, text); });
        }
        SysFreeString(name);
    }

    void setMediaPlayerSource(int player, int stillIndex)
    {
        com::Ref<IQMXSwitcherMediaPlayerIterator> players;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (!m_switcher ||
                m_switcher->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator,
                                           reinterpret_cast<void**>(players.put())) < 0 ||
                !players)
                return;
        }
        for (int k = 0; k <= player; ++k) {
            com::Ref<IQMXSwitcherMediaPlayer> p;
            if (players->Next(p.put()) != S_OK || !p)
                return;
            if (k == player)
                p->SetSource(qmxMediaPlayerSourceTypeStill, std::uint32_t(stillIndex));
        }
    }

    // `lost` is set when the mode is unknown because the switcher is gone.
    bool videoMode(std::uint32_t& code, bool& lost)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        QMXSwitcherVideoMode mode{};
        const HRESULT hr = m_switcher ? m_switcher->GetVideoMode(&mode) : QMXSWITCHER_E_DISCONNECTED;
        if (hr < 0) {
            lost = lost || connectionEnded(hr);
            return false;
        }
        code = mode;
        return true;
    }

    int prepareFrame(PixelBuffer pixels, bool hasAlpha, com::Ref<IQMXSwitcherFrame>& out)
    {
        bool premultiply = true;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            premultiply = m_premultiply;
        }
        bool lost = false;
        StillPreparer preparer([this, &lost](std::uint32_t& code) { return videoMode(code, lost); },
                               pixconvYuvaConverter());
        preparer.setPremultiply(premultiply);
        std::uint32_t format = 0;
        if (const int code = preparer.prepareImage(pixels, hasAlpha, format))
            return lost ? kSwitcherUnreachable : code;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_pool)
            return m_stopping ? int(prepareFailed) : kSwitcherUnreachable;
        m_frame.reset();
        com::Ref<IQMXSwitcherFrame> frame;
        const HRESULT created =
            m_pool->CreateFrame(static_cast<QMXSwitcherPixelFormat>(format), std::uint32_t(pixels.columns),
                                std::uint32_t(pixels.rows), frame.put());
        if (created < 0 || !frame)
            return connectionEnded(created) ? kSwitcherUnreachable : int(prepareFailed);
        // The frame is checked before anything is written into it.
        std::uint32_t width = 0, height = 0, rowBytes = 0;
        void* bytes = nullptr;
        HRESULT hr = frame->GetWidth(&width);
        if (hr >= 0)
            hr = frame->GetHeight(&height);
        if (hr >= 0)
            hr = frame->GetRowBytes(&rowBytes);
        if (hr >= 0)
            hr = frame->GetBytes(&bytes);
        if (hr < 0)
            return connectionEnded(hr) ? kSwitcherUnreachable : int(prepareFailed);
        if (width != std::uint32_t(pixels.columns))
            return prepareFailed;
        if (const int code = copyIntoFrame(pixels, static_cast<std::uint8_t*>(bytes), height, rowBytes))
            return code;
        out = frame;
        return prepareOk;
    }

    com::RefCount m_refs;
    std::mutex m_lock;
    ExportWorker* m_worker;
    bool m_comStarted = false;
    bool m_premultiply = true;
    int m_mediaPlayer = -1;
    com::Ref<IQMXSwitcherDiscovery> m_discovery;
    com::Ref<IQMXSwitcher> m_switcher;
    com::Ref<IQMXSwitcherMediaPool> m_pool;
    com::Ref<IQMXSwitcherStills> m_stills;
    com::Ref<IQMXSwitcherFrame> m_frame;
    bool m_transferring = false;
    bool m_uploading = false; // the switcher took our Upload and has not ended it
    std::u16string m_address;
    bool m_connecting = false;
    std::u16string m_stillName;
    int m_stillIndex = -1;
    std::thread m_connectThread;
    bool m_stopping = false;
};

SwitcherTransfer::SwitcherTransfer(ExportWorker& worker) : m_core(new TransferCore(worker))
{
    try {
        m_core->start();
    } catch (...) {
        m_core->shutdown();
        m_core->Release();
        throw;
    }
}

SwitcherTransfer::~SwitcherTransfer()
{
    m_core->shutdown();
    m_core->Release();
}

void SwitcherTransfer::connect(const std::u16string& address) { m_core->connect(address); }

void SwitcherTransfer::exportStill(const std::u16string& name, int stillIndex, PixelBuffer pixels, bool hasAlpha,
                                   bool premultiply, int mediaPlayer)
{
    m_core->exportStill(name, stillIndex, std::move(pixels), hasAlpha, premultiply, mediaPlayer);
}

} // namespace kelvare
