// The macro slot buttons: names elided to fit with a warning mark for
// unsupported operations, the lit style of recording and selected buttons,
// and the paged stack kept in step with the switcher's macro pool.
#include "MacroButtons.h"

#include "COMPtr.h"
#include "Tabs.h"
#include "UiColours.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHelpEvent>
#include <QScreen>
#include <QStyleOptionButton>
#include <QToolTip>
#include <cmath>

namespace {

// Keeps a paged grid of macro buttons in step with a switcher, using a macro's index as the key
// throughout. setSwitcher replaces the pool and control callbacks, rebuilds the pages and then
// flushes the callbacks, whose signals end in slots that set flags and text on the button at that
// index. Painting, the style and the event filter read those flags, so a change of state is a flag
// write followed by update(). Clicks travel the other way, from button to group, which turns the
// sender into its index, and on through the stack's own signal.
QStyle* macroButtonStyle()
{
    // One instance serves all the buttons; setStyle takes no ownership, so no button deletes it.
    static ToolTipStyle* style = new ToolTipStyle(new MacroButtonStyle);
    return style;
}

} // namespace

MacroButton::MacroButton(QWidget* parent) : StyledPushButton(QString(), parent), m_warning(QStringLiteral(":/Macros_macros_warning_icon"))
{
    setStyle(macroButtonStyle());
    setContentsMargins(9, 0, 9, 0);
    textAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The button filters its own events, so eventFilter sees a mouse press before the button can
    // react to it.
    installEventFilter(this);
}

void MacroButton::setHasUnsupportedOps(bool value)
{
    if (value == hasUnsupportedOps)
        return;
    // The margins must change before the text, because elidedText subtracts them. At a width of
    // 145, a name gets 145 - 9 - 9 = 127 pixels without the mark and 145 - 27 - 9 = 109 with it.
    hasUnsupportedOps = value;
    QMargins m = contentsMargins();
    m.setLeft(value ? 27 : 9);
    setContentsMargins(m);
    // Shortened afresh from fullName, not from the text shown, so letters cut to make room for the
    // mark come back when it goes.
    setText(mnemonicEscaped(elidedText(fullName)));
    update();
}

QString MacroButton::elidedText(const QString& text) const
{
    const QMargins m = contentsMargins();
    return QFontMetrics(font()).elidedText(text, Qt::ElideRight, width() - m.left() - m.right());
}

// Reserves a box of 102 by 80 pixels, below the button if it fits and otherwise above, then keeps
// it on the button's screen.
QPoint MacroButton::toolTipPosition() const
{
    QPoint pos = mapToGlobal(rect().bottomLeft());
    pos.rx() += 1;
    const QScreen* screen = QGuiApplication::screenAt(mapToGlobal(rect().center()));
    // With no screen found, the one-pixel rectangle makes all four checks apply, which leaves pos
    // 2 pixels right of and below where it started.
    const QRect s = screen ? screen->geometry() : QRect(pos, QSize(1, 1));
    // QRect::right() is the last pixel inside, hence the + 1. On a screen 1920 wide starting at 0,
    // x = 1850 would end at 1952, so x becomes 1818 and the box ends at 1920.
    if (pos.x() + 102 > s.right() + 1)
        pos.setX(s.right() - 101);
    if (pos.x() < s.left())
        pos.setX(s.left() + 2);
    if (pos.y() + 80 > s.bottom() + 1)
        pos.setY(mapToGlobal(QPoint(0, 0)).y() - 80);
    if (pos.y() < s.top())
        pos.setY(s.top() + 2);
    // QToolTip shows its label a little right of and below the point it is given, so the point is
    // moved back first.
    return pos - QPoint(2, 16);
}

bool MacroButton::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this)
        return StyledPushButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // Returning true swallows the event, so an empty slot neither goes down nor emits clicked
        // from the mouse while empty clicks are ignored.
        return ignoreEmptyClicks && !valid;
    case QEvent::ToolTip:
        if (hasUnsupportedOps) {
            ToolTipStyle::setArrowPosition(mapToGlobal(QPoint(9, 0)));
            QToolTip::showText(toolTipPosition(),
                               tr("Your Macro contains\na command that is\nno longer valid. Use\nwith caution.",
                                  "Macro button tool tip message"),
                               this);
        }
        // Handled even without a warning, so the default tool tip handling never runs.
        return true;
    default:
        return false;
    }
}

