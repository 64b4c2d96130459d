/*
 * Drives the styled controls with synthetic events and direct calls, then checks what they hold
 * and emit. The byte limit is tested on the validator alone first, then through the line edit and
 * the text edit, where cursor position and undo join in. The slider tests keep values set by the
 * program apart from those dragged by hand. The rest cover button and check box signals, sizes and
 * the layout of the spin box. Widgets are built anew in each test, so the tests can run in any
 * order.
 */
#include "StyledControls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QStyleOptionSpinBox>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// The limits count UTF-8 bytes, not characters: é takes 2, あ takes 3 and an emoji 4.
int utf8Bytes(const QString& s) { return s.toUtf8().size(); }

// Catches both traces of a split character: a lone surrogate left in the string, and the
// replacement character that a conversion puts in place of broken input.
bool wellFormed(const QString& s)
{
    return QStringView(s).isValidUtf16() && !s.contains(QChar(0xfffd));
}

// Sends the text with key code 0, so that characters without a key of their own can be typed.
// sendEvent returns after delivery, so the widget has already handled the text when this returns.
void typeText(QWidget* w, const QString& text)
{
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, text);
    QApplication::sendEvent(w, &release);
}
} // namespace

// Positions count UTF-16 units while limits count bytes. In the third row 6 + 9 = 15 bytes exceed
// the limit by 5, so two 3-byte characters before the cursor go, which leaves 9 bytes and moves
// the cursor from 9 to 7.
TEST(MaxByteUnicodeValidator, CutsJustBeforeTheCursorOnCharacterBoundaries)
{
    struct Row {
        QString text;
        int position;
        int limit;
        QString expected;
        int expectedPosition;
    };
    const QString ten = QStringLiteral("abcdefghij");
    const Row rows[] = {
        {ten + QStringLiteral("é"), 11, 10, ten, 10},
        {QStringLiteral("abcédefghij"), 4, 10, ten, 3},
        {QStringLiteral("abcdefあいう"), 9, 10, QStringLiteral("abcdefあ"), 7},
        {QStringLiteral("😀😀😀"), 6, 10, QStringLiteral("😀😀"), 4},
        {QStringLiteral("aé😀"), 4, 4, QStringLiteral("aé"), 2}, // a 3-byte cut would split the emoji
        {QStringLiteral("ab"), 0, 1, QStringLiteral("ab"), 0},  // only text after the cursor: kept
        {QStringLiteral("xyz") + ten, 3, 10, ten, 0},
        {ten + ten, 20, 0, ten + ten, 20}, // no limit
        {ten, 10, 10, ten, 10},
    };
    for (const Row& r : rows) {
        MaxByteUnicodeValidator v;
        v.maxBytes = r.limit;
        // validate() changes both text and position in place, so each row is copied. The answer
        // stays Acceptable even when text was cut.
        QString text = r.text;
        int position = r.position;
        EXPECT_EQ(v.validate(text, position), QValidator::Acceptable);
        EXPECT_EQ(text, r.expected) << qPrintable(r.text);
        EXPECT_EQ(position, r.expectedPosition) << qPrintable(r.text);
    }
}

TEST(AsciiValidator, Table)
{
    struct Row {
        QString text;
        QValidator::State state;
    };
    const Row rows[] = {{QString(), QValidator::Acceptable},
                        {QStringLiteral("Camera 1 ~!"), QValidator::Acceptable},
                        {QStringLiteral("Caméra"), QValidator::Invalid},
                        {QString(QChar(0x7f)), QValidator::Acceptable},
                        {QString(QChar(0x80)), QValidator::Invalid}};
    // The border lies between 0x7f, still accepted, and 0x80. An empty text is acceptable as well.
    for (const Row& r : rows) {
        QString text = r.text;
        int position = 0;
        EXPECT_EQ(AsciiValidator::instance()->validate(text, position), r.state) << qPrintable(r.text);
    }
}

