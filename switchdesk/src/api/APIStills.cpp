// Wrappers for the stills pool and for clips: slot hash, name, validity and
// lock state changes are read back and sent on as signals.
#include "APIStills.h"

#include "APIBstr.h"

namespace {
template <class O, class F> bool ask(O* object, F&& call) { return object && call(object) >= 0; }
} // namespace

// ---------------------------------------------------------------- stills

using ST = IQMXSwitcherStills;

APIStillsCallback::APIStillsCallback(QObject* parent) : APICallback(parent) { api::registerMediaPoolMetaTypes(); }

APIStillsCallback::~APIStillsCallback() { setObject(nullptr); }

HRESULT APIStillsCallback::Notify(QMXSwitcherMediaPoolEventType eventType, IQMXSwitcherFrame* frame,
                                  std::int32_t index)
{
    ST* stills = rawObject();
    if (!stills)
        return S_OK;
    Q_EMIT notify(eventType, COMPtr<IQMXSwitcherFrame>(frame), index);
    const auto slot = std::uint32_t(index);
    switch (eventType) {
    case qmxMediaPoolEventHashChanged: {
        QMXSwitcherHash hash{};
        if (stills->GetHash(slot, &hash) >= 0)
            Q_EMIT hashChanged(index, hash);
        break;
    }
    case qmxMediaPoolEventLockBusy:
    case qmxMediaPoolEventLockIdle:
        Q_EMIT lockStatusChanged(eventType == qmxMediaPoolEventLockBusy);
        break;
    case qmxMediaPoolEventNameChanged: {
        ScopedBstr name;
        if (stills->GetName(slot, name.receive()) >= 0)
            Q_EMIT nameChanged(index, name.toQString());
        break;
    }
    case qmxMediaPoolEventValidChanged: {
        BOOL valid = 0;
        if (stills->IsValid(slot, &valid) >= 0)
            Q_EMIT validChanged(index, valid != 0);
        break;
    }
    default:
        break;
    }
    return S_OK;
}

void APIStillsCallback::flush()
{
    ST* stills = rawObject();
    if (!stills)
        return;
    std::uint32_t count = 0;
    if (stills->GetCount(&count) >= 0)
        for (std::uint32_t i = 0; i < count; ++i)
            for (auto e : {qmxMediaPoolEventValidChanged, qmxMediaPoolEventNameChanged, qmxMediaPoolEventHashChanged})
                Notify(e, nullptr, std::int32_t(i));
    reattachSink();
}

APIStills::APIStills(QObject* parent) : APIStillsCallback(parent) {}

APIStills::~APIStills() { setObject(nullptr); }

bool APIStills::getHash(uint32_t index, QMXSwitcherHash& hash) const
{
    QMXSwitcherHash h{};
    if (!ask(rawObject(), [&](ST* o) { return o->GetHash(index, &h); }))
        return false;
    hash = h;
    return true;
}

bool APIStills::getProgress(double& progress) const
{
    double p = 0;
    if (!ask(rawObject(), [&](ST* o) { return o->GetProgress(&p); }))
        return false;
    progress = p;
    return true;
}

bool APIStills::isValid(uint32_t index, bool& valid) const
{
    BOOL v = 0;
    if (!ask(rawObject(), [&](ST* o) { return o->IsValid(index, &v); }))
        return false;
    valid = v != 0;
    return true;
}

bool APIStills::setInvalid(uint32_t index) { return ask(rawObject(), [&](ST* o) { return o->SetInvalid(index); }); }
bool APIStills::lock(IQMXSwitcherLockCallback* cb) { return ask(rawObject(), [&](ST* o) { return o->Lock(cb); }); }
bool APIStills::unlock(IQMXSwitcherLockCallback* cb) { return ask(rawObject(), [&](ST* o) { return o->Unlock(cb); }); }
bool APIStills::download(uint32_t index) { return ask(rawObject(), [&](ST* o) { return o->Download(index); }); }
bool APIStills::cancelTransfer() { return ask(rawObject(), [&](ST* o) { return o->CancelTransfer(); }); }

