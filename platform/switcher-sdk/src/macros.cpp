// The simulated macro pool and macro control: slots holding blocks of raw
// operation records, recording of the operations made on the switcher,
// running (with sleeps and waits for the user), and macro transfers.
#include "proxyimpl.h"

#include <cstring>

namespace qmxsim {

// Operation ids of the records the switcher writes and runs.
namespace {
constexpr std::uint16_t kOpProgramInput = 2;
constexpr std::uint16_t kOpPreviewInput = 3;
constexpr std::uint16_t kOpCut = 4;
constexpr std::uint16_t kOpAuto = 5;
constexpr std::uint16_t kOpUserWait = 6;
constexpr std::uint16_t kOpSleep = 7;
constexpr std::uint16_t kOpRunMacro = 8;
constexpr std::uint16_t kOpStopMacro = 19;
constexpr int kTransferFrames = 3;
constexpr std::uint32_t kMaxMacroBytes = 65535;
// The slot's name and description fields, in UTF-8 bytes.
constexpr std::size_t kMaxNameBytes = 20;
constexpr std::size_t kMaxDescriptionBytes = 128;

bool fitsField(const std::u16string& text, bool description)
{
    return com::toUtf8(text.data(), text.size()).size() <= (description ? kMaxDescriptionBytes : kMaxNameBytes);
}
bool fitsFields(const std::u16string& name, const std::u16string& description)
{
    return fitsField(name, false) && fitsField(description, true);
}

std::uint16_t u16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) { return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24); }

// True when the block splits into whole records of operations the switcher knows.
bool allSupported(const std::vector<std::uint8_t>& b)
{
    std::size_t pos = 0;
    while (pos < b.size()) {
        if (b.size() - pos < 4)
            return false;
        std::uint16_t len = u16(&b[pos]), id = u16(&b[pos + 2]);
        if (len < 4 || len > b.size() - pos || id == 0 || id > 236 || id == 101 || id == 107)
            return false;
        pos += len;
    }
    return true;
}

