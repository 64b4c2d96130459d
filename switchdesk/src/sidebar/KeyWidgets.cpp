// The upstream key palette's pages: the flying key section (run-to buttons,
// transform, key frames), the settings menu, the pattern buttons, the page
// base and the luma, chroma, pattern and DVE pages.
#include "KeyWidgets.h"

#include "GraphicsItems.h"
#include "KeyModels.h"
#include "ProgramFont.h"
#include "SidebarContainer.h"
#include "StyledControls.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QPaintEvent>
#include <QVBoxLayout>

namespace {
// Captions on these pages share the translation context "upstream key", so the text passed in must
// match the source text in the translations. Without a translation Qt returns the text unchanged.
QString keyText(const char* text) { return QCoreApplication::translate("upstream key", text); }

// Builds one button per name. arg() fills the lowest numbered marker, so the first call puts the
// name in %1 and leaves %2 for the state: "5a" gives ":/Sidebar_Infinite_5a_%2.png", then
// ":/Sidebar_Infinite_5a_Active.png". The cells array carries no length, so it must hold at least
// as many rows as there are names.
QList<ButtonInfo> pictureButtons(const QString& pathFormat, const QStringList& names, const int cells[][4])
{
    QList<ButtonInfo> buttons;
    for (int i = 0; i < names.size(); ++i) {
        const QString path = pathFormat.arg(names[i]);
        ButtonInfo b;
        b.checked = SwitcherPixmap(path.arg(QStringLiteral("Active")));
        b.normal = SwitcherPixmap(path.arg(QStringLiteral("Default")));
        b.hover = SwitcherPixmap(path.arg(QStringLiteral("Hover")));
        b.pressed = SwitcherPixmap(path.arg(QStringLiteral("Push")));
        b.disabled = SwitcherPixmap(path.arg(QStringLiteral("Disabled")));
        // A cell is row, column, row span, column span, in that order.
        b.row = cells[i][0];
        b.column = cells[i][1];
        b.rowSpan = cells[i][2];
        b.columnSpan = cells[i][3];
        buttons << b;
    }
    return buttons;
}

// The fixed 58 by 30 size is what the hand-placed positions in the key frame section count on. The
// run-to buttons are checkable so they can show the running frame; the set buttons are not.
StyledPushButton* frameButton(const QString& text, bool checkable, QWidget* parent)
{
    auto* b = new StyledPushButton(text, parent);
    b->setContentsMargins(0, 0, 0, 0);
    b->setFixedSize(58, 30);
    b->setCheckable(checkable);
    return b;
}

// Returns null in three cases: a null object, an object of another class, and a keyer without fly
// parameters. Callers need a single test for all three.
SidebarModelUpstreamFlyKey* flyKeyOf(QObject* model)
{
    auto* m = qobject_cast<SidebarModelUpstreamKey*>(model);
    return m ? m->flyKey() : nullptr;
}

// Works on the stored handles, so it needs no model pointer and leaves connections made elsewhere
// alone. The list is emptied afterwards so that the next connectModel starts from nothing.
void disconnectAll(ConnectionList& connections)
{
    for (const QMetaObject::Connection& c : qAsConst(connections))
        QObject::disconnect(c);
    connections.clear();
}
} // namespace

// ---------------------------------------------------------------- infinite buttons

namespace {
struct InfiniteRow {
    QMXSwitcherFlyKeyFrame keyFrame;
    // The picture name is text rather than a number because two of the names are "5a" and "5b".
    const char* picture;
    int row, column, columns;
};
// The position in this table is the button index used by the grid, by clicks and by the checked
// state, so reordering rows moves pictures, cells and key frames together. The last number is the
// column span: the top row is 1 + 2 + 1 columns, four in total.
const InfiniteRow kInfinite[10] = {
    {qmxFlyKeyFrameInfinityTopLeft, "1", 0, 0, 1},     {qmxFlyKeyFrameInfinityTop, "2", 0, 1, 2},
    {qmxFlyKeyFrameInfinityTopRight, "3", 0, 3, 1},    {qmxFlyKeyFrameInfinityLeft, "4", 1, 0, 1},
    {qmxFlyKeyFrameInfinityCentre, "5a", 1, 1, 1},     {qmxFlyKeyFrameInfinityRight, "5b", 1, 2, 1},
    {qmxFlyKeyFrameInfinityBottomLeft, "6", 1, 3, 1},  {qmxFlyKeyFrameInfinityBottom, "7", 2, 0, 1},
    {qmxFlyKeyFrameInfinityBottomRight, "8", 2, 1, 2}, {qmxFlyKeyFrameInfinityBottomCentre, "9", 2, 3, 1},
};
} // namespace

SidebarWidgetInfiniteButtons::SidebarWidgetInfiniteButtons(QWidget* parent) : SidebarWidgetButtonGrid(parent)
{
    QStringList names;
    int cells[10][4];
    for (int i = 0; i < 10; ++i) {
        names << QString::fromLatin1(kInfinite[i].picture);
        cells[i][0] = kInfinite[i].row;
        cells[i][1] = kInfinite[i].column;
        cells[i][2] = 1;
        cells[i][3] = kInfinite[i].columns;
    }
    setButtons(pictureButtons(QStringLiteral(":/Sidebar_Infinite_%1_%2.png"), names, cells));
    connect(this, &SidebarWidgetButtonGrid::buttonClicked, this, &SidebarWidgetInfiniteButtons::onButtonClicked);
}

// An index outside 0 to 9 gives qmxFlyKeyFrameNone instead of reading past the table.
QMXSwitcherFlyKeyFrame SidebarWidgetInfiniteButtons::keyFrameAt(int index)
{
    return index >= 0 && index < 10 ? kInfinite[index].keyFrame : qmxFlyKeyFrameNone;
}

// Clicks are dropped while no fly key model is set, which is the state after the key frame section
// has disconnected.
void SidebarWidgetInfiniteButtons::onButtonClicked(int index)
{
    if (m_flyKey && index >= 0 && index < 10)
        m_flyKey->userRunToKeyFrame(kInfinite[index].keyFrame);
}

// The running flag is ignored; the reported key frame alone decides. At most one button ends up
// checked, and a frame that is not in the table, such as A, B or full, clears all ten.
void SidebarWidgetInfiniteButtons::onIsRunningChanged(bool, QMXSwitcherFlyKeyFrame keyFrame)
{
    for (int i = 0; i < 10; ++i)
        setButtonChecked(i, kInfinite[i].keyFrame == keyFrame);
}

// ---------------------------------------------------------------- transform

