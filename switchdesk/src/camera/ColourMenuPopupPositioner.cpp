// Where a colour panel's copy and paste menu opens: beside its button, on
// the screen.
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

// Works out the global point where a menu opens just below its anchor button, lined up with the
// button's left or right edge; the button is also the QObject parent, so this object is deleted
// with it.
ColourMenuPopupPositioner::ColourMenuPopupPositioner(SwitcherGraphicsButton* anchor, bool leftAligned, int extraY)
    : QObject(anchor), m_anchor(anchor), m_leftAligned(leftAligned), m_extraY(extraY)
{}

QPoint ColourMenuPopupPositioner::position(int menuWidth)
{
    QGraphicsScene* scene = m_anchor->scene();
    // Without a view the button has no place on a screen, so the origin is returned.
    if (!scene || scene->views().isEmpty())
        return QPoint(0, 0);
    const QPoint g = globalOf(m_anchor);
    // Right-aligned, the two right edges meet: x 500, button 40 and menu 120 wide give 420.
    const int x = g.x() + (m_leftAligned ? 0 : int(m_anchor->size().width()) - menuWidth);
    return QPoint(x, g.y() + int(m_anchor->size().height()) + m_extraY);
}
