// Helpers of the shell's tests: a simulated switcher connection made on the
// test's own thread, and an answerer for modal pop-ups.
#pragma once

#include "COMPtr.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <string>

// Resets the simulator to its built-in scenario with a manual clock and
// connects to the switcher at 127.0.0.1 (a model preset instead when a
// product code is given). Null when that fails.
COMPtr<IQMXSwitcher> connectSimulatedSwitcher(std::uint32_t productCode = 0);
// The same with a scenario given as JSON text (its switcher answering at
// 127.0.0.1). Null, with the error, when the scenario or the connection fails.
COMPtr<IQMXSwitcher> connectSimulatedScenario(const std::string& json, std::string* error = nullptr);
// Delivers every notification the simulator has queued, then the queued
// signals they caused.
void deliverNotifications();
QString productName(IQMXSwitcher* switcher);

class QWidget;

struct SeenPopup {
    QString title;
    QString message;
    QStringList buttons;
    const QWidget* over = nullptr; // the window it was shown over; null: one of its own
};

// While it lives, answers every modal pop-up that shows by clicking the
// button of the next answer in the list (the last answer repeats), and
// records what each pop-up said.
class PopupAnswerer : public QObject {
    Q_OBJECT
public:
    explicit PopupAnswerer(QList<int> answers = {0});
    ~PopupAnswerer() override;
    QList<SeenPopup> seen;
    // Called on every poll after the answers; may quit the event loop.
    std::function<void()> onPoll;

private:
    void poll();
    QList<int> m_answers;
    QTimer m_timer;
};
