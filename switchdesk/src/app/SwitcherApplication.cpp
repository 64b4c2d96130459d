// The application object: asks the main window before a close goes through,
// and lets the user's answer stand for the Close events Qt sends on quitting.
#include "SwitcherApplication.h"

#include "SwitcherWindow.h"

#include <QDateTime>
#include <QEvent>

bool CloseGuard::refuses(QObject* application, QObject* receiver, QEvent* event)
{
    if (event->type() != QEvent::Close || !m_window || m_closeAccepted)
        return false;
    if (receiver != application && receiver != m_window)
        return false;
    // Told to end while the question was up (it went away unanswered): the
    // close asked for goes through, so that the window closes as after Exit.
    if (!m_window->confirmStop(true) && !m_closeAccepted) {
        event->setAccepted(false);
        return true;
    }
    // Once the user agreed (or nothing needed asking), the Close events Qt
    // sends while quitting pass unasked.
    m_closeAccepted = true;
    return false;
}

SwitcherApplication::SwitcherApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    qsrand(static_cast<uint>(QDateTime::currentMSecsSinceEpoch()));
    QT_WARNING_POP
    setAttribute(Qt::AA_UseHighDpiPixmaps);
    installNativeEventFilter(this);
}

SwitcherApplication::~SwitcherApplication()
{
    removeNativeEventFilter(this);
}

bool SwitcherApplication::notify(QObject* receiver, QEvent* event)
{
    if (m_guard.refuses(this, receiver, event))
        return true;
    return QApplication::notify(receiver, event);
}

bool SwitcherApplication::nativeEventFilter(const QByteArray&, void* message, long*)
{
    Q_EMIT winEvent(message);
    return false;
}
