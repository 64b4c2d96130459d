// Wrappers of an upstream keyer and of its parameter sets (flying key,
// luma, chroma, pattern, DVE).
#pragma once

#include "APICallback.h"

// The four mask-edge reads count only when exactly S_OK.
class APIKeyCallback : public QObject {
    Q_OBJECT
public:
    APIKeyCallback(IQMXSwitcherKey* key, int index, QObject* parent = nullptr);
    ~APIKeyCallback() override;

    // The keyer's position within its block.
    int index() const { return m_index; }
    HRESULT handleNotify(QMXSwitcherKeyEventType eventType);

Q_SIGNALS:
    void keyTypeChanged(QMXSwitcherKeyType keyType);
    void inputCutChanged(QMXSwitcherInputId inputId);
    void inputFillChanged(QMXSwitcherInputId inputId);
    void onAirChanged(bool onAir);
    void canBeDVEKeyChanged(bool canBeDVEKey);
    void maskedChanged(bool masked);
    void maskRectChanged(double left, double top, double right, double bottom);

public Q_SLOTS:
    void flush();

private:
    void emitMaskRect();
    APIPlainLink<IQMXSwitcherKey, IQMXSwitcherKeyCallback, APIKeyCallback> m_link;
    int m_index;
};

class APIKeyFlyKeyParametersCallback : public QObject {
    Q_OBJECT
public:
    APIKeyFlyKeyParametersCallback(IQMXSwitcherKeyFlyParameters* parameters, QObject* parent = nullptr);
    ~APIKeyFlyKeyParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherKeyFlyParametersEventType eventType, QMXSwitcherFlyKeyFrame keyFrame);

Q_SIGNALS:
    void flyChanged(bool fly);
    void canFlyChanged(bool canFly);
    void rateChanged(int frames);
    void sizeChanged(double multiplierX, double multiplierY);
    void positionChanged(double offsetX, double offsetY);
    void rotationChanged(double rotation);
    void isKeyFrameStoredChanged(QMXSwitcherFlyKeyFrame keyFrame, bool stored);
    void isAtKeyFramesChanged(QMXSwitcherFlyKeyFrame frames);
    void isRunningChanged(bool isRunning, QMXSwitcherFlyKeyFrame keyFrame);

public Q_SLOTS:
    void flush();

private:
    void emitSize();
    void emitPosition();
    void emitKeyFrameStored(QMXSwitcherFlyKeyFrame keyFrame);
    void emitAtKeyFrames();
    void emitRunning();
    APIPlainLink<IQMXSwitcherKeyFlyParameters, IQMXSwitcherKeyFlyParametersCallback, APIKeyFlyKeyParametersCallback>
        m_link;
};

class APIKeyLumaParametersCallback : public QObject {
    Q_OBJECT
public:
    APIKeyLumaParametersCallback(IQMXSwitcherKeyLumaParameters* parameters, QObject* parent = nullptr);
    ~APIKeyLumaParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherKeyLumaParametersEventType eventType);

Q_SIGNALS:
    void preMultipliedChanged(bool preMultiplied);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);

public Q_SLOTS:
    void flush();

private:
    APIPlainLink<IQMXSwitcherKeyLumaParameters, IQMXSwitcherKeyLumaParametersCallback, APIKeyLumaParametersCallback>
        m_link;
};

class APIKeyChromaParametersCallback : public QObject {
    Q_OBJECT
public:
    APIKeyChromaParametersCallback(IQMXSwitcherKeyChromaParameters* parameters, QObject* parent = nullptr);
    ~APIKeyChromaParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherKeyChromaParametersEventType eventType);

Q_SIGNALS:
    void hueChanged(double hue);
    void gainChanged(double gain);
    void ySuppressChanged(double ySuppress);
    void liftChanged(double lift);
    void narrowChanged(bool narrow);

public Q_SLOTS:
    void flush();

private:
    APIPlainLink<IQMXSwitcherKeyChromaParameters, IQMXSwitcherKeyChromaParametersCallback,
                 APIKeyChromaParametersCallback>
        m_link;
};

class APIKeyPatternParametersCallback : public QObject {
    Q_OBJECT
public:
    APIKeyPatternParametersCallback(IQMXSwitcherKeyPatternParameters* parameters, QObject* parent = nullptr);
    ~APIKeyPatternParametersCallback() override;
    virtual HRESULT handleNotify(QMXSwitcherKeyPatternParametersEventType eventType);

Q_SIGNALS:
    void patternChanged(QMXSwitcherPatternStyle pattern);
    void sizeChanged(double size);
    void symmetryChanged(double symmetry);
    void softnessChanged(double softness);
    void offsetChanged(double hOffset, double vOffset);
    void inverseChanged(bool inverse);

public Q_SLOTS:
    // Goes through every event code, so the offset is emitted twice.
    void flush();

private:
    APIPlainLink<IQMXSwitcherKeyPatternParameters, IQMXSwitcherKeyPatternParametersCallback,
                 APIKeyPatternParametersCallback>
        m_link;
};

// The four mask-edge reads count only when exactly S_OK.
class APIKeyDVEParametersCallback : public QObject {
    Q_OBJECT
public:
    APIKeyDVEParametersCallback(IQMXSwitcherKeyDVEParameters* parameters, QObject* parent = nullptr);
    ~APIKeyDVEParametersCallback() override;
    HRESULT handleNotify(QMXSwitcherKeyDVEParametersEventType eventType);

Q_SIGNALS:
    void shadowChanged(bool shadowOn);
    void lightSourceChanged(double direction, double altitude);
    void borderEnabledChanged(bool enabled);
    void borderBevelChanged(QMXSwitcherBorderBevelOption bevelOption);
    void borderWidthInChanged(double widthIn);
    void borderWidthOutChanged(double widthOut);
    void borderSoftnessInChanged(double softIn);
    void borderSoftnessOutChanged(double softOut);
    void borderBevelSoftnessChanged(double bevelSoft);
    void borderBevelPositionChanged(double bevelPosition);
    void borderOpacityChanged(double opacity);
    void borderColourChanged(double hue, double sat, double luma);
    void maskEnabledChanged(bool maskEnabled);
    void maskRectChanged(double left, double top, double right, double bottom);

public Q_SLOTS:
    virtual void flush();

private:
    void emitLightSource();
    void emitColour();
    void emitMaskRect();
    APIPlainLink<IQMXSwitcherKeyDVEParameters, IQMXSwitcherKeyDVEParametersCallback, APIKeyDVEParametersCallback>
        m_link;
};
