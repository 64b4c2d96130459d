// The connected switcher as a Qt object: its video-mode changes and its
// disconnect as signals, setters for the video modes, and the lookups many
// pages need (product name and code, mix-effect block by index).
#pragma once

#include "APICallback.h"

#include <QString>

class APISwitcherCallbackPrivate : public api::ForwardingSink<IQMXSwitcherCallback> {};

class APISwitcherCallback
    : public APICallback<IQMXSwitcher, IQMXSwitcherCallback, APISwitcherCallbackPrivate> {
    Q_OBJECT
public:
    explicit APISwitcherCallback(QObject* parent = nullptr);
    APISwitcherCallback(IQMXSwitcher* switcher, QObject* parent);
    ~APISwitcherCallback() override;

    HRESULT Notify(QMXSwitcherEventType eventType, QMXSwitcherVideoMode coreVideoMode) override;

Q_SIGNALS:
    void videoModeChanged(QMXSwitcherVideoMode videoMode);
    void multiViewVideoModeChanged(QMXSwitcherVideoMode coreVideoMode, QMXSwitcherVideoMode multiViewVideoMode);
    void methodForDownConvertedSDChanged(QMXSwitcherDownConversionMethod method);
    void downConvertedHDVideoModeChanged(QMXSwitcherVideoMode coreVideoMode,
                                         QMXSwitcherVideoMode downConvertedHDVideoMode);
    void disconnected();

public Q_SLOTS:
    // The modes that depend on a core mode are not flushed.
    void flush();
};

class APISwitcher : public APISwitcherCallback {
    Q_OBJECT
public:
    explicit APISwitcher(QObject* parent = nullptr);
    ~APISwitcher() override;

    bool getVideoMode(QMXSwitcherVideoMode& mode) const;
    bool getMultiViewVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode& mode) const;
    bool getDownConvertedHDVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode& mode) const;
    // On failure the string is left untouched.
    bool getProductName(QString& name) const;
    bool getProductId(std::uint32_t& productCode) const;
    // The block at a 0-based position of the SDK's iteration order, with a
    // reference for the caller.
    bool getMixEffectBlock(int index, IQMXSwitcherMixEffectBlock** block) const;
    // True with no switcher, or when it answers that the connection ended:
    // calls made between the cable being pulled and the disconnect event
    // reaching the program fail with that answer.
    static bool connectionEnded(IQMXSwitcher* switcher);

public Q_SLOTS:
    bool setVideoMode(QMXSwitcherVideoMode videoMode);
    bool setMethodForDownConvertedSD(QMXSwitcherDownConversionMethod method);
    bool setMultiViewVideoMode(QMXSwitcherVideoMode coreVideoMode, QMXSwitcherVideoMode multiViewVideoMode);
    bool setDownConvertedHDVideoMode(QMXSwitcherVideoMode coreVideoMode,
                                     QMXSwitcherVideoMode downConvertedHDVideoMode);
};

// Signals only: the transfer code calls its slots, which emit the signal of
// the same name. Holds no SDK object.
class APITransferCallback : public QObject {
    Q_OBJECT
public:
    explicit APITransferCallback(QObject* parent = nullptr) : QObject(parent) {}

Q_SIGNALS:
    void transferComplete();
    void transferFailed();
    void transferCancelled();
    void transferProgress(double progress);

protected Q_SLOTS:
    HRESULT TransferComplete();
    HRESULT TransferFailed();
    HRESULT TransferCancelled();
    HRESULT TransferProgress(double progress);
};

// How many of the switcher's buttons can be mapped to external inputs (the
// camera page's columns and the button-mapping preferences): 10 or 20 by
// product, 0 for a product without a mapping or without a switcher.
int switcherMappableButtonCount(IQMXSwitcher* switcher);
