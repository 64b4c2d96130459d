// The sidebar's base widgets and value controls: palette bases, the border,
// plain and draggable labels, line edits and spin boxes, combo and check
// boxes, and the colour button and slider.
#include "SidebarWidgets.h"

#include "Artwork.h"
#include "ProgramFont.h"
#include "RateEditLineEdit.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QApplication>
#include <QColorDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <algorithm>
#include <cmath>

// ---------------------------------------------------------------- bases

SidebarWidgetBase::SidebarWidgetBase(QWidget* parent) : QWidget(parent) {}

SidebarWidgetSwitchingModel::SidebarWidgetSwitchingModel(QWidget* parent) : SidebarWidgetBase(parent) {}

// Drops the connections between this widget and the model in both directions, whatever the signal.
// Connections that have a child control at one end are not covered.
void SidebarWidgetSwitchingModel::disconnectModel(QObject* model)
{
    if (!model)
        return;
    QObject::disconnect(this, nullptr, model, nullptr);
    QObject::disconnect(model, nullptr, this, nullptr);
}

// The old list is disconnected and detached before it is replaced, as setCurrentModel() reaches
// only the models in m_models. Afterwards no model is current until setCurrentModel() is called
// with a valid index.
void SidebarWidgetSwitchingModel::setModels(const QList<SidebarBlockModel*>& models)
{
    setCurrentModel(-1);
    if (models != m_models)
        m_models = models;
}

// Moves the widget to one block's model: all are disconnected, the others detached, then the
// chosen one is attached, connected and flushed. A negative index, one past the end or a null
// entry leaves the widget connected to none.
void SidebarWidgetSwitchingModel::setCurrentModel(int index)
{
    const bool was = blockSignals(true);
    for (SidebarBlockModel* model : qAsConst(m_models))
        disconnectModel(model);
    blockSignals(was);
    // Only the shown block keeps sinks on the switcher.
    for (int i = 0; i < m_models.size(); ++i)
        if (i != index && m_models[i])
            m_models[i]->detach();
    if (index < 0 || index >= m_models.size() || !m_models[index])
        return;
    SidebarBlockModel* model = m_models[index];
    // Also reached when the same index is chosen again, in which case the model was not detached
    // in between. flush() comes last so that whatever it emits finds the connections in place.
    model->attach();
    connectModel(model);
    model->flush();
}

// ---------------------------------------------------------------- border

SidebarWidgetBorder::SidebarWidgetBorder(QWidget* widget, bool install) : QObject(widget)
{
    if (install && widget) {
        m_widget = widget;
        widget->installEventFilter(this);
    }
}

int SidebarWidgetBorder::topIn(QWidget* child) const
{
    if (!child)
        return 0;
    // Without an installed widget the child's own y is used, which is the same for a direct child.
    // mapTo() needs m_widget to be an ancestor of the child.
    if (!m_widget)
        return child->y();
    return child->mapTo(m_widget, QPoint(0, 0)).y();
}

void SidebarWidgetBorder::addLine(int y) { m_lines.append(y); }

// The position is worked out once, at this call, and stored as a plain y. Lay the children out
// first: a child that moves later does not take its line along.
void SidebarWidgetBorder::addLineBelow(QWidget* child, int offset)
{
    if (child)
        m_lines.append(topIn(child) + child->height() + offset);
}

void SidebarWidgetBorder::addLineAbove(QWidget* child, int offset)
{
    if (child)
        m_lines.append(topIn(child) - offset);
}

void SidebarWidgetBorder::addLineBetween(QWidget* upper, QWidget* lower)
{
    if (!upper || !lower)
        return;
    // Takes the middle of the gap, rounded down. An upper child ending at 30 and a lower one
    // starting at 41 give 30 + 11 / 2 = 35.
    const int b = topIn(upper) + upper->height();
    const int t = topIn(lower);
    m_lines.append(b + (t - b) / 2);
}