void MacroButton::paintEvent(QPaintEvent* event)
{
    const QRect r = rect().adjusted(0, 0, 0, -1);
    if (valid) {
        StyledPushButton::paintEvent(event);
    } else {
        // This painter must end with the block: Qt allows one active painter on a widget, and
        // another is opened below.
        SwitcherPainter p(this);
        p->setRenderHint(QPainter::Antialiasing, true);
        p.setPen(UiColours::buttonDark);
        p->setBrush(UiColours::dialogBorder);
        p.drawRoundedRect(r, 4, 4);
    }
    SwitcherPainter p(this);
    p->setRenderHint(QPainter::Antialiasing, true);
    // Drawn after the body so that the frame shows on empty slots too; red wins when a button is
    // both recording and selected.
    if (selected || recording) {
        p.setPen(recording ? UiColours::recordRed : UiColours::accentOrange);
        p->setBrush(Qt::NoBrush);
        p.drawRoundedRect(r, 4, 4);
    }
    if (hasUnsupportedOps)
        p->drawPixmap(9, 8, m_warning);
}

void MacroButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                   const QWidget* widget) const
{
    const auto* button = qobject_cast<const MacroButton*>(widget);
    const auto* opt = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (element == CE_PushButton && button && opt && (button->recording || button->selected)) {
        QStyleOptionButton lit(*opt);
        lit.state |= State_On;
        lit.state &= ~State_Off;
        // recordStatusChanged disables the button being recorded, which would otherwise be drawn
        // greyed out; the copied option is made to look enabled.
        if (button->recording) {
            lit.state |= State_Enabled;
            lit.palette.setCurrentColorGroup(QPalette::Active);
        }
        StyledPushButtonStyle::drawControl(element, &lit, painter, widget);
        return;
    }
    StyledPushButtonStyle::drawControl(element, option, painter, widget);
}

void MacroButtonGroup::addButton(MacroButton* button, int index)
{
    m_buttons.insert(button, index);
    connect(button, &QAbstractButton::clicked, this, &MacroButtonGroup::onButtonClicked);
}

void MacroButtonGroup::onButtonClicked(bool)
{
    auto* button = qobject_cast<MacroButton*>(sender());
    Q_EMIT buttonClicked(button && m_buttons.contains(button) ? m_buttons.value(button) : -1);
}

// The old selection goes first, so a negative or unknown index leaves nothing selected.
void MacroButtonGroup::select(int index)
{
    if (m_current) {
        if (m_current->selected) {
            m_current->selected = false;
            m_current->update();
        }
        m_current = nullptr;
    }
    if (index < 0)
        return;
    for (auto it = m_buttons.begin(); it != m_buttons.end(); ++it) {
        if (it.value() != index)
            continue;
        if (!it.key()->selected) {
            it.key()->selected = true;
            it.key()->update();
        }
        m_current = it.key();
        return;
    }
}

int MacroButtonGroup::currentIndex() const { return m_current ? m_buttons.value(m_current, -1) : -1; }

// Reaches the buttons in the group at the time of the call; ones added later are not touched.
void MacroButtonGroup::setIgnoreEmptyClicks(bool ignore)
{
    for (MacroButton* b : m_buttons.keys())
        b->ignoreEmptyClicks = ignore;
}

// Forgets the buttons without deleting them, since the pages own them; it has to run before
// buildPages deletes those pages.
void MacroButtonGroup::clear()
{
    for (MacroButton* b : m_buttons.keys())
        disconnect(b, &QAbstractButton::clicked, this, &MacroButtonGroup::onButtonClicked);
    m_buttons.clear();
    m_current = nullptr;
}

MacroButtonStack::MacroButtonStack(int buttonsPerPage, QWidget* parent)
    : QStackedWidget(parent), m_buttonsPerPage(buttonsPerPage)
{
    connect(&m_group, &MacroButtonGroup::buttonClicked, this, &MacroButtonStack::buttonClicked);
}

MacroButtonStack::~MacroButtonStack() = default;

