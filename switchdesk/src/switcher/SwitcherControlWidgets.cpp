// The switcher page's small pieces: captions, the rounded panel border, the
// rate box and the block selector tabs.
#include "SwitcherControlWidgets.h"

#include "Artwork.h"
#include "ProgramFont.h"
#include "SidebarButtons.h"
#include "SwitcherFrameRate.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QRegExpValidator>
#include <QSpacerItem>

// ---------------------------------------------------------------- label

SwitcherControlLabel::SwitcherControlLabel(const QString& text, QWidget* parent, const QColor& colour)
    : QLabel(parent), m_colour(colour)
{
    setFont(programFont(5, 1));
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setContentsMargins(0, 0, 0, 0);
    // Only a default: the block title sets 14 and the rate caption 52 x 17 after construction.
    setFixedHeight(34);
    setText(text);
}

// Draws the text itself in the stored colour, leaving the palette out of it. Using contentsRect
// makes an owner's margins count, such as the 22 pixels left of the block title.
void SwitcherControlLabel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setFont(font());
    p.setPen(m_colour);
    p.drawText(contentsRect(), int(alignment()), text());
}

// ---------------------------------------------------------------- border

SwitcherControlBorder::SwitcherControlBorder(QWidget* host, QObject* parent)
    : QObject(parent), m_host(host), m_pen(UiColours::controlShadow, 2)
{
    if (host)
        host->installEventFilter(this);
}

// A member must be a direct child of the host, because updateArea reads its pos() as host
// coordinates. It is held by QPointer, so it may be deleted without being taken off the list.
void SwitcherControlBorder::addWidget(QWidget* widget)
{
    if (!widget)
        return;
    m_members.append(widget);
    widget->installEventFilter(this);
    m_dirty = true;
}

// Only marks the area as out of date; the next paint() works it out, so several moves in a row
// cost one calculation. Returning false lets each event go on to its widget.
bool SwitcherControlBorder::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type t = event->type();
    if (watched == m_host.data()) {
        if (t == QEvent::Resize || t == QEvent::Show)
            m_dirty = true;
    } else if (t == QEvent::Move) {
        m_dirty = true;
    }
    return false;
}

// Unites the visible members, skipping deleted ones, then adds 9 pixels on each side and clips to
// the host. A lone 52 x 52 member at (5, 20) grows to 70 x 70 at (-4, 11), and the clip at the
// left edge leaves 66 x 70 at (0, 11), given a host large enough.
void SwitcherControlBorder::updateArea()
{
    if (!m_host)
        return;
    QRect united;
    for (const QPointer<QWidget>& w : qAsConst(m_members))
        if (w && w->isVisible())
            united |= w->rect().translated(w->pos());
    m_area = united.adjusted(-9, -9, 9, 9) & m_host->rect();
}

// The area is refreshed here on demand, so area() gives the rectangle as of the last paint.
void SwitcherControlBorder::paint(QPaintDevice* device)
{
    if (m_dirty) {
        updateArea();
        m_dirty = false;
    }
    SwitcherPainter p(device);
    p.setPen(m_pen);
    p->setBrush(UiColours::dialogBorder);
    p->setRenderHint(QPainter::Antialiasing, true);
    p.drawRoundedRect(m_area, 5.0, 5.0, Qt::AbsoluteSize);
}

// ---------------------------------------------------------------- rate box

SwitcherControlRateEdit::SwitcherControlRateEdit(QWidget* parent) : QWidget(parent)
{
    // The same footprint as a SwitcherControlButton, so the box lines up with the buttons.
    setFixedSize(52, 52);
    m_title = new SwitcherControlLabel(QCoreApplication::translate("rate edit", "Rate"), this, UiColours::textDim);
    m_title->setFixedSize(52, 17);
    m_title->move(0, 0);
    m_title->setAlignment(Qt::AlignCenter);
    m_edit = new SwitcherControlRateEditLineEdit(this);
    m_edit->move(4, 21);
    m_edit->setFont(programFont(4, 1));
    QPalette pal = m_edit->palette();
    // All three groups get the same colours, so the field does not change its look when the window
    // loses focus or the box is disabled.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(g, QPalette::Text, UiColours::accentOrange);
        pal.setColor(g, QPalette::HighlightedText, UiColours::accentOrange);
        pal.setColor(g, QPalette::Base, UiColours::wellBlack);
        pal.setColor(g, QPalette::Highlight, UiColours::controlBorder);
    }
    m_edit->setPalette(pal);
    connect(m_edit, &SwitcherControlRateEditLineEdit::framesChanged, this, &SwitcherControlRateEdit::rateChanged);
}

