// The media pool's clip frame budget and each media player's source and
// transport state. Their callback interfaces have one method per kind of
// change rather than a Notify with a code.
#pragma once

#include "APICallback.h"

#include <QList>

// ---------------------------------------------------------------- media pool

// The pool's clips in index order. False when the count or a clip cannot be
// read; `clips` then holds those before the one that failed.
bool listPoolClips(IQMXSwitcherMediaPool* pool, QList<COMPtr<IQMXSwitcherClip>>& clips);

class APIMediaPoolCallbackPrivate : public api::OwnedSink<IQMXSwitcherMediaPoolCallback, IQMXSwitcherMediaPoolCallback> {
public:
    HRESULT ClipFrameMaxCountsChanged() override
    {
        return withOwner([](IQMXSwitcherMediaPoolCallback* o) { o->ClipFrameMaxCountsChanged(); });
    }
    HRESULT FrameTotalForClipChanged() override
    {
        return withOwner([](IQMXSwitcherMediaPoolCallback* o) { o->FrameTotalForClipChanged(); });
    }
};

class APIMediaPoolCallback
    : public APICallback<IQMXSwitcherMediaPool, IQMXSwitcherMediaPoolCallback, APIMediaPoolCallbackPrivate> {
    Q_OBJECT
public:
    explicit APIMediaPoolCallback(QObject* parent = nullptr);
    ~APIMediaPoolCallback() override;

    HRESULT ClipFrameMaxCountsChanged() override;
    HRESULT FrameTotalForClipChanged() override;

Q_SIGNALS:
    // One maximum frame count per clip, in clip order.
    void clipFrameMaxCountsChanged(QList<uint32_t> maxFrameCountList);
    void frameTotalForClipChanged(uint32_t maxFrameCount);

public Q_SLOTS:
    // The total first, then the per-clip counts.
    void flush();
};

// ---------------------------------------------------------------- media player

class APIMediaPlayerCallback;

class APIMediaPlayerCallbackPrivate : public api::OwnedSink<IQMXSwitcherMediaPlayerCallback, APIMediaPlayerCallback> {
public:
    HRESULT SourceChanged() override;
    HRESULT PlayingChanged() override;
    HRESULT LoopChanged() override;
    HRESULT AtBeginningChanged() override;
    HRESULT ClipFrameChanged() override;
};

class APIMediaPlayerCallback : public QObject {
    Q_OBJECT
public:
    // No Qt parent: the owner deletes it.
    explicit APIMediaPlayerCallback(IQMXSwitcherMediaPlayer* player);
    ~APIMediaPlayerCallback() override;

    void emitSource();
    void emitPlaying();
    void emitLoop();
    void emitAtBeginning();
    void emitClipFrame();

Q_SIGNALS:
    void sourceChanged(QMXSwitcherMediaPlayerSourceType type, uint32_t index);
    void playingChanged(bool playing);
    void loopChanged(bool looping);
    void atBeginningChanged(bool atBeginning);
    void clipFrameChanged(int frameIndex);

public Q_SLOTS:
    // Source, playing, loop, at beginning, clip frame.
    void flush();

private:
    APIPlainLink<IQMXSwitcherMediaPlayer, IQMXSwitcherMediaPlayerCallback, APIMediaPlayerCallback,
                 APIMediaPlayerCallbackPrivate>
        m_link;
};