void MacroButtonStack::setSwitcher(IQMXSwitcher* switcher)
{
    m_pool.reset();
    m_control.reset();
    m_group.clear();
    m_buttons.clear();
    m_count = 0;
    if (switcher) {
        COMPtr<IQMXSwitcher> s(switcher);
        if (auto pool = s.query<IQMXSwitcherMacroPool>()) {
            m_pool.reset(new APIMacroPoolCallback(pool.get()));
            connect(m_pool.data(), &APIMacroPoolCallback::validChanged, this, &MacroButtonStack::macroValidChanged);
            connect(m_pool.data(), &APIMacroPoolCallback::hasUnsupportedOpsChanged, this,
                    &MacroButtonStack::macroHasUnsupportedOpsChanged);
            connect(m_pool.data(), &APIMacroPoolCallback::nameChanged, this, &MacroButtonStack::macroNameChanged);
            std::uint32_t count = 0;
            // Capped before the conversion, so a huge count cannot turn negative. If the call
            // fails, the count stays 0 and no pages are built.
            if (pool->GetMaxCount(&count) == S_OK)
                m_count = int(qMin<std::uint32_t>(count, 10000));
        }
        if (auto control = s.query<IQMXSwitcherMacroControl>()) {
            m_control.reset(new APIMacroControlCallback(control.get()));
            connect(m_control.data(), &APIMacroControlCallback::recordStatusChanged, this,
                    &MacroButtonStack::recordStatusChanged);
        }
    }
    // The pages come before the flushes: m_count is already set while m_buttons is still empty, so
    // a slot run earlier would index past its end.
    buildPages();
    if (m_pool && m_count)
        m_pool->flush();
    if (m_control)
        m_control->flush();
}

void MacroButtonStack::buildPages()
{
    // Rounded up: 45 macros at 20 a page give 3 pages, the last with 5 buttons and 15 blank cells.
    const int pages = int(std::ceil(double(m_count) / m_buttonsPerPage));
    while (QWidget* page = widget(0)) {
        // removeWidget only takes the page out of the stack; the delete frees it along with its
        // child buttons.
        removeWidget(page);
        delete page;
    }
    if (m_count == 0)
        return;
    m_buttons = QVector<MacroButton*>(m_count, nullptr);
    for (int p = 0; p < pages; ++p) {
        auto* page = new QWidget;
        auto* grid = new QGridLayout(page);
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(10);
        addWidget(page);
        for (int j = 0; j < m_buttonsPerPage; ++j) {
            const int index = p * m_buttonsPerPage + j;
            QWidget* cell;
            if (index < m_count) {
                auto* button = new MacroButton(page);
                button->setFixedWidth(145);
                m_buttons[index] = button;
                m_group.addButton(button, index);
                cell = button;
            } else {
                // Blank cells fill up a short last page, so its grid has as many cells as the
                // others.
                cell = new QWidget(page);
            }
            // Two columns, filled row by row: j = 5 lands in row 2, column 1.
            grid->addWidget(cell, j / 2, j % 2);
        }
    }
}

bool MacroButtonStack::isValid(int index) const { return index >= 0 && index < m_count && m_buttons[index]->valid; }

void MacroButtonStack::nextPage()
{
    if (QStackedWidget::count())
        setCurrentIndex((QStackedWidget::currentIndex() + 1) % QStackedWidget::count());
}

void MacroButtonStack::previousPage()
{
    const int n = QStackedWidget::count();
    // Adding n - 1 steps back without going negative: from page 0 of 3, (0 + 3 - 1) % 3 = 2.
    if (n)
        setCurrentIndex((QStackedWidget::currentIndex() + n - 1) % n);
}

void MacroButtonStack::macroValidChanged(uint index, bool valid)
{
    if (int(index) >= m_count || m_buttons[int(index)]->valid == valid)
        return;
    m_buttons[int(index)]->valid = valid;
    m_buttons[int(index)]->update();
}

void MacroButtonStack::macroHasUnsupportedOpsChanged(uint index, bool value)
{
    if (int(index) < m_count)
        m_buttons[int(index)]->setHasUnsupportedOps(value);
}

void MacroButtonStack::macroNameChanged(uint index, QString name)
{
    if (int(index) >= m_count)
        return;
    if (name.isEmpty())
        name = tr("Macro %1", "macro buttons on macro dialog").arg(index + 1);
    MacroButton* b = m_buttons[int(index)];
    // The whole name is kept so that setHasUnsupportedOps can shorten it again for other margins.
    b->fullName = name;
    b->setText(mnemonicEscaped(b->elidedText(name)));
}

void MacroButtonStack::recordStatusChanged(QMXSwitcherMacroRecordStatus status, uint32_t index)
{
    // Any earlier recording mark is cleared and its button enabled again first, so at most one
    // button shows as recording, and none when status is 0.
    for (MacroButton* b : m_buttons) {
        if (b->recording) {
            b->recording = false;
            b->setEnabled(true);
            b->update();
        }
    }
    if (status != 0 && int(index) < m_count) {
        m_buttons[int(index)]->recording = true;
        m_buttons[int(index)]->setEnabled(false);
        m_buttons[int(index)]->update();
    }
}
