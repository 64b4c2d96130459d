// Lets a held control go where its release will not come: a modal dialog
// over its window, a pop-up menu, another window taking the focus, or a move
// that says no button is held.
#include "heldpress/HeldPress.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QCursor>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QMouseEvent>
#include <QWidget>

#include <utility>

void ungrabItem(QGraphicsItem* item)
{
    QGraphicsScene* scene = item->scene();
    if (!scene)
        return;
    // Qt warns of an ungrab by an item that holds no grab (the scene took
    // it away already).
    if (scene->mouseGrabberItem() == item)
        item->ungrabMouse();
}

bool endItemHold(bool& holding, HeldPressWatch* watch, QGraphicsItem* item)
{
    if (!holding)
        return false;
    holding = false;
    watch->stop();
    ungrabItem(item);
    return true;
}

HeldPressWatch::HeldPressWatch(QObject* parent, std::function<void()> letGo)
    : QObject(parent), m_letGo(std::move(letGo))
{}

HeldPressWatch::~HeldPressWatch() { stop(); }

void HeldPressWatch::start(const QWidget* where)
{
    const QWidget* top = where ? where->window() : nullptr;
    m_window = top ? top->windowHandle() : nullptr;
    if (m_holding)
        return;
    m_holding = true;
    // Everything that takes a release away passes the application first.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

void HeldPressWatch::stop()
{
    if (!m_holding)
        return;
    m_holding = false;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

void HeldPressWatch::lost()
{
    if (!m_holding)
        return;
    stop();
    if (m_letGo)
        m_letGo();
}

bool HeldPressWatch::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::WindowBlocked: {
        // A modal dialog: Qt drops every event aimed at the window behind.
        auto* window = qobject_cast<QWindow*>(watched);
        if (window && (!m_window || window == m_window))
            lost();
        break;
    }
    case QEvent::Show: {
        // A pop-up takes the mouse, and the release with it.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && widget->windowType() == Qt::Popup)
            lost();
        break;
    }
    case QEvent::WindowDeactivate: {
        // Another window, of this program or another, took the focus, and a
        // release over another program's window never comes here.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && widget->isWindow() && (!m_window || widget->windowHandle() == m_window))
            lost();
        break;
    }
    case QEvent::MouseMove:
        // The button went up where the program did not see it.
        if (static_cast<QMouseEvent*>(event)->buttons() == Qt::NoButton)
            lost();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

namespace {
// Follows a slider's own presses and releases: a press on the groove holds
// a repeating step as a press on the handle holds a drag.
class SliderPresses : public QObject {
public:
    SliderPresses(QAbstractSlider* slider, HeldPressWatch* watch) : QObject(watch), m_slider(slider), m_watch(watch)
    {
        slider->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (watched == m_slider && (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonRelease) &&
            static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (type == QEvent::MouseButtonPress)
                m_watch->start(m_slider);
            else
                m_watch->stop();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractSlider* m_slider;
    HeldPressWatch* m_watch;
};
} // namespace

HeldPressWatch* HeldPressWatch::watchSlider(QAbstractSlider* slider)
{
    auto* watch = new HeldPressWatch(slider, [slider] {
        // The slider's own release ends its drag or its repeating step as a
        // real one would; handed to the slider alone, as no parent of it
        // saw the press.
        const QPointF at = slider->mapFromGlobal(QCursor::pos());
        QMouseEvent release(QEvent::MouseButtonRelease, at, QCursor::pos(), Qt::LeftButton, Qt::NoButton,
                            QGuiApplication::keyboardModifiers());
        static_cast<QObject*>(slider)->event(&release);
        if (slider->isSliderDown())
            slider->setSliderDown(false);
        // In a graphics scene the slider's item would otherwise keep the
        // mouse, and the next press anywhere in the scene with it.
        if (QGraphicsProxyWidget* proxy = slider->graphicsProxyWidget())
            ungrabItem(proxy);
    });
    new SliderPresses(slider, watch);
    return watch;
}
