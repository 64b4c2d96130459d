// The multiview's layout and the source of each of its windows.
#pragma once

#include "APICallback.h"

class APIMultiViewCallback : public QObject {
    Q_OBJECT
public:
    // No Qt parent: the owner deletes it.
    explicit APIMultiViewCallback(IQMXSwitcherMultiView* multiView);
    ~APIMultiViewCallback() override;
    HRESULT handleNotify(QMXSwitcherMultiViewEventType eventType, std::uint32_t window);

Q_SIGNALS:
    void layoutChanged(QMXSwitcherMultiViewLayout layout);
    void windowChanged(uint32_t window, QMXSwitcherInputId inputId);

public Q_SLOTS:
    // The layout, then every window from the first.
    void flush();

private:
    void emitWindow(std::uint32_t window);
    APIPlainLink<IQMXSwitcherMultiView, IQMXSwitcherMultiViewCallback, APIMultiViewCallback> m_link;
};