TEST(StyledLineEdit, TypingNeverExceedsTheByteLimit)
{
    StyledLineEdit edit;
    edit.setMaxByteLength(10);
    edit.show();
    // Keystrokes: text to type, or a cursor key.
    const QStringList script = {
        "a", "b", "é", "😀", "Home", "あ", "c", "End", "𝄞", "d", "Left", "Left", "é", "é", "é",
        "Home", "😀", "x", "End", "y", "あ", "Backspace", "Backspace", "z", "é", "Left", "𝄞",
    };
    for (const QString& key : script) {
        if (key == QLatin1String("Home"))
            QTest::keyClick(&edit, Qt::Key_Home);
        else if (key == QLatin1String("End"))
            QTest::keyClick(&edit, Qt::Key_End);
        else if (key == QLatin1String("Left"))
            QTest::keyClick(&edit, Qt::Key_Left);
        else if (key == QLatin1String("Backspace"))
            QTest::keyClick(&edit, Qt::Key_Backspace);
        else
            typeText(&edit, key);
        // Checked after each key, not once at the end, because a later keystroke could hide an
        // overrun or a split character.
        EXPECT_LE(utf8Bytes(edit.text()), 10) << qPrintable(edit.text());
        EXPECT_TRUE(wellFormed(edit.text())) << qPrintable(key);
        EXPECT_LE(edit.cursorPosition(), edit.text().size());
    }
    // Guards against an edit that keeps the limit simply by refusing all text.
    EXPECT_FALSE(edit.text().isEmpty());
}

TEST(StyledLineEdit, SpecifiedCases)
{
    StyledLineEdit edit;
    edit.setMaxByteLength(10);
    edit.setText(QStringLiteral("abcdefghij"));
    edit.setCursorPosition(10);
    typeText(&edit, QStringLiteral("é"));
    EXPECT_EQ(edit.text(), QStringLiteral("abcdefghij"));
    EXPECT_EQ(edit.cursorPosition(), 10);
    edit.setCursorPosition(3);
    typeText(&edit, QStringLiteral("é"));
    // The é would make 12 bytes, so the typed character itself is dropped. The text behind the
    // cursor stays whole and the cursor returns to 3.
    EXPECT_EQ(edit.text(), QStringLiteral("abcdefghij"));
    EXPECT_EQ(edit.cursorPosition(), 3);

    edit.setText(QStringLiteral("abcdef"));
    edit.setCursorPosition(6);
    edit.insert(QStringLiteral("あいう")); // a paste
    // 6 bytes plus 9 pasted ones exceed 10. One あ fits and gives 9 bytes; a second would give 12.
    EXPECT_EQ(edit.text(), QStringLiteral("abcdefあ"));

    edit.setMaxByteLength(-5);
    // A negative limit is ignored and the old one stays, whereas 0 below lifts the limit: 40
    // characters and one more make 41.
    EXPECT_EQ(edit.maxByteLength(), 10);
    edit.setMaxByteLength(0);
    edit.setText(QString(40, QLatin1Char('x')));
    edit.setCursorPosition(40);
    typeText(&edit, QStringLiteral("é"));
    EXPECT_EQ(edit.text().size(), 41);
}

