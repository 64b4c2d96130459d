/*
 * Puts the shared simulator into a known state, connects to it through the SDK's discovery object
 * and pumps its notifications on the calling thread. Both connect functions set the manual clock,
 * reset, load a scenario and only then share one connection routine, which delivers what
 * connecting queued before it returns. The answerer works from a timer, so it also gets its turn
 * inside the event loop of a modal pop-up.
 */
#include "AppTestSupport.h"

#include "APIBstr.h"
#include "Dialogs.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>

namespace {

COMPtr<IQMXSwitcher> connectToLoopback()
{
    COMPtr<IQMXSwitcherDiscovery> discovery;
    if (CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                         discovery.releaseAndGetVoidAddressOf()) < 0)
        return {};
    BSTR address = com::allocBstrUtf8("127.0.0.1");
    COMPtr<IQMXSwitcher> switcher;
    QMXSwitcherConnectToFailure reason = qmxConnectToFailureNone;
    discovery->ConnectTo(address, switcher.releaseAndGetAddressOf(), &reason);
    SysFreeString(address);
    deliverNotifications();
    return switcher;
}

} // namespace

COMPtr<IQMXSwitcher> connectSimulatedSwitcher(std::uint32_t productCode)
{
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    sim.setClockMode(qmxsim::ClockMode::Manual);
    sim.reset();
    if (productCode)
        sim.loadPresetScenario(productCode);
    else
        sim.loadDefaultScenario();
    return connectToLoopback();
}

COMPtr<IQMXSwitcher> connectSimulatedScenario(const std::string& json, std::string* error)
{
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    sim.setClockMode(qmxsim::ClockMode::Manual);
    sim.reset();
    if (!sim.loadScenarioText(json, error))
        return {};
    return connectToLoopback();
}

void deliverNotifications()
{
    // One round only: drain() is not called again for whatever the Qt events set off, so a longer
    // chain needs another call.
    qmxsim::Simulator::instance().drain();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QString productName(IQMXSwitcher* switcher)
{
    BSTR name = nullptr;
    if (!switcher || switcher->GetProductName(&name) < 0)
        return {};
    const QString text = QString::fromStdU16String(com::bstrText(name));
    SysFreeString(name);
    return text;
}

PopupAnswerer::PopupAnswerer(QList<int> answers) : m_answers(std::move(answers))
{
    connect(&m_timer, &QTimer::timeout, this, &PopupAnswerer::poll);
    m_timer.start(1);
}

PopupAnswerer::~PopupAnswerer() = default;

void PopupAnswerer::poll()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* popup = qobject_cast<PopupDialog*>(w);
        if (!popup || !popup->isVisible() || !popup->isModal())
            continue;
        SeenPopup s{popup->title(), popup->message(), {}, popup->parentWidget()};
        for (QPushButton* b : popup->buttons())
            s.buttons.append(b->text());
        // Indexed by the pop-ups seen before this one: with answers {0, 1} the first gets 0, the
        // second 1 and the third, past the end, 1 again. An empty list means button 0.
        const int answer = m_answers.isEmpty() ? 0 : m_answers.value(seen.size(), m_answers.last());
        seen.append(s);
        if (answer < popup->buttons().size())
            popup->buttons().at(answer)->click();
        else
            popup->reject();
        // One pop-up per tick: the click may have destroyed widgets still in the list being
        // walked. onPoll is therefore not called on a tick that answered.
        return;
    }
    if (onPoll)
        onPoll();
}
