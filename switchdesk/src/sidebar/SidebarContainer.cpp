// The sidebar view that stacks and scrolls the palettes, the container that
// adds the edge shadows and the capture section, the palette rate box and
// the paged carousel with its dots.
#include "SidebarContainer.h"

#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "SidebarCapture.h"
#include "SidebarModel.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QGraphicsScene>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QScrollBar>

#include <cmath>

// ---------------------------------------------------------------- view

SidebarView::SidebarView(QWidget* parent) : CustomGraphicsView(parent)
{
    setFrameStyle(0);
    setFocusPolicy(Qt::ClickFocus);
    setBackgroundBrush(UiColours::viewBackground);
    // Without this Qt would centre the stack whenever it is shorter than the view.
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The policy only hides the built-in bar; it still holds the scroll value and range that the
    // container reads for its shadows.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    new CustomScrollBar(Qt::Vertical, this);
    m_scene = new QGraphicsScene(this);
    setScene(m_scene);
    setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    relayout();
}

void SidebarView::addItem(SidebarItem* item)
{
    if (!item)
        return;
    m_items.append(item);
    if (item->isVisible())
        m_shown.insert(item);
    m_scene->addItem(item);
    // The item starts just above the scene's top edge. relayout places only items in m_shown, so a
    // hidden one stays up there until it is opened.
    item->setPos(0, -item->preferredHeight());
    QPointer<SidebarItem> guard(item);
    connect(item, &QGraphicsObject::heightChanged, this, [this, guard] {
        if (guard && m_shown.contains(guard.data()))
            relayout();
    });
    relayout();
}

// Takes the item out of every list as well as the scene. It is not deleted:
// QGraphicsScene::removeItem hands ownership back to the caller.
void SidebarView::removeItem(SidebarItem* item)
{
    if (!item)
        return;
    if (item->scene() == m_scene)
        m_scene->removeItem(item);
    m_shown.remove(item);
    m_animating.remove(item);
    for (int i = m_items.size() - 1; i >= 0; --i)
        if (m_items[i] == item)
            m_items.removeAt(i);
    disconnect(item, nullptr, this, nullptr);
    relayout();
}

void SidebarView::removeAllItems()
{
    for (const QPointer<SidebarItem>& item : qAsConst(m_items))
        if (item) {
            disconnect(item, nullptr, this, nullptr);
            if (item->scene() == m_scene)
                m_scene->removeItem(item);
        }
    m_items.clear();
    m_shown.clear();
    m_animating.clear();
    relayout();
}

// Opens a closed item or closes an open one. A call while the item is still fading is dropped, so
// two animations never drive one opacity.
void SidebarView::toggleVisibility(SidebarItem* item)
{
    if (!item || m_animating.contains(item))
        return;
    item->setVisible(true);
    m_animating.insert(item);
    auto* anim = new QPropertyAnimation(item, "opacity", this);
    anim->setDuration(kFadeMs);
    QPointer<SidebarItem> guard(item);
    if (m_shown.contains(item)) {
        item->setOpacity(1.0);
        anim->setStartValue(1.0);
        anim->setEndValue(0.0);
        // A closing item stays in m_shown until the fade ends, so the palettes below move up only
        // then. The raw pointer serves just as a key for the sets; the item itself is reached
        // through the guard, since it may be gone by now.
        connect(anim, &QPropertyAnimation::finished, this, [this, guard, anim, item] {
            m_shown.remove(item);
            m_animating.remove(item);
            if (guard) {
                guard->hide();
                guard->setOpacity(0.0);
            }
            anim->deleteLater();
            relayout();
        });
    } else {
        item->setOpacity(0.0);
        // An opening item gets its place before the fade starts, so the palettes below move down
        // at once and it appears in the gap.
        m_shown.insert(item);
        relayout();
        anim->setStartValue(0.0);
        anim->setEndValue(1.0);
        connect(anim, &QPropertyAnimation::finished, this, [this, anim, item] {
            m_animating.remove(item);
            anim->deleteLater();
        });
    }
    anim->start();
}

// Stacks the items in m_shown in list order. Shown heights of 40 and 100 put them at y 0 and 40
// and make the scene 152 high, the last 12 being a margin at the foot. The position is kept whole:
// a first height of 30.7 puts the next item at 30.
void SidebarView::relayout()
{
    int y = 0;
    for (const QPointer<SidebarItem>& guard : qAsConst(m_items)) {
        SidebarItem* item = guard.data();
        if (!item || !m_shown.contains(item))
            continue;
        const QPointF target(12, y);
        if (std::abs(item->pos().x() - target.x()) > 1e-12 || std::abs(item->pos().y() - target.y()) > 1e-12)
            item->setPos(target);
        // Resizing can raise heightChanged, which addItem connects back to this function; leaving
        // an item of the right size alone lets such a nested call come to rest.
        const QSizeF preferred = item->preferredSize();
        if (!qFuzzyCompare(item->size().width(), preferred.width()) ||
            !qFuzzyCompare(item->size().height(), preferred.height()))
            item->resize(preferred);
        y = int(y + preferred.height());
    }
    // Setting the rectangle outright keeps items parked above y 0 out of the scroll range, which
    // Qt would otherwise take from the items' bounds.
    m_scene->setSceneRect(0, 0, 300, y + 12);
    m_scene->update();
}