TEST(StyledTextEdit, MarkupStaysLiteralAndUndoWorks)
{
    StyledTextEdit edit;
    edit.setMaxByteLength(10);
    edit.show();
    edit.setFocus();
    QTest::keyClicks(&edit, QStringLiteral("<b>x</b>yz"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("<b>x</b>yz"));
    QTest::keyClicks(&edit, QStringLiteral("Q"));
    // The markup is exactly 10 bytes long, so the Q no longer fits.
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("<b>x</b>yz"));
    EXPECT_EQ(edit.textCursor().position(), 10);
    // The escaped brackets show that the document holds the tags as text and did not turn them
    // into bold type.
    EXPECT_TRUE(edit.document()->toHtml().contains(QStringLiteral("&lt;b&gt;x&lt;/b&gt;")));

    // Typing in the middle cuts what was just typed, keeps the cursor there.
    QTextCursor c = edit.textCursor();
    c.setPosition(3);
    edit.setTextCursor(c);
    typeText(&edit, QStringLiteral("é"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("<b>x</b>yz"));
    EXPECT_EQ(edit.textCursor().position(), 3);

    EXPECT_TRUE(edit.document()->isUndoAvailable());
    int steps = 0;
    // The bound keeps the test from hanging should undoing go on making new undo steps. The limit
    // must hold at every step on the way back to the empty text.
    while (edit.document()->isUndoAvailable() && steps < 50) {
        edit.undo();
        ++steps;
        EXPECT_LE(utf8Bytes(edit.toPlainText()), 10);
    }
    EXPECT_LT(steps, 50);
    EXPECT_TRUE(edit.toPlainText().isEmpty());

    // Ctrl+Z takes the same road.
    QTest::keyClicks(&edit, QStringLiteral("abcdefghijK"));
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("abcdefghij"));
    QTest::keyClick(&edit, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_LE(utf8Bytes(edit.toPlainText()), 10);
    // An undo that only took back the dropped K would leave the text as it was and fail here.
    EXPECT_NE(edit.toPlainText(), QStringLiteral("abcdefghij"));
}

TEST(StyledPushButton, SizeHintAndNoSelfToggle)
{
    StyledPushButton shortButton(QStringLiteral("OK"));
    EXPECT_EQ(shortButton.sizeHint(), QSize(112, 27));
    StyledPushButton longButton(QStringLiteral("A very long button caption indeed"));
    const int textWidth = longButton.fontMetrics().horizontalAdvance(longButton.text());
    // The width is the caption plus 40 px but never below 112, which is why the short button above
    // gets exactly 112.
    EXPECT_EQ(longButton.sizeHint().width(), qMax(112, textWidth + 40));
    EXPECT_GT(longButton.sizeHint().width(), 112);

    shortButton.setCheckable(true);
    QSignalSpy clicked(&shortButton, &QPushButton::clicked);
    shortButton.click();
    EXPECT_EQ(clicked.count(), 1);
    // An ordinary checkable button would now be checked. This one reports the click and leaves its
    // state alone.
    EXPECT_FALSE(shortButton.isChecked());
}

TEST(StyledCheckBox, IdSignals)
{
    StyledCheckBox box(QStringLiteral("Loop"));
    box.id = 7;
    QSignalSpy toggled(&box, &StyledCheckBox::toggledId);
    QSignalSpy on(&box, &StyledCheckBox::toggledOnId);
    box.setChecked(true);
    box.setChecked(false);
    ASSERT_EQ(toggled.count(), 2);
    EXPECT_EQ(toggled[0], (QList<QVariant>{7, true}));
    EXPECT_EQ(toggled[1], (QList<QVariant>{7, false}));
    // toggledId fires for both changes, toggledOnId only for the one that checks the box.
    ASSERT_EQ(on.count(), 1);
    EXPECT_EQ(on[0][0].toInt(), 7);
    // The label starts 27 px from the left whatever the indicator's width.
    QStyleOptionButton option;
    option.initFrom(&box);
    EXPECT_EQ(box.style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, &box) +
                  box.style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, &box),
              27);
}

TEST(FloatSlider, ModelValuesDoNotEchoAndRespectAHeldHandle)
{
    QWidget parent;
    FloatSlider slider(&parent);
    slider.setRange(0, 1);
    QSignalSpy moved(&slider, &FloatSlider::sliderMoved);
    slider.setValue(0.5, false);
    // The range is spread over the integer slider from 0 to 10000, so 0.5 becomes 5000 and, the
    // other way, 3000 becomes 0.3.
    EXPECT_EQ(slider.slider()->value(), 5000);
    EXPECT_EQ(moved.count(), 0);

    slider.slider()->setSliderDown(true);
    slider.slider()->setValue(3000); // the user drags
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved[0][0].toDouble(), 0.3);
    slider.setValue(0.2, false);
    // While the handle is held, a value from the program is stored but does not pull the handle
    // away. Passing true, as below, moves it all the same, still without a signal.
    EXPECT_EQ(slider.slider()->value(), 3000);
    EXPECT_DOUBLE_EQ(slider.value(), 0.2);
    slider.setValue(0.2, true);
    EXPECT_EQ(slider.slider()->value(), 2000);
    EXPECT_EQ(moved.count(), 1);
    slider.slider()->setSliderDown(false);

    slider.setRange(-10, 10); // a range change emits nothing
    EXPECT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(slider.rangeSpan(), 20);
}

