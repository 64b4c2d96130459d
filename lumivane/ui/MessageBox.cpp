// Message boxes through QMessageBox, or through the tests' hook; notices that
// wait for their owner's window to be shown.
#include "MessageBox.h"

#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <utility>
#include <vector>

std::function<int(QWidget*, const std::string&, const std::string&, BoxButtons)> gMessageBoxHook;

int messageBox(QWidget* owner, const std::string& text, const std::string& caption, BoxButtons buttons)
{
    if (gMessageBoxHook)
        return gMessageBoxHook(owner, text, caption, buttons);
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), QString::fromStdString(text),
                    QMessageBox::NoButton, owner);
    // The texts quote profile and file names: a name that looks like markup
    // reads as typed.
    box.setTextFormat(Qt::PlainText);
    switch (buttons) {
    case BoxButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    case BoxButtons::OkCancel:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case BoxButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    }
    switch (box.exec()) {
    case QMessageBox::Ok: return kBoxOk;
    case QMessageBox::Yes: return kBoxYes;
    case QMessageBox::No: return kBoxNo;
    default: return kBoxCancel;
    }
}

namespace {

// The notices waiting for one window; a child of it, so they go with it.
class PendingNotices : public QObject {
public:
    explicit PendingNotices(QWidget* window) : QObject(window), m_window(window)
    {
        setObjectName(QStringLiteral("lumivane-pending-notices"));
        window->installEventFilter(this);
    }
    void add(const std::string& text, const std::string& caption)
    {
        m_notices.emplace_back(text, caption);
        if (m_window->isVisible())
            tellSoon();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_window && e->type() == QEvent::Show)
            tellSoon();
        return false;
    }

private:
    // From the event loop, once the window's own showing is done.
    void tellSoon()
    {
        if (m_posted)
            return;
        m_posted = true;
        QMetaObject::invokeMethod(
            this, [this] { tell(); }, Qt::QueuedConnection);
    }
    void tell()
    {
        m_posted = false;
        if (!m_window->isVisible())
            return; // hidden again: the next show tells them
        // A box's own event loop may run this again for notices added
        // meanwhile; each is told once.
        while (!m_notices.empty()) {
            auto [text, caption] = std::move(m_notices.front());
            m_notices.erase(m_notices.begin());
            QPointer<QObject> alive(this);
            messageBox(m_window, text, caption);
            if (!alive)
                return;
        }
    }

    QWidget* m_window;
    std::vector<std::pair<std::string, std::string>> m_notices;
    bool m_posted = false;
};

} // namespace

void noticeWhenShown(QWidget* owner, const std::string& text, const std::string& caption)
{
    if (!owner) {
        messageBox(nullptr, text, caption);
        return;
    }
    QWidget* window = owner->window();
    auto* pending =
        window->findChild<PendingNotices*>(QStringLiteral("lumivane-pending-notices"), Qt::FindDirectChildrenOnly);
    if (!pending)
        pending = new PendingNotices(window);
    pending->add(text, caption);
}
