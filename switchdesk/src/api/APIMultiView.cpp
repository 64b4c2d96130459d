// The multiview wrapper: layout and window sources as signals; flush() walks
// every window the switcher reports.
#include "APIMultiView.h"

using MV = IQMXSwitcherMultiView;
using MVW = APIMultiViewCallback;

MVW::APIMultiViewCallback(MV* multiView) : QObject(nullptr)
{
    api::registerEnumMetaType<QMXSwitcherMultiViewLayout>("QMXSwitcherMultiViewLayout");
    api::registerInputIdMetaType();
    qRegisterMetaType<uint>("uint32_t");
    m_link.attach(multiView, this);
}

MVW::~APIMultiViewCallback() { m_link.detach(); }

void MVW::emitWindow(std::uint32_t window)
{
    MV* mv = m_link.get();
    QMXSwitcherInputId input = 0;
    if (mv && mv->GetWindowInput(window, &input) >= 0)
        Q_EMIT windowChanged(window, input);
}

HRESULT MVW::handleNotify(QMXSwitcherMultiViewEventType eventType, std::uint32_t window)
{
    switch (eventType) {
    case qmxMultiViewLayoutChanged: api::readEmit(this, m_link.get(), &MV::GetLayout, &MVW::layoutChanged); break;
    case qmxMultiViewWindowChanged: emitWindow(window); break;
    default: break;
    }
    return S_OK;
}

void MVW::flush()
{
    MV* mv = m_link.get();
    if (!mv)
        return;
    api::readEmit(this, mv, &MV::GetLayout, &MVW::layoutChanged);
    std::uint32_t count = 0;
    mv->GetWindowCount(&count); // a failed count leaves 0 windows
    for (std::uint32_t w = 0; w < count; ++w)
        emitWindow(w);
}