SidebarWidgetUpstreamFlyKeyTransform::SidebarWidgetUpstreamFlyKeyTransform(QWidget* parent) : QWidget(parent)
{
    m_position = new SidebarFragmentLabelXYSpinBox(keyText("Position:"), this);
    // Position is limited to -1000 to 1000 on both axes and moves in steps of 0.01. The size boxes
    // get the same step, but no range is set for them here.
    m_position->setRange(-1000, 1000, -1000, 1000);
    m_position->setIncrement(0.01, 0.01);
    m_size = new SidebarFragmentLabelXYSpinBox(keyText("Size:"), this);
    m_size->setIncrement(0.01, 0.01);
    m_rotation = new SidebarFragmentRotation(this);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_position);
    box->addSpacing(10);
    box->addWidget(m_size);
    box->addSpacing(10);
    box->addWidget(m_rotation);
}

// Pairs each control with the model in both directions: a report from the switcher sets the
// control, an edit goes to the matching user slot. Without a fly key nothing is connected. A
// second call without disconnectModel in between would double the connections, and one edit would
// then be sent twice.
void SidebarWidgetUpstreamFlyKeyTransform::connectModel(QObject* model)
{
    SidebarModelUpstreamFlyKey* f = flyKeyOf(model);
    if (!f)
        return;
    using F = SidebarModelUpstreamFlyKey;
    using XY = SidebarFragmentLabelXYSpinBox;
    m_connections << connect(f, &F::positionChanged, m_position, &XY::setValue)
                  << connect(m_position, &XY::valueChanged, f, &F::userSetPosition)
                  << connect(f, &F::sizeChanged, m_size, &XY::setValue)
                  << connect(m_size, &XY::valueChanged, f, &F::userSetSize)
                  << connect(f, &F::rotationChanged, m_rotation, &SidebarFragmentRotation::setValue)
                  << connect(m_rotation, &SidebarFragmentRotation::valueChanged, f, &F::userSetRotation);
}

void SidebarWidgetUpstreamFlyKeyTransform::disconnectModel(QObject*) { disconnectAll(m_connections); }

// ---------------------------------------------------------------- key frames

SidebarWidgetUpstreamFlyKeyFrame::SidebarWidgetUpstreamFlyKeyFrame(QWidget* parent) : QWidget(parent)
{
    // The upper part is placed by hand inside a plain body widget, while the title, the body and
    // the infinite buttons are stacked by a layout. The frame around the run-to buttons is not a
    // widget; paintEvent draws it.
    auto* title = new SidebarWidgetLabel(SidebarWidgetLabel::SmallText, this);
    title->setText(keyText("Keyframe:"));
    auto* body = new QWidget(this);
    // The body has no layout and so offers no useful size hint. The fixed height reserves the
    // room: the lowest buttons start at 60 and are 30 high, ending 11 pixels above the bottom
    // edge.
    body->setFixedHeight(101);
    m_setA = frameButton(keyText("Set A"), false, body);
    m_setB = frameButton(keyText("Set B"), false, body);
    m_rate = new SidebarRateEdit(body);
    m_rateLabel = new SidebarWidgetRateEditLabel(SidebarWidgetLabel::Text, body);
    m_rateLabel->setText(keyText("Rate:"));
    m_rateLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_rateLabel->setMaximumSize(50, 31);
    m_rateLabel->setRateEdit(m_rate);
    m_runA = frameButton(keyText("A"), true, body);
    m_runB = frameButton(keyText("B"), true, body);
    m_runFull = frameButton(keyText("Full"), true, body);
    m_setA->move(0, 0);
    // Buttons are 58 wide with a 5 pixel gap, so the next one starts 63 further on: 0 and 63 here,
    // and 44, 107 and 170 in the run-to row.
    m_setB->move(63, 0);
    m_rateLabel->move(148, 1);
    m_rate->move(202, 1);
    m_runA->move(44, 60);
    m_runB->move(107, 60);
    m_runFull->move(170, 60);
    auto* infiniteTitle = new SidebarWidgetLabel(SidebarWidgetLabel::Text, this);
    infiniteTitle->setText(keyText("Run To Infinite:"));
    m_infinite = new SidebarWidgetInfiniteButtons(this);

    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(16, 15, 16, 15);
    box->setSpacing(0);
    box->addWidget(title);
    box->addSpacing(7);
    box->addWidget(body);
    box->addSpacing(12);
    box->addWidget(infiniteTitle, 0, Qt::AlignHCenter);
    box->addSpacing(10);
    box->addWidget(m_infinite, 0, Qt::AlignHCenter);
}

// Binds the section to the keyer's fly key, or to nothing when it has none. The buttons go through
// this widget's own slots, which add the key frame constant that a bare pressed signal cannot
// carry, while the rate box talks to the model directly.
void SidebarWidgetUpstreamFlyKeyFrame::connectModel(QObject* model)
{
    SidebarModelUpstreamFlyKey* f = flyKeyOf(model);
    using F = SidebarModelUpstreamFlyKey;
    using W = SidebarWidgetUpstreamFlyKeyFrame;
    if (f) {
        // These use pressed rather than clicked, so storing or running starts when the mouse
        // button goes down, not when it is released.
        m_connections << connect(m_setA, &QPushButton::pressed, this, &W::setAPressed)
                      << connect(m_setB, &QPushButton::pressed, this, &W::setBPressed)
                      << connect(f, &F::rateChanged, m_rate, &SidebarRateEdit::setFrames)
                      << connect(m_rate, &SidebarRateEdit::framesChanged, f, &F::userSetRate)
                      << connect(m_runA, &QPushButton::pressed, this, &W::runToAPressed)
                      << connect(m_runB, &QPushButton::pressed, this, &W::runToBPressed)
                      << connect(m_runFull, &QPushButton::pressed, this, &W::runToFullPressed)
                      << connect(f, &F::isKeyFrameStoredChanged, this, &W::onIsKeyFrameStoredChanged)
                      << connect(f, &F::isRunningChanged, this, &W::onIsRunningChanged);
    }
    // Set even when f is null, so that the infinite buttons do not keep the previous model.
    m_infinite->setFlyKey(f);
    // This connection has the infinite buttons as receiver and is not added to m_connections, so
    // disconnectAll does not reach it. disconnectModel removes it by naming both ends.
    if (m_infinite->flyKey())
        connect(f, &F::isRunningChanged, m_infinite, &SidebarWidgetInfiniteButtons::onIsRunningChanged);
    m_flyKey = f;
}

void SidebarWidgetUpstreamFlyKeyFrame::disconnectModel(QObject*)
{
    disconnectAll(m_connections);
    // The pointer held by the infinite buttons identifies the sender to disconnect from, so it has
    // to be read before setFlyKey(nullptr) clears it.
    if (SidebarModelUpstreamFlyKey* f = m_infinite->flyKey()) {
        disconnect(f, &SidebarModelUpstreamFlyKey::isRunningChanged, m_infinite,
                   &SidebarWidgetInfiniteButtons::onIsRunningChanged);
        m_infinite->setFlyKey(nullptr);
    }
    m_flyKey = nullptr;
}

