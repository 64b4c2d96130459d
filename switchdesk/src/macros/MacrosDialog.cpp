// The macros window: the name and notes dialog, the Create and Run panels,
// and the window that records, edits, deletes, runs and loops macros in pages
// of twenty buttons and can be minimised to a strip.
#include "MacrosDialog.h"

#include "APIBstr.h"
#include "APISwitcher.h"
#include "ProgramFont.h"
#include "SidebarButtons.h"
#include "SidebarContainer.h"
#include "SwitcherPainter.h"
#include "SwitcherTextFields.h"
#include "TimerFlipFlop.h"
#include "UiColours.h"

#include <QButtonGroup>
#include <QFocusEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Page size shared by the button stack and the pager's sums, so the two agree: macro 45 is on page
// 45 / 20 = 2, counted from 0.
constexpr int kButtonsPerPage = 20;
constexpr int kFullHeight = 630;
// Height of the strip: minimising moves the content up to y = 45, so 95 leaves the top 50 pixels
// of it in view, where the command panel is.
constexpr int kMinimisedHeight = 95;

// Adds the extension, so picture names are passed here without ".png".
SwitcherPixmap pix(const QString& name) { return SwitcherPixmap(name + QStringLiteral(".png")); }

// The round command buttons' pictures are ":/Macros_Macros_<kind>_Button_<state>".
QString commandPicture(const QString& kind, const char* state)
{
    // For "Add" and "Default" this gives ":/Macros_Macros_Add_Button_Default"; pix() adds the
    // extension.
    return QStringLiteral(":/Macros_Macros_%1_Button_%2").arg(kind, QLatin1String(state));
}

// With hasDisabled false no disabled picture is set. The Loop button is made that way, and nothing
// in this window disables it.
SidebarWidgetPixmapButton* commandButton(QWidget* parent, const QString& kind, bool hasDisabled = true)
{
    auto* b = new SidebarWidgetPixmapButton(parent, pix(commandPicture(kind, "Default")), true);
    b->setPixmaps(pix(commandPicture(kind, "Default")), pix(commandPicture(kind, "Push")));
    if (hasDisabled)
        b->setDisabledPixmap(pix(commandPicture(kind, "Disabled")));
    return b;
}

// A plain picture button drawn from an art name's "<name>_Default" and
// "<name>_Push" pictures.
SidebarWidgetPixmapButton* artButton(QWidget* parent, const QString& name)
{
    const SwitcherPixmap normal = pix(name + QStringLiteral("_Default"));
    auto* b = new SidebarWidgetPixmapButton(parent, normal, false);
    b->setPixmaps(normal, pix(name + QStringLiteral("_Push")));
    return b;
}

// A command panel's row: the first widget, a stretch, then the others.
void commandRow(QWidget* panel, const QList<QWidget*>& widgets)
{
    // The list must hold at least one widget, as first() needs one. With Record, Edit and Delete,
    // Record stands at the left and the other two at the right; the gap between them is where the
    // panel's text goes.
    auto* row = new QHBoxLayout(panel);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(8);
    row->addWidget(widgets.first());
    row->addStretch();
    for (int i = 1; i < widgets.size(); ++i)
        row->addWidget(widgets[i]);
}

// Changes one role in a copy of the palette and sets it back, so the widget's other colours stay
// as they were.
void setTextColour(QWidget* w, const QColor& c)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    w->setPalette(pal);
}

} // namespace

// ---- edit dialog ---------------------------------------------------------------

void MacroEditDialogTextEdit::focusInEvent(QFocusEvent* event)
{
    // Tabbing into the notes selects them all, so that typing replaces them; focus by a click or
    // from code leaves the cursor where it is.
    StyledTextEdit::focusInEvent(event);
    if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason)
        selectAll();
}

// textCursor() returns a copy, so clearing its selection shows nothing until the copy is set back.
void MacroEditDialogTextEdit::focusOutEvent(QFocusEvent* event)
{
    StyledTextEdit::focusOutEvent(event);
    QTextCursor c = textCursor();
    c.clearSelection();
    setTextCursor(c);
}

MacroEditDialog::MacroEditDialog(QWidget* parent) : SwitcherFramelessDialog(parent)
{
    setFixedSize(470, 240);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(30, 0, 30, 30);
    outer->setSpacing(0);

    m_title = new QLabel(this);
    m_title->setFont(programFont(5, 2));
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFixedHeight(30);
    setTextColour(m_title, UiColours::textLight);
    outer->addWidget(m_title);
    outer->addSpacing(15);

    // The note sits in a box with its own bottom margin, so hiding the box takes away the gap
    // below it as well and the form moves up.
    m_noteBox = new QWidget(this);
    auto* noteLayout = new QVBoxLayout(m_noteBox);
    noteLayout->setContentsMargins(0, 0, 0, 10);
    noteLayout->setSpacing(0);
    m_note = new StyledLabel(
        tr("Note: By clicking \"record\", this will overwrite the existing macro.", "macro edit dialog"), m_noteBox);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setFixedHeight(25);
    noteLayout->addWidget(m_note);
    outer->addWidget(m_noteBox);

    auto* form = new QWidget(this);
    auto* grid = new QGridLayout(form);
    grid->setSpacing(10);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setRowMinimumHeight(0, 25);
    grid->setRowMinimumHeight(1, 25);
    // The notes field spans rows 1 and 2. Row 1 keeps its label level with the top of the field,
    // and this stretch gives the remaining height to row 2.
    grid->setRowStretch(2, 1);
    grid->setColumnMinimumWidth(0, 50);
    grid->setColumnStretch(1, 1);
    auto* nameLabel = new StyledLabel(tr("Name:", "edit macro dialog"), form);
    nameLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_name = new StyledLineEdit(form);
    m_name->setMaxByteLength(kMacroNameBytes);
    auto* notesLabel = new StyledLabel(tr("Notes:", "edit macro dialog"), form);
    notesLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_notes = new MacroEditDialogTextEdit(form);
    m_notes->setMaxByteLength(kMacroDescriptionBytes);
    // notes() returns plain text, so formatting pasted in would be lost on saving; it is refused
    // at entry instead.
    m_notes->setAcceptRichText(false);
    // Tab leaves the field for the next control and is not typed into the notes.
    m_notes->setTabChangesFocus(true);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(m_name, 0, 1);
    grid->addWidget(notesLabel, 1, 0);
    grid->addWidget(m_notes, 1, 1, 2, 1);
    outer->addWidget(form);
    outer->addSpacing(20);

    auto* buttons = new QWidget(this);
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
    auto* cancel = new StyledPushButton(tr("Cancel", "macro edit dialog cancel button"), buttons);
    m_accept = new StyledPushButton(QString(), buttons);
    m_accept->setDefault(true);
    row->addStretch();
    row->addWidget(cancel);
    row->addWidget(m_accept);
    outer->addWidget(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_accept, &QPushButton::clicked, this, &QDialog::accept);
    // The title and the accept button have no text until this call, which therefore has to follow
    // the making of both.
    setCreating(false);
}

