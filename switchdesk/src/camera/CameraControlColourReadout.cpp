// The RGBY readout under a colour wheel: the four values of the category
// shown, brighter while the colour is changing.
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

CameraControlColourReadout::CameraControlColourReadout(QGraphicsItem* parent) : QGraphicsWidget(parent)
{
    static const QFont font = programFont(4, 1);
    for (auto*& label : m_labels) {
        label = new SwitcherGraphicsSlideLabel(this);
        label->setFont(font);
        label->setAlignment(Qt::Alignment(130));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, UiColours::textLight);
        label->setPalette(pal);
        connect(label, &SwitcherGraphicsSlideLabel::slideIsChanging, this,
                &CameraControlColourReadout::colourIsChanging);
    }
    connect(m_labels[0], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::redAdjusted);
    connect(m_labels[1], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::greenAdjusted);
    connect(m_labels[2], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::blueAdjusted);
    connect(m_labels[3], &SwitcherGraphicsSlideLabel::slideChanged, this, &CameraControlColourReadout::lumaAdjusted);
    setPreferredSize(260, QFontMetrics(font).ascent());
    setMinimumWidth(260);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

void CameraControlColourReadout::installEventFilterOnLabels(QObject* filter)
{
    installEventFilter(filter);
    for (auto* label : m_labels)
        label->installEventFilter(filter);
}

void CameraControlColourReadout::setColours(qreal r, qreal g, qreal b, qreal y)
{
    const qreal values[4] = {r, g, b, y};
    for (int i = 0; i < 4; ++i)
        m_labels[i]->setText(QString::number(qRound(values[i] * 100) / 100.0, 'f', 2));
}

void CameraControlColourReadout::redAdjusted(qreal v) { Q_EMIT colourAdjusted(v / 500, 0, 0, 0); }
void CameraControlColourReadout::greenAdjusted(qreal v) { Q_EMIT colourAdjusted(0, v / 500, 0, 0); }
void CameraControlColourReadout::blueAdjusted(qreal v) { Q_EMIT colourAdjusted(0, 0, v / 500, 0); }
void CameraControlColourReadout::lumaAdjusted(qreal v) { Q_EMIT colourAdjusted(0, 0, 0, v / 500); }

void CameraControlColourReadout::colourIsChanging(bool changing)
{
    auto* label = qobject_cast<SwitcherGraphicsSlideLabel*>(sender());
    if (!label)
        return;
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, changing ? UiColours::accentOrange : UiColours::textLight);
    label->setPalette(pal);
    label->update();
}

void CameraControlColourReadout::resizeEvent(QGraphicsSceneResizeEvent* event)
{
    QGraphicsWidget::resizeEvent(event);
    layoutLabels();
}

void CameraControlColourReadout::showEvent(QShowEvent* event)
{
    QGraphicsWidget::showEvent(event);
    layoutLabels();
}

void CameraControlColourReadout::layoutLabels()
{
    const double x0 = std::max(0.0, int(size().width() - 260) * 0.5);
    const double xs[4] = {x0 + 82, x0 + 152, x0 + 222, x0 + 12};
    for (int i = 0; i < 4; ++i) {
        m_labels[i]->setPos(xs[i], 0);
        m_labels[i]->resize(38, size().height());
    }
}

void CameraControlColourReadout::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    static const QFont font = programFont(9, 1);
    painter->setFont(font);
    const struct {
        int label;
        const char* text;
        const char* context;
        QColor colour;
    } letters[] = {{3, "Y", "camera control luma", QColor(116, 116, 116)},
                   {0, "R", "camera control red", QColor(173, 86, 97)},
                   {1, "G", "camera control green", QColor(84, 172, 83)},
                   {2, "B", "camera control blue", QColor(85, 128, 173)}};
    for (const auto& l : letters) {
        const QRectF g = m_labels[l.label]->geometry();
        painter->setPen(isEnabled() ? l.colour : UiColours::controlBorder);
        painter->drawText(QPointF(g.x() - 12, g.y() + g.height() - 2), tr2(l.context, l.text));
    }
}
