// The program's styled Qt widgets: validators (byte-capped and ASCII names),
// line and text edits, labels, check boxes, radio and push buttons, sliders,
// spin boxes, edit styles and the stacked widget.
#include "StyledControls.h"

#include "Artwork.h"
#include "ProgramFont.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QWheelEvent>

#include <cmath>

namespace {
QFont controlFont() { return programFont(5, 1); }

// The colour is passed by value, so the shared UiColours entry stays unchanged. Opacity here is a
// fraction from 0 to 1, while withAlpha() below takes 0 to 255: 102 there equals 0.4 here.
QColor withAlphaF(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

QColor withAlpha(QColor colour, int alpha)
{
    colour.setAlpha(alpha);
    return colour;
}

// Writes the role for all colour groups, the disabled one included. A call to setDisabledRole()
// for the same role must therefore come afterwards, or it is overwritten.
void setAll(QPalette& palette, QPalette::ColorRole role, const QColor& colour)
{
    palette.setBrush(role, colour);
}

void setDisabledRole(QPalette& palette, QPalette::ColorRole role, const QColor& colour)
{
    palette.setBrush(QPalette::Disabled, role, colour);
}

// Starts from the palette passed in, so roles not named here keep their values. The translucent
// Base set here is the colour drawEditFrame() fills the field with.
QPalette editPalette(QPalette palette)
{
    setAll(palette, QPalette::Base, withAlphaF(UiColours::black, 0.2));
    setDisabledRole(palette, QPalette::Base, withAlphaF(UiColours::black, 0.1));
    setAll(palette, QPalette::Text, UiColours::textLight);
    setDisabledRole(palette, QPalette::Text, UiColours::editBorder);
    setAll(palette, QPalette::HighlightedText, UiColours::textLight);
    setDisabledRole(palette, QPalette::HighlightedText, UiColours::editBorder);
    setAll(palette, QPalette::Highlight, UiColours::controlBorder);
    setDisabledRole(palette, QPalette::Highlight, withAlphaF(UiColours::black, 0.1));
    return palette;
}

// One instance exists per Style type. QWidget::setStyle() takes no ownership, so destroying a
// control leaves the style intact for the others; any change to the instance would show in all of
// them.
template <typename Style>
Style* sharedStyle()
{
    // Shared by every control of one kind for the life of the process.
    static Style* style = new Style;
    return style;
}

// Fills the 1-pixel rounded frame of edit fields; the text edit first lays
// the view colour under the ring so its rounded corners blend.
void drawEditFrame(const QStyleOption* option, QPainter* painter, bool underlay)
{
    const bool enabled = option->state & QStyle::State_Enabled;
    // The group is picked by hand from the enabled flag, so the disabled Base from editPalette()
    // is used for a disabled field.
    const QColor fill = option->palette.color(enabled ? QPalette::Active : QPalette::Disabled, QPalette::Base);
    QColor border = UiColours::controlShadow;
    // Disabled is tested before focus, so a disabled field never gets the orange border.
    if (!enabled)
        border = withAlphaF(UiColours::controlShadow, 0.4);
    else if (option->state & QStyle::State_HasFocus)
        border = withAlphaF(UiColours::accentOrange, 0.6);
    QPainterPath outer, inner;
    outer.addRoundedRect(QRectF(option->rect), 4, 4);
    inner.addRoundedRect(QRectF(option->rect.adjusted(1, 1, -1, -1)), 4, 4);
    // The inner shape is one pixel smaller on each side, so subtracting it leaves a ring one pixel
    // wide.
    const QPainterPath ring = outer.subtracted(inner);
    painter->save();
    // The fill is drawn with hard edges and only the ring is smoothed; the ring goes last so that
    // it covers the stepped corners.
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->fillPath(inner, fill);
    if (underlay)
        painter->fillPath(ring, UiColours::viewBackground);
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->fillPath(ring, border);
    painter->setRenderHint(QPainter::Antialiasing, false);
    painter->restore();
}
} // namespace

// Qt reads a single ampersand in a button or label text as a shortcut marker, so "A&B" becomes
// "A&&B" to show literally. The work is done on a copy because replace() changes the string in
// place.
QString mnemonicEscaped(const QString& name)
{
    QString escaped = name;
    return escaped.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// ---------------------------------------------------------------- validators

QValidator::State MaxByteUnicodeValidator::validate(QString& text, int& position) const
{
    // Zero or less means no limit. fitting() has to allow for this when no room is left.
    if (maxBytes <= 0)
        return Acceptable;
    // The limit counts UTF-8 bytes, not characters: an "é" takes two.
    const int total = text.toUtf8().size();
    if (total <= maxBytes)
        return Acceptable;
    // The excess is taken from just before the cursor, where new text has been typed, and text
    // behind the cursor is never cut. With a limit of 4 and "abXcd" with the cursor after X, one
    // byte goes: "abX" becomes "ab", the result is "abcd" and the cursor moves to 2.
    const int excess = total - maxBytes;
    position = qBound(0, position, text.size());
    const QString after = text.mid(position);
    QByteArray before = text.left(position).toUtf8();
    before.truncate(qMax(0, before.size() - excess));

    // Decode the cut bytes; an incomplete trailing sequence is cut as well so
    // that no character is split.
    QTextCodec* codec = QTextCodec::codecForName("UTF-8");
    QTextCodec::ConverterState state;
    QString decoded = codec->toUnicode(before.constData(), before.size(), &state);
    // With a limit of 2, "aé" is three bytes and is cut to two, which leaves half of the "é". That
    // byte is dropped too and "a" remains, one byte below the limit.
    if (state.remainingChars > 0) {
        before.chop(state.remainingChars);
        decoded = codec->toUnicode(before);
    }
    text = decoded + after;
    // Counted in QString units, not bytes, since the caller uses it as a cursor position.
    position = decoded.size();
    // The text was corrected in place, so input that is too long is trimmed rather than refused.
    return Acceptable;
}

// Invalid makes a line edit reject the change as a whole, unlike the byte limit, which trims.
// Empty text passes.
QValidator::State AsciiValidator::validate(QString& text, int&) const
{
    for (QChar c : text)
        if (c.unicode() >= 128)
            return Invalid;
    return Acceptable;
}

// A static object shared by all users. setValidator() takes no ownership, and callers must not
// delete it.
AsciiValidator* AsciiValidator::instance()
{
    static AsciiValidator validator;
    return &validator;
}

// ---------------------------------------------------------------- line edit

StyledLineEdit::StyledLineEdit(QWidget* parent) : QLineEdit(parent)
{
    // The byte limit works only while this validator is installed. A subclass that sets another
    // one, as the rate field does, no longer applies setMaxByteLength().
    setValidator(&m_validator);
    setStyle(sharedStyle<LineEditStyle>());
    setFont(controlFont());
    setFixedHeight(25);
    setPalette(editPalette(palette()));
    setContextMenuPolicy(Qt::NoContextMenu);
    // The platform's focus ring is switched off because drawEditFrame() already shows focus
    // through the border colour.
    setAttribute(Qt::WA_MacShowFocusRect, false);
}

// Zero removes the limit and a negative value is ignored. Text already in the field is not trimmed
// by this call.
void StyledLineEdit::setMaxByteLength(int bytes)
{
    if (bytes >= 0)
        m_validator.maxBytes = bytes;
}

// ---------------------------------------------------------------- text edit

StyledTextEdit::StyledTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setStyle(sharedStyle<TextEditStyle>());
    setFont(controlFont());
    setPalette(editPalette(palette()));
    // Catches changes that bypass the input handlers below, such as text set by the program. As
    // the first connection made, it runs before slots connected later, so those find the text
    // already trimmed.
    connect(this, &QTextEdit::textChanged, this, &StyledTextEdit::onTextChanged);
    setContextMenuPolicy(Qt::NoContextMenu);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    // drawEditFrame() paints the background with a translucent colour; a viewport filling itself
    // as well would hide or darken it.
    viewport()->setAutoFillBackground(false);
}

void StyledTextEdit::setMaxByteLength(int bytes)
{
    if (bytes >= 0)
        m_validator.maxBytes = bytes;
}

// While the history step runs, m_inChange makes onTextChanged() return at once. The explicit call
// afterwards then checks the finished text a single time.
void StyledTextEdit::undo()
{
    m_inChange = true;
    QTextEdit::undo();
    m_inChange = false;
    onTextChanged();
}

void StyledTextEdit::redo()
{
    m_inChange = true;
    QTextEdit::redo();
    m_inChange = false;
    onTextChanged();
}

// Returns the part of the text that still fits if it replaces the current selection, possibly
// nothing.
QString StyledTextEdit::fitting(const QString& insert) const
{
    if (m_validator.maxBytes <= 0)
        return insert;
    const QTextCursor cursor = textCursor();
    // Selected text is about to be replaced, so its bytes count as free. With a limit of 10, 9
    // bytes in the document and 4 of them selected, used is 5 and room is 5.
    const int used = toPlainText().toUtf8().size() - cursor.selection().toPlainText().toUtf8().size();
    const int room = m_validator.maxBytes - used;
    // This must return here: a limit of 0 handed to the validator below would mean no limit at
    // all.
    if (room <= 0)
        return QString();
    MaxByteUnicodeValidator cut;
    cut.maxBytes = room;
    QString text = insert;
    // With the cursor at the end, the validator cuts the tail of the new text and keeps its
    // beginning.
    int position = text.size();
    cut.validate(text, position);
    return text;
}

// Typing and pasting are cut to the limit before they reach the document,
// so the document only ever records what was kept and undo stays intact.
void StyledTextEdit::keyPressEvent(QKeyEvent* event)
{
    // The shortcut keys reach the history inside the base class and not through undo() and redo()
    // above, so they need the same guard and the same check afterwards.
    if (event == QKeySequence::Undo || event == QKeySequence::Redo) {
        m_inChange = true;
        QTextEdit::keyPressEvent(event);
        m_inChange = false;
        onTextChanged();
        return;
    }
    const QString text = event->text();
    const bool newLine = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // A character outside the basic plane, such as an emoji, arrives as two surrogate halves. A
    // half is not printable by itself, so it is tested for separately.
    const bool typing = !text.isEmpty() && (text.at(0).isPrint() || text.at(0) == QLatin1Char('\t') ||
                                            text.at(0).isSurrogate());
    // Combinations with Control or Meta are commands rather than text, and go to the base class
    // unmeasured, as does any key in a read-only field.
    if (!isReadOnly() && (typing || newLine) && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        // Return is measured as the one byte it adds to the plain text, whatever text the key
        // event carries.
        const QString kept = fitting(newLine ? QStringLiteral("\n") : text);
        if (kept.isEmpty()) {
            // Accepted although nothing is inserted, so that the key does not travel on to the
            // parent widget. A selection stays in place, because the base class never sees the
            // key.
            event->accept();
            return;
        }
        // A line break is a single byte and fits whole or not at all, so only typed text can need
        // shortening.
        if (!newLine && kept != text) {
            QKeyEvent shortened(event->type(), event->key(), event->modifiers(), kept, event->isAutoRepeat(),
                                ushort(event->count()));
            QTextEdit::keyPressEvent(&shortened);
            // The sender looks at the original event, so the outcome of the replacement is copied
            // back to it.
            event->setAccepted(shortened.isAccepted());
            return;
        }
    }
    QTextEdit::keyPressEvent(event);
}

// Paste and drop take only the plain text; formatting and images in the source are left out. If
// nothing fits, the selection is left alone instead of being replaced by nothing.
void StyledTextEdit::insertFromMimeData(const QMimeData* source)
{
    if (!source || !source->hasText())
        return;
    const QString kept = fitting(source->text());
    if (!kept.isEmpty())
        insertPlainText(kept);
}

// Composed input arrives here and not in keyPressEvent(). Only the committed string is measured;
// the preedit text is not yet part of the document.
void StyledTextEdit::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = event->commitString();
    if (!commit.isEmpty()) {
        const QString kept = fitting(commit);
        if (kept != commit) {
            // The event is rebuilt even if nothing of the commit fits, so the base class still
            // updates its preedit text. The replacement range is carried over unchanged.
            QInputMethodEvent shortened(event->preeditString(), event->attributes());
            shortened.setCommitString(kept, event->replacementStart(), event->replacementLength());
            QTextEdit::inputMethodEvent(&shortened);
            return;
        }
    }
    QTextEdit::inputMethodEvent(event);
}

