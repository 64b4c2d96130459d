// The simulated media pool: still slots and clips with their content and
// hashes, frame and audio objects, area locks and transfers that run on the
// switcher's clock, and the media players.
#include "proxyimpl.h"

#include <boost/uuid/detail/md5.hpp>

#include <algorithm>
#include <cstring>
#include <functional>

namespace qmxsim {

namespace {

constexpr Code kLockGrant = qmxFourCC("#lok");
constexpr Code kClipMaxCountsChanged = qmxFourCC("#cmx");
constexpr Code kFrameTotalChanged = qmxFourCC("#ftt");
// Media player properties; the property code is the notice.
constexpr Code kPlayerSourceType = qmxFourCC("srcT");
constexpr Code kPlayerSourceIndex = qmxFourCC("srcI");
constexpr Code kPlayerSource = qmxFourCC("srcC");
constexpr Code kPlayerPlaying = qmxFourCC("plyC");
constexpr Code kPlayerLoop = qmxFourCC("lopC");
constexpr Code kPlayerAtBeginning = qmxFourCC("abgC");
constexpr Code kPlayerClipFrame = qmxFourCC("cfrC");

constexpr std::uint32_t kMaxFrameSide = 8192;
constexpr std::uint32_t kMaxAudioBytes = 48000u * 6u * 600u; // ten minutes

QMXSwitcherHash digest(const std::vector<std::uint8_t>& bytes)
{
    boost::uuids::detail::md5 md5;
    md5.process_bytes(bytes.data(), bytes.size());
    boost::uuids::detail::md5::digest_type words;
    md5.get_digest(words);
    QMXSwitcherHash h{};
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            h.data[w * 4 + b] = std::uint8_t(words[w] >> (24 - 8 * b));
    return h;
}

std::uint32_t bytesPerPixel(std::uint32_t format)
{
    switch (format) {
    case qmxPixelFormat8BitYUV:
        return 2;
    case qmxPixelFormat8BitARGB:
    case qmxPixelFormat8BitXRGB:
    case qmxPixelFormat10BitYUVA:
        return 4;
    default:
        return 0;
    }
}

// ---- frame and audio objects

class SimFrame final : public com::Implements<IQMXSwitcherFrame> {
public:
    SimFrame(std::uint32_t format, std::uint32_t width, std::uint32_t height)
        : m_format(format), m_width(width), m_height(height), m_rowBytes(width * bytesPerPixel(format)),
          m_bytes(std::size_t(m_rowBytes) * height)
    {
    }
    HRESULT GetWidth(std::uint32_t* v) override { return put(v, m_width); }
    HRESULT GetHeight(std::uint32_t* v) override { return put(v, m_height); }
    HRESULT GetRowBytes(std::uint32_t* v) override { return put(v, m_rowBytes); }
    HRESULT GetPixelFormat(QMXSwitcherPixelFormat* v) override
    {
        if (!v)
            return E_POINTER;
        *v = static_cast<QMXSwitcherPixelFormat>(m_format);
        return S_OK;
    }
    HRESULT GetBytes(void** bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_bytes.data();
        return S_OK;
    }
    std::vector<std::uint8_t>& data() { return m_bytes; }

private:
    static HRESULT put(std::uint32_t* out, std::uint32_t v)
    {
        if (!out)
            return E_POINTER;
        *out = v;
        return S_OK;
    }
    std::uint32_t m_format, m_width, m_height, m_rowBytes;
    std::vector<std::uint8_t> m_bytes;
};

class SimAudio final : public com::Implements<IQMXSwitcherAudio> {
public:
    explicit SimAudio(std::size_t size) : m_bytes(size) {}
    HRESULT GetSize(std::uint32_t* size) override
    {
        if (!size)
            return E_POINTER;
        *size = std::uint32_t(m_bytes.size());
        return S_OK;
    }
    HRESULT GetBytes(void** bytes) override
    {
        if (!bytes)
            return E_POINTER;
        *bytes = m_bytes.data();
        return S_OK;
    }
    std::vector<std::uint8_t>& data() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

SimFrame* frameFrom(const Picture& p)
{
    auto* f = new SimFrame(p.format, p.width, p.height);
    std::copy(p.bytes.begin(), p.bytes.end(), f->data().begin());
    return f;
}

// Reads a caller's frame into a picture (outside the device lock: the frame
// may be the caller's own object).
HRESULT pictureFrom(IQMXSwitcherFrame* frame, Picture& p)
{
    if (!frame)
        return E_POINTER;
    std::uint32_t w = 0, h = 0, row = 0;
    QMXSwitcherPixelFormat format{};
    void* bytes = nullptr;
    if (frame->GetWidth(&w) < 0 || frame->GetHeight(&h) < 0 || frame->GetRowBytes(&row) < 0 ||
        frame->GetPixelFormat(&format) < 0 || frame->GetBytes(&bytes) < 0 || !bytes)
        return E_INVALIDARG;
    std::uint32_t bpp = bytesPerPixel(format);
    if (!bpp || !w || !h || w > kMaxFrameSide || h > kMaxFrameSide || row < w * bpp)
        return E_INVALIDARG;
    p.format = format;
    p.width = w;
    p.height = h;
    p.rowBytes = w * bpp;
    p.bytes.resize(std::size_t(p.rowBytes) * h);
    for (std::uint32_t y = 0; y < h; ++y)
        std::memcpy(p.bytes.data() + std::size_t(y) * p.rowBytes, static_cast<std::uint8_t*>(bytes) + std::size_t(y) * row,
                    p.rowBytes);
    p.hash = digest(p.bytes);
    p.valid = true;
    return S_OK;
}

HRESULT soundFrom(IQMXSwitcherAudio* audio, Sound& s)
{
    if (!audio)
        return E_POINTER;
    std::uint32_t size = 0;
    void* bytes = nullptr;
    if (audio->GetSize(&size) < 0 || audio->GetBytes(&bytes) < 0 || (!bytes && size))
        return E_INVALIDARG;
    if (size == 0 || size % 6 != 0 || size > kMaxAudioBytes)
        return E_INVALIDARG;
    s.bytes.assign(static_cast<std::uint8_t*>(bytes), static_cast<std::uint8_t*>(bytes) + size);
    s.hash = digest(s.bytes);
    s.valid = true;
    return S_OK;
}

// ---- notices of the stills and clips

QueueItem mediaItem(Code c, std::int32_t index, IUnknown* object = nullptr, IUnknown* object2 = nullptr)
{
    QueueItem item;
    item.code = c;
    item.index = index;
    item.object = object;
    item.object2 = object2;
    return item;
}

Area* areaOf(Device& d, Node* n)
{
    MediaState& m = *d.media;
    if (n == m.stillsNode)
        return &m.stillsArea;
    if (n->kind == NodeKind::Clip && std::size_t(n->index) < m.clips.size())
        return &m.clips[n->index]->area;
    return nullptr;
}

void releaseRequest(Device& d, LockRequest& r)
{
    if (r.callback)
        d.releaseLater(r.callback);
    if (r.proxy)
        d.releaseLater(r.proxy->unknown());
    r = LockRequest{};
}

void grantNext(Device& d, Area& a)
{
    if (a.held || a.waiting.empty())
        return;
    a.holder = a.waiting.front();
    a.waiting.pop_front();
    a.held = true;
    if (a.holder.callback && a.holder.proxy)
        d.queueDirect(a.holder.proxy, a.holder.callback, mediaItem(kLockGrant, -1));
    d.notifyItem(a.node, mediaItem(qmxMediaPoolEventLockBusy, -1));
}

// Ends the area's running transfer with the outcome; content lands before
// the notices, so that a sink reading the hash inside 'cmpt' sees it.
void finishTransfer(Device& d, Area& a, Code outcome)
{
    if (!a.transfer.active)
        return;
    Transfer t = std::move(a.transfer);
    a.transfer = Transfer{};
    MediaState& m = *d.media;
    const bool clip = a.node->kind == NodeKind::Clip;
    ClipSlot* slot = clip ? m.clips[a.node->index].get() : nullptr;
    const std::int32_t index = std::int32_t(t.index);
    if (outcome == qmxMediaPoolEventTransferCompleted) {
        a.progress = 1.0;
        switch (t.kind) {
        case TransferKind::StillUpload:
            m.stills[t.index] = t.picture;
            d.notifyItem(a.node, mediaItem(outcome, index, t.object), t.session);
            for (Code c : {qmxMediaPoolEventValidChanged, qmxMediaPoolEventNameChanged, qmxMediaPoolEventHashChanged})
                d.notifyItem(a.node, mediaItem(c, index));
            break;
        case TransferKind::FrameUpload:
            slot->frames[t.index] = t.picture;
            d.notifyItem(a.node, mediaItem(outcome, index, t.object), t.session);
            for (Code c : {qmxMediaPoolEventValidChanged, qmxMediaPoolEventHashChanged})
                d.notifyItem(a.node, mediaItem(c, index));
            break;
        case TransferKind::AudioUpload:
            slot->audio = t.sound;
            d.notifyItem(a.node, mediaItem(outcome, -1, nullptr, t.object), t.session);
            for (Code c : {qmxMediaPoolEventAudioValidChanged, qmxMediaPoolEventAudioNameChanged,
                           qmxMediaPoolEventAudioHashChanged})
                d.notifyItem(a.node, mediaItem(c, -1));
            break;
        case TransferKind::StillDownload:
        case TransferKind::FrameDownload: {
            const Picture& p = t.kind == TransferKind::StillDownload ? m.stills[t.index] : slot->frames[t.index];
            if (!p.valid) {
                d.notifyItem(a.node, mediaItem(qmxMediaPoolEventTransferFailed, index), t.session);
                break;
            }
            SimFrame* f = frameFrom(p);
            d.notifyItem(a.node, mediaItem(outcome, index, f), t.session);
            f->Release();
            break;
        }
        case TransferKind::AudioDownload: {
            if (!slot->audio.valid) {
                d.notifyItem(a.node, mediaItem(qmxMediaPoolEventTransferFailed, -1), t.session);
                break;
            }
            auto* s = new SimAudio(slot->audio.bytes.size());
            std::copy(slot->audio.bytes.begin(), slot->audio.bytes.end(), s->data().begin());
            d.notifyItem(a.node, mediaItem(outcome, -1, nullptr, s), t.session);
            s->Release();
            break;
        }
        }
    } else {
        bool audio = t.kind == TransferKind::AudioUpload || t.kind == TransferKind::AudioDownload;
        d.notifyItem(a.node, mediaItem(outcome, audio ? -1 : index), t.session);
    }
    if (t.object)
        d.releaseLater(t.object);
}

HRESULT lockArea(Device& d, ProxyBase& p, IUnknown* cb, bool priority)
{
    Area* a = areaOf(d, p.node);
    if (!a)
        return E_UNEXPECTED;
    Session* s = p.session.get();
    if (a->held && a->holder.session == s && a->holder.callback == cb)
        return S_FALSE;
    for (auto& r : a->waiting)
        if (r.session == s && r.callback == cb)
            return S_FALSE;
    if (!p.tryAddRef())
        return E_UNEXPECTED;
    cb->AddRef();
    LockRequest r{s, &p, cb, priority};
    if (priority) {
        auto it = std::find_if(a->waiting.begin(), a->waiting.end(), [](const LockRequest& w) { return !w.priority; });
        a->waiting.insert(it, r);
    } else {
        a->waiting.push_back(r);
    }
    grantNext(d, *a);
    return S_OK;
}

void releaseHolder(Device& d, Area& a)
{
    if (a.transfer.active)
        finishTransfer(d, a, qmxMediaPoolEventTransferCancelled);
    releaseRequest(d, a.holder);
    a.held = false;
    d.notifyItem(a.node, mediaItem(qmxMediaPoolEventLockIdle, -1));
    grantNext(d, a);
}

HRESULT unlockArea(Device& d, Area& a, Session* s, IUnknown* cb)
{
    if (a.held && a.holder.session == s && a.holder.callback == cb) {
        releaseHolder(d, a);
        return S_OK;
    }
    for (auto it = a.waiting.begin(); it != a.waiting.end(); ++it)
        if (it->session == s && it->callback == cb) {
            releaseRequest(d, *it);
            a.waiting.erase(it);
            return S_OK;
        }
    return E_INVALIDARG;
}

int transferFrames(std::size_t bytes) { return int(std::clamp<std::size_t>(bytes / (1u << 20) + 2, 2, 60)); }

HRESULT startTransfer(Device& d, Area& a, Session* s, Transfer t)
{
    if (!(a.held && a.holder.session == s && s))
        return QMXSWITCHER_E_NOT_LOCKED;
    if (a.transfer.active)
        return QMXSWITCHER_E_BUSY;
    t.active = true;
    t.session = s;
    t.done = 0;
    auto& forced = d.media->forcedOutcomes[a.node->path];
    if (!forced.empty()) {
        t.outcome = forced.front().first;
        t.outcomeAt = std::clamp(forced.front().second, 1, t.frames);
        forced.pop_front();
    }
    if (t.object)
        t.object->AddRef();
    a.transfer = std::move(t);
    a.progress = 0.0;
    return S_OK;
}

void tickArea(Device& d, Area& a)
{
    Transfer& t = a.transfer;
    if (!t.active)
        return;
    ++t.done;
    if (t.outcome && t.done >= t.outcomeAt) {
        finishTransfer(d, a, t.outcome);
        return;
    }
    a.progress = std::min(1.0, double(t.done) / t.frames);
    if (t.done >= t.frames)
        finishTransfer(d, a, qmxMediaPoolEventTransferCompleted);
}

template <class F> void forEachArea(MediaState& m, F&& f)
{
    f(m.stillsArea);
    for (auto& c : m.clips)
        f(c->area);
}

void notifyStill(Device& d, std::uint32_t index)
{
    for (Code c : {qmxMediaPoolEventValidChanged, qmxMediaPoolEventNameChanged, qmxMediaPoolEventHashChanged})
        d.notifyItem(d.media->stillsNode, mediaItem(c, std::int32_t(index)));
}

void clearClip(Device& d, ClipSlot& c, bool withAudio)
{
    bool was = c.valid || c.frameCount;
    c.valid = false;
    c.frameCount = 0;
    c.name.clear();
    for (auto& f : c.frames)
        f = Picture{};
    if (was) {
        d.notifyItem(c.node, mediaItem(qmxMediaPoolEventValidChanged, -1));
        d.notifyItem(c.node, mediaItem(qmxMediaPoolEventNameChanged, -1));
    }
    if (withAudio && c.audio.valid) {
        c.audio = Sound{};
        for (Code code : {qmxMediaPoolEventAudioValidChanged, qmxMediaPoolEventAudioNameChanged,
                          qmxMediaPoolEventAudioHashChanged})
            d.notifyItem(c.node, mediaItem(code, -1));
    }
}

// ---- media players

bool playerOnClip(Node* p) { return p->i(kPlayerSourceType) == qmxMediaPlayerSourceTypeClip; }

void setClipFrame(Device& d, Node* p, std::int64_t frame)
{
    d.set(p, kPlayerClipFrame, Value::ofInt(frame));
    d.set(p, kPlayerAtBeginning, Value::ofInt(frame == 0 ? 1 : 0));
}

std::uint32_t clipLength(Device& d, std::uint32_t index)
{
    auto& clips = d.media->clips;
    if (index >= clips.size())
        return 0;
    return clips[index]->valid ? clips[index]->frameCount : 0;
}

HRESULT setPlayerSource(Device& d, Node* p, std::uint32_t type, std::uint32_t index)
{
    MediaState& m = *d.media;
    if (type == qmxMediaPlayerSourceTypeStill ? index >= m.stills.size()
                                              : (type != qmxMediaPlayerSourceTypeClip || index >= m.clips.size()))
        return E_INVALIDARG;
    if (p->i(kPlayerSourceType) == type && p->i(kPlayerSourceIndex) == index)
        return S_OK;
    p->props.at(kPlayerSourceType).value = Value::ofInt(type);
    p->props.at(kPlayerSourceIndex).value = Value::ofInt(index);
    d.notify(p, kPlayerSource);
    d.set(p, kPlayerPlaying, Value::ofInt(0));
    setClipFrame(d, p, 0);
    return S_OK;
}

} // namespace

// ------------------------------------------------------------------ device side

namespace {
// A picture of the current frame size, different for every seed.
Picture patternPicture(Device& d, std::uint32_t seed, const std::u16string& name)
{
    Picture p;
    p.format = qmxPixelFormat10BitYUVA;
    p.width = d.frameWidth();
    p.height = d.frameHeight();
    p.rowBytes = p.width * 4;
    p.bytes.resize(std::size_t(p.rowBytes) * p.height);
    for (std::size_t i = 0; i < p.bytes.size(); ++i)
        p.bytes[i] = std::uint8_t((i / 4096) * 3 + seed * 29 + (i & 3) * 64);
    p.hash = digest(p.bytes);
    p.name = name;
    p.valid = true;
    return p;
}

// A pool in use: every still slot valid, every clip valid with `frames`
// frames (as far as its share of memory goes) and two seconds of audio.
void fillMedia(Device& d, std::uint32_t frames)
{
    MediaState& m = *d.media;
    for (std::size_t i = 0; i < m.stills.size(); ++i) {
        const std::string name = "Still " + std::to_string(i + 1);
        m.stills[i] = patternPicture(d, std::uint32_t(i), std::u16string(name.begin(), name.end()));
    }
    for (std::size_t c = 0; c < m.clips.size(); ++c) {
        ClipSlot& clip = *m.clips[c];
        const std::uint32_t count = std::min(frames, clip.maxFrames);
        if (count == 0)
            continue;
        for (std::uint32_t f = 0; f < count; ++f)
            clip.frames[f] = patternPicture(d, std::uint32_t(100 + c * 50 + f), u"");
        const std::string name = "Clip " + std::to_string(c + 1);
        clip.name = std::u16string(name.begin(), name.end());
        clip.frameCount = count;
        clip.valid = true;
        clip.audio.bytes.resize(48000u * 6u * 2u);
        for (std::size_t i = 0; i < clip.audio.bytes.size(); ++i)
            clip.audio.bytes[i] = std::uint8_t(i * 7 + c * 13);
        clip.audio.hash = digest(clip.audio.bytes);
        clip.audio.name = clip.name;
        clip.audio.valid = true;
    }
}
} // namespace

void Device::buildMedia()
{
    media = std::make_unique<MediaState>();
    MediaState& m = *media;
    m.pool = addNode(NodeKind::MediaPool, "mediapool", root, 0);
    root->facets.push_back({IID_IQMXSwitcherMediaPool, m.pool});
    m.stillsNode = addNode(NodeKind::Stills, "mediapool/stills", m.pool, 0);
    m.stills.resize(std::size_t(std::clamp(model().stills, 0, 64)));
    m.stillsArea.node = m.stillsNode;
    const int clips = std::clamp(model().clips, 0, 4);
    m.frameTotal = std::uint32_t(std::max(model().clipFrameTotal, 0));
    for (int c = 0; c < clips; ++c) {
        auto slot = std::make_unique<ClipSlot>();
        slot->node = addNode(NodeKind::Clip, "mediapool/clip/" + std::to_string(c), m.pool, c);
        m.pool->lists["clip"].push_back(slot->node);
        slot->maxFrames = m.frameTotal / std::uint32_t(clips);
        slot->frames.resize(slot->maxFrames);
        slot->area.node = slot->node;
        m.clips.push_back(std::move(slot));
    }
    if (model().filledClipFrames > 0)
        fillMedia(*this, std::uint32_t(model().filledClipFrames));
    static const std::vector<std::uint32_t> kSourceTypes = {qmxMediaPlayerSourceTypeStill, qmxMediaPlayerSourceTypeClip};
    for (int k = 0; k < model().mediaPlayers; ++k) {
        Node* p = addNode(NodeKind::MediaPlayer, "mediaplayer/" + std::to_string(k), root, k);
        root->lists["mediaplayer"].push_back(p);
        PropSpec ro;
        ro.writable = false;
        p->define(kPlayerSourceType, Value::ofInt(qmxMediaPlayerSourceTypeStill), ro);
        p->define(kPlayerSourceIndex, Value::ofInt(m.stills.empty() ? 0 : k % std::int64_t(m.stills.size())), ro);
        PropSpec flag;
        flag.flag = true;
        flag.min = 0;
        flag.max = 1;
        p->define(kPlayerPlaying, Value::ofInt(0), flag);
        p->define(kPlayerLoop, Value::ofInt(0), flag);
        PropSpec roFlag = flag;
        roFlag.writable = false;
        p->define(kPlayerAtBeginning, Value::ofInt(1), roFlag);
        p->define(kPlayerClipFrame, Value::ofInt(0), ro);
    }
}

void Device::tickMedia()
{
    MediaState& m = *media;
    forEachArea(m, [&](Area& a) { tickArea(*this, a); });
    for (Node* p : root->lists["mediaplayer"]) {
        if (!p->i(kPlayerPlaying))
            continue;
        std::uint32_t length = playerOnClip(p) ? clipLength(*this, std::uint32_t(p->i(kPlayerSourceIndex))) : 0;
        if (length == 0) {
            set(p, kPlayerPlaying, Value::ofInt(0));
            continue;
        }
        std::int64_t next = p->i(kPlayerClipFrame) + 1;
        if (next >= std::int64_t(length)) {
            if (p->i(kPlayerLoop)) {
                next = 0;
            } else {
                set(p, kPlayerPlaying, Value::ofInt(0));
                continue;
            }
        }
        setClipFrame(*this, p, next);
    }
}

void Device::videoModeChangedLocked()
{
    // The switcher drops running transfers when its video mode changes.
    forEachArea(*media, [&](Area& a) { finishTransfer(*this, a, qmxMediaPoolEventTransferCancelled); });
}

void Device::dropSessionLocked(Session* s)
{
    forEachArea(*media, [&](Area& a) {
        if (a.transfer.active && a.transfer.session == s) {
            if (a.transfer.object)
                releaseLater(a.transfer.object);
            a.transfer = Transfer{};
        }
        for (auto it = a.waiting.begin(); it != a.waiting.end();) {
            if (it->session == s) {
                releaseRequest(*this, *it);
                it = a.waiting.erase(it);
            } else {
                ++it;
            }
        }
        if (a.held && a.holder.session == s)
            releaseHolder(*this, a);
    });
    audio->levelSessions.erase(s);
    dropMacroTransfers(s);
}

// ------------------------------------------------------------------ proxies

namespace {

class FrameObjects {
public:
    static HRESULT createFrame(std::uint32_t format, std::uint32_t w, std::uint32_t h, IQMXSwitcherFrame** out)
    {
        if (!bytesPerPixel(format) || !w || !h || w > kMaxFrameSide || h > kMaxFrameSide)
            return E_INVALIDARG;
        *out = new SimFrame(format, w, h);
        return S_OK;
    }
};

class MediaPoolProxy : public SinkProxy<IQMXSwitcherMediaPool, IQMXSwitcherMediaPoolCallback> {
public:
    using SinkProxy::SinkProxy;
    void invokeItem(const QueueItem& item) override
    {
        auto* cb = static_cast<IQMXSwitcherMediaPoolCallback*>(item.sink);
        if (item.code == kClipMaxCountsChanged)
            cb->ClipFrameMaxCountsChanged();
        else if (item.code == kFrameTotalChanged)
            cb->FrameTotalForClipChanged();
    }
    HRESULT GetStills(IQMXSwitcherStills** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "GetStills", 0, true);
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        *out = static_cast<IQMXSwitcherStills*>(static_cast<void*>(proxyFor(session, dev().media->stillsNode)));
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    HRESULT GetClipCount(std::uint32_t* count) override
    {
        return read("GetClipCount", count, [](Device& d) { return std::uint32_t(d.media->clips.size()); });
    }
    HRESULT GetClip(std::uint32_t index, IQMXSwitcherClip** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "GetClip", 0, true, std::to_string(index));
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        auto& clips = dev().media->clips;
        if (index >= clips.size())
            return g.done(E_INVALIDARG);
        *out = static_cast<IQMXSwitcherClip*>(static_cast<void*>(proxyFor(session, clips[index]->node)));
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    HRESULT CreateFrame(QMXSwitcherPixelFormat format, std::uint32_t w, std::uint32_t h,
                        IQMXSwitcherFrame** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "CreateFrame", format, false, std::to_string(w) + "x" + std::to_string(h));
        if (g.stop)
            return g.result();
        return g.done(FrameObjects::createFrame(format, w, h, out));
    }
    HRESULT CreateAudio(std::uint32_t byteCount, IQMXSwitcherAudio** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "CreateAudio", 0, false, std::to_string(byteCount));
        if (g.stop)
            return g.result();
        if (byteCount == 0 || byteCount % 6 != 0 || byteCount > kMaxAudioBytes)
            return g.done(E_INVALIDARG);
        *out = new SimAudio(byteCount);
        return g.done(S_OK);
    }
    HRESULT Clear() override
    {
        return action("Clear", [&](Device& d) {
            MediaState& m = *d.media;
            forEachArea(m, [&](Area& a) { finishTransfer(d, a, qmxMediaPoolEventTransferCancelled); });
            for (std::uint32_t i = 0; i < m.stills.size(); ++i)
                if (m.stills[i].valid) {
                    m.stills[i] = Picture{};
                    notifyStill(d, i);
                }
            for (auto& c : m.clips)
                clearClip(d, *c, true);
            return S_OK;
        });
    }
    HRESULT GetClipMaxFrameCounts(std::uint32_t count, std::uint32_t* counts) override
    {
        if (!counts && count)
            return E_POINTER;
        CallGuard g(*this, "GetClipMaxFrameCounts", 0, true, std::to_string(count));
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        auto& clips = dev().media->clips;
        if (count != clips.size())
            return g.done(E_INVALIDARG);
        for (std::uint32_t i = 0; i < count; ++i)
            counts[i] = clips[i]->maxFrames;
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    HRESULT SetClipMaxFrameCounts(std::uint32_t count, const std::uint32_t* counts) override
    {
        if (!counts && count)
            return E_POINTER;
        std::string arg;
        for (std::uint32_t i = 0; i < count; ++i)
            arg += (i ? " " : "") + std::to_string(counts[i]);
        return action("SetClipMaxFrameCounts", [&](Device& d) -> HRESULT {
            return mediacontrol::setClipMaxFrameCounts(d, std::vector<std::uint32_t>(counts, counts + count));
        }, 0, arg);
    }
    HRESULT GetFrameTotalForClips(std::uint32_t* total) override
    {
        return read("GetFrameTotalForClips", total, [](Device& d) { return d.media->frameTotal; });
    }

private:
    template <class F> HRESULT read(const char* method, std::uint32_t* out, F&& f)
    {
        if (!out)
            return E_POINTER;
        CallGuard g(*this, method, 0, true);
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        *out = f(dev());
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
};

// Shared by the stills and the clips: locks, cancel, progress, deliveries.
template <class I, class CB> class AreaProxy : public SinkProxy<I, CB> {
public:
    AreaProxy(std::shared_ptr<Session> s, Node* n) : SinkProxy<I, CB>(std::move(s), n) {}

protected:
    HRESULT lockCall(const char* method, IQMXSwitcherLockCallback* cb, bool priority, std::string arg = {})
    {
        if (!cb)
            return E_POINTER;
        return this->action(method, [&](Device& d) { return lockArea(d, *this, cb, priority); }, 0, std::move(arg));
    }
    HRESULT unlockCall(IQMXSwitcherLockCallback* cb)
    {
        if (!cb)
            return E_POINTER;
        HRESULT hr = this->action("Unlock", [&](Device& d) {
            Area* a = areaOf(d, this->node);
            return a ? unlockArea(d, *a, this->session.get(), cb) : E_UNEXPECTED;
        });
        // The callback is no longer referenced once Unlock returns.
        this->dev().flushReleases();
        return hr;
    }
    HRESULT cancelCall()
    {
        return this->action("CancelTransfer", [&](Device& d) -> HRESULT {
            Area* a = areaOf(d, this->node);
            if (!a || !a->transfer.active || a->transfer.session != this->session.get())
                return S_FALSE;
            finishTransfer(d, *a, qmxMediaPoolEventTransferCancelled);
            return S_OK;
        });
    }
    HRESULT progressCall(double* out)
    {
        if (!out)
            return E_POINTER;
        CallGuard g(*this, "GetProgress", 0, true);
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(this->dev().mu);
        Area* a = areaOf(this->dev(), this->node);
        *out = a ? a->progress : 0.0;
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    bool deliverLock(const QueueItem& item)
    {
        if (item.code != kLockGrant)
            return false;
        static_cast<IQMXSwitcherLockCallback*>(item.sink)->LockObtained();
        return true;
    }
    template <class F> HRESULT query(const char* method, F&& f, std::string arg = {})
    {
        CallGuard g(*this, method, 0, true, std::move(arg));
        if (g.stop)
            return g.result();
        HRESULT hr;
        {
            std::lock_guard<std::mutex> lock(this->dev().mu);
            hr = f(this->dev());
        }
        if (hr >= 0 && g.injected == S_FALSE)
            hr = S_FALSE;
        return g.done(hr);
    }
    // Transfers read the caller's frame or audio before taking the lock.
    HRESULT transfer(const char* method, std::string arg, const std::function<HRESULT(Transfer&)>& prepare,
                     const std::function<HRESULT(Device&, Transfer&)>& check)
    {
        CallGuard g(*this, method, 0, false, std::move(arg));
        if (g.stop)
            return g.result();
        Transfer t;
        HRESULT hr = prepare(t);
        if (hr < 0)
            return g.done(hr);
        std::lock_guard<std::mutex> lock(this->dev().mu);
        Area* a = areaOf(this->dev(), this->node);
        if (!a)
            return g.done(E_UNEXPECTED);
        hr = check(this->dev(), t);
        if (hr < 0)
            return g.done(hr);
        return g.done(startTransfer(this->dev(), *a, this->session.get(), std::move(t)));
    }
};

HRESULT checkFrameSize(Device& d, const Picture& p)
{
    return p.width == d.frameWidth() && p.height == d.frameHeight() ? S_OK : E_INVALIDARG;
}

class StillsProxy : public AreaProxy<IQMXSwitcherStillsPriorityLock, IQMXSwitcherStillsCallback> {
public:
    using AreaProxy::AreaProxy;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_IQMXSwitcherStills && !interfaceRefused(node->path, riid)) {
            addRef();
            *ppv = static_cast<IQMXSwitcherStills*>(this);
            return S_OK;
        }
        return AreaProxy::QueryInterface(riid, ppv);
    }
    void invokeItem(const QueueItem& item) override
    {
        if (deliverLock(item))
            return;
        static_cast<IQMXSwitcherStillsCallback*>(item.sink)
            ->Notify(static_cast<QMXSwitcherMediaPoolEventType>(item.code), static_cast<IQMXSwitcherFrame*>(item.object),
                     item.index);
    }
    HRESULT GetCount(std::uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        return query("GetCount", [&](Device& d) {
            *count = std::uint32_t(d.media->stills.size());
            return S_OK;
        });
    }
    HRESULT IsValid(std::uint32_t index, BOOL* valid) override
    {
        if (!valid)
            return E_POINTER;
        return query("IsValid", [&](Device& d) -> HRESULT {
            if (index >= d.media->stills.size())
                return E_INVALIDARG;
            *valid = d.media->stills[index].valid ? 1 : 0;
            return S_OK;
        }, std::to_string(index));
    }
    HRESULT GetName(std::uint32_t index, BSTR* name) override
    {
        if (!name)
            return E_POINTER;
        *name = nullptr;
        std::u16string text;
        HRESULT hr = query("GetName", [&](Device& d) -> HRESULT {
            if (index >= d.media->stills.size())
                return E_INVALIDARG;
            text = d.media->stills[index].name;
            return S_OK;
        }, std::to_string(index));
        if (hr >= 0 && !(*name = com::allocBstr(text)))
            return E_OUTOFMEMORY;
        return hr;
    }
    HRESULT SetName(std::uint32_t index, BSTR name) override
    {
        std::u16string text = com::bstrText(name);
        return action("SetName", [&](Device& d) -> HRESULT {
            auto& stills = d.media->stills;
            if (index >= stills.size())
                return E_INVALIDARG;
            if (!stills[index].valid)
                return E_ACCESSDENIED; // an empty slot has no name
            if (stills[index].name != text) {
                stills[index].name = text;
                d.notifyItem(node, mediaItem(qmxMediaPoolEventNameChanged, std::int32_t(index)));
            }
            return S_OK;
        }, 0, std::to_string(index));
    }
    HRESULT GetHash(std::uint32_t index, QMXSwitcherHash* hash) override
    {
        if (!hash)
            return E_POINTER;
        return query("GetHash", [&](Device& d) -> HRESULT {
            if (index >= d.media->stills.size())
                return E_INVALIDARG;
            *hash = d.media->stills[index].valid ? d.media->stills[index].hash : QMXSwitcherHash{};
            return S_OK;
        }, std::to_string(index));
    }
    HRESULT SetInvalid(std::uint32_t index) override
    {
        return action("SetInvalid", [&](Device& d) -> HRESULT {
            auto& stills = d.media->stills;
            if (index >= stills.size())
                return E_INVALIDARG;
            Area& a = d.media->stillsArea;
            if (a.transfer.active && a.transfer.index == index)
                finishTransfer(d, a, qmxMediaPoolEventTransferCancelled);
            if (stills[index].valid) {
                stills[index] = Picture{};
                notifyStill(d, index);
            }
            return S_OK;
        }, 0, std::to_string(index));
    }
    HRESULT Lock(IQMXSwitcherLockCallback* cb) override { return lockCall("Lock", cb, false); }
    HRESULT PriorityLock(IQMXSwitcherLockCallback* cb, std::uint32_t stillIndex) override
    {
        return lockCall("PriorityLock", cb, true, std::to_string(stillIndex));
    }
    HRESULT Unlock(IQMXSwitcherLockCallback* cb) override { return unlockCall(cb); }
    HRESULT Upload(std::uint32_t index, BSTR name, IQMXSwitcherFrame* frame) override
    {
        std::u16string text = com::bstrText(name);
        return transfer("Upload", std::to_string(index) + " " + com::toUtf8(text.data(), text.size()),
            [&](Transfer& t) -> HRESULT {
                HRESULT hr = pictureFrom(frame, t.picture);
                t.kind = TransferKind::StillUpload;
                t.index = index;
                t.picture.name = text;
                t.object = frame;
                t.frames = transferFrames(t.picture.bytes.size());
                return hr;
            },
            [&](Device& d, Transfer& t) -> HRESULT {
                if (index >= d.media->stills.size())
                    return E_INVALIDARG;
                return checkFrameSize(d, t.picture);
            });
    }
    HRESULT Download(std::uint32_t index) override
    {
        return transfer("Download", std::to_string(index), [&](Transfer& t) {
            t.kind = TransferKind::StillDownload;
            t.index = index;
            return S_OK;
        }, [&](Device& d, Transfer& t) -> HRESULT {
            if (index >= d.media->stills.size() || !d.media->stills[index].valid)
                return E_INVALIDARG;
            t.frames = transferFrames(d.media->stills[index].bytes.size());
            return S_OK;
        });
    }
    HRESULT CancelTransfer() override { return cancelCall(); }
    HRESULT GetProgress(double* p) override { return progressCall(p); }
};

class ClipProxy : public AreaProxy<IQMXSwitcherClipPriorityLock, IQMXSwitcherClipCallback> {
public:
    using AreaProxy::AreaProxy;
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv && riid == IID_IQMXSwitcherClip && !interfaceRefused(node->path, riid)) {
            addRef();
            *ppv = static_cast<IQMXSwitcherClip*>(this);
            return S_OK;
        }
        return AreaProxy::QueryInterface(riid, ppv);
    }
    void invokeItem(const QueueItem& item) override
    {
        if (deliverLock(item))
            return;
        static_cast<IQMXSwitcherClipCallback*>(item.sink)
            ->Notify(static_cast<QMXSwitcherMediaPoolEventType>(item.code), static_cast<IQMXSwitcherFrame*>(item.object),
                     item.index, static_cast<IQMXSwitcherAudio*>(item.object2), 0);
    }
    HRESULT GetIndex(std::uint32_t* index) override
    {
        if (!index)
            return E_POINTER;
        return query("GetIndex", [&](Device&) {
            *index = std::uint32_t(node->index);
            return S_OK;
        });
    }
    HRESULT IsValid(BOOL* valid) override
    {
        if (!valid)
            return E_POINTER;
        return query("IsValid", [&](Device& d) {
            *valid = slot(d).valid ? 1 : 0;
            return S_OK;
        });
    }
    HRESULT GetName(BSTR* name) override
    {
        return string("GetName", name, [&](Device& d) { return slot(d).name; });
    }
    HRESULT SetName(BSTR name) override
    {
        std::u16string text = com::bstrText(name);
        return action("SetName", [&](Device& d) -> HRESULT {
            ClipSlot& c = slot(d);
            if (!c.valid)
                return E_ACCESSDENIED;
            if (c.name != text) {
                c.name = text;
                d.notifyItem(node, mediaItem(qmxMediaPoolEventNameChanged, -1));
            }
            return S_OK;
        });
    }
    HRESULT SetValid(BSTR name, std::uint32_t frameCount) override
    {
        std::u16string text = com::bstrText(name);
        return action("SetValid", [&](Device& d) -> HRESULT {
            ClipSlot& c = slot(d);
            if (frameCount == 0 || frameCount > c.maxFrames)
                return E_INVALIDARG;
            for (std::uint32_t f = 0; f < frameCount; ++f)
                if (!c.frames[f].valid)
                    return E_INVALIDARG; // a clip has no holes
            bool nameChanged = c.name != text;
            c.valid = true;
            c.frameCount = frameCount;
            c.name = text;
            d.notifyItem(node, mediaItem(qmxMediaPoolEventValidChanged, -1));
            if (nameChanged)
                d.notifyItem(node, mediaItem(qmxMediaPoolEventNameChanged, -1));
            return S_OK;
        }, 0, std::to_string(frameCount));
    }
    HRESULT SetInvalid() override
    {
        return action("SetInvalid", [&](Device& d) {
            clearClip(d, slot(d), false);
            return S_OK;
        });
    }
    HRESULT GetFrameCount(std::uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        return query("GetFrameCount", [&](Device& d) {
            ClipSlot& c = slot(d);
            std::uint32_t n = c.frameCount;
            if (!c.valid)
                for (std::uint32_t f = 0; f < c.frames.size(); ++f)
                    if (c.frames[f].valid)
                        n = f + 1;
            *count = n;
            return S_OK;
        });
    }
    HRESULT IsFrameValid(std::uint32_t f, BOOL* valid) override
    {
        if (!valid)
            return E_POINTER;
        return query("IsFrameValid", [&](Device& d) -> HRESULT {
            ClipSlot& c = slot(d);
            if (f >= c.maxFrames)
                return E_INVALIDARG;
            *valid = c.frames[f].valid ? 1 : 0;
            return S_OK;
        }, std::to_string(f));
    }
    HRESULT GetMaxFrameCount(std::uint32_t* count) override
    {
        if (!count)
            return E_POINTER;
        return query("GetMaxFrameCount", [&](Device& d) {
            *count = slot(d).maxFrames;
            return S_OK;
        });
    }
    HRESULT GetFrameHash(std::uint32_t f, QMXSwitcherHash* hash) override
    {
        if (!hash)
            return E_POINTER;
        return query("GetFrameHash", [&](Device& d) -> HRESULT {
            ClipSlot& c = slot(d);
            if (f >= c.maxFrames)
                return E_INVALIDARG;
            *hash = c.frames[f].valid ? c.frames[f].hash : QMXSwitcherHash{};
            return S_OK;
        }, std::to_string(f));
    }
    HRESULT IsAudioValid(BOOL* valid) override
    {
        if (!valid)
            return E_POINTER;
        return query("IsAudioValid", [&](Device& d) {
            *valid = slot(d).audio.valid ? 1 : 0;
            return S_OK;
        });
    }
    HRESULT GetAudioName(BSTR* name) override
    {
        return string("GetAudioName", name, [&](Device& d) { return slot(d).audio.name; });
    }
    HRESULT SetAudioName(BSTR name) override
    {
        std::u16string text = com::bstrText(name);
        return action("SetAudioName", [&](Device& d) -> HRESULT {
            ClipSlot& c = slot(d);
            if (!c.audio.valid)
                return E_ACCESSDENIED;
            if (c.audio.name != text) {
                c.audio.name = text;
                d.notifyItem(node, mediaItem(qmxMediaPoolEventAudioNameChanged, -1));
            }
            return S_OK;
        });
    }
    HRESULT GetAudioHash(QMXSwitcherHash* hash) override
    {
        if (!hash)
            return E_POINTER;
        return query("GetAudioHash", [&](Device& d) {
            *hash = slot(d).audio.valid ? slot(d).audio.hash : QMXSwitcherHash{};
            return S_OK;
        });
    }
    HRESULT SetAudioInvalid() override
    {
        return action("SetAudioInvalid", [&](Device& d) {
            ClipSlot& c = slot(d);
            if (c.audio.valid) {
                c.audio = Sound{};
                for (Code code : {qmxMediaPoolEventAudioValidChanged, qmxMediaPoolEventAudioNameChanged,
                                  qmxMediaPoolEventAudioHashChanged})
                    d.notifyItem(node, mediaItem(code, -1));
            }
            return S_OK;
        });
    }
    HRESULT Lock(IQMXSwitcherLockCallback* cb) override { return lockCall("Lock", cb, false); }
    HRESULT PriorityLock(IQMXSwitcherLockCallback* cb, std::uint8_t isAudio) override
    {
        return lockCall("PriorityLock", cb, true, std::to_string(int(isAudio)));
    }
    HRESULT Unlock(IQMXSwitcherLockCallback* cb) override { return unlockCall(cb); }
    HRESULT Upload(std::uint32_t f, IQMXSwitcherFrame* frame) override
    {
        return transfer("Upload", std::to_string(f), [&](Transfer& t) -> HRESULT {
            HRESULT hr = pictureFrom(frame, t.picture);
            t.kind = TransferKind::FrameUpload;
            t.index = f;
            t.object = frame;
            t.frames = transferFrames(t.picture.bytes.size());
            return hr;
        }, [&](Device& d, Transfer& t) -> HRESULT {
            if (f >= slot(d).maxFrames)
                return E_INVALIDARG;
            return checkFrameSize(d, t.picture);
        });
    }
    HRESULT Download(std::uint32_t f) override
    {
        return transfer("Download", std::to_string(f), [&](Transfer& t) {
            t.kind = TransferKind::FrameDownload;
            t.index = f;
            return S_OK;
        }, [&](Device& d, Transfer& t) -> HRESULT {
            ClipSlot& c = slot(d);
            if (f >= c.maxFrames || !c.frames[f].valid)
                return E_INVALIDARG;
            t.frames = transferFrames(c.frames[f].bytes.size());
            return S_OK;
        });
    }
    HRESULT UploadAudio(BSTR name, IQMXSwitcherAudio* audio) override
    {
        std::u16string text = com::bstrText(name);
        return transfer("UploadAudio", com::toUtf8(text.data(), text.size()), [&](Transfer& t) -> HRESULT {
            HRESULT hr = soundFrom(audio, t.sound);
            t.kind = TransferKind::AudioUpload;
            t.sound.name = text;
            t.object = audio;
            t.frames = transferFrames(t.sound.bytes.size());
            return hr;
        }, [](Device&, Transfer&) { return S_OK; });
    }
    HRESULT DownloadAudio() override
    {
        return transfer("DownloadAudio", {}, [&](Transfer& t) {
            t.kind = TransferKind::AudioDownload;
            return S_OK;
        }, [&](Device& d, Transfer& t) -> HRESULT {
            if (!slot(d).audio.valid)
                return E_INVALIDARG;
            t.frames = transferFrames(slot(d).audio.bytes.size());
            return S_OK;
        });
    }
    HRESULT CancelTransfer() override { return cancelCall(); }
    HRESULT GetProgress(double* p) override { return progressCall(p); }

private:
    ClipSlot& slot(Device& d) { return *d.media->clips[node->index]; }
    template <class F> HRESULT string(const char* method, BSTR* out, F&& f)
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        std::u16string text;
        HRESULT hr = query(method, [&](Device& d) {
            text = f(d);
            return S_OK;
        });
        if (hr >= 0 && !(*out = com::allocBstr(text)))
            return E_OUTOFMEMORY;
        return hr;
    }
};

