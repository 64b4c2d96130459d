// The tab row, its picture and text tab buttons, and the tool tip style that
// points its arrow at the control it describes.
#include "Tabs.h"

#include "Artwork.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOption>

// Keeps one tab checked at a time: the button group enforces the choice and the layout holds the
// order. Inserting, removing and stepping all end in stepTab, which checks a button, and the
// group's toggle then leaves as tabActivated. The buttons paint themselves from their checked
// state. The tool tip style is separate: it draws a bubble whose arrow aims at a global point,
// which has to be set before the tip is painted.
Tabs::Tabs(QWidget* parent) : QWidget(parent)
{
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 2, 0, 1);
    m_layout->setSpacing(8);
    connect(m_group, &QButtonGroup::idToggled, this, &Tabs::buttonToggled);
}

void Tabs::insertButton(int index, QAbstractButton* button)
{
    m_layout->removeWidget(button);
    m_group->addButton(button, index);
    m_layout->insertWidget(index, button);
    button->show();
    // With no tab checked the search starts at position 0, so a row that had no current tab gets
    // one.
    stepTab(0);
}

void Tabs::removeButton(QAbstractButton* button)
{
    button->hide();
    // An exclusive group refuses to uncheck its checked button.
    m_group->setExclusive(false);
    // Done while the button is still in the group; the resulting "off" toggle is ignored by
    // buttonToggled.
    button->setChecked(false);
    m_group->setExclusive(true);
    m_layout->removeWidget(button);
    m_group->removeButton(button);
    stepTab(0);
}

// Wraps at both ends: with three buttons, +1 from position 2 gives 3, which becomes 0, and -1 from
// position 0 becomes 2. Layout items that are not buttons are passed over in the direction of the
// step. At most n positions are tried, so a row without buttons ends the loop with nothing
// checked.
void Tabs::stepTab(int offset)
{
    const int n = m_layout->count();
    int i = m_group->checkedButton() ? m_group->checkedId() + offset : offset;
    const int direction = offset < 0 ? -1 : 1;
    for (int k = 0; k < n; ++k) {
        if (i < 0)
            i = n - 1;
        else if (i >= n)
            i = 0;
        QLayoutItem* item = m_layout->itemAt(i);
        if (auto* button = item ? qobject_cast<QAbstractButton*>(item->widget()) : nullptr) {
            button->setChecked(true);
            return;
        }
        i += direction;
    }
}

int Tabs::count() const { return m_group->buttons().size(); }

int Tabs::currentIndex() const { return m_group->checkedButton() ? m_group->checkedId() : -1; }

void Tabs::buttonToggled(int index, bool toggled)
{
    // Changing tabs toggles the old button off and the new one on; passing on just the second
    // gives one signal per change.
    if (toggled)
        Q_EMIT tabActivated(index);
}

SettingsTabs::SettingsTabs(QWidget* parent) : Tabs(parent) { m_layout->setSpacing(38); }

// ---------------------------------------------------------------- TabButton

TabButton::TabButton(const QString& text, const QString& uncheckedIcon, const QString& checkedIcon, QWidget* parent)
    : QAbstractButton(parent), m_font(programFont(7, 2))
{
    initWidgetArtwork();
    setText(text);
    setCheckable(true);
    setChecked(false);
    setFocusPolicy(Qt::NoFocus);
    m_background.load(QStringLiteral(":/Footer_tab_active.png"));
    m_unchecked.load(uncheckedIcon);
    m_checked.load(checkedIcon);
    // The size is in logical pixels, so an "@2x" background gives half its pixel width; if it
    // fails to load, the button is 0 by 0.
    setFixedSize(m_background.logicalSize());
}

QSize TabButton::sizeHint() const { return m_background.logicalSize(); }

void TabButton::nextCheckState()
{
    // In an exclusive group a click on the checked tab leaves it checked, as the group refuses to
    // uncheck it.
    QAbstractButton::nextCheckState();
    checkStateSet();
}

void TabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(m_font);
    const int w = width(), h = height();
    if (isChecked()) {
        p.drawPixmap(0, 0, m_background);
        p.drawPixmap((w - m_checked.logicalWidth()) / 2, 3, m_checked);
        p.setPen(UiColours::accentOrange);
    } else {
        p.drawPixmap((w - m_unchecked.logicalWidth()) / 2, 3, m_unchecked);
        p.setPen(UiColours::headerText);
    }
    // The text band ends 3 pixels above the bottom edge (h - 23 + 20), matching the gap above the
    // icon.
    p.drawText(QRect(0, h - 23, w, 20), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- TextTabButton

TextTabButton::TextTabButton(const QString& text, QWidget* parent)
    : QAbstractButton(parent), m_font(programFont(5, 2))
{
    setText(text);
    setCheckable(true);
    setChecked(false);
    setFocusPolicy(Qt::NoFocus);
    // Six pixels beyond the text on each side: a 40-pixel text gets a 52-pixel line, however wide
    // the layout makes the button.
    m_underline = QFontMetrics(m_font).horizontalAdvance(text) + 12;
    setMinimumSize(minimumSizeHint());
}

QSize TextTabButton::minimumSizeHint() const
{
    return QSize(QFontMetrics(m_font).horizontalAdvance(text()) + 12, QFontMetrics(m_font).height() + 18);
}

QSize TextTabButton::sizeHint() const { return minimumSizeHint(); }

void TextTabButton::nextCheckState()
{
    QAbstractButton::nextCheckState();
    checkStateSet();
}

void TextTabButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height();
    if (isChecked()) {
        if (m_underline > w)
            m_underline = w;
        p.setPen(QPen(UiColours::accentOrange, 2));
        const int x = (w - m_underline) / 2;
        // The two-pixel pen is centred on h - 1, so the line fills the bottom two pixel rows.
        p.drawLine(x, h - 1, x + m_underline, h - 1);
        p.setPen(UiColours::headerText);
    } else {
        p.setPen(UiColours::captionGrey);
    }
    p.setFont(m_font);
    p.drawText(rect(), Qt::AlignCenter, text());
}

// ---------------------------------------------------------------- ToolTipStyle

namespace {
// One target for the whole process, in global coordinates. A negative x or y makes drawPrimitive
// leave the arrow out.
QPoint g_arrowTarget(0, 0);
}

ToolTipStyle::ToolTipStyle(QStyle* base) : QProxyStyle(base) {}

void ToolTipStyle::setArrowPosition(const QPoint& globalTarget) { g_arrowTarget = globalTarget; }
QPoint ToolTipStyle::arrowPosition() { return g_arrowTarget; }

// Gives the left corner of the 12-pixel-wide arrow, not its tip, and keeps it 8 pixels clear of
// both sides. In a tip 100 wide, a target at 95 gives 80 (arrow 80 to 92) and one at 3 gives 8.
// Below a width of 28 the left limit wins, as it is applied last.
int ToolTipStyle::arrowX(int targetX, int widgetWidth)
{
    int x = targetX;
    x = qMin(x, widgetWidth - 20);
    return qMax(x, 8);
}

void ToolTipStyle::polish(QWidget* widget)
{
    QProxyStyle::polish(widget);
    if (widget->windowType() == Qt::ToolTip) {
        widget->setAttribute(Qt::WA_TranslucentBackground, true);
        widget->setWindowFlags(widget->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
        // The bubble's body starts 10 pixels in from the top and bottom, so 12 keeps the text
        // inside it and off the arrow.
        widget->setContentsMargins(5, 12, 5, 12);
    }
}

void ToolTipStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element != PE_PanelTipLabel) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    const QColor fill = option->palette.color(QPalette::ToolTipBase);
    painter->save();
    // Wipes the whole rectangle to transparent first, so that the corners and the arrow's bands
    // show what lies behind the window.
    painter->setCompositionMode(QPainter::CompositionMode_Clear);
    painter->fillRect(option->rect, Qt::transparent);
    painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    QPainterPath path;
    if (widget && g_arrowTarget.x() >= 0 && g_arrowTarget.y() >= 0) {
        const QPoint top = widget->mapToGlobal(QPoint(0, 0));
        qreal tipY, baseY;
        // A tip that starts above the target points down, otherwise up. For a rectangle 60 high
        // from 0, bottom() is 59, so the arrow runs from 50 to 60 and its base meets the body,
        // which spans 10 to 50.
        if (top.y() < g_arrowTarget.y()) {
            tipY = option->rect.bottom() + 1;
            baseY = option->rect.bottom() - 9;
        } else {
            tipY = 0;
            baseY = 10;
        }
        const int x = arrowX(widget->mapFromGlobal(g_arrowTarget).x(), widget->width());
        path.moveTo(x, baseY);
        path.lineTo(x + 6, tipY);
        path.lineTo(x + 12, baseY);
        path.closeSubpath();
    }
    path.addRoundedRect(QRectF(option->rect.adjusted(0, 10, 0, -10)), 4, 4);
    path.setFillRule(Qt::WindingFill);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(path, fill);
    painter->restore();
}