// The last check on the limit, run after a change has reached the document. Input already cut by
// fitting() passes through without an edit.
void StyledTextEdit::onTextChanged()
{
    if (m_inChange)
        return;
    const QString original = toPlainText();
    QString text = original;
    int position = textCursor().position();
    // On return, position is where the removed span began. It is both the start of the selection
    // made below and the place the cursor ends up.
    m_validator.validate(text, position);
    if (text == original)
        return; // nothing was cut: the document, its markup and undo stay as typed
    // The validator only ever removes the characters just before the cursor;
    // remove that same span through an editing cursor, so the rest of the
    // text stays plain and literal and the cut can be undone.
    const int removed = original.size() - text.size();
    // Removing text changes the document again. The flag stops this method from re-entering, and
    // the blocked signals keep listeners from being told of the correction as a second change.
    m_inChange = true;
    const bool blocked = blockSignals(true);
    QTextCursor cursor(document());
    // One undo step with the typing that overflowed, so undoing it never
    // brings back the over-long text (which would only be cut again).
    cursor.joinPreviousEditBlock();
    // For "abXcd" with a limit of 4 and the cursor after X, position is 2 and removed is 1, so
    // exactly the X is selected.
    cursor.setPosition(position, QTextCursor::MoveAnchor);
    cursor.setPosition(position + removed, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    if (toPlainText() != text) // a span that could not be removed in place
        setPlainText(text);
    QTextCursor shown(document());
    // characterCount() includes the closing paragraph mark, so the last valid cursor position is
    // one less.
    shown.setPosition(qMin(position, document()->characterCount() - 1), QTextCursor::MoveAnchor);
    setTextCursor(shown);
    // Restores the earlier state instead of simply unblocking, so a block set by a caller stays in
    // force.
    blockSignals(blocked);
    m_inChange = false;
}

// ---------------------------------------------------------------- label

StyledLabel::StyledLabel(const QString& text, QWidget* parent, Qt::WindowFlags flags) : QLabel(text, parent, flags)
{
    init();
}

StyledLabel::StyledLabel(QWidget* parent, Qt::WindowFlags flags) : QLabel(parent, flags) { init(); }

void StyledLabel::init()
{
    setFont(controlFont());
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette p = palette();
    setAll(p, QPalette::WindowText, UiColours::labelText);
    setDisabledRole(p, QPalette::WindowText, UiColours::controlBorder);
    setPalette(p);
}

// A click is a left release over the label. Dragging off before letting go cancels it.
void StyledLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()))
        Q_EMIT onClicked();
}

