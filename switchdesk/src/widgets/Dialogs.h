// The program's dialog frames: overlay, drop shadow, modal, tabbed,
// frameless and pop-up.
#pragma once

#include "SwitcherPainter.h"

#include <QAbstractButton>
#include <QDialog>
#include <QImage>
#include <QPointer>
#include <QSet>
#include <QWidget>

class HeldPressWatch;
class QButtonGroup;
class QGraphicsDropShadowEffect;
class QHBoxLayout;
class QMouseEvent;
class QPushButton;
class QStackedWidget;
class SettingsTabs;

class DropShadowWidget;

// Tells when the first dialog shows and the last one goes: the in-window
// dialogs, and the dialog windows (pop-up messages, file dialogs, the about
// box) except those of a tool window. Windows of their own beside the main
// one (the macros window) must not act then, nor stand in front of them.
class DialogOverlayWatch : public QObject {
    Q_OBJECT
public:
    static DialogOverlayWatch* instance();
    static bool anyShown();
    // An in-window dialog's overlay showing (+1) or going (-1).
    static void countShown(int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setWindowShown(QObject* window, bool shown);
    QSet<QObject*> m_windows; // dialog windows shown

Q_SIGNALS:
    void anyShownChanged(bool shown);
};

// Dims a host widget under a dialog and swallows clicks outside the dialog.
// Stacked overlays dim only once.
class BackgroundOverlay : public QWidget {
    Q_OBJECT
public:
    BackgroundOverlay(QWidget* host, QWidget* dialog = nullptr);
    ~BackgroundOverlay() override;
    void setVisible(bool visible) override;
    bool eventFilter(QObject* object, QEvent* event) override;
    static int visibleOverlayCount();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void centreDialog();
    QPointer<QWidget> m_host;
    QPointer<QWidget> m_dialog;
    QPointer<DropShadowWidget> m_shadow;
    bool m_counted = false;
};

// A soft shadow that follows its target widget. The shadow is rendered once
// per size into a picture and painted like any other widget: a graphics
// effect on the widget itself would repaint its whole rectangle over the
// dialog whenever any part of the dialog is repainted, leaving the rest of
// the dialog black.
class DropShadowWidget : public QWidget {
    Q_OBJECT
public:
    DropShadowWidget(QWidget* parent, QWidget* target);
    void setRadius(int radius);
    bool eventFilter(QObject* object, QEvent* event) override;
    // How far the shadow reaches beyond the target on each side.
    int spread() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void followTarget();
    QImage shadowImage(qreal devicePixelRatio);

    QPointer<QWidget> m_target;
    QGraphicsDropShadowEffect* m_effect = nullptr;
    int m_radius = 1;
    QImage m_cache;
};

// An in-window modal dialog: a frameless panel centred over a dimmed host.
class SwitcherModalDialog : public QWidget {
    Q_OBJECT
public:
    explicit SwitcherModalDialog(QWidget* host);
    ~SwitcherModalDialog() override;

    QPushButton* addButton(const QString& text, int id);
    // The button Escape clicks, the dialog's cancel; without one Escape does
    // nothing, like every other key.
    void setEscapeButton(QAbstractButton* button) { m_escapeButton = button; }
    QAbstractButton* escapeButton() const { return m_escapeButton; }
    void setHeaderHeight(int height);
    int headerHeight() const { return m_headerHeight; }
    void setVisible(bool visible) override;
    BackgroundOverlay* overlay() const { return m_overlay; }
    QWidget* buttonBar() const { return m_buttonBar; }

Q_SIGNALS:
    void buttonClicked(int id);

protected Q_SLOTS:
    virtual void layoutButtonBar();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int m_headerHeight = 28;
    QFont m_titleFont;
    QPointer<BackgroundOverlay> m_overlay;
    QWidget* m_buttonBar;
    QHBoxLayout* m_buttonLayout;
    QButtonGroup* m_buttons;
    QPointer<QAbstractButton> m_escapeButton;
};

class TabbedDialog : public SwitcherModalDialog {
    Q_OBJECT
public:
    explicit TabbedDialog(QWidget* host);
    void addTab(const QString& title, QWidget* page);
    SettingsTabs* tabs() const { return m_tabs; }
    QStackedWidget* pages() const { return m_pages; }

Q_SIGNALS:
    void tabChanged(int index);

protected:
    void layoutButtonBar() override;

private:
    QStackedWidget* m_pages;
    SettingsTabs* m_tabs;
};

// Moves a frameless top-level window while a press on its title band is
// held; the window hands it its mouse events. Where the release goes
// elsewhere (a dialog, a pop-up menu, another window) the drag ends there,
// so that the pointer, or a later press below the band, does not carry on.
class TitleBandDrag {
public:
    TitleBandDrag(QWidget* window, int bandHeight);
    TitleBandDrag(const TitleBandDrag&) = delete;
    TitleBandDrag& operator=(const TitleBandDrag&) = delete;

    void press(const QMouseEvent* event);
    // True where the window moved.
    bool move(const QMouseEvent* event);
    void release();
    bool isDragging() const { return m_dragging; }

private:
    QWidget* m_window;
    int m_bandHeight;
    bool m_dragging = false;
    QPointF m_start; // screen coordinates
    HeldPressWatch* m_held;
};

// A small frameless top-level dialog dragged by its title band.
class SwitcherFramelessDialog : public QDialog {
    Q_OBJECT
public:
    explicit SwitcherFramelessDialog(QWidget* parent, QWidget* host = nullptr);
    ~SwitcherFramelessDialog() override;
    void setVisible(bool visible) override;
    BackgroundOverlay* overlay() const { return m_overlay; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TitleBandDrag m_drag{this, 30};
    QPointer<BackgroundOverlay> m_overlay;
};

// The window a pop-up for the owner is shown over: the owner's own window,
// that of the first view showing it (a graphics item) or that of its first
// parent that is either; null without one.
QWidget* popupOwnerWindow(const QObject* owner);

// A message or confirmation with an icon, a title and up to two buttons.
// Every pop-up is listed so all of them can be dismissed at once.
// Given an owner, it is a dialog of the owner's window: centred on it and
// kept above it. Without one it is a window of its own at the screen's
// centre, which a window manager may put behind the program.
class PopupDialog : public QDialog {
    Q_OBJECT
public:
    PopupDialog(const QString& iconPath, const QString& title, const QString& message, const QString& acceptText,
                const QString& rejectText, const QObject* owner = nullptr);
    ~PopupDialog() override;
    static void rejectAll();
    QString title() const { return m_title; }
    QString message() const { return m_message; }
    QRect titleRect() const { return m_titleRect; }
    QRect messageRect() const { return m_messageRect; }
    QList<QPushButton*> buttons() const { return m_buttonList; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwitcherPixmap m_icon;
    QString m_title;
    QFont m_titleFont;
    QString m_message;
    QFont m_messageFont;
    QRect m_titleRect;
    QRect m_messageRect;
    QList<QPushButton*> m_buttonList;
};