// This and the four slots below each send one fixed key frame, and do nothing while no fly key is
// bound.
void SidebarWidgetUpstreamFlyKeyFrame::setAPressed()
{
    if (m_flyKey)
        m_flyKey->userStoreAsKeyFrame(qmxFlyKeyFrameA);
}

void SidebarWidgetUpstreamFlyKeyFrame::setBPressed()
{
    if (m_flyKey)
        m_flyKey->userStoreAsKeyFrame(qmxFlyKeyFrameB);
}

void SidebarWidgetUpstreamFlyKeyFrame::runToAPressed()
{
    if (m_flyKey)
        m_flyKey->userRunToKeyFrame(qmxFlyKeyFrameA);
}

void SidebarWidgetUpstreamFlyKeyFrame::runToBPressed()
{
    if (m_flyKey)
        m_flyKey->userRunToKeyFrame(qmxFlyKeyFrameB);
}

void SidebarWidgetUpstreamFlyKeyFrame::runToFullPressed()
{
    if (m_flyKey)
        m_flyKey->userRunToKeyFrame(qmxFlyKeyFrameFull);
}

// Running to A or B makes sense once that frame has been stored, so its run button follows the
// stored flag. Reports for other frames are ignored, which leaves Full and the infinite buttons
// free of this condition.
void SidebarWidgetUpstreamFlyKeyFrame::onIsKeyFrameStoredChanged(QMXSwitcherFlyKeyFrame keyFrame, bool stored)
{
    if (keyFrame == qmxFlyKeyFrameA)
        m_runA->setEnabled(stored);
    else if (keyFrame == qmxFlyKeyFrameB)
        m_runB->setEnabled(stored);
}

// Lights the button of the reported frame and clears the other two. The infinite buttons receive
// the same signal, so a run to an infinity position clears these three and lights one there.
void SidebarWidgetUpstreamFlyKeyFrame::onIsRunningChanged(bool, QMXSwitcherFlyKeyFrame keyFrame)
{
    m_runA->setChecked(keyFrame == qmxFlyKeyFrameA);
    m_runB->setChecked(keyFrame == qmxFlyKeyFrameB);
    m_runFull->setChecked(keyFrame == qmxFlyKeyFrameFull);
}

// Built from two corner points, both of which belong to the rectangle: 44 to 259 is 216 pixels
// wide and 85 to 133 is 49 high. With the layout's left margin of 16, the run buttons cover 60 to
// 243, which leaves 16 pixels inside the frame on either side. Moving the buttons or the margin
// means changing these numbers too.
QRect SidebarWidgetUpstreamFlyKeyFrame::runToFrame() { return QRect(QPoint(44, 85), QPoint(259, 133)); }

// Gives the place where the caption interrupts the frame's top line. For a text 40 wide and 12
// high the box is 56 wide, shifted right by (216 - 56) / 2 = 80 and up by 8, so about two thirds
// of it stand above the line. The 16 extra pixels leave a gap of 8 on each side of the text.
QRect SidebarWidgetUpstreamFlyKeyFrame::runToTitleRect() const
{
    // Created on the first call and reused afterwards. paintEvent has to draw with the same
    // programFont(5, 1), or the measured box would not fit the text.
    static const QFont font = programFont(5, 1);
    const QRect frame = runToFrame();
    const QRect text = QFontMetrics(font).boundingRect(keyText("Run To:"));
    const int w = text.width(), h = text.height();
    QRect title(frame.topLeft(), QSize(w + 16, h));
    title.translate((frame.width() - (w + 16)) / 2, (-2 * h) / 3);
    return title;
}

void SidebarWidgetUpstreamFlyKeyFrame::paintEvent(QPaintEvent* event)
{
    {
        // The inner block ends the painter before QWidget::paintEvent runs, so two painters are
        // not active on the widget at once.
        SwitcherPainter p(this);
        const QRect frame = runToFrame();
        const QRect title = runToTitleRect();
        p->setRenderHint(QPainter::Antialiasing, true);
        p.setPen(QPen(UiColours::settingsLine));
        // The clip covers the frame plus one pixel on each side, for the soft edge of the
        // antialiased line, minus the caption box. The line is therefore left out behind the
        // caption, and no background has to be painted over it.
        p->setClipRegion(QRegion(frame.adjusted(-1, -1, 1, 1)).subtracted(QRegion(title)));
        p.drawRoundedRect(frame, 5, 5, Qt::AbsoluteSize);
        p->setRenderHint(QPainter::Antialiasing, false);
        // The caption box was cut out of the clip, so clipping must be off again before the text
        // is drawn or nothing of it would show.
        p->setClipping(false);
        // The caption is painted, not a label, so its disabled look has to be chosen by hand.
        p.setPen(QPen(isEnabled() ? UiColours::captionGrey : UiColours::controlBorder));
        p->setFont(programFont(5, 1));
        p->drawText(title, Qt::AlignCenter, keyText("Run To:"));
    }
    QWidget::paintEvent(event);
}

// ---------------------------------------------------------------- flying key section

SidebarWidgetUpstreamFlyKey::SidebarWidgetUpstreamFlyKey(QWidget* parent) : QWidget(parent)
{
    m_fly = new SidebarWidgetPropertyCheckBox(keyText("Flying Key"), this);
    m_transform = new SidebarWidgetUpstreamFlyKeyTransform(this);
    m_keyFrame = new SidebarWidgetUpstreamFlyKeyFrame(this);
    auto* grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnMinimumWidth(0, 16);
    grid->setColumnStretch(2, 1);
    grid->addWidget(m_fly, 0, 1);
    grid->setRowMinimumHeight(1, 10);
    // The transform and the key frames span from column 0 because they bring their own left margin
    // of 16. The check box has none, so it starts in column 1, after a column of the same width.
    grid->addWidget(m_transform, 2, 0, 1, 3);
    grid->addWidget(m_keyFrame, 3, 0, 1, 3);
}

// Hands the whole keyer model down, since both parts look up the fly key themselves. The section
// is greyed out as a whole when there is no fly key.
void SidebarWidgetUpstreamFlyKey::connectModel(QObject* model)
{
    m_transform->connectModel(model);
    m_keyFrame->connectModel(model);
    SidebarModelUpstreamFlyKey* f = flyKeyOf(model);
    setEnabled(f != nullptr);
    if (f) {
        // clicked comes from user action and is not emitted by setChecked, so a report that
        // updates the box is not sent back to the switcher as a request.
        m_connections << connect(f, &SidebarModelUpstreamFlyKey::flyOrCanFlyChanged, this,
                                 &SidebarWidgetUpstreamFlyKey::onFlyOrCanFlyChanged)
                      << connect(m_fly, &QAbstractButton::clicked, f, &SidebarModelUpstreamFlyKey::userSetFly);
    }
}