void SwitcherControlRateEdit::setRate(int frames) { m_edit->setFrames(frames); }

// ---------------------------------------------------------------- block selector

SwitcherControlBlockSelector::SwitcherControlBlockSelector(QWidget* parent) : QWidget(parent)
{
    initWidgetArtwork();
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_group = new QButtonGroup(this);
    // The group only reports presses. Which tab is checked is decided by setIndex, so that the
    // strips of all blocks can agree.
    m_group->setExclusive(false);
    connect(m_group, &QButtonGroup::idPressed, this, &SwitcherControlBlockSelector::indexPressed);
}

// Asks for no width of its own. The owning block reads the height of 43 when it shows the tabs.
QSize SwitcherControlBlockSelector::sizeHint() const { return QSize(0, 43); }

// Builds one tab per block, with the block index as its id in the group. Below two there is
// nothing to choose, so the strip stays without tabs or layout.
void SwitcherControlBlockSelector::setCount(int count)
{
    // A second call starts from scratch: the old tabs go with the old layout.
    for (SidebarWidgetPixmapButtonWithText* b : qAsConst(m_buttons)) {
        m_group->removeButton(b);
        delete b;
    }
    m_buttons.clear();
    // A widget takes only one layout, so the old one must be gone before the next is made. On the
    // first call the pointer is null and the delete does nothing.
    delete m_layout;
    m_layout = nullptr;
    if (count < 2)
        return;
    m_layout = new QHBoxLayout(this);
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    // This spacer and its twin after the loop share the spare width and so centre the tabs.
    m_layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    for (int i = 0; i < count; ++i) {
        auto* b = new SidebarWidgetPixmapButtonWithText(tr("Mix Effects %1").arg(i + 1), this);
        b->setCheckable(true);
        b->setAutoExclusive(false);
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // With two tabs, 0 is Left and 1 is Right. With three, tab 1 has an empty side and skips
        // the pixmap calls.
        const QString side = i == 0 ? QStringLiteral("Left") : i == count - 1 ? QStringLiteral("Right") : QString();
        if (!side.isEmpty()) {
            const QString stem = QStringLiteral(":/Switcher_Switcher_Button_Mix_") + side;
            b->setPixmaps(SwitcherPixmap(stem + QStringLiteral(".png")), SwitcherPixmap(stem + QStringLiteral("_push.png")));
            b->setCheckedPixmaps(SwitcherPixmap(stem + QStringLiteral("_Active.png")), SwitcherPixmap());
        }
        // changeEvent reacts only to later changes, so a new tab has to take on the strip's
        // present state here.
        b->setVisible(isEnabled());
        m_group->addButton(b, i);
        m_layout->addWidget(b);
        m_buttons.append(b);
    }
    m_layout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // Matches the page, which selects block 0 whenever it rebuilds its blocks.
    m_buttons.first()->setCheckedState(true);
}

// Sets every tab, because the group is not exclusive and would leave the former one checked.
void SwitcherControlBlockSelector::setIndex(int blockIndex)
{
    for (int i = 0; i < m_buttons.size(); ++i)
        m_buttons[i]->setChecked(i == blockIndex);
}

// A disabled strip hides its tabs instead of greying them. Disabling a parent widget also brings
// this event, as isEnabled() takes the parents into account.
void SwitcherControlBlockSelector::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        for (SidebarWidgetPixmapButtonWithText* b : qAsConst(m_buttons))
            b->setVisible(isEnabled());
        update();
    }
}

// The background is painted in both states, since the system does not clear it; the two lines
// under the tabs are drawn only when enabled. At a height of 43 they lie at y 42 and 41, 20 pixels
// in from either side.
void SwitcherControlBlockSelector::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setBrush(UiColours::viewBackground);
    p.drawRect(rect());
    if (!isEnabled())
        return;
    const QRect r = rect();
    p.setPen(UiColours::frameDark);
    p.drawLine(r.left() + 20, r.bottom(), r.right() - 20, r.bottom());
    p.setPen(UiColours::black);
    p.drawLine(r.left() + 20, r.bottom() - 1, r.right() - 20, r.bottom() - 1);
}