// Paints the background before the widget handles its own paint event. Returning false lets that
// event go on, so the widget's content lands on top; returning true would suppress it.
bool SidebarWidgetBorder::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget && event->type() == QEvent::Paint) {
        const QRect r(0, 0, m_widget->width(), m_widget->height());
        SwitcherPainter p(m_widget);
        p->setPen(Qt::NoPen);
        p->setRenderHint(QPainter::Antialiasing, true);
        // Two filled shapes make the frame: the inner one is inset by 1 on each side, with its
        // radius smaller by 1, and leaves a one pixel rim of the outer colour.
        p->setBrush(UiColours::headerBackground);
        p->drawRoundedRect(QRectF(r), 5, 5);
        p->setBrush(UiColours::frameDark);
        p->drawRoundedRect(QRectF(r.adjusted(1, 1, -1, -1)), 4, 4);
        p->setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(UiColours::headerBackground, 1));
        QVector<QLine> lines;
        for (int y : qAsConst(m_lines))
            lines.append(QLine(0, y, r.width(), y));
        p.drawAlignedLines(lines);
    }
    return false;
}

// ---------------------------------------------------------------- labels

namespace {
// One row of the label table. A label's style number is the row's position, so inserting or
// reordering rows changes existing labels.
struct LabelStyle {
    QString text;
    QColor colour;
    QFont font;
    Qt::Alignment alignment;
    int height;
};

const QList<LabelStyle>& labelStyles()
{
    // Built at first use and not at program start, because fonts need the application object to
    // exist. The two "Text" rows differ in layout: row 2 is 14 high and bottom aligned, row 3 is
    // 25 high and centred.
    static const QList<LabelStyle> table = [] {
        const QFont title = makeScaledFont(QStringLiteral("QMX Open Sans"), 14, 50, false);
        const Qt::Alignment leftCentre = Qt::AlignLeft | Qt::AlignVCenter;
        return QList<LabelStyle>{
            {QStringLiteral("Section Title"), UiColours::white, title, leftCentre, 25},
            {QStringLiteral("SubSection Title"), UiColours::white, title, leftCentre, 25},
            {QStringLiteral("Text"), UiColours::labelText, programFont(5, 1), Qt::AlignLeft | Qt::AlignBottom, 14},
            {QStringLiteral("Text"), UiColours::labelText, programFont(5, 1), leftCentre, 25},
        };
    }();
    return table;
}

// Sets the inactive and disabled groups as well, so the colour stays the same when the window
// loses focus or the control is disabled.
void setAllGroups(QPalette& p, QPalette::ColorRole role, const QColor& c)
{
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        p.setColor(g, role, c);
}
} // namespace

SidebarWidgetLabel::SidebarWidgetLabel(int style, QWidget* parent) : QLabel(parent)
{
    const QList<LabelStyle>& t = labelStyles();
    // A style outside the table takes the nearest row: -1 gives row 0 and 7 gives row 3.
    const LabelStyle& s = t[qBound(0, style, t.size() - 1)];
    apply(s.text, s.colour, s.font, s.alignment, s.height);
}

SidebarWidgetLabel::SidebarWidgetLabel(const QString& text, const QColor& colour, const QFont& font,
                                       Qt::Alignment alignment, QWidget* parent)
    : QLabel(parent)
{
    apply(text, colour, font, alignment, 25);
}

void SidebarWidgetLabel::apply(const QString& text, const QColor& colour, const QFont& font, Qt::Alignment alignment,
                               int height)
{
    setText(text);
    setFont(font);
    setAlignment(alignment);
    setFixedHeight(height);
    QPalette p = palette();
    setAllGroups(p, QPalette::WindowText, colour);
    setAllGroups(p, QPalette::Button, UiColours::controlGrey);
    setPalette(p);
}

SidebarWidgetDragLabel::SidebarWidgetDragLabel(int style, QWidget* parent) : SidebarWidgetLabel(style, parent)
{
    setCursor(Qt::SizeHorCursor);
    m_held = new HeldPressWatch(this, [this] { endDrag(); });
}