void SidebarWidgetUpstreamFlyKey::disconnectModel(QObject* model)
{
    m_transform->disconnectModel(model);
    m_keyFrame->disconnectModel(model);
    disconnectAll(m_connections);
}

// The check box depends on canFly alone; if it also needed fly, a key that is not flying could not
// be switched on. With fly false and canFly true the box is usable and the rest grey. With fly
// true and canFly false the box stays checked but everything is grey.
void SidebarWidgetUpstreamFlyKey::onFlyOrCanFlyChanged(bool fly, bool canFly)
{
    m_fly->setChecked(fly);
    m_fly->setEnabled(canFly);
    m_transform->setEnabled(fly && canFly);
    m_keyFrame->setEnabled(fly && canFly);
}

// ---------------------------------------------------------------- menu

UpstreamKeyMenuButton::UpstreamKeyMenuButton(bool dvePage, QWidget* parent) : SidebarWidgetMenuButton(parent)
{
    const char* ctx = "sidebar upstream key menu";
    using M = SidebarModelUpstreamKey;
    // The first item looks the same on every page but carries a different id: 2 on the DVE page,
    // whose mask belongs to the DVE parameters, and 1 on the others, whose mask belongs to the key
    // itself.
    addItem(QCoreApplication::translate(ctx, "Reset Mask"), dvePage ? M::ResetDVEMask : M::ResetMask);
    addItem(QCoreApplication::translate(ctx, "Reset DVE"), M::ResetDVE);
    addItem(QCoreApplication::translate(ctx, "Reset DVE Full"), M::ResetDVEFull);
    addItem(QCoreApplication::translate(ctx, "Reset Rotation"), M::ResetRotation);
    addSeparator();
    // The id is a sum of bits, 1 + 4 + 16 = 21, and reaches userReset as one number, so a single
    // click asks for three resets.
    addItem(QCoreApplication::translate(ctx, "Reset All"), M::ResetMask | M::ResetDVE | M::ResetRotation);
}

void UpstreamKeyMenuButton::connectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model)
        return;
    // Drops the previous model's connection first, so connecting twice does not make one click
    // reset twice. On the first call the handle is empty and disconnect does nothing.
    disconnect(m_connection);
    m_connection = connect(this, &SidebarWidgetMenuButton::itemClicked, model, &SidebarModelUpstreamKey::userReset);
    const bool fly = model->flyKey() != nullptr;
    using M = SidebarModelUpstreamKey;
    // The ids 4, 8 and 16 act on the fly parameters and are disabled for a keyer without them. The
    // mask item is left as it is.
    for (int id : {int(M::ResetDVE), int(M::ResetDVEFull), int(M::ResetRotation)})
        setItemEnabled(id, fly);
}

void UpstreamKeyMenuButton::disconnectModel() { disconnect(m_connection); }

// ---------------------------------------------------------------- pattern buttons

namespace {
// One row per button: the pattern it asks for, its grid cell, and which of the page's controls
// have a meaning for that pattern.
struct PatternRow {
    QMXSwitcherPatternStyle pattern;
    int row, column, flags;
};
// Flags: 1 symmetry applies, 2 horizontal position, 4 vertical position.
// The centre boxes move along the edge they sit on: the top and bottom
// ones horizontally, the left and right ones vertically.
const PatternRow kPatterns[18] = {
    {qmxPatternLeftToRightBar, 0, 0, 0},     {qmxPatternTopToBottomBar, 0, 1, 0},
    {qmxPatternHorizontalBarnDoor, 0, 2, 2}, {qmxPatternVerticalBarnDoor, 0, 3, 4},
    {qmxPatternCornersInFourBox, 0, 4, 7},   {qmxPatternRectangleIris, 0, 5, 7},
    {qmxPatternDiamondIris, 1, 0, 7},        {qmxPatternCircleIris, 1, 1, 7},
    {qmxPatternTopLeftBox, 1, 2, 1},         {qmxPatternBottomLeftBox, 1, 3, 1},
    {qmxPatternBottomRightBox, 1, 4, 1},     {qmxPatternTopRightBox, 1, 5, 1},
    {qmxPatternTopCentreBox, 2, 0, 2},       {qmxPatternBottomCentreBox, 2, 1, 2},
    {qmxPatternLeftCentreBox, 2, 2, 4},      {qmxPatternRightCentreBox, 2, 3, 4},
    {qmxPatternTopLeftDiagonal, 2, 4, 1},    {qmxPatternTopRightDiagonal, 2, 5, 1},
};
} // namespace

SidebarWidgetPatternButtons::SidebarWidgetPatternButtons(QWidget* parent) : SidebarWidgetButtonGrid(parent)
{
    QStringList names;
    int cells[18][4];
    for (int i = 0; i < 18; ++i) {
        // The pictures are numbered from 1 while the table counts from 0, so the diamond iris at
        // index 6 uses ":/Sidebar_Transition_7_Active.png" and its other states. Inserting a row
        // in the table shifts the picture of every row after it.
        names << QString::number(i + 1);
        cells[i][0] = kPatterns[i].row;
        cells[i][1] = kPatterns[i].column;
        cells[i][2] = 1;
        cells[i][3] = 1;
    }
    setButtons(pictureButtons(QStringLiteral(":/Sidebar_Transition_%1_%2.png"), names, cells));
    layout()->setSpacing(5);
    connect(this, &SidebarWidgetButtonGrid::buttonClicked, this, &SidebarWidgetPatternButtons::onButtonClicked);
}

// The index must be 0 to 17; unlike onButtonClicked, this does not test it.
QMXSwitcherPatternStyle SidebarWidgetPatternButtons::patternAt(int index) { return kPatterns[index].pattern; }

// Only asks for the pattern. The checked button and the enabled controls follow when the switcher
// reports it and setPattern runs.
void SidebarWidgetPatternButtons::onButtonClicked(int index)
{
    if (index >= 0 && index < 18)
        Q_EMIT userChangedPattern(kPatterns[index].pattern);
}

// Checks the matching button, clears the others, and then announces which controls apply. The loop
// runs to the end rather than stopping at the match, because the buttons after it must be cleared
// too.
void SidebarWidgetPatternButtons::setPattern(QMXSwitcherPatternStyle pattern)
{
    int match = -1;
    for (int i = 0; i < 18; ++i) {
        setButtonChecked(i, kPatterns[i].pattern == pattern);
        if (kPatterns[i].pattern == pattern)
            match = i;
    }
    // An unlisted pattern leaves no button checked, and symmetry and position keep the enabled
    // state of the last known one.
    if (match < 0)
        return;
    const int flags = kPatterns[match].flags;
    // The bits turn into booleans as they are passed. The top centre box has flags 2: symmetry
    // off, horizontal position on, vertical off. The rectangle iris has 7, which turns everything
    // on.
    Q_EMIT enableSymmetryChanged(flags & 1);
    Q_EMIT enablePositionChanged(flags & 2, flags & 4);
}