class MediaPlayerProxy : public SinkProxy<IQMXSwitcherMediaPlayer, IQMXSwitcherMediaPlayerCallback> {
public:
    using SinkProxy::SinkProxy;
    void invokeItem(const QueueItem& item) override
    {
        auto* cb = static_cast<IQMXSwitcherMediaPlayerCallback*>(item.sink);
        switch (item.code) {
        case kPlayerSource: cb->SourceChanged(); break;
        case kPlayerPlaying: cb->PlayingChanged(); break;
        case kPlayerLoop: cb->LoopChanged(); break;
        case kPlayerAtBeginning: cb->AtBeginningChanged(); break;
        case kPlayerClipFrame: cb->ClipFrameChanged(); break;
        default: break;
        }
    }
    HRESULT GetSource(QMXSwitcherMediaPlayerSourceType* type, std::uint32_t* index) override
    {
        if (!type || !index)
            return E_POINTER;
        CallGuard g(*this, "GetSource", 0, true);
        if (g.stop)
            return g.result();
        std::lock_guard<std::mutex> lock(dev().mu);
        *type = static_cast<QMXSwitcherMediaPlayerSourceType>(node->i(kPlayerSourceType));
        *index = std::uint32_t(node->i(kPlayerSourceIndex));
        return g.done(g.injected == S_FALSE ? S_FALSE : S_OK);
    }
    HRESULT SetSource(QMXSwitcherMediaPlayerSourceType type, std::uint32_t index) override
    {
        return action("SetSource", [&](Device& d) { return setPlayerSource(d, node, type, index); }, 0,
                      codeText(type) + " " + std::to_string(index));
    }
    HRESULT GetPlaying(BOOL* v) override { return getValue("GetPlaying", kPlayerPlaying, v, true); }
    HRESULT SetPlaying(BOOL v) override
    {
        return action("SetPlaying", [&](Device& d) -> HRESULT {
            // Only a clip plays; the request is taken and changes nothing on a still.
            if (!v || (playerOnClip(node) && clipLength(d, std::uint32_t(node->i(kPlayerSourceIndex)))))
                d.set(node, kPlayerPlaying, Value::ofInt(v ? 1 : 0));
            return S_OK;
        }, 0, std::to_string(v));
    }
    HRESULT GetLoop(BOOL* v) override { return getValue("GetLoop", kPlayerLoop, v, true); }
    HRESULT SetLoop(BOOL v) override { return setValue("SetLoop", kPlayerLoop, v); }
    HRESULT GetAtBeginning(BOOL* v) override { return getValue("GetAtBeginning", kPlayerAtBeginning, v, true); }
    HRESULT SetAtBeginning() override
    {
        return action("SetAtBeginning", [&](Device& d) {
            setClipFrame(d, node, 0);
            return S_OK;
        });
    }
    HRESULT GetClipFrame(std::uint32_t* v) override { return getValue("GetClipFrame", kPlayerClipFrame, v); }
    HRESULT SetClipFrame(std::uint32_t f) override
    {
        return action("SetClipFrame", [&](Device& d) -> HRESULT {
            // Frame 0 is where every clip player starts, even on an empty clip.
            if (!playerOnClip(node) ||
                f >= std::max<std::uint32_t>(1, clipLength(d, std::uint32_t(node->i(kPlayerSourceIndex)))))
                return E_INVALIDARG;
            setClipFrame(d, node, f);
            return S_OK;
        }, 0, std::to_string(f));
    }
};

} // namespace

