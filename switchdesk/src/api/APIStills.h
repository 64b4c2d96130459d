// The media pool's items: the stills collection and one clip. The callback
// classes turn the pool's notices into signals (every notice also as the raw
// `notify`, which is how transfer outcomes reach the transfer queues); the
// subclasses add the actions the queues and pool models need.
#pragma once

#include "APICallback.h"

#include <QString>

// ---------------------------------------------------------------- stills

class APIStillsCallbackPrivate : public api::ForwardingSink<IQMXSwitcherStillsCallback> {};

class APIStillsCallback
    : public APICallback<IQMXSwitcherStills, IQMXSwitcherStillsCallback, APIStillsCallbackPrivate> {
    Q_OBJECT
public:
    explicit APIStillsCallback(QObject* parent = nullptr);
    ~APIStillsCallback() override;

    HRESULT Notify(QMXSwitcherMediaPoolEventType eventType, IQMXSwitcherFrame* frame, std::int32_t index) override;

Q_SIGNALS:
    void notify(QMXSwitcherMediaPoolEventType eventType, COMPtr<IQMXSwitcherFrame> frame, int32_t index);
    void validChanged(int index, bool valid);
    void nameChanged(int index, QString name);
    void hashChanged(int index, QMXSwitcherHash hash);
    void lockStatusChanged(bool busy);

public Q_SLOTS:
    // Validity, name and hash of every still (each with its notify), then
    // the sink is handed to the stills object afresh.
    void flush();
};

class APIStills : public APIStillsCallback {
    Q_OBJECT
public:
    explicit APIStills(QObject* parent = nullptr);
    ~APIStills() override;

    // True when the read succeeded; only then is the out-argument written.
    bool getHash(uint32_t index, QMXSwitcherHash& hash) const;
    bool getProgress(double& progress) const;
    bool isValid(uint32_t index, bool& valid) const;

public Q_SLOTS:
    // Each true when an object is held and the SDK accepted the call.
    bool setInvalid(uint32_t index);
    bool lock(IQMXSwitcherLockCallback* lockCB);
    bool priorityLock(IQMXSwitcherLockCallback* lockCB, int stillIndex);
    bool unlock(IQMXSwitcherLockCallback* lockCB);
    bool upload(uint32_t index, QString name, COMPtr<IQMXSwitcherFrame> frame);
    bool download(uint32_t index);
    bool cancelTransfer();
};

// ---------------------------------------------------------------- clip

class APIClipCallbackPrivate : public api::ForwardingSink<IQMXSwitcherClipCallback> {};

class APIClipCallback : public APICallback<IQMXSwitcherClip, IQMXSwitcherClipCallback, APIClipCallbackPrivate> {
    Q_OBJECT
public:
    explicit APIClipCallback(QObject* parent = nullptr);
    ~APIClipCallback() override;

    HRESULT Notify(QMXSwitcherMediaPoolEventType eventType, IQMXSwitcherFrame* frame, std::int32_t frameIndex,
                   IQMXSwitcherAudio* audio, std::int32_t unused) override;

Q_SIGNALS:
    // index: the clip's own index as the SDK reports it.
    void notify(QMXSwitcherMediaPoolEventType event, COMPtr<IQMXSwitcherFrame> frame, int32_t frameIndex,
                COMPtr<IQMXSwitcherAudio> audio, int32_t clipIndex);
    void validChanged(uint32_t index, bool valid);
    void nameChanged(uint32_t index, QString name);
    void frameHashChanged(uint32_t index, uint32_t frameIndex, QMXSwitcherHash hash);
    void audioValidChanged(uint32_t index, bool valid);
    void audioNameChanged(uint32_t index, QString name);
    void audioHashChanged(uint32_t index, QMXSwitcherHash hash);
    void lockStatusChanged(uint32_t index, bool busy);

public Q_SLOTS:
    // Validity, name, audio validity and audio name (each with its notify),
    // then the sink is handed to the clip afresh.
    void flush();
};

class APIClip : public APIClipCallback {
    Q_OBJECT
public:
    explicit APIClip(QObject* parent = nullptr);
    ~APIClip() override;

    bool getAudioHash(QMXSwitcherHash& hash) const;
    // False without a clip or when the switcher does not answer.
    bool getFrameCount(uint32_t& count) const;
    bool getFrameHash(int frameIndex, QMXSwitcherHash& hash) const;
    bool getProgress(double& progress) const;
    bool isAudioValid(bool& valid) const;
    bool isValid(bool& valid) const;

public Q_SLOTS:
    bool setValid(QString name, uint32_t frameCount);
    bool setInvalid();
    bool setAudioInvalid();
    bool lock(IQMXSwitcherLockCallback* lockCB);
    bool priorityLock(IQMXSwitcherLockCallback* lockCB, bool isAudio);
    bool unlock(IQMXSwitcherLockCallback* lockCB);
    bool uploadFrame(uint32_t frameIndex, COMPtr<IQMXSwitcherFrame> frame);
    bool downloadFrame(uint32_t frameIndex);
    bool uploadAudio(QString name, IQMXSwitcherAudio* audio);
    bool downloadAudio();
    bool cancelTransfer();
};