// ---------------------------------------------------------------- page base

SidebarWidgetUpstreamKeyWidget::SidebarWidgetUpstreamKeyWidget(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
}

// Empty defaults. The palette calls both functions through base pointers, and the four pages
// supply the real work.
void SidebarWidgetUpstreamKeyWidget::disconnectModel(QObject*) {}
void SidebarWidgetUpstreamKeyWidget::connectModel(QObject*) {}

// The shared part for pages with a flying key section, a menu, one fill source box and the key's
// own mask. The page's constructor must have created these first. The chroma and pattern pages use
// it; the luma page has a combined source control and the DVE page another mask, so they connect
// by hand.
void SidebarWidgetUpstreamKeyWidget::connectPage(QObject* model)
{
    m_flyKey->connectModel(model);
    m_menu->connectModel(model);
    connectFillSource(model);
    connectMask(model);
}

// Undoes connectPage and also whatever the page itself added to m_connections, so a page needs no
// disconnect code of its own as long as it stores its handles there.
void SidebarWidgetUpstreamKeyWidget::disconnectPage(QObject* model)
{
    if (m_flyKey)
        m_flyKey->disconnectModel(model);
    m_menu->disconnectModel();
    disconnectAll(m_connections);
}

// Has to be the first call in a page's constructor: addSeparator, addSpacer and makeFillSource
// work on the grid created here. The header takes row 0, so pages place their own controls from
// row 1 on.
QGridLayout* SidebarWidgetUpstreamKeyWidget::makeFrame(int headerColumn, int headerSpan, bool dveMenu)
{
    m_grid = new QGridLayout(this);
    m_grid->setSpacing(0);
    m_grid->setContentsMargins(0, 15, 0, 0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 10);
    header->setSpacing(0);
    auto* title = new SidebarWidgetLabel(SidebarWidgetLabel::SubSectionTitle, this);
    title->setText(keyText("Settings"));
    m_menu = new UpstreamKeyMenuButton(dveMenu, this);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_menu);
    m_grid->addLayout(header, 0, headerColumn, 1, headerSpan);
    return m_grid;
}

void SidebarWidgetUpstreamKeyWidget::addSeparator(int row, int columns)
{
    m_grid->addWidget(new HLineWidget(UiColours::headerBackground, this), row, 0, 1, columns);
}

// Gaps are empty grid rows with a minimum height, because the grid's own spacing is 0. The row
// number passed in must therefore not hold a widget.
void SidebarWidgetUpstreamKeyWidget::addSpacer(int row, int height) { m_grid->setRowMinimumHeight(row, height); }

// Fills two neighbouring cells, the label at column and the box at column + 1, so the page's grid
// must keep both free in that row.
SidebarWidgetComboBox* SidebarWidgetUpstreamKeyWidget::makeFillSource(int row, int column)
{
    auto* label = new SidebarWidgetLabel(SidebarWidgetLabel::Text, this);
    label->setText(keyText("Fill Source:"));
    m_fill = new SidebarWidgetComboBox(this);
    m_fill->setFixedWidth(178);
    m_grid->addWidget(label, row, column);
    m_grid->addWidget(m_fill, row, column + 1);
    return m_fill;
}

// Does nothing on a page that has no fill source box.
void SidebarWidgetUpstreamKeyWidget::connectFillSource(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model || !m_fill)
        return;
    using M = SidebarModelUpstreamKey;
    m_connections << connect(model, &M::fillSourcesChanged, m_fill, &SidebarWidgetComboBox::setItems)
                  << connect(model, &M::fillSourceChanged, m_fill, &QComboBox::setCurrentIndex)
                  << connect(m_fill, QOverload<int>::of(&QComboBox::activated), model, &M::userChangedFillSource);
}

SidebarFragmentLabelSliderSpinBox* SidebarWidgetUpstreamKeyWidget::slider(const char* text)
{
    auto* s = new SidebarFragmentLabelSliderSpinBox(keyText(text), this);
    s->setSuffix(keyText("%"));
    return s;
}

// The mask check box and the mask fields both follow the switcher's report, so a click changes the
// fields' enabled state only once the report comes back. The rectangle goes both ways, while the
// range comes from the model alone.
void SidebarWidgetUpstreamKeyWidget::connectMask(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model)
        return;
    using M = SidebarModelUpstreamKey;
    m_connections << connect(model, &M::maskEnabledChanged, m_maskBox, &SidebarWidgetPropertyCheckBox::setChecked)
                  << connect(model, &M::maskEnabledChanged, m_mask, &QWidget::setEnabled)
                  << connect(m_maskBox, &QAbstractButton::clicked, model, &M::userChangedMaskEnabled)
                  << connect(model, &M::maskRangeChanged, m_mask, &SidebarFragmentMask::setRange)
                  << connect(model, &M::maskRectChanged, m_mask, &SidebarFragmentMask::setRect)
                  << connect(m_mask, &SidebarFragmentMask::rectChanged, model, &M::userChangedMaskRect);
}


// ---------------------------------------------------------------- luma page

SidebarWidgetUpstreamLumaKey::SidebarWidgetUpstreamLumaKey(QWidget* parent) : SidebarWidgetUpstreamKeyWidget(parent)
{
    // Three columns: a 16 pixel margin, the controls, and a stretching rest. Odd rows hold content
    // and even rows from 2 to 16 are gaps, so adding a control means renumbering the rows below
    // it.
    QGridLayout* g = makeFrame(1, 1, false);
    g->setColumnMinimumWidth(0, 16);
    g->setColumnStretch(2, 1);
    m_sources = new SidebarFragmentKeySources(this);
    m_sources->layoutFragment();
    g->addWidget(m_sources, 1, 1);
    addSpacer(2, 15);
    addSeparator(3, 3);
    addSpacer(4, 15);
    m_maskBox = new SidebarWidgetPropertyCheckBox(keyText("Mask"), this);
    g->addWidget(m_maskBox, 5, 1);
    addSpacer(6, 10);
    m_mask = new SidebarFragmentMask(this);
    m_mask->layoutFragment();
    g->addWidget(m_mask, 7, 1);
    addSpacer(8, 15);
    addSeparator(9, 3);
    addSpacer(10, 15);
    m_premultiplied = new SidebarWidgetPropertyCheckBox(keyText("Pre Multiplied Key"), this);
    g->addWidget(m_premultiplied, 11, 1);
    addSpacer(12, 10);
    m_keying = new SidebarFragmentKeying(this);
    m_keying->layoutFragment();
    g->addWidget(m_keying, 13, 1);
    addSpacer(14, 15);
    addSeparator(15, 3);
    addSpacer(16, 15);
    m_flyKey = new SidebarWidgetUpstreamFlyKey(this);
    // Starts in column 0 because the section draws its own 16 pixel margin; in column 1 it would
    // be indented twice.
    g->addWidget(m_flyKey, 17, 0, 1, 3);
}