void SidebarWidgetDragLabel::mousePressEvent(QMouseEvent* event)
{
    // A press while a drag is still held (its release lost) starts afresh.
    endDrag();
    grabMouse();
    // Override cursors form a stack, so each one set here needs exactly one restore. endDrag()
    // does that under the guard of m_dragging.
    QApplication::setOverrideCursor(Qt::SizeHorCursor);
    m_dragging = true;
    m_held->start(this);
    m_press = event->globalPos();
    // Read after endDrag() has put the normal colour back. Otherwise a press during a held drag
    // would save the orange and the label would stay orange.
    m_savedColour = palette().color(QPalette::WindowText);
    QPalette p = palette();
    setAllGroups(p, QPalette::WindowText, UiColours::accentOrange);
    setPalette(p);
}

void SidebarWidgetDragLabel::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is always measured from the press and not from the last move, so rounding does
    // not add up and going back to the start gives the starting value.
    if (m_dragging)
        dragged(event->globalPos() - m_press);
}

void SidebarWidgetDragLabel::mouseReleaseEvent(QMouseEvent*) { endDrag(); }

// Reached from the release, from the held-press watch and from a new press, so it must do nothing
// when no drag is on. The flag is cleared first, which keeps the steps below from running twice if
// one of them leads back here.
void SidebarWidgetDragLabel::endDrag()
{
    if (!m_dragging)
        return;
    m_dragging = false;
    m_held->stop();
    QApplication::restoreOverrideCursor();
    releaseMouse();
    QPalette p = palette();
    setAllGroups(p, QPalette::WindowText, m_savedColour);
    setPalette(p);
}

SidebarWidgetRateEditLabel::SidebarWidgetRateEditLabel(int style, QWidget* parent)
    : SidebarWidgetDragLabel(style, parent)
{}

void SidebarWidgetRateEditLabel::setRateEdit(SwitcherControlRateEditLineEdit* edit) { m_edit = edit; }

void SidebarWidgetRateEditLabel::mousePressEvent(QMouseEvent* event)
{
    SidebarWidgetDragLabel::mousePressEvent(event);
    if (m_edit)
        m_framesAtPress = m_edit->frames();
}

// One pixel is one frame, bounded to 0 to 250. Starting from 25 frames, 10 pixels to the right
// give 35 and 40 to the left give 0.
void SidebarWidgetRateEditLabel::dragged(const QPoint& delta)
{
    if (m_edit)
        m_edit->userSetFrames(qBound(0, m_framesAtPress + delta.x(), 250));
}

SidebarWidgetSpinBoxLabel::SidebarWidgetSpinBoxLabel(int style, QWidget* parent) : SidebarWidgetDragLabel(style, parent)
{}

void SidebarWidgetSpinBoxLabel::setSpinBox(QDoubleSpinBox* spinBox) { m_spinBox = spinBox; }

void SidebarWidgetSpinBoxLabel::mousePressEvent(QMouseEvent* event)
{
    SidebarWidgetDragLabel::mousePressEvent(event);
    if (m_spinBox)
        m_valueAtPress = m_spinBox->value();
}

// Ten pixels make one single step: with a step of 1, a drag of 25 pixels adds 2.5 to the value
// held at the press. The result is then wrapped or bounded to the range.
void SidebarWidgetSpinBoxLabel::dragged(const QPoint& delta)
{
    if (!m_spinBox)
        return;
    double lo = m_spinBox->minimum(), hi = m_spinBox->maximum();
    // A sidebar box's limits may hold the switcher's value beyond the range
    // on offer; a drag chooses from the offered range only.
    if (auto* box = qobject_cast<SidebarWidgetSpinBox*>(m_spinBox.data())) {
        lo = box->offeredMinimum();
        hi = box->offeredMaximum();
    }
    double v = m_valueAtPress + m_spinBox->singleStep() * delta.x() * 0.1;
    const double span = std::trunc(hi - lo);
    // Wrapping needs a span of at least one: a narrower range is bounded instead.
    if (m_spinBox->wrapping() && span >= 1) {
        // Rounding the number of turns up brings the value back in one go, however far the drag
        // went. With a range of 0 to 360, -400 is short by 400, which takes 2 turns and gives 320.
        if (v < lo)
            v += std::ceil((lo - v) / span) * span;
        if (v > hi)
            v -= std::ceil((v - hi) / span) * span;
    } else {
        v = qBound(lo, v, hi);
    }
    // setValue() is not virtual in QDoubleSpinBox, so this call passes by
    // SidebarWidgetSpinBox::setValue() and does emit valueChanged, as a change made by the user
    // should.
    m_spinBox->setValue(v);
}