// ---------------------------------------------------------------- check box

StyledCheckBoxCustomStyle::StyledCheckBoxCustomStyle()
{
    initWidgetArtwork();
    unchecked.load(QStringLiteral(":/Common_Checkbox_Default.png"));
    checked.load(QStringLiteral(":/Common_Checkbox_Checked.png"));
    disabledUnchecked.load(QStringLiteral(":/Common_Checkbox_disabled_Default.png"));
    disabledChecked.load(QStringLiteral(":/Common_Checkbox_disabled_Checked.png"));
}

// Styles may be asked for metrics without an option, so a null one counts as enabled and
// unchecked.
const SwitcherPixmap& StyledCheckBoxCustomStyle::pixmapFor(const QStyleOption* option) const
{
    const bool on = option && (option->state & State_On);
    const bool enabled = !option || (option->state & State_Enabled);
    if (enabled)
        return on ? checked : unchecked;
    return on ? disabledChecked : disabledUnchecked;
}

void StyledCheckBoxCustomStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                              QPainter* painter, const QWidget* widget) const
{
    if (element == PE_IndicatorCheckBox) {
        painter->drawPixmap(option->rect, pixmapFor(option));
        return;
    }
    QCommonStyle::drawPrimitive(element, option, painter, widget);
}

int StyledCheckBoxCustomStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    switch (metric) {
    case PM_IndicatorWidth:
        return pixmapFor(option).logicalWidth();
    case PM_IndicatorHeight:
        return pixmapFor(option).logicalHeight();
    case PM_CheckBoxLabelSpacing:
        // The spacing makes up the difference to 27 pixels, so captions line up whatever the
        // indicator's width: an indicator 16 wide gets a spacing of 11.
        return 27 - pixmapFor(option).logicalWidth();
    default:
        return QCommonStyle::pixelMetric(metric, option, widget);
    }
}