class SimMacro final : public com::Implements<IQMXSwitcherMacro> {
public:
    explicit SimMacro(std::vector<std::uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    std::uint32_t GetSize() override { return std::uint32_t(m_bytes.size()); }
    HRESULT GetBytes(void** bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_bytes.data();
        return S_OK;
    }

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace

class MacroTransferObject final : public com::Implements<IQMXSwitcherTransferMacro> {
public:
    MacroTransferObject(std::weak_ptr<Device> d, Session* s, bool upload, std::uint32_t index)
        : device(std::move(d)), session(s), upload(upload), index(index)
    {
    }
    HRESULT GetMacro(IQMXSwitcherMacro** out) override;
    HRESULT Cancel() override;

    // Guarded by the device's lock.
    std::weak_ptr<Device> device;
    Session* session;
    bool upload;
    std::uint32_t index;
    std::u16string name, description;
    std::vector<std::uint8_t> bytes;
    int done = 0;
    bool finished = false;
    bool succeeded = false;

};

namespace {

void notifyPool(Device& d, Code c, std::uint32_t index, IUnknown* transfer = nullptr, Session* only = nullptr)
{
    QueueItem item;
    item.code = c;
    item.arg = index;
    item.object = transfer;
    d.notifyItem(d.macros->pool, item, only);
}

void notifySlot(Device& d, std::uint32_t index, bool unsupportedChanged)
{
    notifyPool(d, qmxMacroPoolEventValidChanged, index);
    if (unsupportedChanged)
        notifyPool(d, qmxMacroPoolEventHasUnsupportedOpsChanged, index);
    notifyPool(d, qmxMacroPoolEventNameChanged, index);
    notifyPool(d, qmxMacroPoolEventDescriptionChanged, index);
}

void storeSlot(Device& d, std::uint32_t index, MacroSlot slot)
{
    MacroSlot& s = d.macros->slots[index];
    bool unsupportedChanged = s.unsupported != slot.unsupported;
    s = std::move(slot);
    notifySlot(d, index, unsupportedChanged);
}

void setRunStatus(Device& d, std::uint32_t status)
{
    MacroState& m = *d.macros;
    if (m.runStatus == status)
        return;
    m.runStatus = status;
    d.notify(m.control, qmxMacroControlEventRunStatusChanged);
}

void finishTransfer(Device& d, MacroTransferObject* t, Code outcome)
{
    MacroState& m = *d.macros;
    auto it = std::find(m.transfers.begin(), m.transfers.end(), t);
    if (it == m.transfers.end() || t->finished)
        return;
    m.transfers.erase(it);
    t->finished = true;
    if (outcome == qmxMacroPoolEventTransferCompleted && !t->upload) {
        const MacroSlot& s = m.slots[t->index];
        if (!s.valid)
            outcome = qmxMacroPoolEventTransferFailed;
        else
            t->bytes = s.bytes;
    }
    t->succeeded = outcome == qmxMacroPoolEventTransferCompleted;
    if (t->succeeded && t->upload) {
        MacroSlot slot;
        slot.valid = true;
        slot.name = t->name;
        slot.description = t->description;
        slot.bytes = t->bytes;
        slot.unsupported = !allSupported(slot.bytes);
        // The transfer's own notice first, then what changed in the slot.
        notifyPool(d, outcome, t->index, t, t->session);
        storeSlot(d, t->index, std::move(slot));
    } else {
        notifyPool(d, outcome, t->index, t, t->session);
    }
    d.releaseLater(t);
}

HRESULT startRecording(Device& d, std::uint32_t index, std::u16string name, std::u16string description)
{
    MacroState& m = *d.macros;
    if (index >= m.slots.size() || !fitsFields(name, description))
        return E_INVALIDARG;
    if (m.recording || m.runStatus != qmxMacroRunStatusIdle)
        return QMXSWITCHER_E_BUSY;
    m.recording = true;
    m.recordIndex = index;
    m.recordName = std::move(name);
    m.recordDescription = std::move(description);
    m.recorded.clear();
    d.notify(m.control, qmxMacroControlEventRecordStatusChanged);
    return S_OK;
}

HRESULT stopRecording(Device& d)
{
    MacroState& m = *d.macros;
    if (!m.recording)
        return S_FALSE;
    m.recording = false;
    MacroSlot slot;
    slot.valid = true;
    slot.name = m.recordName;
    slot.description = m.recordDescription;
    slot.bytes = std::move(m.recorded);
    m.recorded.clear();
    storeSlot(d, m.recordIndex, std::move(slot));
    d.notify(m.control, qmxMacroControlEventRecordStatusChanged);
    return S_OK;
}

HRESULT runMacro(Device& d, std::uint32_t index)
{
    MacroState& m = *d.macros;
    if (index >= m.slots.size() || !m.slots[index].valid)
        return E_INVALIDARG;
    if (m.recording)
        return QMXSWITCHER_E_BUSY;
    m.runIndex = index;
    m.pc = 0;
    m.sleep = 0;
    m.runStarting = true;
    if (m.runStatus == qmxMacroRunStatusRunning)
        d.notify(m.control, qmxMacroControlEventRunStatusChanged); // another macro now
    setRunStatus(d, qmxMacroRunStatusRunning);
    return S_OK;
}

HRESULT resume(Device& d)
{
    if (d.macros->runStatus != qmxMacroRunStatusWaitingForUser)
        return S_FALSE;
    setRunStatus(d, qmxMacroRunStatusRunning);
    return S_OK;
}

// Runs the running macro's records up to its next pause, wait or end.
void runStep(Device& d)
{
    MacroState& m = *d.macros;
    if (m.runStatus != qmxMacroRunStatusRunning)
        return;
    if (m.sleep > 0 && --m.sleep > 0)
        return;
    for (int guard = 0; guard < 4096; ++guard) {
        const std::vector<std::uint8_t>& b = m.slots[m.runIndex].bytes;
        if (m.pc + 4 > b.size() || u16(&b[m.pc]) < 4 || m.pc + u16(&b[m.pc]) > b.size()) {
            if (m.loop && !b.empty()) {
                m.pc = 0;
                return; // the next round starts on the next frame
            }
            setRunStatus(d, qmxMacroRunStatusIdle);
            return;
        }
        const std::uint8_t* r = &b[m.pc];
        std::uint16_t len = u16(r), id = u16(r + 2);
        m.pc += len;
        auto& blocks = d.root->lists["me"];
        switch (id) {
        case kOpProgramInput:
        case kOpPreviewInput:
            if (len >= 8 && r[4] < blocks.size())
                d.write(blocks[r[4]], id == kOpProgramInput ? qmxMEProgramInput : qmxMEPreviewInput, Value::ofInt(u16(r + 6)));
            break;
        case kOpCut:
            if (len >= 8 && r[4] < blocks.size())
                d.cut(blocks[r[4]]);
            break;
        case kOpAuto:
            if (len >= 8 && r[4] < blocks.size())
                d.autoTransition(blocks[r[4]]);
            break;
        case kOpSleep:
            if (len >= 8 && u32(r + 4) > 0) {
                m.sleep = u32(r + 4);
                return;
            }
            break;
        case kOpUserWait:
            setRunStatus(d, qmxMacroRunStatusWaitingForUser);
            return;
        case kOpRunMacro:
            if (len >= 8 && u16(r + 4) < m.slots.size() && m.slots[u16(r + 4)].valid) {
                m.runIndex = u16(r + 4);
                m.pc = 0;
                d.notify(m.control, qmxMacroControlEventRunStatusChanged);
            }
            break;
        case kOpStopMacro:
            setRunStatus(d, qmxMacroRunStatusIdle);
            return;
        default:
            break; // operations the simulator does not act on are passed over
        }
    }
}

} // namespace

HRESULT MacroTransferObject::GetMacro(IQMXSwitcherMacro** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    std::shared_ptr<Device> d = device.lock();
    if (!d)
        return QMXSWITCHER_E_DISCONNECTED;
    std::lock_guard<std::mutex> lock(d->mu);
    if (!finished || !succeeded)
        return E_FAIL;
    *out = new SimMacro(bytes);
    return S_OK;
}

HRESULT MacroTransferObject::Cancel()
{
    std::shared_ptr<Device> d = device.lock();
    if (!d)
        return QMXSWITCHER_E_DISCONNECTED;
    std::lock_guard<std::mutex> lock(d->mu);
    if (finished)
        return S_FALSE;
    finishTransfer(*d, this, qmxMacroPoolEventTransferCancelled);
    return S_OK;
}

void Device::buildMacros()
{
    macros = std::make_unique<MacroState>();
    MacroState& m = *macros;
    m.pool = addNode(NodeKind::MacroPool, "macropool", root, 0);
    m.control = addNode(NodeKind::MacroControl, "macrocontrol", root, 0);
    root->facets.push_back({IID_IQMXSwitcherMacroPool, m.pool});
    root->facets.push_back({IID_IQMXSwitcherMacroControl, m.control});
    m.slots.resize(std::size_t(std::clamp(model().macros, 0, 1000)));
}

void Device::tickMacros()
{
    MacroState& m = *macros;
    std::vector<MacroTransferObject*> due;
    for (MacroTransferObject* t : m.transfers)
        if (++t->done >= kTransferFrames)
            due.push_back(t);
    for (MacroTransferObject* t : due)
        finishTransfer(*this, t, qmxMacroPoolEventTransferCompleted);
    if (m.runStarting)
        m.runStarting = false;
    runStep(*this);
}

void Device::dropMacroTransfers(Session* s)
{
    MacroState& m = *macros;
    for (auto it = m.transfers.begin(); it != m.transfers.end();) {
        if ((*it)->session == s) {
            (*it)->finished = true;
            releaseLater(*it);
            it = m.transfers.erase(it);
        } else {
            ++it;
        }
    }
}

void Device::recordMacroOp(std::uint16_t opId, const std::vector<std::uint8_t>& fields)
{
    if (!macros || !macros->recording)
        return;
    std::vector<std::uint8_t>& r = macros->recorded;
    std::uint16_t len = std::uint16_t(4 + fields.size());
    if (r.size() + len > kMaxMacroBytes)
        return; // the block is full
    r.push_back(std::uint8_t(len));
    r.push_back(std::uint8_t(len >> 8));
    r.push_back(std::uint8_t(opId));
    r.push_back(std::uint8_t(opId >> 8));
    r.insert(r.end(), fields.begin(), fields.end());
}

namespace {

class MacroPoolProxy : public SinkProxy<IQMXSwitcherMacroPool, IQMXSwitcherMacroPoolCallback> {
public:
    using SinkProxy::SinkProxy;
    void invokeItem(const QueueItem& item) override
    {
        static_cast<IQMXSwitcherMacroPoolCallback*>(item.sink)
            ->Notify(static_cast<QMXSwitcherMacroPoolEventType>(item.code), item.arg,
                     static_cast<IQMXSwitcherTransferMacro*>(static_cast<MacroTransferObject*>(item.object)));
    }
    HRESULT GetMaxCount(std::uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        return query("GetMaxCount", 0, [&](MacroState& m) {
            *count = std::uint32_t(m.slots.size());
            return S_OK;
        });
    }
    HRESULT IsValid(std::uint32_t index, BOOL* v) override
    {
        return slotQuery("IsValid", index, v, [](const MacroSlot& s) { return s.valid; });
    }
    HRESULT HasUnsupportedOps(std::uint32_t index, BOOL* v) override
    {
        return slotQuery("HasUnsupportedOps", index, v, [](const MacroSlot& s) { return s.unsupported; });
    }
    HRESULT GetName(std::uint32_t index, BSTR* out) override { return text("GetName", index, out, false); }
    HRESULT GetDescription(std::uint32_t index, BSTR* out) override { return text("GetDescription", index, out, true); }
    HRESULT SetName(std::uint32_t index, BSTR value) override { return setText("SetName", index, value, false); }
    HRESULT SetDescription(std::uint32_t index, BSTR value) override
    {
        return setText("SetDescription", index, value, true);
    }
    HRESULT Delete(std::uint32_t index) override
    {
        return action("Delete", [&](Device& d) -> HRESULT {
            MacroState& m = *d.macros;
            if (index >= m.slots.size())
                return E_INVALIDARG;
            if (!m.slots[index].valid)
                return S_FALSE;
            if (m.runStatus != qmxMacroRunStatusIdle && m.runIndex == index)
                setRunStatus(d, qmxMacroRunStatusIdle);
            storeSlot(d, index, MacroSlot{});
            return S_OK;
        }, 0, std::to_string(index));
    }
    HRESULT Download(std::uint32_t index, IQMXSwitcherTransferMacro** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return action("Download", [&](Device& d) -> HRESULT {
            MacroState& m = *d.macros;
            if (index >= m.slots.size() || !m.slots[index].valid)
                return E_INVALIDARG;
            *out = begin(d, false, index);
            return S_OK;
        }, 0, std::to_string(index));
    }
    HRESULT NewMacro(std::uint32_t size, IQMXSwitcherMacro** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "NewMacro", 0, false, std::to_string(size));
        if (g.stop)
            return g.result();
        if (size > kMaxMacroBytes)
            return g.done(E_INVALIDARG);
        *out = new SimMacro(std::vector<std::uint8_t>(size));
        return g.done(S_OK);
    }
    HRESULT Upload(std::uint32_t index, BSTR name, BSTR description, IQMXSwitcherMacro* macro,
                   IQMXSwitcherTransferMacro** out) override
    {
        if (!out || !macro)
            return E_POINTER;
        *out = nullptr;
        std::vector<std::uint8_t> block;
        std::uint32_t size = macro->GetSize();
        void* bytes = nullptr;
        if (size > kMaxMacroBytes || macro->GetBytes(&bytes) < 0 || (size && !bytes))
            return E_INVALIDARG;
        block.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
        std::u16string n = com::bstrText(name), desc = com::bstrText(description);
        return action("Upload", [&](Device& d) -> HRESULT {
            if (index >= d.macros->slots.size() || !fitsFields(n, desc))
                return E_INVALIDARG;
            MacroTransferObject* t = begin(d, true, index);
            t->name = n;
            t->description = desc;
            t->bytes = std::move(block);
            *out = t;
            return S_OK;
        }, 0, std::to_string(index));
    }

private:
    MacroTransferObject* begin(Device& d, bool upload, std::uint32_t index)
    {
        auto* t = new MacroTransferObject(d.shared_from_this(), session.get(), upload, index);
        t->AddRef(); // the pool's reference until the transfer ends
        d.macros->transfers.push_back(t);
        return t;
    }
    template <class F> HRESULT query(const char* method, std::uint32_t index, F&& f)
    {
        CallGuard g(*this, method, 0, true, std::to_string(index));
        if (g.stop)
            return g.result();
        HRESULT hr;
        {
            std::lock_guard<std::mutex> lock(dev().mu);
            hr = f(*dev().macros);
        }
        if (hr >= 0 && g.injected == S_FALSE)
            hr = S_FALSE;
        return g.done(hr);
    }
    template <class F> HRESULT slotQuery(const char* method, std::uint32_t index, BOOL* v, F&& f)
    {
        if (!v)
            return E_POINTER;
        return query(method, index, [&](MacroState& m) -> HRESULT {
            if (index >= m.slots.size())
                return E_INVALIDARG;
            *v = f(m.slots[index]) ? 1 : 0;
            return S_OK;
        });
    }
    HRESULT text(const char* method, std::uint32_t index, BSTR* out, bool description)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::u16string value;
        HRESULT hr = query(method, index, [&](MacroState& m) -> HRESULT {
            if (index >= m.slots.size())
                return E_INVALIDARG;
            value = description ? m.slots[index].description : m.slots[index].name;
            return S_OK;
        });
        if (hr >= 0 && !(*out = com::allocBstr(value)))
            return E_OUTOFMEMORY;
        return hr;
    }
    HRESULT setText(const char* method, std::uint32_t index, BSTR value, bool description)
    {
        std::u16string v = com::bstrText(value);
        return action(method, [&](Device& d) -> HRESULT {
            MacroState& m = *d.macros;
            if (index >= m.slots.size() || !fitsField(v, description))
                return E_INVALIDARG;
            if (!m.slots[index].valid)
                return E_ACCESSDENIED;
            std::u16string& field = description ? m.slots[index].description : m.slots[index].name;
            if (field != v) {
                field = v;
                notifyPool(d, description ? qmxMacroPoolEventDescriptionChanged : qmxMacroPoolEventNameChanged, index);
            }
            return S_OK;
        }, 0, std::to_string(index));
    }
};

class MacroControlProxy : public CallbackProxy<IQMXSwitcherMacroControl, IQMXSwitcherMacroControlCallback> {
public:
    using CallbackProxy::CallbackProxy;
    HRESULT Run(std::uint32_t index) override
    {
        return action("Run", [&](Device& d) { return runMacro(d, index); }, 0, std::to_string(index));
    }
    HRESULT ResumeRunning() override { return action("ResumeRunning", [&](Device& d) { return resume(d); }); }
    HRESULT StopRunning() override
    {
        return action("StopRunning", [&](Device& d) -> HRESULT {
            if (d.macros->runStatus == qmxMacroRunStatusIdle)
                return S_FALSE;
            setRunStatus(d, qmxMacroRunStatusIdle);
            return S_OK;
        });
    }
    HRESULT Record(std::uint32_t index, BSTR name, BSTR description) override
    {
        std::u16string n = com::bstrText(name), desc = com::bstrText(description);
        return action("Record", [&](Device& d) { return startRecording(d, index, n, desc); }, 0, std::to_string(index));
    }
    HRESULT StopRecording() override { return action("StopRecording", [&](Device& d) { return stopRecording(d); }); }
    HRESULT SetLoop(BOOL loop) override
    {
        return action("SetLoop", [&](Device& d) {
            if (d.macros->loop != (loop != 0)) {
                d.macros->loop = loop != 0;
                d.notify(d.macros->control, qmxMacroControlEventRunStatusChanged);
            }
            return S_OK;
        }, 0, std::to_string(loop));
    }
    HRESULT RecordUserWait() override
    {
        return action("RecordUserWait", [&](Device& d) -> HRESULT {
            if (!d.macros->recording)
                return E_ACCESSDENIED;
            d.recordMacroOp(kOpUserWait, {});
            return S_OK;
        });
    }
    HRESULT RecordPause(std::uint32_t frames) override
    {
        return action("RecordPause", [&](Device& d) -> HRESULT {
            if (!d.macros->recording)
                return E_ACCESSDENIED;
            d.recordMacroOp(kOpSleep, {std::uint8_t(frames), std::uint8_t(frames >> 8), std::uint8_t(frames >> 16),
                                       std::uint8_t(frames >> 24)});
            return S_OK;
        }, 0, std::to_string(frames));
    }
    HRESULT GetLoop(BOOL* loop) override
    {
        if (!loop)
            return E_POINTER;
        return status("GetLoop", [&](MacroState& m) { *loop = m.loop ? 1 : 0; });
    }
    HRESULT GetRunStatus(QMXSwitcherMacroRunStatus* s, BOOL* loop, std::uint32_t* index) override
    {
        if (!s || !loop || !index)
            return E_POINTER;
        return status("GetRunStatus", [&](MacroState& m) {
            *s = static_cast<QMXSwitcherMacroRunStatus>(m.runStatus);
            *loop = m.loop ? 1 : 0;
            *index = m.runIndex;
        });
    }
    HRESULT GetRecordStatus(QMXSwitcherMacroRecordStatus* s, std::uint32_t* index) override
    {
        if (!s || !index)
            return E_POINTER;
        return status("GetRecordStatus", [&](MacroState& m) {
            *s = m.recording ? qmxMacroRecordStatusRecording : qmxMacroRecordStatusIdle;
            *index = m.recordIndex;
        });
    }

private:
    template <class F> HRESULT status(const char* method, F&& f)
    {
        CallGuard g(*this, method, 0, true);
        if (g.stop)
            return g.result();
        {
            std::lock_guard<std::mutex> lock(dev().mu);
            f(*dev().macros);
        }
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
};

} // namespace

ProxyBase* makeMacroProxy(const std::shared_ptr<Session>& s, Node* n)
{
    switch (n->kind) {
    case NodeKind::MacroPool: return new MacroPoolProxy(s, n);
    case NodeKind::MacroControl: return new MacroControlProxy(s, n);
    default: return nullptr;
    }
}

namespace macrocontrol {
HRESULT startRecording(Device& d, std::uint32_t index, const std::u16string& name, const std::u16string& description)
{
    return qmxsim::startRecording(d, index, name, description);
}
HRESULT stopRecording(Device& d) { return qmxsim::stopRecording(d); }
HRESULT addPause(Device& d, std::uint32_t frames)
{
    if (!d.macros->recording)
        return E_ACCESSDENIED;
    d.recordMacroOp(kOpSleep, {std::uint8_t(frames), std::uint8_t(frames >> 8), std::uint8_t(frames >> 16),
                               std::uint8_t(frames >> 24)});
    return S_OK;
}
HRESULT addUserWait(Device& d)
{
    if (!d.macros->recording)
        return E_ACCESSDENIED;
    d.recordMacroOp(kOpUserWait, {});
    return S_OK;
}
HRESULT run(Device& d, std::uint32_t index) { return runMacro(d, index); }
HRESULT resume(Device& d) { return qmxsim::resume(d); }
bool content(Device& d, std::uint32_t index, std::vector<std::uint8_t>& bytes)
{
    if (index >= d.macros->slots.size() || !d.macros->slots[index].valid)
        return false;
    bytes = d.macros->slots[index].bytes;
    return true;
}
} // namespace macrocontrol

} // namespace qmxsim