bool APIStills::priorityLock(IQMXSwitcherLockCallback* cb, int stillIndex)
{
    COMPtr<IQMXSwitcherStillsPriorityLock> pl = object().query<IQMXSwitcherStillsPriorityLock>();
    return pl && pl->PriorityLock(cb, std::uint32_t(stillIndex)) >= 0;
}

bool APIStills::upload(uint32_t index, QString name, COMPtr<IQMXSwitcherFrame> frame)
{
    ST* stills = rawObject();
    if (!stills)
        return false;
    ScopedBstr bstr(name);
    return stills->Upload(index, bstr.get(), frame.get()) >= 0;
}

// ---------------------------------------------------------------- clip

using CL = IQMXSwitcherClip;

APIClipCallback::APIClipCallback(QObject* parent) : APICallback(parent)
{
    api::registerMediaPoolMetaTypes();
    qRegisterMetaType<COMPtr<IQMXSwitcherAudio>>("COMPtr<IQMXSwitcherAudio>");
}

APIClipCallback::~APIClipCallback() { setObject(nullptr); }

HRESULT APIClipCallback::Notify(QMXSwitcherMediaPoolEventType eventType, IQMXSwitcherFrame* frame,
                                std::int32_t frameIndex, IQMXSwitcherAudio* audio, std::int32_t)
{
    CL* clip = rawObject();
    std::uint32_t index = 0;
    if (!clip || clip->GetIndex(&index) < 0)
        return S_OK;
    Q_EMIT notify(eventType, COMPtr<IQMXSwitcherFrame>(frame), frameIndex, COMPtr<IQMXSwitcherAudio>(audio),
                  std::int32_t(index));
    switch (eventType) {
    case qmxMediaPoolEventAudioHashChanged: {
        QMXSwitcherHash hash{};
        if (clip->GetAudioHash(&hash) >= 0)
            Q_EMIT audioHashChanged(index, hash);
        break;
    }
    case qmxMediaPoolEventAudioNameChanged: {
        ScopedBstr name;
        if (clip->GetAudioName(name.receive()) >= 0)
            Q_EMIT audioNameChanged(index, name.toQString());
        break;
    }
    case qmxMediaPoolEventAudioValidChanged: {
        BOOL valid = 0;
        if (clip->IsAudioValid(&valid) >= 0)
            Q_EMIT audioValidChanged(index, valid != 0);
        break;
    }
    case qmxMediaPoolEventHashChanged: {
        QMXSwitcherHash hash{};
        if (frameIndex >= 0 && clip->GetFrameHash(std::uint32_t(frameIndex), &hash) >= 0)
            Q_EMIT frameHashChanged(index, std::uint32_t(frameIndex), hash);
        break;
    }
    case qmxMediaPoolEventLockBusy:
    case qmxMediaPoolEventLockIdle:
        Q_EMIT lockStatusChanged(index, eventType == qmxMediaPoolEventLockBusy);
        break;
    case qmxMediaPoolEventNameChanged: {
        ScopedBstr name;
        if (clip->GetName(name.receive()) >= 0)
            Q_EMIT nameChanged(index, name.toQString());
        break;
    }
    case qmxMediaPoolEventValidChanged:
        // A frame's validity is not the clip's.
        if (frameIndex < 0) {
            BOOL valid = 0;
            if (clip->IsValid(&valid) >= 0)
                Q_EMIT validChanged(index, valid != 0);
        }
        break;
    default:
        break;
    }
    return S_OK;
}

void APIClipCallback::flush()
{
    CL* clip = rawObject();
    std::uint32_t index = 0;
    if (!clip || clip->GetIndex(&index) < 0)
        return;
    for (auto e : {qmxMediaPoolEventValidChanged, qmxMediaPoolEventNameChanged, qmxMediaPoolEventAudioValidChanged,
                   qmxMediaPoolEventAudioNameChanged})
        Notify(e, nullptr, -1, nullptr, 0);
    reattachSink();
}

