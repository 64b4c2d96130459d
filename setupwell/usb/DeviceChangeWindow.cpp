// Device-change messages delivered on the GUI thread.
#include "usb/DeviceChangeWindow.h"

#include <QMetaObject>
#include <QPointer>

namespace QMX::USB {

// Creates a message window whose queued messages reach the handlers on this object's thread: the
// wakeup posts a call to deliver, which dispatches them.
DeviceChangeWindow::DeviceChangeWindow(QObject* parent) : QObject(parent)
{
    m_window = usbdrv::createMessageWindow([this](std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
        if (message != usbdrv::kWmDeviceChange)
            return;
        // Looping over a copy lets a handler add another one, which then takes part from the next
        // message on.
        const auto handlers = m_handlers;
        for (const auto& h : handlers)
            h(wParam, lParam);
    });
    // Messages may be queued on any thread; delivery happens on ours.
    QPointer<DeviceChangeWindow> self(this);
    usbdrv::setMessageWakeup(m_window, [self] {
        if (DeviceChangeWindow* window = self.data())
            QMetaObject::invokeMethod(window, [window] { window->deliver(); }, Qt::QueuedConnection);
    });
}

DeviceChangeWindow::~DeviceChangeWindow()
{
    // The wakeup is removed first, so no delivery is scheduled for a window being destroyed.
    usbdrv::setMessageWakeup(m_window, nullptr);
    usbdrv::destroyMessageWindow(m_window);
}

void DeviceChangeWindow::addHandler(Handler handler) { m_handlers.push_back(std::move(handler)); }

void DeviceChangeWindow::deliver() { usbdrv::dispatchMessages(m_window); }

} // namespace QMX::USB
