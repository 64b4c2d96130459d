// Mix-effect block wrappers (program/preview, fade to black, running
// transition) and the downstream keyer wrapper. A block reports changes by
// property id, so one base carries the sink and each subclass picks the
// properties it reports.
#pragma once

#include "APICallback.h"

class APIMixEffectBlockCallbackBase : public QObject {
    Q_OBJECT
public:
    APIMixEffectBlockCallbackBase(IQMXSwitcherMixEffectBlock* block, QObject* parent);
    ~APIMixEffectBlockCallbackBase() override;

    virtual HRESULT handleNotify(QMXSwitcherMixEffectBlockPropertyId eventType);

public Q_SLOTS:
    virtual void flush();

protected:
    // Subclasses attach at the end of their constructors and detach first
    // thing in their destructors, so that no notification meets them half
    // built or half destroyed.
    void attach();
    void detach() { m_link.detach(); }
    IQMXSwitcherMixEffectBlock* block() const { return m_link.get(); }

    bool readFlag(QMXSwitcherMixEffectBlockPropertyId id, bool& out, api::Rule rule) const;
    bool readInt(QMXSwitcherMixEffectBlockPropertyId id, std::int64_t& out, api::Rule rule) const;
    bool readFloat(QMXSwitcherMixEffectBlockPropertyId id, double& out, api::Rule rule) const;

private:
    IQMXSwitcherMixEffectBlock* m_pending; // until attach()
    APIPlainLink<IQMXSwitcherMixEffectBlock, IQMXSwitcherMixEffectBlockCallback, APIMixEffectBlockCallbackBase> m_link;
};

class APIMixEffectBlockProgramPreviewCallback : public APIMixEffectBlockCallbackBase {
    Q_OBJECT
public:
    APIMixEffectBlockProgramPreviewCallback(IQMXSwitcherMixEffectBlock* block, QObject* parent = nullptr);
    ~APIMixEffectBlockProgramPreviewCallback() override;
    HRESULT handleNotify(QMXSwitcherMixEffectBlockPropertyId eventType) override;

Q_SIGNALS:
    void programInputChanged(QMXSwitcherInputId inputId);
    void previewInputChanged(QMXSwitcherInputId inputId);
    void previewLiveChanged(bool isLive);

public Q_SLOTS:
    void flush() override;
};

// Every read must answer exactly S_OK.
class APIFadeToBlackCallback : public APIMixEffectBlockCallbackBase {
    Q_OBJECT
public:
    APIFadeToBlackCallback(IQMXSwitcherMixEffectBlock* block, QObject* parent = nullptr);
    ~APIFadeToBlackCallback() override;
    HRESULT handleNotify(QMXSwitcherMixEffectBlockPropertyId eventType) override;

Q_SIGNALS:
    void rateChanged(int frames);
    void framesRemainingChanged(int frames);
    void fullyBlackChanged(bool fullyBlack);
    void inTransitionChanged(bool inTransition);

public Q_SLOTS:
    void flush() override;
};

class APITransitionCallback : public APIMixEffectBlockCallbackBase {
    Q_OBJECT
public:
    APITransitionCallback(IQMXSwitcherMixEffectBlock* block, QObject* parent = nullptr);
    ~APITransitionCallback() override;
    HRESULT handleNotify(QMXSwitcherMixEffectBlockPropertyId eventType) override;

Q_SIGNALS:
    void inTransitionChanged(bool inTransition);
    void positionChanged(double position);
    void framesRemainingChanged(int frames);
    void previewTransitionChanged(bool previewTransition);

public Q_SLOTS:
    void flush() override;
};

// Every read must answer exactly S_OK.
class APIDownstreamKeyCallback : public QObject {
    Q_OBJECT
public:
    APIDownstreamKeyCallback(IQMXSwitcherDownstreamKey* key, int index, QObject* parent = nullptr);
    ~APIDownstreamKeyCallback() override;

    // The keyer's position among the switcher's downstream keyers.
    int index() const { return m_index; }
    HRESULT handleNotify(QMXSwitcherDownstreamKeyEventType eventType);

Q_SIGNALS:
    void tieChanged(bool on);
    void onAirChanged(bool on);
    void autoChanged(bool on);
    void rateChanged(int frames);
    void framesRemainingChanged(int frames);
    void inputFillChanged(QMXSwitcherInputId input);
    void inputCutChanged(QMXSwitcherInputId input);
    void inverseChanged(bool on);
    void maskedChanged(bool masked);
    void maskRectChanged(double left, double top, double right, double bottom);
    void premultipliedChanged(bool premultiplied);
    void clipChanged(double clip);
    void gainChanged(double gain);

public Q_SLOTS:
    // Frames remaining is not part of it.
    void flush();

private:
    void emitMaskRect();
    APIPlainLink<IQMXSwitcherDownstreamKey, IQMXSwitcherDownstreamKeyCallback, APIDownstreamKeyCallback> m_link;
    int m_index;
};