APIClip::APIClip(QObject* parent) : APIClipCallback(parent) {}

APIClip::~APIClip() { setObject(nullptr); }

bool APIClip::getAudioHash(QMXSwitcherHash& hash) const
{
    QMXSwitcherHash h{};
    if (!ask(rawObject(), [&](CL* o) { return o->GetAudioHash(&h); }))
        return false;
    hash = h;
    return true;
}

bool APIClip::getFrameCount(uint32_t& count) const
{
    std::uint32_t n = 0;
    if (!ask(rawObject(), [&](CL* o) { return o->GetFrameCount(&n); }))
        return false;
    count = n;
    return true;
}

bool APIClip::getFrameHash(int frameIndex, QMXSwitcherHash& hash) const
{
    if (frameIndex < 0)
        return false;
    QMXSwitcherHash h{};
    if (!ask(rawObject(), [&](CL* o) { return o->GetFrameHash(std::uint32_t(frameIndex), &h); }))
        return false;
    hash = h;
    return true;
}

bool APIClip::getProgress(double& progress) const
{
    double p = 0;
    if (!ask(rawObject(), [&](CL* o) { return o->GetProgress(&p); }))
        return false;
    progress = p;
    return true;
}

bool APIClip::isAudioValid(bool& valid) const
{
    BOOL v = 0;
    if (!ask(rawObject(), [&](CL* o) { return o->IsAudioValid(&v); }))
        return false;
    valid = v != 0;
    return true;
}

bool APIClip::isValid(bool& valid) const
{
    BOOL v = 0;
    if (!ask(rawObject(), [&](CL* o) { return o->IsValid(&v); }))
        return false;
    valid = v != 0;
    return true;
}

bool APIClip::setValid(QString name, uint32_t frameCount)
{
    CL* clip = rawObject();
    if (!clip)
        return false;
    ScopedBstr bstr(name);
    return clip->SetValid(bstr.get(), frameCount) >= 0;
}

bool APIClip::setInvalid() { return ask(rawObject(), [&](CL* o) { return o->SetInvalid(); }); }
bool APIClip::setAudioInvalid() { return ask(rawObject(), [&](CL* o) { return o->SetAudioInvalid(); }); }
bool APIClip::lock(IQMXSwitcherLockCallback* cb) { return ask(rawObject(), [&](CL* o) { return o->Lock(cb); }); }
bool APIClip::unlock(IQMXSwitcherLockCallback* cb) { return ask(rawObject(), [&](CL* o) { return o->Unlock(cb); }); }
bool APIClip::uploadFrame(uint32_t frameIndex, COMPtr<IQMXSwitcherFrame> frame)
{
    return ask(rawObject(), [&](CL* o) { return o->Upload(frameIndex, frame.get()); });
}
bool APIClip::downloadFrame(uint32_t frameIndex) { return ask(rawObject(), [&](CL* o) { return o->Download(frameIndex); }); }
bool APIClip::downloadAudio() { return ask(rawObject(), [&](CL* o) { return o->DownloadAudio(); }); }
bool APIClip::cancelTransfer() { return ask(rawObject(), [&](CL* o) { return o->CancelTransfer(); }); }

bool APIClip::priorityLock(IQMXSwitcherLockCallback* cb, bool isAudio)
{
    COMPtr<IQMXSwitcherClipPriorityLock> pl = object().query<IQMXSwitcherClipPriorityLock>();
    return pl && pl->PriorityLock(cb, isAudio ? 1 : 0) >= 0;
}

bool APIClip::uploadAudio(QString name, IQMXSwitcherAudio* audio)
{
    CL* clip = rawObject();
    if (!clip)
        return false;
    ScopedBstr bstr(name);
    return clip->UploadAudio(bstr.get(), audio) >= 0;
}