// ---------------------------------------------------------------- line edit and spin box

SidebarWidgetLineEdit::SidebarWidgetLineEdit(QWidget* parent) : StyledLineEdit(parent)
{
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::ClickFocus);
}

void SidebarWidgetLineEdit::keyPressEvent(QKeyEvent* event)
{
    StyledLineEdit::keyPressEvent(event);
    // Return and Enter stop here once the base class has handled them and do not travel on to the
    // parent widgets.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

void setLineEditTextSilently(QLineEdit* edit, const QString& text)
{
    if (!edit)
        return;
    // The earlier state is put back instead of false, so an edit whose signals the caller has
    // already blocked stays blocked.
    const bool was = edit->blockSignals(true);
    edit->setText(text);
    edit->blockSignals(was);
}

SidebarWidgetSpinBox::SidebarWidgetSpinBox(QWidget* parent) : StyledSpinBox(parent)
{
    setFixedHeight(25);
    setLineEdit(new SidebarWidgetLineEdit(this));
    // Typing reports no value for each digit; valueChanged follows when the edit is finished.
    setKeyboardTracking(false);
    // Connected first, so every listener of a user's change reads it here.
    connect(this, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this](double v) { m_exact = v; });
    connect(this, &QAbstractSpinBox::editingFinished, this, &SidebarWidgetSpinBox::onEditingFinished);
}

void SidebarWidgetSpinBox::stepBy(int steps)
{
    // The limits may still hold a value the switcher reported beyond the
    // offered range; a step stays inside the offered range all the same.
    const double v = value(), lo = shownLimit(m_offeredMin), hi = shownLimit(m_offeredMax);
    // Inside the offered range the limits are first narrowed to it, silently, so the base class
    // cannot step beyond. Outside it, a step in either direction goes to the nearest offered
    // limit: with 0 to 10 on offer and 12 shown, the box goes to 10.
    if (v >= lo && v <= hi) {
        {
            const QSignalBlocker block(this);
            QDoubleSpinBox::setRange(m_offeredMin, m_offeredMax);
        }
        StyledSpinBox::stepBy(steps);
    } else {
        QDoubleSpinBox::setValue(qBound(lo, v, hi));
    }
    Q_EMIT stepClicked(steps);
}

// Shows a value without reporting it. The limits are widened first, or the base class would cut
// the value to the offered range. As signals are blocked, the handler that fills m_exact does not
// run, so it is set here: m_exact keeps the full value, while m_settled is the one rounded to the
// box's decimals.
void SidebarWidgetSpinBox::setValue(double val)
{
    const QSignalBlocker block(this);
    fitLimitsTo(val);
    QDoubleSpinBox::setValue(val);
    m_settled = value();
    m_exact = std::isnan(val) ? m_settled : val;
}

// Changes what the user may choose, not what is shown. With 12 on show, a new range of 0 to 10
// keeps the 12 and sets the real limits to 0 to 12.
void SidebarWidgetSpinBox::setRange(double min, double max)
{
    m_offeredMin = min;
    m_offeredMax = max;
    const QSignalBlocker block(this);
    fitLimitsTo(value());
}

void SidebarWidgetSpinBox::fitLimitsTo(double shown)
{
    // The order of arguments matters for NaN: std::min and std::max return their first argument
    // when the comparison fails, so the limits fall back to the offered ones.
    QDoubleSpinBox::setRange(std::min(m_offeredMin, shown), std::max(m_offeredMax, shown));
}

// Counterpart of setValue() for changes on the user's behalf: signals are not blocked, so
// listeners hear of it, and a value outside the offered range is brought to its nearest limit.
void SidebarWidgetSpinBox::userSetValue(double val)
{
    QDoubleSpinBox::setValue(refused(val) ? qBound(m_offeredMin, val, m_offeredMax) : val);
}

