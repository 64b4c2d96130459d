// What a held press waits for may never come: Qt drops the release of a
// button or key aimed at a window a modal dialog blocks, a pop-up menu takes
// it for itself, and another program whose window takes the focus gets it.
// A control that moves something while held (a T-bar, a fader, a camera's
// stick or zoom wheel, a scope's pan, a window dragged by its title) would
// then stay held, and go on moving or sending once the dialog is gone.
// HeldPressWatch tells such a control when to let go; every Qt program of
// the suite may use it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <functional>

class QAbstractSlider;
class QGraphicsItem;
class QWidget;

// Lets go of the mouse where a graphics item holds it.
void ungrabItem(QGraphicsItem* item);

class HeldPressWatch : public QObject {
    Q_OBJECT
public:
    // letGo does what the release would have done; it runs at most once for
    // each start().
    HeldPressWatch(QObject* parent, std::function<void()> letGo);
    ~HeldPressWatch() override;

    // A press is held from now on, in the window of `where` (any of the
    // program's windows where it is not known).
    void start(const QWidget* where = nullptr);
    // Its release arrived (or the control let go of its own accord).
    void stop();
    bool isHolding() const { return m_holding; }

    // Watches a slider's presses: where the release is lost, the slider gets
    // one, as if the button had gone up where it is, and stops being down.
    static HeldPressWatch* watchSlider(QAbstractSlider* slider);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lost();

    std::function<void()> m_letGo;
    bool m_holding = false;
    QPointer<QWindow> m_window;
};

// Ends the hold an item marks in `holding`, on its release or where that is
// lost: the mark cleared first (the ungrab comes back to the item), the
// watch stopped, the mouse given back. False where no hold was on.
bool endItemHold(bool& holding, HeldPressWatch* watch, QGraphicsItem* item);