StyledCheckBox::StyledCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) { init(); }
StyledCheckBox::StyledCheckBox(QWidget* parent) : QCheckBox(parent) { init(); }

// The base class destructor still runs after this body, so the widget is detached from its style
// before the style is deleted.
StyledCheckBox::~StyledCheckBox()
{
    setStyle(nullptr);
    delete m_style;
}

void StyledCheckBox::init()
{
    // Each check box owns its style, because setPixmaps() and setDisabledPixmaps() write into it.
    // A shared one would change every check box at once.
    m_style = new StyledCheckBoxCustomStyle;
    setStyle(m_style);
    setFont(controlFont());
    QPalette p = palette();
    setAll(p, QPalette::WindowText, UiColours::captionGrey);
    setDisabledRole(p, QPalette::WindowText, UiColours::controlBorder);
    setPalette(p);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QCheckBox::toggled, this, &StyledCheckBox::onToggled);
}

void StyledCheckBox::setPixmaps(const SwitcherPixmap& unchecked, const SwitcherPixmap& checked)
{
    m_style->unchecked = unchecked;
    m_style->checked = checked;
    // The indicator's size comes from these pixmaps, so the layout has to ask for the size hint
    // again.
    updateGeometry();
    update();
}

void StyledCheckBox::setDisabledPixmaps(const SwitcherPixmap& unchecked, const SwitcherPixmap& checked)
{
    m_style->disabledUnchecked = unchecked;
    m_style->disabledChecked = checked;
    update();
}

// toggledId reports both directions and toggledOnId only the switch to on. The id is read when the
// signal goes out, so it should be set before the box can toggle.
void StyledCheckBox::onToggled(bool checked)
{
    Q_EMIT toggledId(id, checked);
    if (checked)
        Q_EMIT toggledOnId(id);
}

bool StyledCheckBox::event(QEvent* event)
{
    if (event->type() == QEvent::Wheel)
        return QWidget::event(event); // leaves the wheel to the parent
    return QCheckBox::event(event);
}