// Does the work of connectPage by hand, because key and fill source share one control here instead
// of the separate fill box. The handles still go to m_connections, so disconnectPage can undo
// them.
void SidebarWidgetUpstreamLumaKey::connectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model)
        return;
    m_flyKey->connectModel(model);
    m_menu->connectModel(model);
    using M = SidebarModelUpstreamKey;
    using S = SidebarFragmentKeySources;
    m_connections << connect(model, &M::keySourcesChanged, m_sources, &S::setCutSources)
                  << connect(model, &M::fillSourcesChanged, m_sources, &S::setFillSources)
                  << connect(model, &M::keySourceChanged, m_sources, &S::setCut)
                  << connect(m_sources, &S::cutChanged, model, &M::userChangedKeySource)
                  << connect(model, &M::fillSourceChanged, m_sources, &S::setFill)
                  << connect(m_sources, &S::fillChanged, model, &M::userChangedFillSource);
    connectMask(model);
    // The source and mask connections above stand even if the keyer has no luma parameters; the
    // keying controls are then simply left unconnected.
    if (SidebarModelUpstreamLumaKey* l = model->lumaKey()) {
        using L = SidebarModelUpstreamLumaKey;
        using K = SidebarFragmentKeying;
        // The pre-multiplied report drives two things: it checks the box, and through setDisabled
        // it greys out clip, gain and invert while the key is pre-multiplied.
        m_connections << connect(l, &L::preMultipliedChanged, m_premultiplied, &SidebarWidgetPropertyCheckBox::setChecked)
                      << connect(l, &L::preMultipliedChanged, m_keying, &QWidget::setDisabled)
                      << connect(m_premultiplied, &QAbstractButton::clicked, l, &L::userChangedPremultiplied)
                      << connect(l, &L::clipChanged, m_keying, &K::setClip)
                      << connect(l, &L::gainChanged, m_keying, &K::setGain)
                      << connect(m_keying, &K::clipChanged, l, &L::userChangedClip)
                      << connect(m_keying, &K::gainChanged, l, &L::userChangedGain)
                      << connect(l, &L::inverseChanged, m_keying, &K::setInvert)
                      << connect(m_keying, &K::invertChanged, l, &L::userChangedInverse);
    }
}

void SidebarWidgetUpstreamLumaKey::disconnectModel(QObject* model) { disconnectPage(model); }

// ---------------------------------------------------------------- chroma page

SidebarWidgetUpstreamChromaKey::SidebarWidgetUpstreamChromaKey(QWidget* parent)
    : SidebarWidgetUpstreamKeyWidget(parent)
{
    // The left margin of 16 is split into 11 and 5. Most controls start in column 2, while the hue
    // control starts in column 1 and so sits 5 pixels further left than the rest.
    QGridLayout* g = makeFrame(2, 2, false);
    g->setColumnMinimumWidth(0, 11);
    g->setColumnMinimumWidth(1, 5);
    g->setColumnMinimumWidth(2, 0);
    g->setColumnStretch(3, 1);
    makeFillSource(1, 2);
    addSpacer(2, 10);
    m_hue = new SidebarFragmentHue(this);
    g->addWidget(m_hue, 3, 1, 1, 3);
    addSpacer(4, 10);
    m_gain = slider("Gain:");
    g->addWidget(m_gain, 5, 2, 1, 2);
    addSpacer(6, 10);
    m_ySuppress = slider("Y Suppress:");
    g->addWidget(m_ySuppress, 7, 2, 1, 2);
    addSpacer(8, 10);
    m_lift = slider("Lift:");
    g->addWidget(m_lift, 9, 2, 1, 2);
    addSpacer(10, 5);
    m_narrow = new SidebarWidgetCheckBox(keyText("Narrow Chroma Key Range"), this);
    g->addWidget(m_narrow, 11, 2, 1, 2);
    addSpacer(12, 15);
    addSeparator(13, 5);
    addSpacer(14, 15);
    m_maskBox = new SidebarWidgetPropertyCheckBox(keyText("Mask"), this);
    g->addWidget(m_maskBox, 15, 2, 1, 2);
    addSpacer(16, 10);
    m_mask = new SidebarFragmentMask(this);
    g->addWidget(m_mask, 17, 2, 1, 2);
    addSpacer(18, 15);
    addSeparator(19, 5);
    addSpacer(20, 15);
    m_flyKey = new SidebarWidgetUpstreamFlyKey(this);
    g->addWidget(m_flyKey, 21, 0, 1, 5);
}

// connectPage covers the shared controls. What remains is the chroma set, where each control has
// one report that sets it and one signal that asks for the change.
void SidebarWidgetUpstreamChromaKey::connectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model)
        return;
    connectPage(model);
    if (SidebarModelUpstreamChromaKey* c = model->chromaKey()) {
        using C = SidebarModelUpstreamChromaKey;
        using S = SidebarFragmentLabelSliderSpinBox;
        m_connections << connect(c, &C::hueChanged, m_hue, &SidebarFragmentHue::setHue)
                      << connect(m_hue, &SidebarFragmentHue::hueChanged, c, &C::userChangedHue)
                      << connect(c, &C::gainChanged, m_gain, &S::setValue)
                      << connect(c, &C::ySuppressChanged, m_ySuppress, &S::setValue)
                      << connect(c, &C::liftChanged, m_lift, &S::setValue)
                      << connect(m_gain, &S::valueChanged, c, &C::userChangedGain)
                      << connect(m_ySuppress, &S::valueChanged, c, &C::userChangedYSuppress)
                      << connect(m_lift, &S::valueChanged, c, &C::userChangedLift)
                      << connect(c, &C::narrowChanged, m_narrow, &QAbstractButton::setChecked)
                      << connect(m_narrow, &QAbstractButton::clicked, c, &C::userChangedNarrow);
    }
}

void SidebarWidgetUpstreamChromaKey::disconnectModel(QObject* model) { disconnectPage(model); }

// ---------------------------------------------------------------- pattern page