// value() is rounded to the box's decimals, so limits must be rounded too before the two are
// compared. With 2 decimals a maximum of 99.996 is shown as 100, and without this step that value
// would count as beyond it.
double SidebarWidgetSpinBox::shownLimit(double limit) const
{
    // As QDoubleSpinBox rounds its own limits.
    return QString::number(limit, 'f', decimals()).toDouble();
}

// The settled value is let through even outside the offered range, so a box showing such a value
// can be entered and left without changing it.
bool SidebarWidgetSpinBox::refused(double v) const
{
    return (v < shownLimit(m_offeredMin) || v > shownLimit(m_offeredMax)) && v != m_settled;
}

QValidator::State SidebarWidgetSpinBox::validate(QString& text, int& pos) const
{
    const QValidator::State state = StyledSpinBox::validate(text, pos);
    // Intermediate and not Invalid, as Invalid would reject the keystroke and could block the way
    // to a longer, valid number. fixup() deals with what is left when editing ends.
    if (state == QValidator::Acceptable && refused(valueFromText(text)))
        return QValidator::Intermediate;
    return state;
}

void SidebarWidgetSpinBox::fixup(QString& text) const
{
    StyledSpinBox::fixup(text);
    QString copy = text;
    int pos = 0;
    // Asks the base class and not this class's validate(), which would answer Intermediate for the
    // very values to be bounded here. With 0 to 10 on offer and 12 settled, a typed 11 becomes 10
    // and a typed 12 stays.
    if (StyledSpinBox::validate(copy, pos) != QValidator::Acceptable)
        return;
    const double v = valueFromText(copy);
    if (refused(v))
        text = textFromValue(qBound(m_offeredMin, v, m_offeredMax));
}

void SidebarWidgetSpinBox::onEditingFinished()
{
    // Editing also "finishes" when focus merely passes through: a value the
    // switcher showed, or one already reported, is not sent again.
    if (value() == m_settled)
        return;
    // Settled before the signal goes out, so a second finish, such as losing focus after Return,
    // finds nothing new to report.
    m_settled = value();
    Q_EMIT editingFinished(m_settled);
}

void SidebarWidgetSpinBox::keyPressEvent(QKeyEvent* event)
{
    StyledSpinBox::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}

// Skips the spin box's own handling. QWidget ignores the event, so the wheel scrolls the
// surrounding view and leaves the value alone.
void SidebarWidgetSpinBox::wheelEvent(QWheelEvent* event) { QWidget::wheelEvent(event); }

// ---------------------------------------------------------------- combo and check boxes

SidebarWidgetComboBox::SidebarWidgetComboBox(QWidget* parent) : SwitcherComboBox(parent) { setFont(programFont(5, 1)); }

// Keeps the selected position, not the selected text, and emits nothing. With index 2 selected, a
// new list of 5 keeps index 2 and a list of 2 falls back to 0. An empty list ends with no
// selection.
void SidebarWidgetComboBox::setItems(const QStringList& items)
{
    const bool was = blockSignals(true);
    const int previous = currentIndex();
    clear();
    insertItems(0, items);
    setCurrentIndex(previous >= 0 && previous < items.size() ? previous : 0);
    blockSignals(was);
}

SidebarWidgetCheckBox::SidebarWidgetCheckBox(const QString& text, QWidget* parent) : StyledCheckBox(text, parent)
{
    setFixedHeight(25);
}

int SidebarWidgetPropertyCheckBoxStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                                    const QWidget* widget) const
{
    const int value = StyledCheckBoxCustomStyle::pixelMetric(metric, option, widget);
    return metric == PM_CheckBoxLabelSpacing ? value - 3 : value;
}

SidebarWidgetPropertyCheckBox::SidebarWidgetPropertyCheckBox(const QString& text, QWidget* parent)
    : StyledCheckBox(text, parent)
{
    init();
}

SidebarWidgetPropertyCheckBox::SidebarWidgetPropertyCheckBox(QWidget* parent) : StyledCheckBox(QString(), parent)
{
    init();
}