// ---------------------------------------------------------------- radio buttons

RadioButtonWithId::RadioButtonWithId(QWidget* parent) : QRadioButton(parent)
{
    connect(this, &QRadioButton::toggled, this, &RadioButtonWithId::onToggled);
}

// When the selection moves within an exclusive group, the old button and the new one both send
// toggledId, but only the new one sends toggledOnId. A listener that wants one call per choice
// uses the latter.
void RadioButtonWithId::onToggled(bool checked)
{
    Q_EMIT toggledId(id, checked);
    if (checked)
        Q_EMIT toggledOnId(id);
}

StyledRadioButton::StyledRadioButton(QWidget* parent) : RadioButtonWithId(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("StyledRadioButton"));
    setFont(controlFont());
}

// ---------------------------------------------------------------- push buttons

PushButtonWithId::PushButtonWithId(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, &PushButtonWithId::onClicked);
}

void PushButtonWithId::onClicked() { Q_EMIT clickedId(id); }

// Also runs when a parent is enabled or disabled, since Qt passes that change on to its children.
// The signal carries no state; receivers ask isEnabled().
void PushButtonWithId::changeEvent(QEvent* event)
{
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        Q_EMIT enabledChanged();
}

StyledPushButtonStyle* StyledPushButtonStyle::instance() { return sharedStyle<StyledPushButtonStyle>(); }

void StyledPushButtonStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                                        const QWidget* widget) const
{
    // The bevel is left empty because the CE_PushButton branch below paints the whole body itself.
    if (element == CE_PushButtonBevel)
        return;
    if (element == CE_PushButtonLabel) {
        const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
        if (!button)
            return;
        Qt::Alignment alignment = Qt::AlignCenter;
        QRect rect = option->rect;
        // Another kind of widget, or none at all, gets centred text.
        if (const auto* styled = qobject_cast<const StyledPushButton*>(widget))
            alignment = styled->textAlignment;
        if (widget)
            rect = rect.marginsRemoved(widget->contentsMargins());
        // "&&" shows as one '&' (names are escaped), with no underline.
        drawItemText(painter, rect, int(alignment) | Qt::TextHideMnemonic, option->palette,
                     option->state & State_Enabled, button->text, QPalette::ButtonText);
        return;
    }
    if (element != CE_PushButton) {
        QCommonStyle::drawControl(element, option, painter, widget);
        return;
    }
    const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    if (!button)
        return;
    static const QColor outlineColour = UiColours::buttonDark;
    static const QColor highlight = withAlpha(UiColours::textLight, 10);
    static const QColor shadow = withAlpha(UiColours::black, 46);

    const bool enabled = option->state & State_Enabled;
    const QRect r = option->rect;
    // Copies of the static colours, so that the states below can change them without affecting the
    // next button drawn.
    QColor outline = outlineColour, ring = highlight, bottom = shadow;
    QLinearGradient gradient(0, 0, 0, r.height());
    QBrush fill;
    // The order of the tests sets the priority: disabled, then pressed, then checked. A checked
    // button held down thus looks pressed. Disabled colours are scaled to 0.4, the same opacity as
    // the 102 of 255 used for the gradient.
    if (!enabled) {
        outline.setAlphaF(outline.alphaF() * 0.4);
        ring.setAlphaF(ring.alphaF() * 0.4);
        bottom.setAlphaF(bottom.alphaF() * 0.4);
        gradient.setColorAt(0, withAlpha(UiColours::buttonMid, 102));
        gradient.setColorAt(1, withAlpha(UiColours::panelBackground, 102));
        fill = gradient;
    } else if (option->state & State_Sunken) {
        ring = withAlpha(UiColours::buttonDark, 51);
        bottom = withAlpha(UiColours::textLight, 10);
        fill = UiColours::panelBackground;
    } else if (option->state & State_On) {
        gradient.setColorAt(0, UiColours::dialogBackground);
        gradient.setColorAt(1, UiColours::controlShadow);
        fill = gradient;
    } else {
        gradient.setColorAt(0, UiColours::buttonMid);
        gradient.setColorAt(1, UiColours::panelBackground);
        fill = gradient;
    }
    const bool isDefault = button->features & QStyleOptionButton::DefaultButton;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    // The body is built from rounded rectangles, each one pixel further in: the orange frame of an
    // enabled default button, the outline, the ring and the fill.
    if (isDefault && enabled) {
        painter->setBrush(withAlpha(UiColours::accentOrange, 153));
        painter->drawRoundedRect(r, 4, 4);
    }
    painter->setBrush(outline);
    painter->drawRoundedRect(r.adjusted(1, 1, -1, -1), 4, 4);
    // The ring colour is translucent, so the fill goes beneath it first and is then repeated one
    // pixel further in, leaving only a thin tinted line visible.
    painter->setBrush(fill);
    painter->drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
    painter->setBrush(ring);
    painter->drawRoundedRect(r.adjusted(2, 2, -2, -2), 4, 4);
    painter->setBrush(fill);
    painter->drawRoundedRect(r.adjusted(3, 3, -3, -3), 4, 4);
    // The shadow line uses the outermost bottom row, which the inset outline leaves free and which
    // the orange frame occupies on an enabled default button. It stops 4 pixels short at each end,
    // clear of the rounded corners.
    if (!isDefault) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(bottom);
        painter->drawLine(r.left() + 4, r.bottom(), r.right() - 4, r.bottom());
    }
    painter->restore();
    // Called through proxy() so that a style wrapped around this one can replace the label. It
    // comes last, on top of the finished body.
    proxy()->drawControl(CE_PushButtonLabel, option, painter, widget);
}