SidebarWidgetUpstreamPatternKey::SidebarWidgetUpstreamPatternKey(QWidget* parent)
    : SidebarWidgetUpstreamKeyWidget(parent)
{
    // The header, the fill source and the sliders start in column 1, after the 16 pixel margin.
    // The pattern grid spans all four columns and is centred, so it ignores that margin.
    QGridLayout* g = makeFrame(1, 2, false);
    g->setColumnMinimumWidth(0, 16);
    g->setColumnMinimumWidth(1, 0);
    g->setColumnStretch(3, 1);
    makeFillSource(1, 1);
    addSpacer(2, 15);
    m_patterns = new SidebarWidgetPatternButtons(this);
    g->addWidget(m_patterns, 3, 0, 1, 4, Qt::AlignHCenter);
    addSpacer(4, 13);
    m_invert = new SidebarWidgetCheckBox(keyText("Invert Pattern"), this);
    g->addWidget(m_invert, 5, 1, 1, 2);
    addSpacer(6, 10);
    m_size = slider("Size:");
    g->addWidget(m_size, 7, 1, 1, 2);
    addSpacer(8, 10);
    m_symmetry = slider("Symmetry:");
    g->addWidget(m_symmetry, 9, 1, 1, 2);
    addSpacer(10, 10);
    m_softness = slider("Softness:");
    g->addWidget(m_softness, 11, 1, 1, 2);
    addSpacer(12, 10);
    m_position = new SidebarFragmentLabelXYSpinBox(keyText("Position:"), this);
    // The pattern position runs from 0 to 1 on both axes, unlike the -1000 to 1000 of the flying
    // key. The arrows move it by 0.01, but four decimals are shown so that finer values from the
    // switcher are not hidden.
    m_position->setRange(0, 1, 0, 1);
    m_position->setIncrement(0.01, 0.01);
    m_position->setDecimals(4, 4);
    g->addWidget(m_position, 13, 1, 1, 2);
    addSpacer(14, 15);
    addSeparator(15, 4);
    addSpacer(16, 15);
    m_maskBox = new SidebarWidgetPropertyCheckBox(keyText("Mask"), this);
    g->addWidget(m_maskBox, 17, 1, 1, 2);
    addSpacer(18, 10);
    m_mask = new SidebarFragmentMask(this);
    g->addWidget(m_mask, 19, 1, 1, 2);
    addSpacer(20, 15);
    addSeparator(21, 4);
    addSpacer(22, 15);
    m_flyKey = new SidebarWidgetUpstreamFlyKey(this);
    g->addWidget(m_flyKey, 23, 0, 1, 4);

    using XY = SidebarFragmentLabelXYSpinBox;
    // Made once here and not kept in m_connections, since both ends belong to the page. They
    // survive a change of model, and setPattern triggers them whenever the new model reports its
    // pattern.
    connect(m_patterns, &SidebarWidgetPatternButtons::enableSymmetryChanged, m_symmetry, &QWidget::setEnabled);
    connect(m_patterns, &SidebarWidgetPatternButtons::enablePositionChanged, m_position,
            QOverload<bool, bool>::of(&XY::setEnabled));
}

// A pattern report acts twice: it checks the button and, through the connections made in the
// constructor, enables symmetry and position to suit. The position box sends x and y together to
// userChangedOffset.
void SidebarWidgetUpstreamPatternKey::connectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model)
        return;
    connectPage(model);
    if (SidebarModelUpstreamPatternKey* p = model->patternKey()) {
        using P = SidebarModelUpstreamPatternKey;
        using S = SidebarFragmentLabelSliderSpinBox;
        m_connections << connect(p, &P::patternChanged, m_patterns, &SidebarWidgetPatternButtons::setPattern)
                      << connect(m_patterns, &SidebarWidgetPatternButtons::userChangedPattern, p, &P::userChangedPattern)
                      << connect(p, &P::inverseChanged, m_invert, &QAbstractButton::setChecked)
                      << connect(m_invert, &QAbstractButton::clicked, p, &P::userChangedInverse)
                      << connect(p, &P::sizeChanged, m_size, &S::setValue)
                      << connect(p, &P::symmetryChanged, m_symmetry, &S::setValue)
                      << connect(p, &P::softnessChanged, m_softness, &S::setValue)
                      << connect(m_size, &S::valueChanged, p, &P::userChangedSize)
                      << connect(m_symmetry, &S::valueChanged, p, &P::userChangedSymmetry)
                      << connect(m_softness, &S::valueChanged, p, &P::userChangedSoftness)
                      << connect(p, &P::offsetChanged, m_position, &SidebarFragmentLabelXYSpinBox::setValue)
                      << connect(m_position, &SidebarFragmentLabelXYSpinBox::valueChanged, p, &P::userChangedOffset);
    }
}

void SidebarWidgetUpstreamPatternKey::disconnectModel(QObject* model) { disconnectPage(model); }

// ---------------------------------------------------------------- DVE page

SidebarWidgetUpstreamDVEKey::SidebarWidgetUpstreamDVEKey(QWidget* parent) : SidebarWidgetUpstreamKeyWidget(parent)
{
    // Passes true so that the menu's Reset Mask item carries the DVE mask bit. The second column
    // is at least 94 wide, which lines the combo boxes up to the right of their labels.
    QGridLayout* g = makeFrame(1, 2, true);
    g->setColumnMinimumWidth(0, 16);
    g->setColumnMinimumWidth(1, 94);
    g->setColumnStretch(3, 1);
    makeFillSource(1, 1);
    addSpacer(2, 10);
    // This page places the transform here and the key frames at the bottom directly, without the
    // flying key section and its check box. m_flyKey is therefore not created, and connectPage
    // cannot be used on this page.
    m_transform = new SidebarWidgetUpstreamFlyKeyTransform(this);
    g->addWidget(m_transform, 3, 0, 1, 4);
    addSpacer(4, 15);
    addSeparator(5, 4);
    addSpacer(6, 15);
    m_maskBox = new SidebarWidgetPropertyCheckBox(keyText("Mask"), this);
    g->addWidget(m_maskBox, 7, 1);
    addSpacer(8, 10);
    m_mask = new SidebarFragmentMask(this);
    m_mask->layoutFragment();
    g->addWidget(m_mask, 9, 1, 1, 3);
    addSpacer(10, 15);
    addSeparator(11, 4);
    addSpacer(12, 15);
    auto* lightTitle = new SidebarWidgetLabel(SidebarWidgetLabel::SubSectionTitle, this);
    lightTitle->setText(keyText("Light Source"));
    g->addWidget(lightTitle, 13, 1, 1, 3);
    addSpacer(14, 10);
    m_light = new SidebarFragmentLightSource(this);
    g->addWidget(m_light, 15, 1, 1, 3);
    addSpacer(16, 15);
    m_shadow = new SidebarWidgetCheckBox(keyText("Enable Shadow"), this);
    g->addWidget(m_shadow, 17, 1, 1, 3);
    addSpacer(18, 15);
    addSeparator(19, 4);
    addSpacer(20, 15);
    m_border = new SidebarWidgetPropertyCheckBox(keyText("Border"), this);
    g->addWidget(m_border, 21, 1);
    addSpacer(22, 10);
    m_colour = new SidebarFragmentColour(this);
    m_colour->layoutFragment();
    g->addWidget(m_colour, 23, 1, 1, 3);
    addSpacer(24, 10);
    m_styleLabel = new SidebarWidgetLabel(SidebarWidgetLabel::Text, this);
    m_styleLabel->setText(keyText("Style:"));
    m_style = new SidebarWidgetComboBox(this);
    m_style->setFixedWidth(178);
    g->addWidget(m_styleLabel, 25, 1);
    g->addWidget(m_style, 25, 2);
    // The order of these names fixes the meaning of m_rows: 0 and 1 are widths, 2 and 3 softening,
    // 4 opacity, 5 and 6 the bevel. The arrays in connectModel and the index lists below depend on
    // it.
    const char* names[7] = {"Outer Width:", "Inner Width:", "Outer Soften:", "Inner Soften:",
                            "Border Opacity:", "Bevel Position:", "Bevel Soften:"};
    // Each step uses two grid rows, a gap and a control: i = 0 takes rows 26 and 27, i = 6 takes
    // 38 and 39. The key frame section follows in row 40, so an eighth name would collide with it.
    for (int i = 0; i < 7; ++i) {
        m_rows[i] = new SidebarFragmentLabelSliderSpinBox(keyText(names[i]), this);
        addSpacer(26 + 2 * i, 10);
        g->addWidget(m_rows[i], 27 + 2 * i, 1, 1, 3);
    }
    // Widths and bevel values are shown as they are, with two decimals; softening and opacity are
    // shown as whole percentages.
    for (int i : {0, 1, 5, 6}) {
        m_rows[i]->setDecimals(2);
        m_rows[i]->setScale(1);
    }
    for (int i : {2, 3, 4}) {
        m_rows[i]->setSuffix(keyText("%"));
        m_rows[i]->setDecimals(0);
    }
    // The bevel position has a fixed range of 0 to 1. The width rows get theirs later from
    // widthRangeChanged.
    m_rows[5]->setRange(0, 1);
    m_rows[5]->setSingleStep(0.1);
    m_rows[6]->setSingleStep(0.1);
    m_keyFrame = new SidebarWidgetUpstreamFlyKeyFrame(this);
    g->addWidget(m_keyFrame, 40, 0, 1, 4);
}