// Changes the wording only. What accepting does is up to the caller: recordClicked() starts a
// recording, editMacro() writes the changes.
void MacroEditDialog::setCreating(bool create)
{
    m_title->setText(create ? tr("Create Macro", "macro edit dialog title")
                            : tr("Edit Macro", "macro edit dialog title"));
    m_accept->setText(create ? tr("Record", "macro edit dialog accept button")
                             : tr("Save", "macro edit dialog accept button"));
}

void MacroEditDialog::setNoteVisible(bool visible)
{
    m_noteBox->setVisible(visible);
    m_note->setVisible(visible);
}

// isHidden() tells whether the note was switched off. isVisible() would also be false whenever the
// dialog itself is not on screen.
bool MacroEditDialog::noteVisible() const { return !m_noteBox->isHidden(); }
QString MacroEditDialog::title() const { return m_title->text(); }
QString MacroEditDialog::name() const { return m_name->text(); }
void MacroEditDialog::setName(const QString& name) { m_name->setText(name); }
QString MacroEditDialog::notes() const { return m_notes->toPlainText(); }
void MacroEditDialog::setNotes(const QString& notes) { m_notes->setPlainText(notes); }

// Centres the dialog on its parent at each show, so it follows a window that was moved. With a 330
// by 630 parent at (100, 50) the 470 by 240 dialog goes to x = 100 - 70 = 30 and y = 50 + 195 =
// 245, sticking out 70 pixels on both sides.
void MacroEditDialog::showEvent(QShowEvent* event)
{
    SwitcherFramelessDialog::showEvent(event);
    m_name->setFocus(Qt::OtherFocusReason);
    if (QWidget* p = parentWidget())
        move(p->x() + (p->width() - width()) / 2, p->y() + (p->height() - height()) / 2);
}

// ---- command panel -------------------------------------------------------------

void MacroCommandPanel::paintEvent(QPaintEvent*)
{
    // m_borderFade blends two looks. At 0 the rounded box is opaque and the text fully
    // transparent; at 1 the box is gone and the text shows. minimiseDialog() animates it between
    // the two.
    SwitcherPainter p(this);
    p.setPen(Qt::NoPen);
    p->setBrush(UiColours::panelBackground);
    p.drawAlignedRect(rect());
    // Nothing is written until recordStatusChanged() has set a name and the window's resizeEvent()
    // has worked out the space for it.
    if (!text.isEmpty() && textRect.isValid()) {
        QColor c = UiColours::labelText;
        c.setAlphaF(m_borderFade);
        p.setPen(c);
        p->drawText(textRect, Qt::AlignCenter, fontMetrics().elidedText(text, Qt::ElideRight, textRect.width()));
    }
    p->setRenderHint(QPainter::Antialiasing, true);
    QColor pen = UiColours::buttonDark, brush = UiColours::listBackground;
    pen.setAlphaF(1 - m_borderFade);
    brush.setAlphaF(1 - m_borderFade);
    p.setPen(pen);
    p->setBrush(brush);
    p.drawRoundedRect(rect(), 4, 4);
}

// ---- macros window -------------------------------------------------------------

MacrosDialog::MacrosDialog(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
{
    // The size comes first because the builders below place their widgets by width() and height().
    setFixedSize(330, kFullHeight);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_MacAlwaysShowToolWindow);
    setWindowTitle(tr("Macros", "macro dialog title"));
    buildTitleBar();
    buildTabs();
    // Has to exist before the builders for the commands, description and pager run, as they make
    // their widgets its children. It keeps its height of 630 - 85 = 545 when the window shrinks,
    // and the window's edge cuts off the rest.
    m_content = new QWidget(this);
    m_content->setGeometry(0, 85, width(), height() - 85);
    auto* content = new QVBoxLayout(m_content);
    content->setContentsMargins(15, 0, 15, 0);
    content->setSpacing(0);
    content->addWidget(buildCommandPanels());
    content->addSpacing(10);
    m_buttons = new MacroButtonStack(kButtonsPerPage, m_content);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    content->addWidget(m_buttons);
    content->addSpacing(10);
    content->addWidget(buildDescription());
    content->addSpacing(14);
    content->addWidget(buildPager());
    content->addSpacing(14);

    // A blank cover, hidden except while minimiseDialog() animates the window.
    m_overlay = new QWidget(this);
    m_overlay->setGeometry(rect());
    m_overlay->hide();
    m_editDialog = new MacroEditDialog(this);
    m_flipFlop = new TimerFlipFlop(this);
    // A window of its own: while a dialog is up over the main window, which
    // then takes no clicks, this one takes none either, and stands aside.
    setEnabled(!DialogOverlayWatch::anyShown());
    connect(DialogOverlayWatch::instance(), &DialogOverlayWatch::anyShownChanged, this,
            &MacrosDialog::stepAsideForDialogs);
    // Comes after all the builders, since it uses the controls they make. Checking the Create tab
    // while building therefore sets off no slot, and the help text is chosen by hand on the next
    // line.
    connectControls();
    updateDescription();
    hide();
}

