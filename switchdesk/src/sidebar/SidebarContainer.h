// The sidebar column beside the switcher page: a graphics view that stacks
// the palette headers and bodies, opens and closes palettes with a fade,
// scrolls with shadows at its edges, and the capture section below it. Also
// two small controls used inside palettes: the palette rate box and the
// paged carousel with its row of dots.
#pragma once

#include "COMPtr.h"
#include "ComboMenus.h"
#include "RateEditLineEdit.h"
#include "SidebarFragments.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <QWidget>

class MediaLibController;
class QGraphicsScene;
class ShadowOverlay;
class SidebarCaptureControl;
class SidebarItem;
class SidebarModel;
class SidebarWidgetCapture;
class SidebarWidgetCaptureHeader;

// Keeps three records of its items: the stacking order in m_items, those that have a place in
// m_shown, and those in mid-fade in m_animating. Every change to the first two is followed by
// relayout.
class SidebarView : public CustomGraphicsView {
    Q_OBJECT
public:
    explicit SidebarView(QWidget* parent = nullptr);
    static constexpr int kFadeMs = 250;
    bool isShown(SidebarItem* item) const { return m_shown.contains(item); }
    bool isAnimating(SidebarItem* item) const { return m_animating.contains(item); }
    int itemCount() const { return m_items.size(); }

public Q_SLOTS:
    void addItem(SidebarItem* item);
    void removeItem(SidebarItem* item);
    void removeAllItems();
    void toggleVisibility(SidebarItem* item);
    void relayout();

private:
    QGraphicsScene* m_scene;
    // An entry turns null when its item is destroyed, and relayout skips it.
    QList<QPointer<SidebarItem>> m_items;
    // Items that take up room in the stack, a closing one included until its fade ends.
    QSet<SidebarItem*> m_shown;
    // Items whose fade is running; toggleVisibility ignores them until it ends.
    QSet<SidebarItem*> m_animating;
};

// Holds the view, the capture section and the model of the current switcher. The shadows follow
// the view's scroll bar: a new value alters their depth, a new range or a resize their place as
// well.
class SidebarContainer : public QWidget {
    Q_OBJECT
public:
    explicit SidebarContainer(MediaLibController* controller, QWidget* parent = nullptr);
    // For tests: a capture controller of another kind.
    SidebarContainer(SidebarCaptureControl* control, QWidget* parent);
    ~SidebarContainer() override;

    void setSwitcher(IQMXSwitcher* switcher);
    SidebarView* view() const { return m_view; }
    SidebarModel* model() const { return m_model; }
    SidebarWidgetCapture* capture() const { return m_capture; }
    SidebarWidgetCaptureHeader* captureHeader() const { return m_captureHeader; }
    ShadowOverlay* topShadow() const { return m_top; }
    ShadowOverlay* bottomShadow() const { return m_bottom; }

public Q_SLOTS:
    void setActiveMEBlocks(QList<int> blocks);

protected Q_SLOTS:
    void toggleCapture();
    void updateShadowDepth();
    void updateShadowLayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void build();
    SidebarView* m_view;
    // Null while no switcher is set; setSwitcher deletes the old model before making another.
    SidebarModel* m_model = nullptr;
    SidebarWidgetCaptureHeader* m_captureHeader;
    SidebarWidgetCapture* m_capture;
    ShadowOverlay* m_top;
    ShadowOverlay* m_bottom;
};

// The rate box of palettes: the switcher page's rate field, sized for them.
class SidebarRateEdit : public SwitcherControlRateEditLineEdit {
    Q_OBJECT
public:
    explicit SidebarRateEdit(QWidget* parent = nullptr);
};

// Shows one page at a time by sliding a strip that holds them all. It knows nothing of the dots;
// pageChanged and showPage are the ends to connect.
class SidebarCarousel : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarCarousel(QWidget* parent = nullptr);
    int currentPage() const { return m_current; }
    int pageCount() const { return m_pages.size(); }
    QWidget* strip() const { return m_strip; }

Q_SIGNALS:
    void pageChanged(int index);

public Q_SLOTS:
    void addPage(QWidget* pageWidget);
    void showPage(int index);
    void showPrevPage();
    void showNextPage();

private:
    int m_current = 0;
    // Children of the strip once added, so Qt destroys them along with it.
    QList<QWidget*> m_pages;
    QWidget* m_strip;
};

// A row of dots that only reports presses: a click emits pressed and selects nothing here, so the
// owner must call setCurrentPage to move the light dot.
class SidebarCarouselPageIndicator : public SidebarWidgetFragmentBase {
    Q_OBJECT
public:
    explicit SidebarCarouselPageIndicator(QWidget* parent = nullptr);
    void layoutFragment() override;
    QVector<QPointF> dotCentres() const { return m_centres; }
    int hitTest(const QPointF& point) const;
    int hoveredDot() const { return m_hovered; }

Q_SIGNALS:
    void pressed(int index);

public Q_SLOTS:
    void setCurrentPage(int index);
    void setActivePage(int index);
    void setPageCount(int count);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // For the three indexes -1 means no dot.
    int m_current = -1, m_active = -1, m_hovered = -1, m_count = 0;
    // Filled by layoutFragment; empty while the count is 0 or less.
    QVector<QPointF> m_centres;
};