SidebarWidgetPropertyCheckBox::~SidebarWidgetPropertyCheckBox()
{
    // A widget does not own the style set on it, so this class deletes it. The style is taken off
    // first because the base destructors still run after this and must not meet a deleted one.
    setStyle(nullptr);
    delete m_propertyStyle;
}

void SidebarWidgetPropertyCheckBox::init()
{
    initWidgetArtwork();
    static const SwitcherPixmap off(QStringLiteral(":/Sidebar_Property_Activator_Default.png"));
    static const SwitcherPixmap on(QStringLiteral(":/Sidebar_Property_Activator_Active.png"));
    m_propertyStyle = new SidebarWidgetPropertyCheckBoxStyle;
    m_propertyStyle->unchecked = off;
    m_propertyStyle->checked = on;
    m_propertyStyle->disabledUnchecked = off;
    m_propertyStyle->disabledChecked = off;
    setStyle(m_propertyStyle);
    setFixedHeight(25);
    setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 14, 50, false));
    QPalette p = palette();
    setAllGroups(p, QPalette::WindowText, UiColours::white);
    setAllGroups(p, QPalette::Button, UiColours::controlBorder);
    setPalette(p);
}

SidebarWidgetRadioButton::SidebarWidgetRadioButton(QWidget* parent) : StyledRadioButton(parent)
{
    setCheckable(true);
    // Exclusion works among buttons with the same parent, so independent groups need separate
    // parents or a QButtonGroup.
    setAutoExclusive(true);
}

// ---------------------------------------------------------------- colour button

namespace {
// Over the window of the button that asks, centred on it.
bool dialogChooser(const QColor& initial, QColor* chosen, QWidget* owner)
{
    QColorDialog dialog(initial, owner->window());
    dialog.setModal(true);
    // On cancel the output colour is left untouched, and the caller must go by the return value.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *chosen = dialog.selectedColor();
    return true;
}

SidebarWidgetColourButton::ColourChooser& colourChooser()
{
    static SidebarWidgetColourButton::ColourChooser chooser = nullptr; // null: the dialog
    return chooser;
}
} // namespace

SidebarWidgetColourButton::SidebarWidgetColourButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    resize(54, 25);
    connect(this, &QPushButton::clicked, this, &SidebarWidgetColourButton::onClicked);
}

// The chooser is shared by all colour buttons in the process, not set for one of them. Passing
// null brings the dialog back.
void SidebarWidgetColourButton::setColourChooser(ColourChooser chooser) { colourChooser() = chooser; }

// The parts are fractions from 0 to 1, so a hue of 0.5 is 180 degrees. They are stored as given
// and bounded where a QColor is made, since fromHslF() gives an invalid colour outside that range.
// Nothing is emitted.
void SidebarWidgetColourButton::setColour(double hue, double sat, double luma)
{
    m_hue = hue;
    m_sat = sat;
    m_luma = luma;
    update();
}

// Only reports the choice. The button keeps its old colour until setColour() is called with the
// new one.
void SidebarWidgetColourButton::onClicked()
{
    QColor chosen;
    const QColor initial = QColor::fromHslF(qBound(0.0, m_hue, 1.0), qBound(0.0, m_sat, 1.0), qBound(0.0, m_luma, 1.0));
    const SidebarWidgetColourButton::ColourChooser chooser = colourChooser();
    if (!(chooser ? chooser(initial, &chosen) : dialogChooser(initial, &chosen, this)))
        return;
    qreal h = 0, s = 0, l = 0;
    chosen.getHslF(&h, &s, &l);
    Q_EMIT colourChanged(h, s, l);
}

void SidebarWidgetColourButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (!isEnabled())
        p.setOpacity(0.5);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(UiColours::headerBackground);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    p.setBrush(QColor::fromHslF(qBound(0.0, m_hue, 1.0), qBound(0.0, m_sat, 1.0), qBound(0.0, m_luma, 1.0), 1.0));
    p.drawRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 2, 2);
}

// ---------------------------------------------------------------- colour slider