// ---------------------------------------------------------------- container

SidebarContainer::SidebarContainer(MediaLibController* controller, QWidget* parent) : QWidget(parent)
{
    build();
    m_capture->setController(controller);
}

SidebarContainer::SidebarContainer(SidebarCaptureControl* control, QWidget* parent) : QWidget(parent)
{
    build();
    m_capture->setController(control);
}

// Shared by both constructors, which run it first because setController needs m_capture to exist.
void SidebarContainer::build()
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(330);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    // The one-pixel left margin keeps the view off the black line that paintEvent draws there.
    grid->setContentsMargins(1, 0, 0, 0);
    m_view = new SidebarView(this);
    grid->addWidget(m_view, 1, 0);
    grid->setRowStretch(1, 100);
    m_captureHeader =
        new SidebarWidgetCaptureHeader(QCoreApplication::translate("sidebar title", "Capture Media"), this);
    grid->addWidget(m_captureHeader, 2, 0);
    grid->setRowStretch(2, 0);
    m_capture = new SidebarWidgetCapture(this);
    m_capture->hide();
    grid->addWidget(m_capture, 3, 0);
    connect(m_captureHeader, &SidebarWidgetCaptureHeader::pressed, this, &SidebarContainer::toggleCapture);
    m_top = new ShadowOverlay(ShadowOverlay::Top, this);
    m_bottom = new ShadowOverlay(ShadowOverlay::Bottom, this);
    connect(m_view->verticalScrollBar(), &QScrollBar::valueChanged, this, &SidebarContainer::updateShadowDepth);
    connect(m_view->verticalScrollBar(), &QScrollBar::rangeChanged, this, &SidebarContainer::updateShadowLayout);
    updateShadowLayout();
}

SidebarContainer::~SidebarContainer()
{
    // The model goes while the view and the capture section still exist; child widgets are
    // destroyed only later, in the base destructor.
    delete m_model;
    m_model = nullptr;
    m_capture->showCaptureSetup(false);
    m_capture->hide();
}

// isHidden asks whether the section itself was hidden, so the toggle also works while the sidebar
// is off screen, when isVisible would be false either way.
void SidebarContainer::toggleCapture() { m_capture->setVisible(m_capture->isHidden()); }

// Lays a band 35 pixels high along the top and bottom edges of the view. A QRect built from two
// corner points includes both, hence the 34. Raising the bands keeps them above the view.
void SidebarContainer::updateShadowLayout()
{
    const QRect g = m_view->geometry();
    m_top->setGeometry(QRect(QPoint(g.left(), g.top()), QPoint(g.right(), g.top() + 34)));
    m_bottom->setGeometry(QRect(QPoint(g.left(), g.bottom() - 34), QPoint(g.right(), g.bottom())));
    m_top->raise();
    m_bottom->raise();
    updateShadowDepth();
}

// Each shadow deepens with the distance left to scroll its way and is full from 70 pixels on. With
// value 35 and maximum 200 the top depth is 0.5 and the bottom one 1; with nothing to scroll both
// are 0.
void SidebarContainer::updateShadowDepth()
{
    const QScrollBar* bar = m_view->verticalScrollBar();
    const int v = bar->value(), m = bar->maximum();
    m_top->setDepth(qMin(v, 70) / 70.0);
    m_bottom->setDepth(qMin(m - v, 70) / 70.0);
}

void SidebarContainer::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    SwitcherPainter p(this);
    p->setBrush(Qt::NoBrush);
    p.setPen(QPen(UiColours::black, 1));
    p.drawAlignedLines({QLine(0, 0, 0, height() - 1)});
}

void SidebarContainer::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateShadowLayout();
}

void SidebarContainer::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    updateShadowLayout();
}

void SidebarContainer::setActiveMEBlocks(QList<int> blocks)
{
    if (m_model)
        m_model->setActiveMEBlocks(blocks);
}

void SidebarContainer::setSwitcher(IQMXSwitcher* switcher)
{
    delete m_model;
    m_model = nullptr;
    if (!switcher) {
        m_capture->showCaptureSetup(false);
        m_capture->hide();
        return;
    }
    m_model = new SidebarModel(switcher, this);
    connect(m_model, &SidebarModel::itemCreated, m_view, &SidebarView::addItem);
    connect(m_model, &SidebarModel::itemRemoved, m_view, &SidebarView::removeItem);
    connect(m_model, &SidebarModel::itemsCleared, m_view, &SidebarView::removeAllItems);
    connect(m_model, &SidebarModel::visibilityToggled, m_view, &SidebarView::toggleVisibility);
    // Runs after the connections: the view learns of an item only through itemCreated, so one
    // created earlier would not be stacked.
    m_model->createItems();
}

