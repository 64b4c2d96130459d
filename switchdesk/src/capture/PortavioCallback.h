// The capture card's screen-preview callback: called once per captured frame
// on the SDK's thread, it only tells the controller (through a queued
// signal) that a frame arrived.
#pragma once

#include "portavio/portavio.h"

#include <QObject>
#include <QString>

#include <atomic>

class PortavioCallback : public QObject, public IPortavioScreenPreviewCallback {
    Q_OBJECT
public:
    PortavioCallback() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    // The frame itself is not looked at.
    HRESULT DrawFrame(IPortavioVideoFrame* frame) override;

Q_SIGNALS:
    void frameFromPortavio(QString timecode);

private:
    ~PortavioCallback() override = default;
    std::atomic<ULONG> m_refCount{1};
};
