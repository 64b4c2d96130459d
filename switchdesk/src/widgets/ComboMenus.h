// The program's own pop-up menus, combo box and scroll bars.
#pragma once

#include <QComboBox>
#include <QGraphicsView>
#include <QMenu>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollArea>
#include <QScrollBar>

class QActionGroup;

// Tells a pop-up menu where its top-left corner goes, given its width.
class ComboBoxPopupPositioner {
public:
    virtual ~ComboBoxPopupPositioner();
    virtual QPoint position(int menuWidth) = 0;
};

// The frameless, translucent menu the program's pop-ups show.
class CustomMenu : public QMenu {
    Q_OBJECT
public:
    explicit CustomMenu(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// A menu of integer-tagged items popped up next to an anchor.
class ComboBoxPopupMenu : public QWidget {
    Q_OBJECT
public:
    explicit ComboBoxPopupMenu(QWidget* parent = nullptr);
    ~ComboBoxPopupMenu() override;

    QAction* addItem(const QString& text, int id, bool enabled = true);
    QAction* addCheckableItem(const QString& text, int id, QActionGroup* group);
    QActionGroup* createActionGroup();
    void addSeparator();
    void setItemChecked(int id, bool checked);
    QAction* setItemEnabled(int id, bool enabled);
    void setItemText(int id, const QString& text);
    void setMenuMinimumWidth(int width);
    void setPositioner(ComboBoxPopupPositioner* positioner) { m_positioner = positioner; }
    CustomMenu* menu() const { return m_menu; }

Q_SIGNALS:
    void activated(int id);
    void aboutToHide();
    void aboutToShow();

public Q_SLOTS:
    void show(int activeIndex);
    void show() { show(-1); }
    void hide();
    void selectedItem(QAction* action);

private:
    CustomMenu* ensureMenu();
    QAction* findItem(int id) const;

    CustomMenu* m_menu = nullptr;
    ComboBoxPopupPositioner* m_positioner = nullptr;
};

// Draws combo boxes and menus of the program over the fusion style.
class MyComboStyle : public QProxyStyle {
    Q_OBJECT
public:
    MyComboStyle();
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;

    static MyComboStyle* forComboBoxes();
    static MyComboStyle* forMenus();
    // Where the arrow picture goes inside a combo box rectangle.
    static QPoint arrowPoint(const QRect& rect);
};

// Window-manager shadows for frameless pop-ups: the desktop's compositor
// decides them here, so this filter lets every event through unchanged.
class WindowShadowFixer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* object, QEvent* event) override;
    static WindowShadowFixer* forComboBoxes();
    static WindowShadowFixer* forMenus();
};

class SwitcherComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit SwitcherComboBox(QWidget* parent = nullptr);
    void showPopup() override;
    void hidePopup() override;
    void setComboBoxItemEnabled(int index, bool enabled);
    // The rectangle the pop-up list would take for a given global top-left,
    // list size and screen area (used by showPopup; public for checks).
    static QRect placePopup(QRect popup, const QRect& screenArea);

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    bool m_suppressPopup = false;
};

// An overlay scroll bar that mirrors a scroll area's own bar.
class CustomScrollBar : public QScrollBar {
    Q_OBJECT
public:
    CustomScrollBar(Qt::Orientation orientation, QAbstractScrollArea* area);
    bool eventFilter(QObject* object, QEvent* event) override;

protected:
    void sliderChange(SliderChange change) override;

private:
    void placeFor(const QSize& areaSize);
    QPointer<QAbstractScrollArea> m_area;
    // The same area as a plain object, for the event filter: the filter also
    // sees the events the area gets while it is being destroyed.
    QPointer<QObject> m_watched;
    QPointer<QScrollBar> m_mirrored;
};

class CustomScrollArea : public QScrollArea {
    Q_OBJECT
public:
    explicit CustomScrollArea(QWidget* parent = nullptr) : QScrollArea(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

class CustomGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    explicit CustomGraphicsView(QWidget* parent = nullptr) : QGraphicsView(parent) {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