ProxyBase* makeMediaProxy(const std::shared_ptr<Session>& s, Node* n)
{
    switch (n->kind) {
    case NodeKind::MediaPool: return new MediaPoolProxy(s, n);
    case NodeKind::Stills: return new StillsProxy(s, n);
    case NodeKind::Clip: return new ClipProxy(s, n);
    case NodeKind::MediaPlayer: return new MediaPlayerProxy(s, n);
    default: return nullptr;
    }
}

ProxyBase* makeExtraProxy(const std::shared_ptr<Session>& s, Node* n)
{
    if (ProxyBase* p = makeMediaProxy(s, n))
        return p;
    if (ProxyBase* p = makeAudioProxy(s, n))
        return p;
    if (ProxyBase* p = makeCameraProxy(s, n))
        return p;
    return makeMacroProxy(s, n);
}

// ------------------------------------------------------------------ control

namespace mediacontrol {

HRESULT setPlayerSource(Device& d, Node* player, std::uint32_t type, std::uint32_t index)
{
    return ::qmxsim::setPlayerSource(d, player, type, index);
}

std::uint32_t stillCount(Device& d) { return std::uint32_t(d.media->stills.size()); }

HRESULT setClipMaxFrameCounts(Device& d, const std::vector<std::uint32_t>& counts)
{
    MediaState& m = *d.media;
    if (counts.size() != m.clips.size())
        return E_INVALIDARG;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < counts.size(); ++i)
        sum += counts[i];
    if (sum > m.frameTotal)
        return E_INVALIDARG;
    bool changed = false;
    for (std::size_t i = 0; i < counts.size(); ++i)
        changed = changed || m.clips[i]->maxFrames != counts[i];
    if (!changed)
        return S_OK;
    // Repartitioning the clip memory drops running clip transfers
    // and the frames that no longer fit.
    for (std::size_t i = 0; i < counts.size(); ++i) {
        ClipSlot& c = *m.clips[i];
        finishTransfer(d, c.area, qmxMediaPoolEventTransferCancelled);
        c.maxFrames = counts[i];
        c.frames.resize(c.maxFrames);
        if (c.frameCount > c.maxFrames)
            clearClip(d, c, false);
    }
    QueueItem item;
    item.code = kClipMaxCountsChanged;
    d.notifyItem(m.pool, item);
    return S_OK;
}
std::uint32_t clipCount(Device& d) { return std::uint32_t(d.media->clips.size()); }
std::uint32_t clipFrameTotal(Device& d) { return d.media->frameTotal; }