// A tool window is kept above the main window by the window manager, so it
// would hide the main window's in-window dialogs: it hides while one is up
// and comes back, where it was, when the last goes.
void MacrosDialog::stepAsideForDialogs(bool dialogUp)
{
    // The window comes back only if it was visible when the dialog came up, which m_steppedAside
    // remembers. The base class's setVisible() is called directly because our own stands for a
    // request to open or close the window, and this is neither.
    setEnabled(!dialogUp);
    if (dialogUp && isVisible()) {
        QWidget::setVisible(false);
        m_steppedAside = true;
    } else if (!dialogUp && m_steppedAside) {
        m_steppedAside = false;
        QWidget::setVisible(true);
    }
}

// show() and hide() both end up here, the close button's hide() included. Opening while a dialog
// is up is only noted in m_steppedAside, and stepAsideForDialogs() carries it out later; closing
// clears the note, so the window stays closed when the dialog goes.
void MacrosDialog::setVisible(bool visible)
{
    // Asked for or closed while standing aside: what is asked for now is
    // what the dialog's end brings.
    if (visible && DialogOverlayWatch::anyShown()) {
        m_steppedAside = true;
        return;
    }
    m_steppedAside = false;
    QWidget::setVisible(visible);
}

void MacrosDialog::buildTitleBar()
{
    m_title = new StyledLabel(tr("Macros", "macro dialog title"), this);
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setFont(programFont(4, 2));
    setTextColour(m_title, UiColours::textLight);
    m_title->setGeometry(0, 0, width(), 40);

    m_close = artButton(this, QStringLiteral(":/Common_Close"));
    m_close->setFixedSize(m_close->sizeHint() + QSize(4, 4));
    m_close->move(14, 14);

    m_minimise = new SidebarWidgetPixmapButton(this, pix(QStringLiteral(":/Common_Minimise_Icon")), false);
    m_minimise->setPixmaps(pix(QStringLiteral(":/Common_Minimise_Icon")),
                           pix(QStringLiteral(":/Common_Minimise_Icon")));
    // Checked stands for minimised, so the picture then offers the way back to full size.
    m_minimise->setCheckedPixmaps(pix(QStringLiteral(":/Common_Maximise_Icon")), SwitcherPixmap());
    m_minimise->setCheckable(true);
    m_minimise->setToggleOnClick(true);
    m_minimise->move(width() - m_minimise->sizeHint().width() - 12, 12);
}

