// The recipient of the driver's device-change notices inside a Qt program:
// a message window of the driver layer whose queued messages are delivered
// on the owning (GUI) thread by the Qt event loop. Handlers see each message
// while its broadcast record is valid, as a window procedure would.
#pragma once

#include "usb/UsbDriver.h"

#include <QObject>

#include <functional>
#include <vector>

namespace QMX::USB {

class DeviceChangeWindow : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<bool(std::uintptr_t wParam, std::intptr_t lParam)>;

    explicit DeviceChangeWindow(QObject* parent = nullptr);
    ~DeviceChangeWindow() override;

    HWND handle() const { return m_window; }
    // Every device-change message is offered to each handler in turn.
    void addHandler(Handler handler);

public Q_SLOTS:
    // Delivers what is queued now (also scheduled automatically).
    void deliver();

private:
    HWND m_window = 0;
    std::vector<Handler> m_handlers;
};

} // namespace QMX::USB