StyledPushButton::StyledPushButton(const QString& text, QWidget* parent) : QPushButton(text, parent)
{
    setFixedHeight(27);
    setFocusPolicy(Qt::NoFocus);
    setFont(controlFont());
    setFlat(true);
    setContentsMargins(20, 0, 20, 0);
    QPalette p = palette();
    setAll(p, QPalette::ButtonText, UiColours::textLight);
    setDisabledRole(p, QPalette::ButtonText, UiColours::controlBorder);
    setPalette(p);
    setStyle(StyledPushButtonStyle::instance());
}

// Measures the text with "&&" reduced to the single "&" that is drawn. With side margins of 20
// each, a text 60 wide gives 100 and is raised to 112, while one 90 wide gives 130.
QSize StyledPushButton::sizeHint() const
{
    const QMargins m = contentsMargins();
    const int textWidth =
        fontMetrics().horizontalAdvance(QString(text()).replace(QLatin1String("&&"), QLatin1String("&")));
    return QSize(qMax(112, textWidth + m.left() + m.right()), 27);
}

// ---------------------------------------------------------------- sliders

AbsClickSliderStyle::AbsClickSliderStyle() : QProxyStyle() {}

int AbsClickSliderStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                   QStyleHintReturn* returnData) const
{
    // A left click on the groove takes the handle straight to that spot instead of moving it by a
    // page step.
    if (hint == SH_Slider_AbsoluteSetButtons)
        return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

StyledSlider::StyledSlider(Qt::Orientation orientation, QWidget* parent) : QSlider(orientation, parent)
{
    setObjectName(QStringLiteral("StyledSlider"));
    m_style = new AbsClickSliderStyle;
    setStyle(m_style);
    setFocusPolicy(Qt::NoFocus);
    HeldPressWatch::watchSlider(this);
    // A disabled slider (a keying section switched off) must look it: the
    // filled part of the groove goes grey and the handle dims, where the
    // platform palette keeps the active colours.
    QPalette p = palette();
    p.setColor(QPalette::Disabled, QPalette::Highlight, UiColours::controlGrey);
    p.setColor(QPalette::Disabled, QPalette::Button, UiColours::controlBorder);
    p.setColor(QPalette::Disabled, QPalette::Window, UiColours::controlGrey);
    setPalette(p);
}

// The style is detached before it is deleted, for the same reason as in StyledCheckBox.
StyledSlider::~StyledSlider()
{
    setStyle(nullptr);
    delete m_style;
}

// Ignoring the event passes it to the parent, so a surrounding scroll area can scroll while the
// pointer is over the slider.
void StyledSlider::wheelEvent(QWheelEvent* event) { event->ignore(); }

// Never moves the handle itself: it reports the wheel distance and leaves the reaction to the
// receiver.
void SliderMouseWheel::wheelEvent(QWheelEvent* event)
{
    const QPoint delta = event->angleDelta();
    // The larger axis decides, and a tie counts as vertical. A delta of 120 across and 30 down is
    // horizontal.
    const bool horizontal = qAbs(delta.x()) > qAbs(delta.y());
    if (passHorizontalWheel && horizontal) {
        // The QWidget handler ignores the event, which sends it on to the parent.
        QWidget::wheelEvent(event);
        return;
    }
    Q_EMIT wheelMoved(horizontal ? delta.x() : delta.y());
    event->accept();
}

FloatSlider::FloatSlider(QWidget* parent)
    : m_conversion(0.0, 1.0, 0.0, 10000.0), m_slider(new SliderMouseWheel(Qt::Vertical, parent))
{
    m_slider->passHorizontalWheel = true;
    m_slider->setFocusPolicy(Qt::NoFocus);
    // The same position range is given to m_conversion in the initialiser and in setRange(); all
    // three must be changed together.
    m_slider->setRange(0, 10000);
    m_conversion.setValue(0.0);
    connect(m_slider, &QSlider::valueChanged, this, &FloatSlider::onSliderMoved);
    connect(m_slider, &QSlider::actionTriggered, this, &FloatSlider::actionTriggered);
    connect(m_slider, &QSlider::sliderPressed, this, &FloatSlider::sliderPressed);
    connect(m_slider, &QSlider::sliderReleased, this, &FloatSlider::sliderReleased);
    connect(m_slider, &SliderMouseWheel::wheelMoved, this, &FloatSlider::sliderWheelMoved);
}

// The slider widget belongs to the parent's child list; it is deleted here
// only if the parent has not deleted it already.
FloatSlider::~FloatSlider() { delete m_slider.data(); }

// m_slider turns null once the parent has deleted the widget, so this and the calls below test it
// first.
bool FloatSlider::isSliderDown() const { return m_slider && m_slider->isSliderDown(); }
void FloatSlider::move(const QPoint& point) { if (m_slider) m_slider->move(point); }
void FloatSlider::resize(int w, int h) { if (m_slider) m_slider->resize(w, h); }
void FloatSlider::setObjectName(const QString& name) { if (m_slider) m_slider->setObjectName(name); }
void FloatSlider::setEnabled(bool enabled) { if (m_slider) m_slider->setEnabled(enabled); }

// Changes only the conversion. The handle stays where it is until the next setValue().
void FloatSlider::setRange(double min, double max) { m_conversion.setRange(min, max, 0.0, 10000.0); }
// Taken as an absolute value, so a range whose minimum lies above its maximum still has a positive
// span.
double FloatSlider::rangeSpan() const { return qAbs(m_conversion.minimum() - m_conversion.maximum()); }
double FloatSlider::minimum() const { return m_conversion.minimum(); }
double FloatSlider::maximum() const { return m_conversion.maximum(); }
double FloatSlider::value() const { return m_conversion.value(); }

// With force set, the handle moves even while the user is holding it.
void FloatSlider::setValue(double value, bool force)
{
    m_conversion.setValue(value);
    if (!m_slider || (!force && m_slider->isSliderDown()))
        return; // the user holds the handle: only the conversion follows the model
    // Without the blocker, valueChanged would come back through onSliderMoved(), replace the exact
    // value with one read from the whole-number position, and report a user move that never
    // happened.
    const QSignalBlocker blocker(m_slider);
    // Rounds to the nearest position: 2499.6 becomes 2500.
    m_slider->setValue(int(std::floor(m_conversion.toPosition(value) + 0.5)));
}

// The conversion is updated before the signal, so a slot calling value() gets the new value.
void FloatSlider::onSliderMoved(int position)
{
    m_conversion.setPosition(position);
    Q_EMIT sliderMoved(m_conversion.value());
}

// ---------------------------------------------------------------- spin boxes

SpinBoxStyle::SpinBoxStyle()
{
    initWidgetArtwork();
    upDefault.load(QStringLiteral(":/Sidebar_Spinner_Top_Default.png"));
    upPressed.load(QStringLiteral(":/Sidebar_Spinner_Top_Push.png"));
    upDisabled.load(QStringLiteral(":/Sidebar_Spinner_Top_Disabled.png"));
    downDefault.load(QStringLiteral(":/Sidebar_Spinner_Bottom_Default.png"));
    downPressed.load(QStringLiteral(":/Sidebar_Spinner_Bottom_Push.png"));
    downDisabled.load(QStringLiteral(":/Sidebar_Spinner_Bottom_Disabled.png"));
}

void SpinBoxStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                      const QWidget* widget) const
{
    const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option);
    if (control != CC_SpinBox || !spin) {
        QCommonStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const bool enabled = option->state & State_Enabled;
    const bool sunken = option->state & State_Sunken;
    const SwitcherPixmap* up = &upDefault;
    // An arrow that cannot step, such as the upper one at the maximum, is shown disabled even
    // while it is pressed.
    if (!enabled || !(spin->stepEnabled & QAbstractSpinBox::StepUpEnabled))
        up = &upDisabled;
    else if (spin->activeSubControls == SC_SpinBoxUp && sunken)
        up = &upPressed;
    const SwitcherPixmap* down = &downDefault;
    if (!enabled || !(spin->stepEnabled & QAbstractSpinBox::StepDownEnabled))
        down = &downDisabled;
    else if (spin->activeSubControls == SC_SpinBoxDown && sunken)
        down = &downPressed;
    // The arrows are placed through subControlRect(), so each picture covers the area that reacts
    // to the mouse.
    painter->drawPixmap(proxy()->subControlRect(CC_SpinBox, option, SC_SpinBoxUp, widget), *up);
    painter->drawPixmap(proxy()->subControlRect(CC_SpinBox, option, SC_SpinBoxDown, widget), *down);
}

