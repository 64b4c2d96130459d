// What the colour panel's files share: translation, picture buttons, where an
// item is on screen, the paste-to-all question, the jog wheel, and the
// readout and wheel values of a colour category.
#pragma once

#include "CameraControlColourModel.h"

#include <QPoint>
#include <QPointF>
#include <QString>

class QGraphicsItem;
class QGraphicsWidget;
class SwitcherGraphicsButton;
class SwitcherGraphicsWheel;

namespace colourparts {
QString tr2(const char* context, const char* text, const char* comment = nullptr);
SwitcherGraphicsButton* pictureButton(const char* normal, const char* pressed, const char* checked,
                                      QGraphicsItem* parent);
QPoint globalOf(const QGraphicsItem* item);
bool isCursorOver(const QGraphicsWidget* button);
// Asks before a paste reaches every unlocked camera.
bool confirmPasteToAll(const QObject* owner);
SwitcherGraphicsWheel* colourJogWheel(QGraphicsItem* parent);
// The readout shows lift and gamma scaled into their wheel's -1..1 span.
ColourRGBY readoutValue(int category, ColourRGBY v);
QPointF wheelValue(int category, const ColourRGBY& v);
} // namespace colourparts