HRESULT lockAsOtherClient(Device& d, const std::string& path, bool lock)
{
    Node* n = d.find(path);
    Area* a = n ? areaOf(d, n) : nullptr;
    if (!a)
        return E_INVALIDARG;
    if (lock) {
        a->waiting.push_back(LockRequest{});
        grantNext(d, *a);
        return S_OK;
    }
    if (a->held && !a->holder.session) {
        releaseHolder(d, *a);
        return S_OK;
    }
    for (auto it = a->waiting.begin(); it != a->waiting.end(); ++it)
        if (!it->session) {
            a->waiting.erase(it);
            return S_OK;
        }
    return S_FALSE;
}

HRESULT forceOutcome(Device& d, const std::string& path, std::uint32_t outcome, int atFrame)
{
    Node* n = d.find(path);
    if (!n || !areaOf(d, n))
        return E_INVALIDARG;
    if (outcome != qmxMediaPoolEventTransferFailed && outcome != qmxMediaPoolEventTransferCancelled)
        return E_INVALIDARG;
    d.media->forcedOutcomes[path].push_back({outcome, atFrame});
    return S_OK;
}

bool stillContent(Device& d, std::uint32_t index, std::vector<std::uint8_t>& bytes, std::u16string& name)
{
    if (index >= d.media->stills.size() || !d.media->stills[index].valid)
        return false;
    bytes = d.media->stills[index].bytes;
    name = d.media->stills[index].name;
    return true;
}

} // namespace mediacontrol

} // namespace qmxsim
