// The media pool wrapper (clip list, frame counts) and the media player
// wrapper. Counts the SDK reports are checked against memory before a buffer
// is made for them.
#include "APIMediaPool.h"

#include <limits>
#include <memory>
#include <new>

using MP = IQMXSwitcherMediaPool;
using MPC = APIMediaPoolCallback;

MPC::APIMediaPoolCallback(QObject* parent) : APICallback(parent)
{
    api::registerUintListMetaType();
    qRegisterMetaType<uint>("uint32_t");
}

MPC::~APIMediaPoolCallback() { setObject(nullptr); }

bool listPoolClips(IQMXSwitcherMediaPool* pool, QList<COMPtr<IQMXSwitcherClip>>& clips)
{
    clips.clear();
    std::uint32_t count = 0;
    if (!pool || pool->GetClipCount(&count) < 0)
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        COMPtr<IQMXSwitcherClip> clip;
        if (pool->GetClip(i, clip.releaseAndGetAddressOf()) < 0 || !clip)
            return false;
        clips.append(clip);
    }
    return true;
}

HRESULT MPC::ClipFrameMaxCountsChanged()
{
    MP* pool = rawObject();
    std::uint32_t count = 0;
    if (!pool || pool->GetClipCount(&count) < 0)
        return S_OK;
    // A count the SDK gives is trusted only as far as memory allows.
    if (std::uint64_t(count) * sizeof(std::uint32_t) > std::numeric_limits<std::size_t>::max() / 2)
        return S_OK;
    std::unique_ptr<std::uint32_t[]> counts(new (std::nothrow) std::uint32_t[count ? count : 1]);
    if (!counts)
        return S_OK;
    if (pool->GetClipMaxFrameCounts(count, counts.get()) < 0)
        return S_OK;
    QList<uint32_t> list;
    list.reserve(int(count));
    for (std::uint32_t i = 0; i < count; ++i)
        list.append(counts[i]);
    Q_EMIT clipFrameMaxCountsChanged(list);
    return S_OK;
}

HRESULT MPC::FrameTotalForClipChanged()
{
    api::readEmit(this, rawObject(), &MP::GetFrameTotalForClips, &MPC::frameTotalForClipChanged);
    return S_OK;
}

void MPC::flush()
{
    if (!rawObject())
        return;
    FrameTotalForClipChanged();
    ClipFrameMaxCountsChanged();
}

// ---------------------------------------------------------------- media player

using PL = IQMXSwitcherMediaPlayer;
using PLC = APIMediaPlayerCallback;

HRESULT APIMediaPlayerCallbackPrivate::SourceChanged() { return withOwner([](PLC* o) { o->emitSource(); }); }
HRESULT APIMediaPlayerCallbackPrivate::PlayingChanged() { return withOwner([](PLC* o) { o->emitPlaying(); }); }
HRESULT APIMediaPlayerCallbackPrivate::LoopChanged() { return withOwner([](PLC* o) { o->emitLoop(); }); }
HRESULT APIMediaPlayerCallbackPrivate::AtBeginningChanged() { return withOwner([](PLC* o) { o->emitAtBeginning(); }); }
HRESULT APIMediaPlayerCallbackPrivate::ClipFrameChanged() { return withOwner([](PLC* o) { o->emitClipFrame(); }); }

PLC::APIMediaPlayerCallback(PL* player) : QObject(nullptr) { m_link.attach(player, this); }

PLC::~APIMediaPlayerCallback() { m_link.detach(); }

void PLC::emitSource()
{
    PL* p = m_link.get();
    QMXSwitcherMediaPlayerSourceType type{};
    std::uint32_t index = 0;
    if (p && p->GetSource(&type, &index) >= 0)
        Q_EMIT sourceChanged(type, index);
}

void PLC::emitPlaying() { api::readEmit(this, m_link.get(), &PL::GetPlaying, &PLC::playingChanged); }
void PLC::emitLoop() { api::readEmit(this, m_link.get(), &PL::GetLoop, &PLC::loopChanged); }
void PLC::emitAtBeginning() { api::readEmit(this, m_link.get(), &PL::GetAtBeginning, &PLC::atBeginningChanged); }
void PLC::emitClipFrame() { api::readEmit(this, m_link.get(), &PL::GetClipFrame, &PLC::clipFrameChanged); }

void PLC::flush()
{
    if (!m_link.get())
        return;
    emitSource();
    emitPlaying();
    emitLoop();
    emitAtBeginning();
    emitClipFrame();
}
