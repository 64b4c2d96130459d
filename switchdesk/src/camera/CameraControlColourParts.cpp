// The colour panel's shared helpers.
#include "CameraControlColourParts.h"

#include "Artwork.h"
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

namespace colourparts {

QString tr2(const char* context, const char* text, const char* comment)
{
    return QCoreApplication::translate(context, text, comment);
}

SwitcherGraphicsButton* pictureButton(const char* normal, const char* pressed, const char* checked,
                                      QGraphicsItem* parent)
{
    auto* b = new SwitcherGraphicsButton(SwitcherPixmap(QLatin1String(normal)), SwitcherPixmap(QLatin1String(pressed)),
                                         SwitcherPixmap(QLatin1String(checked ? checked : pressed)),
                                         SwitcherPixmap(QLatin1String(pressed)), parent);
    return b;
}

QPoint globalOf(const QGraphicsItem* item)
{
    QGraphicsScene* scene = item->scene();
    if (!scene || scene->views().isEmpty())
        return QPoint();
    QGraphicsView* view = scene->views().first();
    return view->viewport()->mapToGlobal(view->mapFromScene(item->scenePos()));
}

bool isCursorOver(const QGraphicsWidget* button)
{
    QGraphicsScene* scene = button->scene();
    if (!scene || scene->views().isEmpty())
        return false;
    return QRect(globalOf(button), button->size().toSize()).contains(QCursor::pos());
}

bool confirmPasteToAll(const QObject* owner)
{
    PopupDialog dialog(QStringLiteral(":/Common_icon_warning_red.png"),
                       tr2("warning dialog text",
                           "Do you want to apply these settings to all unlocked\ncameras? This will affect the on air "
                           "cameras."),
                       QStringLiteral(" "), tr2("dialog button", "Paste to all"), tr2("dialog button", "Cancel"),
                       owner);
    return dialog.exec() == 1;
}

SwitcherGraphicsWheel* colourJogWheel(QGraphicsItem* parent)
{
    auto* jog =
        new SwitcherGraphicsWheel(SwitcherPixmap(QStringLiteral(":/Camera_Colour_wheel_Frame_Default.png")),
                                  SwitcherPixmap(QStringLiteral(":/Camera_Colour_Wheel_Selector_Default.png")),
                                  SwitcherPixmap(QStringLiteral(":/Camera_Colour_wheel_Gradient_Default.png")), parent);
    jog->setTextureMargins(1, 0, -1, 0);
    return jog;
}

ColourRGBY readoutValue(int category, ColourRGBY v)
{
    if (category == ColourLift)
        v.divideAll(2);
    else if (category == ColourGamma)
        v.divideAll(4);
    return v;
}

QPointF wheelValue(int category, const ColourRGBY& v)
{
    const ColourYCbCr c = v.normalisedToCategory(category).toYCbCr();
    return QPointF(c.cb, c.cr);
}

} // namespace colourparts