// ---------------------------------------------------------------- rate box

SidebarRateEdit::SidebarRateEdit(QWidget* parent) : SwitcherControlRateEditLineEdit(parent)
{
    setFont(programFont(5, 1));
    setFixedSize(54, 25);
}

// ---------------------------------------------------------------- carousel

SidebarCarousel::SidebarCarousel(QWidget* parent) : SidebarWidgetFragmentBase(parent) { m_strip = new QWidget(this); }

// Pages stand side by side on the strip, page i at i times the width. Each call sizes all pages to
// the carousel's present size, so the size should be set first. A null page is ignored.
void SidebarCarousel::addPage(QWidget* pageWidget)
{
    if (!pageWidget)
        return;
    m_pages.append(pageWidget);
    pageWidget->setParent(m_strip);
    const int w = width(), h = height();
    setUpdatesEnabled(false);
    m_strip->resize(w * m_pages.size(), h);
    for (int i = 0; i < m_pages.size(); ++i) {
        m_pages[i]->resize(w, h);
        m_pages[i]->move(i * w, 0);
        m_pages[i]->show();
    }
    setUpdatesEnabled(true);
}

// Wraps at both ends: with 3 pages, -1 shows page 2 and 3 shows page 0. The strip slides left, so
// page 2 of a carousel 272 wide puts it at x -544.
void SidebarCarousel::showPage(int index)
{
    const int n = m_pages.size();
    const int i = index < 0 ? n - 1 : index < n ? index : 0;
    m_strip->move(-i * width(), 0);
    m_current = i;
    Q_EMIT pageChanged(i);
}

void SidebarCarousel::showNextPage() { showPage(m_current + 1); }
void SidebarCarousel::showPrevPage() { showPage(m_current - 1); }

SidebarCarouselPageIndicator::SidebarCarouselPageIndicator(QWidget* parent) : SidebarWidgetFragmentBase(parent)
{
    setMouseTracking(true);
}

void SidebarCarouselPageIndicator::layoutFragment()
{
    m_centres.clear();
    const int n = m_count;
    if (n <= 0)
        return;
    // Centres a row of n dots, each counted 5.9 wide with gaps of 10. For 3 dots the row is 37
    // after truncation, so at width 272 the first centre is 117.5 + 2.95 = 120.45 and the others
    // follow 16 apart.
    const double x0 = (width() - int(5.9 * n + 10 * n - 10)) * 0.5 + 2.95;
    const double y0 = (height() - 6) * 0.5;
    for (int i = 0; i < n; ++i)
        m_centres.append(QPointF(x0 + 16 * i, y0));
}

void SidebarCarouselPageIndicator::setPageCount(int count)
{
    m_count = count;
    layoutFragment();
    update();
}

void SidebarCarouselPageIndicator::setActivePage(int index)
{
    m_active = index;
    update();
}

void SidebarCarouselPageIndicator::setCurrentPage(int index)
{
    m_current = index;
    update();
}

// Returns the nearest dot no further than 10 pixels from the point, or -1. Dots stand 16 apart, so
// their circles overlap and nearness has to decide; on a tie the lower index wins.
int SidebarCarouselPageIndicator::hitTest(const QPointF& point) const
{
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < m_centres.size(); ++i) {
        const QPointF d = point - m_centres[i];
        const double distance = std::sqrt(d.x() * d.x() + d.y() * d.y());
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best >= 0 && bestDistance <= 10 ? best : -1;
}

void SidebarCarouselPageIndicator::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    m_hovered = hitTest(event->localPos());
    update();
}

void SidebarCarouselPageIndicator::leaveEvent(QEvent*)
{
    m_hovered = -1;
    update();
}

void SidebarCarouselPageIndicator::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const int dot = hitTest(event->localPos());
    if (dot >= 0)
        Q_EMIT pressed(dot);
}

void SidebarCarouselPageIndicator::paintEvent(QPaintEvent*)
{
    if (m_count <= 0)
        return;
    SwitcherPainter p(this);
    p->setPen(Qt::NoPen);
    p->setRenderHint(QPainter::Antialiasing, true);
    for (int i = 0; i < m_centres.size(); ++i) {
        // Current and hovered are tested first, so a dot that is also the active one shows grey,
        // not orange.
        if (i == m_current || i == m_hovered)
            p->setBrush(QColor(0xc8, 0xc8, 0xc8));
        else if (i == m_active)
            p->setBrush(UiColours::accentOrange);
        else
            p->setBrush(UiColours::buttonDark);
        p->drawEllipse(m_centres[i], 2.0, 2.0);
    }
}