QRect SpinBoxStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                                   const QWidget* widget) const
{
    if (control != CC_SpinBox)
        return QCommonStyle::subControlRect(control, option, sub, widget);
    const QRect R = option->rect;
    const int w = upDefault.logicalWidth(), h = upDefault.logicalHeight();
    switch (sub) {
    case SC_SpinBoxUp:
        // The two arrows form a centred stack at the right edge. In a box 100 wide and 29 high
        // with arrows of 20 by 10, x is 80, the upper arrow starts at y = 4 and the lower one at y
        // = 14.
        return QRect(R.right() - w - R.left() + 1, R.top() + (R.height() - 2 * h) / 2, w, h);
    case SC_SpinBoxDown: {
        const int dw = downDefault.logicalWidth(), dh = downDefault.logicalHeight();
        return QRect(R.right() - w - R.left() + 1, R.top() + (R.height() - 2 * h) / 2 + h, dw, dh);
    }
    case SC_SpinBoxFrame:
        return R;
    case SC_SpinBoxEditField:
        // The field ends 3 pixels before the arrows.
        return R.adjusted(0, 0, -(w + 3), 0);
    default:
        return QRect();
    }
}

namespace {
// Separate from integerSpinStyle() below: sharedStyle() keeps one instance per type and would give
// both kinds of spin box the same one.
SpinBoxStyle* doubleSpinStyle()
{
    static SpinBoxStyle* style = new SpinBoxStyle;
    return style;
}
SpinBoxStyle* integerSpinStyle()
{
    static SpinBoxStyle* style = new SpinBoxStyle;
    return style;
}

template <typename Spin>
void styleSpinBox(Spin* spin, QStyle* style, QLineEdit* edit)
{
    spin->setStyle(style);
    spin->setContextMenuPolicy(Qt::NoContextMenu);
    spin->setAttribute(Qt::WA_MacShowFocusRect, false);
    spin->setFont(controlFont());
    spin->setFrame(false);
    spin->setFocusPolicy(Qt::ClickFocus);
    edit->setAlignment(Qt::AlignCenter);
    // Takes over the palette the edit set up in its own constructor, so the box and its field hold
    // the same colours.
    spin->setPalette(edit->palette());
}
} // namespace