void MacrosDialog::buildTabs()
{
    m_tabs = new QButtonGroup(this);
    m_tabs->setExclusive(true);
    m_createTab = new SidebarWidgetPixmapButtonWithText(tr("Create", "macro dialog, tab button"), this);
    m_createTab->setPixmaps(pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Left")),
                            pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Left_push")));
    m_createTab->setCheckedPixmaps(pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Left_Active")),
                                   pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Left_Active")));
    m_runTab = new SidebarWidgetPixmapButtonWithText(tr("Run", "macro dialog, tab button"), this);
    m_runTab->setPixmaps(pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Right")),
                         pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Right_Push")));
    m_runTab->setCheckedPixmaps(pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Right_Active")),
                                pix(QStringLiteral(":/Switcher_Switcher_Button_Mix_Right_Active")));
    for (auto* tab : {m_createTab, m_runTab}) {
        tab->setToggleOnClick(true);
        tab->setCheckable(true);
        tab->resize(tab->sizeHint());
    }
    m_createTab->move(48, 50);
    m_runTab->move(165, 50);
    // The ids are the page numbers in m_commands: a click passes the id straight to
    // setCurrentIndex(), and the code tests for 0 as Create and 1 as Run. They must match the
    // order in which buildCommandPanels() adds the panels.
    m_tabs->addButton(m_createTab, 0);
    m_tabs->addButton(m_runTab, 1);
    m_createTab->setChecked(true);
}

QWidget* MacrosDialog::buildCommandPanels()
{
    m_commands = new QStackedWidget(m_content);
    // Made without a parent; adding the panels to the stack below gives them one, and with it an
    // owner.
    m_createPanel = new MacroCommandPanel;
    m_createPanel->setFont(programFont(6, 1));
    m_runPanel = new MacroCommandPanel;
    m_record = commandButton(m_createPanel, QStringLiteral("Add"));
    // The checked look means that a recording is on. recordStatusChanged() sets it from what the
    // switcher reports, not from the click.
    m_record->setCheckedPixmaps(pix(commandPicture(QStringLiteral("Record"), "Active")),
                                pix(commandPicture(QStringLiteral("Record"), "Push")));
    m_edit = commandButton(m_createPanel, QStringLiteral("Edit"));
    m_delete = commandButton(m_createPanel, QStringLiteral("Delete"));
    commandRow(m_createPanel, {m_record, m_edit, m_delete});

    auto* recall = new StyledRadioButton(m_runPanel);
    recall->setText(tr("Recall and Run", "macro dialog, run option"));
    // An auto-exclusive radio button cannot be unchecked by clicking it again. Turning that off
    // lets this single one work as an on/off option.
    recall->setAutoExclusive(false);
    m_recallAndRun = recall;
    m_loop = commandButton(m_runPanel, QStringLiteral("Loop"), false);
    m_loop->setCheckedPixmaps(pix(commandPicture(QStringLiteral("Loop"), "Active")),
                              pix(commandPicture(QStringLiteral("Loop"), "Push")));
    m_play = commandButton(m_runPanel, QStringLiteral("Play"));
    m_stop = commandButton(m_runPanel, QStringLiteral("Stop"));
    commandRow(m_runPanel, {m_recallAndRun, m_loop, m_play, m_stop});
    // With nothing selected or running these have nothing to act on. selectMacro() and the two
    // status slots enable them later.
    m_edit->setEnabled(false);
    m_delete->setEnabled(false);
    m_play->setEnabled(false);
    m_stop->setEnabled(false);
    m_commands->addWidget(m_createPanel);
    m_commands->addWidget(m_runPanel);
    // The 12 is the row's top and bottom margin of 6 each, so the panel just fits its round
    // buttons.
    m_commands->setFixedHeight(m_record->sizeHint().height() + 12);
    return m_commands;
}

QWidget* MacrosDialog::buildDescription()
{
    m_description = new StyledTextEdit(m_content);
    m_description->setAcceptRichText(false);
    m_description->setReadOnly(true);
    m_description->setFocusPolicy(Qt::NoFocus);
    QPalette dp = m_description->palette();
    dp.setColor(QPalette::Base, UiColours::listBackground);
    dp.setColor(QPalette::Text, UiColours::textLight);
    m_description->setPalette(dp);
    m_helpLabels = new QStackedWidget(m_description);
    // The position in this list is the page number that updateDescription() picks, so the order
    // must not change without changing it there too. Entry 0 is blank, for when the macro's own
    // notes are showing.
    const QStringList help = {QString(),
                              tr("Click \"Play\" to run macro", "macro dialog help text"),
                              tr("No macro selected", "macro dialog help text"),
                              tr("Edit macro to add notes", "macro dialog help text"),
                              tr("Click \"+\" to add a macro", "macro dialog help text"),
                              tr("Click macro to run", "macro dialog help text")};
    for (const QString& text : help) {
        auto* label = new StyledLabel(text, m_helpLabels);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(programFont(3, 1));
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        setTextColour(label, UiColours::controlGrey);
        m_helpLabels->addWidget(label);
    }
    // The labels lie on top of the notes field; letting the mouse through leaves the field beneath
    // to receive it.
    m_helpLabels->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A layout on the text field itself stretches the stack of labels over the whole field, so the
    // help text is centred in it.
    auto* helpGrid = new QGridLayout(m_description);
    helpGrid->setContentsMargins(0, 0, 0, 0);
    helpGrid->addWidget(m_helpLabels, 0, 0);
    return m_description;
}

QWidget* MacrosDialog::buildPager()
{
    auto* pager = new QWidget(m_content);
    auto* pagerRow = new QHBoxLayout(pager);
    pagerRow->setContentsMargins(0, 0, 0, 0);
    pagerRow->setSpacing(0);
    m_pagerLeft = artButton(pager, QStringLiteral(":/Sidebar_Pager_Left"));
    m_pagerRight = artButton(pager, QStringLiteral(":/Sidebar_Pager_Right"));
    m_indicator = new SidebarCarouselPageIndicator(pager);
    pagerRow->addWidget(m_pagerLeft);
    pagerRow->addStretch();
    pagerRow->addWidget(m_indicator);
    pagerRow->addStretch();
    pagerRow->addWidget(m_pagerRight);
    return pager;
}

void MacrosDialog::connectControls()
{
    connect(m_close, &QPushButton::clicked, this, &QWidget::hide);
    // Connected to toggled, not clicked, so that unchecking the button from recordStatusChanged()
    // restores the window too.
    connect(m_minimise, &QAbstractButton::toggled, this, &MacrosDialog::minimiseDialog);
    connect(m_tabs, &QButtonGroup::idClicked, m_commands, &QStackedWidget::setCurrentIndex);
    connect(m_record, &QPushButton::clicked, this, &MacrosDialog::recordClicked);
    connect(m_edit, &QPushButton::clicked, this, &MacrosDialog::editMacro);
    connect(m_delete, &QPushButton::clicked, this, &MacrosDialog::deleteClicked);
    connect(m_loop, &QPushButton::clicked, this, &MacrosDialog::loopClicked);
    connect(m_play, &QPushButton::clicked, this, &MacrosDialog::runClicked);
    connect(m_stop, &QPushButton::clicked, this, &MacrosDialog::stopClicked);
    // Switching this option changes which help text applies, so the text is chosen again.
    connect(m_recallAndRun, &QAbstractButton::clicked, this, &MacrosDialog::updateDescription);
    connect(m_commands, &QStackedWidget::currentChanged, this, &MacrosDialog::tabChanged);
    connect(m_buttons, &MacroButtonStack::buttonClicked, this, &MacrosDialog::macroButtonClicked);
    connect(m_pagerLeft, &QPushButton::clicked, m_buttons, &MacroButtonStack::previousPage);
    connect(m_pagerRight, &QPushButton::clicked, m_buttons, &MacroButtonStack::nextPage);
    // This connection and the next keep the pages and the indicator in step: turning a page moves
    // the indicator, and pressing the indicator turns the page. currentChanged is sent only on a
    // real change, so it goes no further.
    connect(m_buttons, &QStackedWidget::currentChanged, m_indicator, &SidebarCarouselPageIndicator::setCurrentPage);
    connect(m_indicator, &SidebarCarouselPageIndicator::pressed, m_buttons, &QStackedWidget::setCurrentIndex);
    connect(m_flipFlop, &TimerFlipFlop::timeoutFlipFlop, this, &MacrosDialog::flipFlopTimeout);
}

MacrosDialog::~MacrosDialog() = default;

QAbstractButton* MacrosDialog::tabButton(int tab) const { return tab == 0 ? m_createTab : m_runTab; }
int MacrosDialog::currentTab() const { return m_commands->currentIndex(); }

// Moves the window to another switcher, or to none. The old callbacks and interfaces go first,
// then the new ones are made and connected, then the controls are set to idle. The flush comes
// last, so that the new switcher's reports are not overwritten by that reset. A null switcher also
// closes the edit dialog and the window.
void MacrosDialog::setSwitcher(IQMXSwitcher* switcher)
{
    m_pool.reset();
    m_poolInterface = COMPtr<IQMXSwitcherMacroPool>();
    m_control.reset();
    m_controlInterface = COMPtr<IQMXSwitcherMacroControl>();
    m_macroCount = 0;
    m_switcher = COMPtr<IQMXSwitcher>(switcher);
    if (switcher) {
        COMPtr<IQMXSwitcher> s(switcher);
        m_poolInterface = s.query<IQMXSwitcherMacroPool>();
        if (m_poolInterface) {
            m_pool.reset(new APIMacroPoolCallback(m_poolInterface.get()));
            connect(m_pool.data(), &APIMacroPoolCallback::descriptionChanged, this,
                    &MacrosDialog::macroDescriptionChanged);
            std::uint32_t count = 0;
            // If the count cannot be read it stays 0, and no slot can then be recorded to or run.
            // The cap keeps the count well inside the range of the int indexes used elsewhere.
            if (m_poolInterface->GetMaxCount(&count) == S_OK)
                m_macroCount = qMin<std::uint32_t>(count, 10000);
        }
        m_controlInterface = s.query<IQMXSwitcherMacroControl>();
        if (m_controlInterface) {
            m_control.reset(new APIMacroControlCallback(m_controlInterface.get()));
            connect(m_control.data(), &APIMacroControlCallback::runStatusChanged, this,
                    &MacrosDialog::runStatusChanged);
            connect(m_control.data(), &APIMacroControlCallback::recordStatusChanged, this,
                    &MacrosDialog::recordStatusChanged);
        }
        // Rounds up so that a part-filled last page counts: 50 macros give 2.5, so 3 pages.
        // Dividing by an integer would lose the last 10.
        m_indicator->setPageCount(int(std::ceil(m_macroCount / double(kButtonsPerPage))));
        m_indicator->setCurrentPage(0);
    }
    m_buttons->setSwitcher(switcher);
    // A recording or run of the switcher that was left is no longer ours to
    // show or stop (its notices went with the connection): the controls come
    // back now, and the new switcher's flush says what it is doing.
    runStatusChanged(qmxMacroRunStatusIdle, false, 0);
    recordStatusChanged(qmxMacroRecordStatusIdle, 0);
    if (!switcher) {
        // Ends the dialog's exec() as a cancel, so the recordClicked() or editMacro() waiting on
        // it returns without writing anything.
        if (m_editDialog->isVisible())
            m_editDialog->reject();
        hide();
    }
    // Follows the button stack's change of switcher, so nothing selected under the old one is
    // carried over.
    selectMacro(-1);
    if (m_control)
        m_control->flush();
}

// Reads one text of a macro through whichever getter is passed, GetName or GetDescription. Without
// a pool, with a negative index or when the call fails the result is an empty string, so a caller
// cannot tell a failure from a macro without text.
QString MacrosDialog::poolText(HRESULT (IQMXSwitcherMacroPool::*get)(std::uint32_t, BSTR*), int index) const
{
    QString out;
    if (!m_poolInterface || index < 0)
        return out;
    ScopedBstr text;
    if (((*m_poolInterface.get()).*get)(std::uint32_t(index), text.receive()) == S_OK)
        bstrToQString(text.get(), out);
    return out;
}

// Each change of selection goes through here, so the buttons, pager, notes and help text stay in
// agreement. An index of -1 means no selection. The index of an empty slot is allowed too: it is
// selected, but Edit and Delete stay off and the record button offers to add a macro there.
void MacrosDialog::selectMacro(int index)
{
    m_buttons->setSelectedIndex(index);
    const bool valid = m_buttons->isValid(index);
    const bool recording = m_recordingIndex != -1;
    m_edit->setEnabled(valid && !recording);
    m_delete->setEnabled(valid && !recording);
    // While a macro waits for the user, Play works without a selection, because it then resumes
    // that macro.
    m_play->setEnabled(valid || m_waiting);
    // The -1 needs its own case: -1 / 20 is 0 in C++, which would mark the first page as holding
    // the selection.
    m_indicator->setActivePage(index == -1 ? -1 : index / kButtonsPerPage);
    if (m_poolInterface && valid) {
        m_record->setPixmaps(pix(QStringLiteral(":/Macros_Macros_Record_Button_Default")),
                             pix(QStringLiteral(":/Macros_Macros_Record_Button_Push")));
        m_record->setDisabledPixmap(pix(QStringLiteral(":/Macros_Macros_Record_Button_Disabled")));
        m_description->setPlainText(poolText(&IQMXSwitcherMacroPool::GetDescription, index));
    } else {
        m_record->setPixmaps(pix(QStringLiteral(":/Macros_Macros_Add_Button_Default")),
                             pix(QStringLiteral(":/Macros_Macros_Add_Button_Push")));
        m_record->setDisabledPixmap(pix(QStringLiteral(":/Macros_Macros_Add_Button_Disabled")));
        m_description->clear();
    }
    // Must follow the change of the notes above, as it looks at whether they are empty.
    updateDescription();
}

// Picks the help text by a fixed priority. Notes hide all help. On the Run tab, Recall and Run
// shows "Click macro to run" whatever is selected, unless a recording is on; otherwise the text
// depends on whether the selected slot holds a macro. The Create tab depends on the slot alone.
void MacrosDialog::updateDescription()
{
    int page;
    if (!m_description->toPlainText().isEmpty())
        page = 0;
    else if (currentTab() == 1)
        page = m_recallAndRun->isChecked() && m_recordingIndex == -1
                   ? 5
                   : (m_buttons->isValid(m_buttons->currentIndex()) ? 1 : 2);
    else
        page = m_buttons->isValid(m_buttons->currentIndex()) ? 3 : 4;
    m_helpLabels->setCurrentIndex(page);
}

// With Recall and Run on, a click on the Run tab starts the macro without selecting it; the
// selection follows when runStatusChanged() reports the run. During a recording, and in the other
// cases, a click selects, and a click on the selected macro clears the selection.
void MacrosDialog::macroButtonClicked(int index)
{
    if (currentTab() == 1 && m_recallAndRun->isChecked() && !m_record->isChecked()) {
        runMacroNow(index);
        return;
    }
    selectMacro(index == m_buttons->currentIndex() ? -1 : index);
}

// Does nothing without a connection, for an index out of range or for an empty slot. The test for
// a negative index comes before the conversion to unsigned, which would turn -1 into a huge
// number.
void MacrosDialog::runMacroNow(int index)
{
    if (m_controlInterface && index >= 0 && uint(index) < m_macroCount && m_buttons->isValid(index))
        m_controlInterface->Run(std::uint32_t(index));
}

// The selection does not carry over between tabs: Run takes up the running macro and Create the
// one being recorded, or none, as both indexes are -1 when idle. The buttons are locked on Create
// during a recording, so the selection stays on that macro.
void MacrosDialog::tabChanged(int tab)
{
    if (tab == 1) {
        selectMacro(m_runningIndex);
        m_buttons->setEnabled(true);
    } else {
        selectMacro(m_recordingIndex);
        m_buttons->setEnabled(m_recordingIndex == -1);
    }
    // An empty slot is of no use for running, but on the Create tab it can be chosen as the place
    // to record.
    m_buttons->setIgnoreEmptyClicks(tab == 1);
}

void MacrosDialog::recordClicked()
{
    if (!m_controlInterface)
        return;
    // Checked means a recording is on, so the same button stops it.
    if (m_record->isChecked()) {
        m_controlInterface->StopRecording();
        return;
    }
    int index = m_buttons->currentIndex();
    // With no selection the first empty slot is taken: if 0 and 1 hold macros and 2 does not,
    // index becomes 2. If all are full it stays -1 and the message below appears.
    if (index == -1) {
        for (uint i = 0; i < m_macroCount; ++i) {
            if (!m_buttons->isValid(int(i))) {
                index = int(i);
                break;
            }
        }
    }
    if (index == -1 || uint(index) >= m_macroCount) {
        // With the cable pulled but the window not yet told, the pool reads
        // as empty of slots: it is the connection that failed, not the room.
        const bool ended = APISwitcher::connectionEnded(m_switcher.get());
        PopupDialog popup(QStringLiteral(":/Common_icon_warning_red.png"),
                          ended ? tr("A new macro cannot be recorded.", "error dialog text")
                                : tr("No space available to add a new macro.", "error dialog text"),
                          ended ? tr("The connection to the switcher ended before a new macro could be recorded.",
                                     "error dialog text")
                                : tr("Please delete an existing macro before adding a new one.", "error dialog text"),
                          tr("OK", "dialog button"), QString(), this);
        popup.exec();
        return;
    }
    // The 1 is QDialog::Accepted. The control interface is tested again because exec() runs an
    // event loop, in which setSwitcher() may have dropped it since the test at the top. The window
    // shows the recording when recordStatusChanged() reports it, not here.
    if (showEditDialog(index, true) == 1 && m_controlInterface) {
        ScopedBstr name(qStringToBstr(m_editDialog->name()));
        ScopedBstr notes(qStringToBstr(m_editDialog->notes()));
        m_controlInterface->Record(std::uint32_t(index), name.get(), notes.get());
    }
}

// Fills the dialog from the pool and returns what exec() does: 1 when accepted, 0 when cancelled.
// It also returns 0 when the dialog cannot be opened, so callers treat that as a cancel.
int MacrosDialog::showEditDialog(int index, bool create)
{
    if (!m_poolInterface || index < 0 || uint(index) >= m_macroCount)
        return 0;
    // The texts as opened are kept so that editMacro() can tell which of them the user changed.
    m_editOpenedName = poolText(&IQMXSwitcherMacroPool::GetName, index);
    m_editOpenedNotes = poolText(&IQMXSwitcherMacroPool::GetDescription, index);
    m_editDialog->setName(m_editOpenedName);
    m_editDialog->setNotes(m_editOpenedNotes);
    m_editDialog->setCreating(create);
    BOOL valid = 0;
    // Asks the pool itself about the slot; it counts as occupied only if the call succeeds and the
    // answer is nonzero. The overwrite note then shows for a new recording over an existing macro,
    // not for an edit.
    const bool occupied = m_poolInterface->IsValid(std::uint32_t(index), &valid) == S_OK && valid;
    m_editDialog->setNoteVisible(create && occupied);
    return m_editDialog->exec();
}

void MacrosDialog::editMacro()
{
    const int index = m_buttons->currentIndex();
    if (!m_buttons->isValid(index))
        return;
    if (showEditDialog(index, false) != 1)
        return;
    // The dialog holds what was read when it opened; another client may have
    // renamed or recorded over the macro since. Only what the user changed
    // is written, so the rest stays as the switcher holds it now.
    const QString name = m_editDialog->name(), notes = m_editDialog->notes();
    // A null pointer means unchanged. If the macro opened as "Intro" and only the notes were
    // altered, name is passed as null and SetName is not called.
    applyEdit(index, name != m_editOpenedName ? &name : nullptr, notes != m_editOpenedNotes ? &notes : nullptr);
}

// Null leaves a text alone, while a pointer to an empty string writes it and so clears the text.
// The pointers are used only during the call, so the caller's local strings are enough.
void MacrosDialog::applyEdit(int index, const QString* name, const QString* notes)
{
    if (!m_poolInterface)
        return;
    if (name) {
        ScopedBstr n(qStringToBstr(*name));
        m_poolInterface->SetName(std::uint32_t(index), n.get());
    }
    if (notes) {
        ScopedBstr d(qStringToBstr(*notes));
        m_poolInterface->SetDescription(std::uint32_t(index), d.get());
    }
}

void MacrosDialog::deleteClicked()
{
    const int index = m_buttons->currentIndex();
    if (!m_poolInterface || !m_buttons->isValid(index))
        return;
    PopupDialog popup(QStringLiteral(":/Common_icon_warning_white.png"),
                      tr("Are you sure you want to delete this macro?", "warning dialog text"),
                      tr("This cannot be undone.", "warning dialog text"), tr("Delete", "dialog button"),
                      tr("Cancel", "dialog button"), this);
    if (popup.exec() != QDialog::Accepted)
        return;
    // The index was copied before this call, which clears the selection it came from.
    selectMacro(-1);
    m_poolInterface->Delete(std::uint32_t(index));
}

// Play has two meanings while a macro waits for the user. If macro 4 waits, Play with 4 or nothing
// selected resumes it, but with 7 selected it runs 7.
void MacrosDialog::runClicked()
{
    const int index = m_buttons->currentIndex();
    if (!m_controlInterface || (index == -1 && !m_waiting))
        return;
    if (m_waiting && (index == -1 || index == m_runningIndex)) {
        m_controlInterface->ResumeRunning();
        return;
    }
    if (index != -1 && uint(index) < m_macroCount && m_buttons->isValid(index))
        m_controlInterface->Run(std::uint32_t(index));
}

// Sends the request and leaves the button's look alone; runStatusChanged() sets that from the flag
// the switcher reports.
void MacrosDialog::loopClicked(bool checked)
{
    // The button shows the switcher's loop flag: a click asks for the opposite.
    if (m_controlInterface)
        m_controlInterface->SetLoop(!checked);
}

void MacrosDialog::stopClicked()
{
    if (m_controlInterface)
        m_controlInterface->StopRunning();
}

// An empty name for the disabled picture leaves the one set before in place. The blinking calls
// rely on this, as they change the other two pictures only.
void MacrosDialog::setPlayPixmaps(const QString& normal, const QString& pressed, const QString& disabled)
{
    m_play->setPixmaps(pix(normal), pix(pressed));
    if (!disabled.isEmpty())
        m_play->setDisabledPixmap(pix(disabled));
}

// Brings the Run controls in line with the switcher's report. This is where m_runningIndex and
// m_waiting are set, and runClicked(), selectMacro() and tabChanged() depend on them.
void MacrosDialog::runStatusChanged(QMXSwitcherMacroRunStatus status, bool loop, uint32_t index)
{
    if (status == qmxMacroRunStatusRunning) {
        // A blink left over from waiting would go on replacing the picture set below.
        m_flipFlop->stop();
        m_runningIndex = int(index);
        m_waiting = false;
        // The disabled picture is the active one as well, so Play stays lit during a run even when
        // no selection leaves it disabled.
        setPlayPixmaps(QStringLiteral(":/Macros_Macros_Play_Button_Active"),
                       QStringLiteral(":/Macros_Macros_Play_Button_Push"),
                       QStringLiteral(":/Macros_Macros_Play_Button_Active"));
    } else if (status == qmxMacroRunStatusWaitingForUser) {
        m_runningIndex = int(index);
        m_waiting = true;
        setPlayPixmaps(QStringLiteral(":/Macros_Macros_Play_Button_Active"),
                       QStringLiteral(":/Macros_Macros_Play_Button_Push"));
        // Starts the blinking that flipFlopTimeout() draws, to show that the macro waits for Play.
        m_flipFlop->activate(333);
    } else {
        m_flipFlop->stop();
        m_runningIndex = -1;
        m_waiting = false;
        setPlayPixmaps(QStringLiteral(":/Macros_Macros_Play_Button_Default"),
                       QStringLiteral(":/Macros_Macros_Play_Button_Push"),
                       QStringLiteral(":/Macros_Macros_Play_Button_Disabled"));
    }
    m_stop->setEnabled(status != 0);
    m_loop->setCheckedState(loop);
    // A run blocks the start of a recording, but while one is already on the button stays enabled,
    // because it is also what stops it.
    m_record->setEnabled(!(status != 0 && m_recordingIndex == -1));
    // On the Run tab the selection follows the running macro and is kept when the run ends, so it
    // can be played again. In the other cases only Play is worked out afresh, as m_waiting may
    // have changed.
    if (currentTab() == 1 && status != 0)
        selectMacro(int(index));
    else
        m_play->setEnabled(m_buttons->isValid(m_buttons->currentIndex()) || m_waiting);
}

void MacrosDialog::flipFlopTimeout(bool on)
{
    // Alternates the pushed and active pictures while the macro waits; the pressed look is the
    // same in both.
    if (on)
        setPlayPixmaps(QStringLiteral(":/Macros_Macros_Play_Button_Push"),
                       QStringLiteral(":/Macros_Macros_Play_Button_Push"));
    else
        setPlayPixmaps(QStringLiteral(":/Macros_Macros_Play_Button_Active"),
                       QStringLiteral(":/Macros_Macros_Play_Button_Push"));
}

// Brings the Create controls in line with the switcher's report. m_recordingIndex is set before
// selectMacro() runs, since that reads it to decide on Edit and Delete.
void MacrosDialog::recordStatusChanged(QMXSwitcherMacroRecordStatus status, uint32_t index)
{
    m_record->setCheckedState(status != 0);
    if (status != 0) {
        m_recordingIndex = int(index);
        m_edit->setEnabled(false);
        m_delete->setEnabled(false);
        // Minimising is offered during a recording and withdrawn when it ends.
        m_minimise->show();
        if (m_poolInterface) {
            // The name is what the minimised strip shows between its buttons.
            m_createPanel->text = poolText(&IQMXSwitcherMacroPool::GetName, int(index));
            m_createPanel->update();
        }
    } else {
        m_recordingIndex = -1;
        // The other half of the rule in runStatusChanged(): after a recording ends, Record stays
        // off as long as a macro runs.
        m_record->setEnabled(m_runningIndex == -1);
        // If the window is minimised this sends toggled, which brings it back to full size before
        // the button for doing so is hidden. If it is not, nothing happens.
        m_minimise->setChecked(false);
        m_minimise->hide();
    }
    // On the Run tab the selection is left alone; tabChanged() takes up the recording state when
    // the user returns to Create.
    if (currentTab() == 0) {
        selectMacro(m_recordingIndex);
        m_buttons->setEnabled(m_recordingIndex == -1);
    }
}

// Keeps the notes on show current when they are changed, by this window or another client. Changes
// to other macros can be ignored, since selectMacro() reads the notes from the pool each time.
void MacrosDialog::macroDescriptionChanged(uint index, QString description)
{
    if (int(index) != m_buttons->currentIndex())
        return;
    m_description->setPlainText(description);
    updateDescription();
}

// Animates four properties side by side, between the full window and the strip: the content's
// position, the window's minimum and maximum height, and the command panel's fade.
void MacrosDialog::minimiseDialog(bool checked)
{
    // Lies over the controls and keeps clicks from them until animationFinished() hides it.
    m_overlay->setGeometry(rect());
    m_overlay->show();
    m_overlay->raise();
    auto* group = new QParallelAnimationGroup(this);
    auto add = [group](QObject* target, const char* property, const QVariant& from, const QVariant& to) {
        auto* a = new QPropertyAnimation(target, property, group);
        a->setDuration(300);
        a->setStartValue(from);
        a->setEndValue(to);
        group->addAnimation(a);
    };
    // The strip shows the command panel, so the Create tab, with the button that stops the
    // recording, is brought up first.
    if (checked)
        m_createTab->click();
    const int target = checked ? kMinimisedHeight : kFullHeight;
    add(m_content, "pos", QPoint(0, checked ? 85 : 45), QPoint(0, checked ? 45 : 85));
    // The window has a fixed size, so both limits must move together for its height to change.
    // They start from the present height, so a toggle in mid-animation goes on from there.
    add(this, "minimumHeight", height(), target);
    add(this, "maximumHeight", height(), target);
    add(m_createPanel, "borderFade", checked ? 0.0 : 1.0, checked ? 1.0 : 0.0);
    connect(group, &QAbstractAnimation::finished, this, &MacrosDialog::animationFinished);
    // Frees the group when it ends, and with it the animations, which are its children.
    group->start(QAbstractAnimation::DeleteWhenStopped);
}

void MacrosDialog::animationFinished() { m_overlay->hide(); }

// The window has no frame to drag it by, so presses, moves and releases that reach the window
// itself are passed to m_drag.
void MacrosDialog::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(event);
    QWidget::mousePressEvent(event);
}

void MacrosDialog::mouseMoveEvent(QMouseEvent* event)
{
    m_drag.move(event);
    QWidget::mouseMoveEvent(event);
}

void MacrosDialog::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release();
    QWidget::mouseReleaseEvent(event);
}

void MacrosDialog::paintEvent(QPaintEvent*)
{
    // The corners stay see-through because the window has a translucent background and only
    // rounded shapes touch them.
    SwitcherPainter p(this);
    p->setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p->setBrush(UiColours::dialogBorder);
    p.drawRoundedRect(QRect(0, 0, width(), 44), 4, 4);
    p->setBrush(UiColours::panelBackground);
    p.drawRoundedRect(QRect(0, height() - 8, width(), 8), 4, 4);
    p->setRenderHint(QPainter::Antialiasing, false);
    // Covers the lower round corners of the title bar and the upper ones of the bottom strip, so
    // just the window's outer corners look round. At a height of 630 it runs from 40 to 626,
    // leaving the last 4 pixels to the strip. Antialiasing is off to keep its straight edges
    // sharp.
    p.drawAlignedRect(QRect(0, 40, width(), height() - 44));
    p->setRenderHint(QPainter::Antialiasing, true);
    QColor outline = UiColours::black;
    outline.setAlphaF(0.4);
    p.setPen(outline);
    p->setBrush(Qt::NoBrush);
    p.drawRoundedRect(rect(), 4, 4);
}

// The constructor sets the size before the panel exists, but Qt holds the resize event back until
// the window is first shown, when the panel and its buttons are there.
void MacrosDialog::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const QRect panel = m_createPanel->geometry();
    // The text gets the gap between Record and Edit, less 10 pixels on each side. If Record began
    // at 8 and were 40 wide, and Edit began at 200, it would run from 58 to 190. The minimising
    // animation resizes the window, so this is kept up to date on the way to the strip.
    m_createPanel->textRect = QRect(QPoint(panel.x() + m_record->x() + m_record->width() + 10, panel.top()),
                                    QPoint(m_edit->x() + panel.x() - 10, panel.bottom()));
    m_createPanel->update();
}

void MacrosDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Places the window at its first show only, so later shows, including the return after a
    // dialog, leave it where the user put it. For a main window 1200 wide with its left edge at
    // 100 it opens at x = 100 + 600 + 50 = 750. The top comes from geometry(), which leaves out
    // the title bar, so it lines up with the main window's contents.
    if (!m_positioned && parentWidget()) {
        m_positioned = true;
        const QRect frame = parentWidget()->frameGeometry();
        move(frame.left() + frame.width() / 2 + 50, parentWidget()->geometry().top());
    }
}