TEST(FloatSlider, WheelGoesToSignalOrParent)
{
    QWidget parent;
    FloatSlider slider(&parent);
    slider.setValue(0.5, true);
    QSignalSpy wheel(&slider, &FloatSlider::sliderWheelMoved);
    QWheelEvent vertical(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                         Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider.slider(), &vertical);
    ASSERT_EQ(wheel.count(), 1);
    EXPECT_EQ(wheel[0][0].toInt(), 120);
    // The wheel is only reported; the slider itself must not move.
    EXPECT_EQ(slider.slider()->value(), 5000);
    QWheelEvent horizontal(QPointF(5, 5), QPointF(5, 5), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                           Qt::NoScrollPhase, false);
    QApplication::sendEvent(slider.slider(), &horizontal);
    EXPECT_EQ(wheel.count(), 1);
    // An event left unaccepted is what Qt passes on to the parent widget, so a sideways wheel can
    // still scroll what surrounds the slider.
    EXPECT_FALSE(horizontal.isAccepted());
}

TEST(FloatSlider, SurvivesItsParentDyingFirst)
{
    auto* parent = new QWidget;
    FloatSlider slider(parent);
    delete parent; // the slider widget goes with it; the FloatSlider must not delete it twice
    EXPECT_EQ(slider.slider(), nullptr);
    slider.setValue(0.4);
    // The value lives in the FloatSlider itself, so it can be set and read with the widget gone.
    EXPECT_DOUBLE_EQ(slider.value(), 0.4);
}

TEST(SpinBoxStyle, StepButtonsStackAtTheRight)
{
    StyledSpinBox spin;
    spin.resize(80, 25);
    QStyleOptionSpinBox option;
    option.initFrom(&spin);
    option.rect = QRect(0, 0, 80, 25);
    const QRect up = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxUp, &spin);
    const QRect down = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxDown, &spin);
    const QRect edit = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxEditField, &spin);
    const QRect other = spin.style()->subControlRect(QStyle::CC_SpinBox, &option, QStyle::SC_SpinBoxFrame, &spin);
    ASSERT_FALSE(up.isEmpty());
    // QRect::right() is left + width - 1, hence 79 for a width of 80.
    EXPECT_EQ(up.right(), 79);
    EXPECT_EQ(down.x(), up.x());
    EXPECT_EQ(down.top(), up.bottom() + 1);
    // The pair of buttons is centred vertically, with the spare height halved and rounded down.
    EXPECT_EQ(up.top() - 0, (25 - 2 * up.height()) / 2);
    // The edit field ends 3 px before the buttons.
    EXPECT_EQ(edit, QRect(0, 0, 80 - up.width() - 3, 25));
    EXPECT_EQ(other, option.rect);
}

TEST(ResizableStackedWidget, TakesTheCurrentPageSize)
{
    ResizableStackedWidget stack;
    // Declared after the stack, so that the pages are destroyed first. addWidget makes the stack
    // their parent, and a stack destroyed first would delete these local objects.
    QWidget small, large;
    small.setMinimumSize(10, 10);
    large.setMinimumSize(200, 100);
    stack.addWidget(&small);
    stack.addWidget(&large);
    stack.setCurrentIndex(1);
    // An ordinary stacked widget takes the largest of its pages. This one must shrink again when
    // the small page becomes current.
    EXPECT_EQ(stack.minimumSizeHint(), large.minimumSizeHint());
    EXPECT_EQ(stack.sizeHint(), large.sizeHint());
    stack.setCurrentIndex(0);
    EXPECT_EQ(stack.minimumSizeHint(), small.minimumSizeHint());
    stack.removeWidget(&small);
    stack.removeWidget(&large);
}