StyledSpinBox::StyledSpinBox(QWidget* parent) : QDoubleSpinBox(parent)
{
    auto* edit = new StyledLineEdit(this);
    // The spin box takes ownership of the new edit and deletes its built-in one, so the styling
    // that follows works on the field that stays.
    setLineEdit(edit);
    styleSpinBox(this, doubleSpinStyle(), edit);
}

StyledIntegerSpinBox::StyledIntegerSpinBox(QWidget* parent) : QSpinBox(parent)
{
    auto* edit = new StyledLineEdit(this);
    setLineEdit(edit);
    styleSpinBox(this, integerSpinStyle(), edit);
}

// The line edit does not take ownership, so the caller must keep the validator alive as long as
// the spin box uses it.
void StyledIntegerSpinBox::setValidator(const QValidator* validator) { lineEdit()->setValidator(validator); }

// ---------------------------------------------------------------- edit styles

void LineEditStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    if (element == PE_PanelLineEdit) {
        drawEditFrame(option, painter, false);
        return;
    }
    QCommonStyle::drawPrimitive(element, option, painter, widget);
}

QRect LineEditStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    // Keeps the text clear of the one-pixel frame, with a little extra room at the sides.
    if (element == SE_LineEditContents)
        return option->rect.adjusted(3, 1, -3, -1);
    return QCommonStyle::subElementRect(element, option, widget);
}

void TextEditStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    // A text edit draws its border as a general frame and not as a line edit panel, so the same
    // painting hangs on a different element here.
    if (element == PE_Frame) {
        drawEditFrame(option, painter, true);
        return;
    }
    QCommonStyle::drawPrimitive(element, option, painter, widget);
}

QRect TextEditStyle::subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const
{
    if (element == SE_FrameContents)
        return option->rect.adjusted(3, 1, -3, -1);
    return QCommonStyle::subElementRect(element, option, widget);
}

// ---------------------------------------------------------------- stacked widget

QSize ResizableStackedWidget::sizeHint() const
{
    // Only the visible page counts, where the base class would reserve room for the largest one.
    // Without any page the base class answers.
    if (QWidget* page = currentWidget())
        return page->sizeHint();
    return QStackedWidget::sizeHint();
}

QSize ResizableStackedWidget::minimumSizeHint() const
{
    // Follows the visible page too, so a large hidden page does not keep the widget from
    // shrinking.
    if (QWidget* page = currentWidget())
        return page->minimumSizeHint();
    return QStackedWidget::minimumSizeHint();
}
