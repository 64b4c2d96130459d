// Wrappers of the switcher's inputs: names, tallies and port types of every
// input, the source of an aux output, a colour generator, the super source
// and its boxes.
#pragma once

#include "APICallback.h"

#include <QString>

class APIInputCallbackPrivate : public api::ForwardingSink<IQMXSwitcherInputCallback> {};

class APIInputCallback : public APICallback<IQMXSwitcherInput, IQMXSwitcherInputCallback, APIInputCallbackPrivate> {
    Q_OBJECT
public:
    explicit APIInputCallback(QObject* parent = nullptr);
    APIInputCallback(IQMXSwitcherInput* input, QObject* parent);
    ~APIInputCallback() override;

    HRESULT Notify(QMXSwitcherInputPropertyId eventType) override;

Q_SIGNALS:
    void programTalliedChanged(bool isTallied);
    void previewTalliedChanged(bool isTallied);
    void availableInputPortTypesChanged(int);
    void currentInputPortTypeChanged(int);
    void shortNameChanged(QString shortName);
    void longNameChanged(QString longName);

public Q_SLOTS:
    void flush();
};

class APIInput : public APIInputCallback {
    Q_OBJECT
public:
    explicit APIInput(QObject* parent = nullptr);
    APIInput(IQMXSwitcherInput* input, QObject* parent);
    ~APIInput() override;

    // Each returns false when detached or when the SDK read fails; the name
    // getters then leave their string untouched.
    bool getInputId(QMXSwitcherInputId& id) const;
    bool getLongName(QString& name) const;
    bool getShortName(QString& name) const;

private:
    bool getString(QMXSwitcherInputPropertyId id, QString& out) const;
};

class APIInputAuxCallbackPrivate : public api::ForwardingSink<IQMXSwitcherInputAuxCallback> {};

class APIInputAuxCallback
    : public APICallback<IQMXSwitcherInputAux, IQMXSwitcherInputAuxCallback, APIInputAuxCallbackPrivate> {
    Q_OBJECT
public:
    explicit APIInputAuxCallback(QObject* parent = nullptr);
    APIInputAuxCallback(IQMXSwitcherInputAux* aux, QObject* parent);
    ~APIInputAuxCallback() override;

    HRESULT Notify(QMXSwitcherInputAuxEventType eventType) override;

Q_SIGNALS:
    void inputSourceChanged(QMXSwitcherInputId input);

public Q_SLOTS:
    void flush();
};

class APIInputColorCallback : public QObject {
    Q_OBJECT
public:
    APIInputColorCallback(IQMXSwitcherInputColor* color, QObject* parent = nullptr);
    ~APIInputColorCallback() override;
    HRESULT handleNotify(QMXSwitcherInputColorEventType eventType);

Q_SIGNALS:
    void hueChanged(double hue);
    void saturationChanged(double sat);
    void lumaChanged(double luma);

public Q_SLOTS:
    void flush();

private:
    APIPlainLink<IQMXSwitcherInputColor, IQMXSwitcherInputColorCallback, APIInputColorCallback> m_link;
};

class APIInputSuperSourceCallback : public QObject {
    Q_OBJECT
public:
    APIInputSuperSourceCallback(IQMXSwitcherInputSuperSource* superSource, QObject* parent = nullptr);
    ~APIInputSuperSourceCallback() override;
    HRESULT handleNotify(QMXSwitcherInputSuperSourceEventType eventType);

Q_SIGNALS:
    void fillChanged(QMXSwitcherInputId input);
    void cutChanged(QMXSwitcherInputId input);
    void artOptionChanged(QMXSwitcherSuperSourceArtOption art);
    void premultipliedChanged(bool premultiplied);
    void clipChanged(double clip);
    void gainChanged(double gain);
    void inverseChanged(bool inverse);
    void borderEnabledChanged(bool border);
    void borderColorChanged(double hue, double sat, double luma);
    void borderBevelOptionChanged(QMXSwitcherBorderBevelOption border);
    void borderWidthChanged(double innerWidth, double outerWidth);
    void borderSoftnessChanged(double innerSoft, double outerSoft);
    void borderBevelSoftnessChanged(double soft);
    void borderBevelPositionChanged(double position);
    void borderLightSourceChanged(double direction, double altitude);

public Q_SLOTS:
    virtual void flush();

private:
    void emitColor();
    void emitWidth();
    void emitSoftness();
    void emitLightSource();
    APIPlainLink<IQMXSwitcherInputSuperSource, IQMXSwitcherInputSuperSourceCallback, APIInputSuperSourceCallback>
        m_link;
};

class APISuperSourceBoxCallback : public QObject {
    Q_OBJECT
public:
    APISuperSourceBoxCallback(IQMXSwitcherSuperSourceBox* box, QObject* parent = nullptr);
    ~APISuperSourceBoxCallback() override;
    HRESULT handleNotify(QMXSwitcherSuperSourceBoxEventType eventType);

Q_SIGNALS:
    void enabledChanged(bool enabled);
    void sourceChanged(QMXSwitcherInputId input);
    void positionChanged(double xPos, double yPos);
    void sizeChanged(double size);
    void cropEnabledChanged(bool cropped);
    void cropChanged(double left, double top, double right, double bottom);

public Q_SLOTS:
    virtual void flush();

private:
    void emitPosition();
    void emitCrop();
    APIPlainLink<IQMXSwitcherSuperSourceBox, IQMXSwitcherSuperSourceBoxCallback, APISuperSourceBoxCallback> m_link;
};