SidebarWidgetColourSlider::SidebarWidgetColourSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    initWidgetArtwork();
    static const SwitcherPixmap normal(QStringLiteral(":/Sidebar_ColorsliderDefault.png"));
    static const SwitcherPixmap active(QStringLiteral(":/Sidebar_ColorsliderActive.png"));
    m_default = normal;
    m_active = active;
    // The groove is inset by half a handle at each end, so the handle's centre can reach both ends
    // without the artwork being cut off.
    m_half = m_default.logicalWidth() / 2;
    m_gradient.setColorAt(0, Qt::black);
    m_gradient.setColorAt(1, Qt::white);
    setPageStep(0);
    setSingleStep(1);
    setStyleSheet(QStringLiteral("QSlider {background: transparent;}QSlider::groove::horizontal {margin: 0px %1px;"
                                 "border: none; background: none;}QSlider::handle::horizontal {width: %2px; "
                                 "height: %3px;background: none;margin: 0 -%1px;}")
                      .arg(m_half)
                      .arg(m_default.logicalWidth())
                      .arg(m_default.logicalHeight()));
    connect(this, &QSlider::sliderReleased, this, &SidebarWidgetColourSlider::onSliderRelease);
    HeldPressWatch::watchSlider(this);
}

// Values set from the program are dropped while the user holds the handle, so it is not pulled
// from under the pointer. A dropped value is not kept for later. Signals are blocked so that the
// change does not come back as the user's.
void SidebarWidgetColourSlider::setValue(int value)
{
    if (isSliderDown())
        return;
    const bool was = blockSignals(true);
    QSlider::setValue(value);
    blockSignals(was);
    update();
}

// Reports the final value once more, even if the drag already did. The slider no longer counts as
// down here, so a setValue() made in answer is accepted, and the repaint swaps the active handle
// for the default one.
void SidebarWidgetColourSlider::onSliderRelease()
{
    Q_EMIT valueChanged(value());
    update();
}

void SidebarWidgetColourSlider::setGradientColours(const QList<QColor>& colours)
{
    if (colours.isEmpty())
        return;
    m_gradient = QLinearGradient();
    const int n = colours.size() - 1;
    // Spreads the colours evenly: 3 colours give stops at 0, 0.5 and 1. For a single colour n is
    // 0, and the fixed step avoids dividing by it. The qMin below keeps a rounding error from
    // pushing the last stop past 1, which a gradient does not accept.
    const double step = n <= 1 ? 1.0 : 1.0 / n;
    for (int i = 0; i < colours.size(); ++i)
        m_gradient.setColorAt(qMin(1.0, i * step), colours[i]);
    update();
}

// Gives the left edge of the handle, with the range taken to start at 0. For a slider 220 wide and
// a half handle of 10, the groove covers 200 pixels: value 50 of 100 gives 10 + 100 - 10 = 100,
// which puts the centre at 110. A maximum of 0 leaves the handle at the left end.
int SidebarWidgetColourSlider::handleX() const
{
    const QRect r = rect().adjusted(m_half, 0, -m_half, 0);
    const double fraction = maximum() != 0 ? double(value()) / maximum() : 0.0;
    return r.left() + int(std::floor(fraction * (r.right() - r.left() + 1) + 0.5)) - m_half;
}

void SidebarWidgetColourSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(m_half, 0, -m_half, 0);
    // Corners given as points are inclusive, so top to top + 5 is a groove 6 pixels high.
    const QRect g(QPoint(r.left() - 1, r.top()), QPoint(r.right() + 2, r.top() + 5));
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(QColor(255, 255, 255, 10));
    p.drawRoundedRect(QRectF(g.translated(0, 1)), 3, 3);
    p.setBrush(UiColours::headerBackground);
    p.drawRoundedRect(QRectF(g), 3, 3);
    // The stored gradient holds only colours. Its ends depend on the present width, so they are
    // set on a copy at each paint.
    QLinearGradient gradient = m_gradient;
    gradient.setStart(g.left(), g.top());
    gradient.setFinalStop(g.right(), g.top());
    p.setBrush(gradient);
    p.drawRoundedRect(QRectF(g.adjusted(1, 1, -1, -1)), 3, 3);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.drawPixmap(handleX(), r.top(), isSliderDown() ? m_active : m_default);
}
