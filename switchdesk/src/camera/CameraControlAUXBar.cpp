// The camera selector bar at the top of the camera page: one button per
// camera, the selected one routed to the preview aux.
#include "CameraControlColourWidgets.h"

#include "Artwork.h"
#include "CameraControlColourParts.h"
#include "CameraControlModel.h"
#include "Dialogs.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGraphicsAnchorLayout>
#include <QGraphicsGridLayout>
#include <QGraphicsLinearLayout>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>

#include <cmath>

using namespace colourparts;

// Keeps a row of exclusive buttons in step with a list of camera indexes. setModel comes first,
// then setCameras, which deletes the old buttons, builds new ones and lays them out; without a
// model no buttons are made. A click goes through onIndexPressed, which checks the button, brings
// it into view and then emits indexPressed. The wheel, scrollBy and setIndex change m_scroll
// freely and leave its limits to layoutButtons.
CameraControlAUXBar::CameraControlAUXBar(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    initWidgetArtwork();
    const char* shapes[4] = {"Left", "Centre", "Right", nullptr};
    for (int s = 0; s < 4; ++s) {
        const QString base = shapes[s] ? QStringLiteral(":/Camera_Camera_Button_%1").arg(QLatin1String(shapes[s]))
                                       : QStringLiteral(":/Camera_Camera_Button");
        m_pixmaps[s][0] = SwitcherPixmap(base + QStringLiteral(".png"));
        m_pixmaps[s][1] = SwitcherPixmap(base + QStringLiteral("_Push.png"));
        m_pixmaps[s][2] = SwitcherPixmap(base + QStringLiteral("_Active.png"));
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setPreferredHeight(34);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

CameraControlAUXBar::~CameraControlAUXBar()
{
    // With the list empty, the rebuild deletes the existing buttons and creates none.
    m_cameras.clear();
    rebuildButtons();
}

void CameraControlAUXBar::setModel(CameraControlModel* model)
{
    if (model == m_model)
        return;
    // Emptying the list while the old model is still set removes the buttons and, with them, their
    // connections to its submodels. The bar then stays empty until setCameras is called for the
    // new model.
    setCameras({});
    m_model = model;
}

void CameraControlAUXBar::setCameras(QList<int> cameraList)
{
    m_cameras = cameraList;
    rebuildButtons();
}

void CameraControlAUXBar::rebuildButtons()
{
    qDeleteAll(m_buttons);
    m_buttons.clear();
    if (!m_model)
        return;
    const int n = m_cameras.size();
    for (int index : m_cameras) {
        const int k = m_buttons.size();
        // Picks the end or middle artwork from the position k: four cameras give 0, 1, 1, 2 (left,
        // centre, centre, right), and a lone camera gets shape 3, whose picture has no side
        // suffix.
        const int shape = n == 1 ? 3 : k == 0 ? 0 : k + 1 == n ? 2 : 1;
        auto* b = new SwitcherGraphicsButton(m_pixmaps[shape][0], m_pixmaps[shape][1], m_pixmaps[shape][2],
                                             m_pixmaps[shape][1], this);
        b->setFont(programFont(5, 2));
        b->setTextColours(UiColours::labelText, UiColours::accentOrange, UiColours::controlGrey);
        b->setCheckable(true);
        b->setExclusive(true);
        connect(b, qOverload<bool>(&SwitcherGraphicsButton::clicked), this, [this, index] { onIndexPressed(index); });
        if (QSharedPointer<CameraControlSubmodel> s = m_model->submodel(index))
            connect(s.data(), &CameraControlSubmodel::nameChanged, b, &SwitcherGraphicsButton::setText);
        m_buttons.append(b);
    }
    layoutButtons();
}

void CameraControlAUXBar::layoutButtons()
{
    double total = 0;
    for (auto* b : m_buttons)
        total += b->preferredWidth();
    // A row wider than the bar (many cameras on a narrow window) starts at
    // the left edge and scrolls, rather than being cut at both ends.
    const double room = size().width();
    // Limits the offset to the hidden width: with 900 of buttons in 600 of room it stays within 0
    // to 300, and the row starts at minus that offset. A row 400 wide resets it to 0 and starts at
    // 100.
    m_scroll = total > room ? qBound(0.0, m_scroll, total - room) : 0.0;
    double x = total > room ? -m_scroll : (room - total) * 0.5;
    for (auto* b : m_buttons) {
        b->setPos(x, 4);
        b->resize(b->preferredSize());
        x += b->preferredWidth();
    }
}

void CameraControlAUXBar::setIndex(int index)
{
    const int at = m_cameras.indexOf(index);
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == at);
    if (at < 0)
        return;
    // Bring the chosen camera's button into view.
    const QRectF button = m_buttons[at]->geometry();
    // Moves the offset by just the part that sticks out: a left edge at -40 takes 40 off, a right
    // edge at 650 in a bar 600 wide adds 50.
    if (button.left() < 0)
        m_scroll += button.left();
    else if (button.right() > size().width())
        m_scroll += button.right() - size().width();
    layoutButtons();
}

void CameraControlAUXBar::wheelEvent(QGraphicsSceneWheelEvent* event)
{
    double total = 0;
    for (auto* b : m_buttons)
        total += b->preferredWidth();
    // There is nothing to scroll when the row fits, so the event is ignored and can reach an item
    // underneath.
    if (total <= size().width()) {
        event->ignore();
        return;
    }
    // Half a pixel per delta unit: a usual notch of 120 moves the row by 60, towards the first
    // camera when the delta is positive.
    m_scroll -= event->delta() / 2.0;
    layoutButtons();
    event->accept();
}

void CameraControlAUXBar::scrollBy(double dx)
{
    m_scroll += dx;
    layoutButtons();
}

void CameraControlAUXBar::onIndexPressed(int index)
{
    setIndex(index);
    Q_EMIT indexPressed(index);
}

void CameraControlAUXBar::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    layoutButtons();
}

void CameraControlAUXBar::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    layoutButtons();
}

void CameraControlAUXBar::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    SwitcherPainter p(painter);
    const int w = int(size().width()), h = int(size().height());
    p->setPen(Qt::NoPen);
    p->setBrush(UiColours::overlayBackground);
    p.drawAlignedRect(QRect(0, 0, w, h - 1));
    p.setPen(QPen(UiColours::black));
    p.drawAlignedLines({QLine(0, h - 1, w - 1, h - 1)});
}