// Connects by hand because the mask here comes from the DVE parameters, not from the key. The
// transform, key frames, menu and fill source need no DVE model and are bound first, so they work
// even when the function returns early.
void SidebarWidgetUpstreamDVEKey::connectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model)
        return;
    m_transform->connectModel(model);
    m_keyFrame->connectModel(model);
    m_menu->connectModel(model);
    connectFillSource(model);
    SidebarModelUpstreamDVEKey* d = model->dveKey();
    if (!d)
        return;
    using D = SidebarModelUpstreamDVEKey;
    using S = SidebarFragmentLabelSliderSpinBox;
    using W = SidebarWidgetUpstreamDVEKey;
    // The border report goes to this widget's own slot instead of straight to the check box,
    // because it has to enable a whole group of controls. The style box exchanges row numbers and
    // listens to activated, which fires on a user's choice and not when setCurrentIndex is called,
    // so a report does not come back as a request.
    m_connections << connect(d, &D::maskEnabledChanged, m_maskBox, &SidebarWidgetPropertyCheckBox::setChecked)
                  << connect(d, &D::maskEnabledChanged, m_mask, &QWidget::setEnabled)
                  << connect(m_maskBox, &QAbstractButton::clicked, d, &D::userChangedMaskEnabled)
                  << connect(d, &D::maskRangeChanged, m_mask, &SidebarFragmentMask::setRange)
                  << connect(d, &D::maskRectChanged, m_mask, &SidebarFragmentMask::setRect)
                  << connect(m_mask, &SidebarFragmentMask::rectChanged, d, &D::userChangedMaskRect)
                  << connect(d, &D::shadowChanged, m_shadow, &QAbstractButton::setChecked)
                  << connect(m_shadow, &QAbstractButton::clicked, d, &D::userChangedShadow)
                  << connect(d, &D::lightSourceChanged, m_light, &SidebarFragmentLightSource::setValues)
                  << connect(m_light, &SidebarFragmentLightSource::valuesChanged, d, &D::userChangedLightSource)
                  << connect(d, &D::borderEnabledChanged, this, &W::borderEnabledChanged)
                  << connect(m_border, &QAbstractButton::clicked, d, &D::userChangedBorderEnabled)
                  << connect(d, &D::borderColourChanged, m_colour, &SidebarFragmentColour::setColour)
                  << connect(m_colour, &SidebarFragmentColour::colourChanged, d, &D::userChangedBorderColour)
                  << connect(d, &D::borderBevelsChanged, m_style, &SidebarWidgetComboBox::setItems)
                  << connect(d, &D::borderBevelIndexChanged, m_style, &QComboBox::setCurrentIndex)
                  << connect(m_style, QOverload<int>::of(&QComboBox::activated), d, &D::userChangedBorderBevelIndex);
    // Reports and setters are parallel to m_rows, outer before inner, so row 0 is set by
    // borderWidthOutChanged and sends to userChangedBorderWidthOut. Swapping two entries in one
    // array would make a row show one value and change another.
    void (D::*reports[7])(double) = {&D::borderWidthOutChanged,    &D::borderWidthInChanged,
                                     &D::borderSoftnessOutChanged, &D::borderSoftnessInChanged,
                                     &D::borderOpacityChanged,     &D::borderBevelPositionChanged,
                                     &D::borderBevelSoftnessChanged};
    void (D::*setters[7])(double) = {&D::userChangedBorderWidthOut,    &D::userChangedBorderWidthIn,
                                     &D::userChangedBorderSoftnessOut, &D::userChangedBorderSoftnessIn,
                                     &D::userChangedBorderOpacity,     &D::userChangedBorderBevelPosition,
                                     &D::userChangedBorderBevelSoftness};
    for (int i = 0; i < 7; ++i)
        m_connections << connect(d, reports[i], m_rows[i], &S::setValue)
                      << connect(m_rows[i], &S::valueChanged, d, setters[i]);
    // Outer and inner width share their limits, so both rows follow the same signal.
    m_connections << connect(d, &D::widthRangeChanged, m_rows[0], &S::setRange)
                  << connect(d, &D::widthRangeChanged, m_rows[1], &S::setRange);
}

// Mirrors connectModel: the transform, key frames and menu drop their own connections, and the
// list covers the rest, including the fill source that connectFillSource stored there.
void SidebarWidgetUpstreamDVEKey::disconnectModel(QObject* model)
{
    m_transform->disconnectModel(model);
    m_keyFrame->disconnectModel(model);
    m_menu->disconnectModel();
    disconnectAll(m_connections);
}

// Greys out the colour, the style and the seven rows while the border is off. The check box itself
// stays enabled, since it is the way to switch the border on again.
void SidebarWidgetUpstreamDVEKey::borderEnabledChanged(bool enabled)
{
    m_border->setChecked(enabled);
    m_colour->setEnabled(enabled);
    m_styleLabel->setEnabled(enabled);
    m_style->setEnabled(enabled);
    for (SidebarFragmentLabelSliderSpinBox* row : m_rows)
        row->setEnabled(enabled);
}
