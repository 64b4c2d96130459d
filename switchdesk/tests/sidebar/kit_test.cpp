// The sidebar widget kit: switching palettes, drag labels, value controls,
// picture buttons, the button grid and the tab row.
#include "SidebarTestSupport.h"

#include "PopupOwner.h"
#include "RateEditLineEdit.h"
#include "SidebarButtons.h"
#include "SidebarWidgets.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <functional>
#include <optional>

using namespace sidebartest;

namespace {

// A model with one value; flush publishes it.
class ValueModel : public SidebarBlockModel {
    Q_OBJECT
public:
    // Construction publishes nothing: the value given here leaves the model only through flush, so
    // a palette has to ask for it after connecting.
    explicit ValueModel(int value) : m_value(value) {}
    // Lets a test count how often the palette asked for the value.
    int flushes = 0;
Q_SIGNALS:
    void valueChanged(int value);
public Q_SLOTS:
    void flush() override
    {
        ++flushes;
        Q_EMIT valueChanged(m_value);
    }

private:
    int m_value;
};

// The smallest palette that can switch models: the base class decides when to connect, and
// connectModel says which signal goes to which slot. An object of another type fails the cast and
// is left unconnected.
class ValuePalette : public SidebarWidgetSwitchingModel {
    Q_OBJECT
public:
    // -1 is sent by neither model in the test, so it means that nothing has arrived yet.
    int shown = -1;
    void connectModel(QObject* model) override
    {
        if (auto* m = qobject_cast<ValueModel*>(model))
            connect(m, &ValueModel::valueChanged, this, &ValuePalette::show);
    }
public Q_SLOTS:
    void show(int value) { shown = value; }
};

} // namespace

TEST(SidebarKit, SwitchingPaletteConnectsOneModelAtATime)
{
    ValuePalette palette;
    ValueModel a(10), b(20);
    palette.setModels({&a, &b});
    EXPECT_EQ(-1, palette.shown); // no model until one is chosen
    // Choosing b connects it first and flushes it once, which is how 20 arrives. The order
    // matters: a flush before the connection would leave the palette at -1.
    palette.setCurrentModel(1);
    EXPECT_EQ(20, palette.shown);
    EXPECT_EQ(1, b.flushes);
    Q_EMIT a.valueChanged(11);
    EXPECT_EQ(20, palette.shown); // A is not connected
    palette.setCurrentModel(0);
    EXPECT_EQ(10, palette.shown);
    // Index -1 disconnects the current model and selects none. The last shown value stays at 10,
    // and the list keeps both models.
    palette.setCurrentModel(-1);
    Q_EMIT a.valueChanged(12);
    Q_EMIT b.valueChanged(21);
    EXPECT_EQ(10, palette.shown); // none connected
    EXPECT_EQ(2, palette.modelCount());
}

TEST(SidebarKit, RateEditLabelDragsFramesWithinRange)
{
    prepare();
    QWidget host;
    SwitcherControlRateEditLineEdit edit(&host);
    SidebarWidgetRateEditLabel label(3, &host);
    label.setRateEdit(&edit);
    edit.setFrames(25);
    QSignalSpy frames(&edit, &SwitcherControlRateEditLineEdit::framesChanged);
    host.show();
    struct Case {
        int dx, expected;
    };
    // One pixel is one frame, and each case starts where the last one ended: 25 + 40 = 65, then 65
    // - 300 stops at 0, then 0 + 1000 stops at 250. The vertical 7 pixels have no effect.
    for (const Case& c : {Case{40, 65}, Case{-300, 0}, Case{1000, 250}}) {
        frames.clear();
        drag(&label, QPoint(c.dx, 7));
        ASSERT_FALSE(frames.isEmpty());
        // A drag may report several values on its way, so only the last one is compared.
        EXPECT_EQ(c.expected, frames.last().at(0).toInt()) << c.dx;
    }
    EXPECT_FALSE(label.isDragging());
    // Unbound: nothing happens.
    label.setRateEdit(nullptr);
    frames.clear();
    drag(&label, QPoint(30, 0));
    EXPECT_TRUE(frames.isEmpty());
}

// Leaving a field, or pressing Return in it, without changing it sends
// nothing: the switcher may have moved on since the field was filled, and
// the shown value must not overwrite it. A real edit is sent once.
TEST(SidebarKit, FieldsSendOnlyWhatTheUserChanged)
{
    prepare();
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* rate = new SwitcherControlRateEditLineEdit(&host);
    auto* box = new SidebarWidgetSpinBox(&host);
    auto* elsewhere = new QLineEdit(&host);
    for (QWidget* w : {static_cast<QWidget*>(rate), static_cast<QWidget*>(box), static_cast<QWidget*>(elsewhere)})
        layout->addWidget(w);
    rate->setFrames(25);
    box->setRange(0, 100);
    box->setValue(50);
    host.show();
    // Keyboard focus needs an active window. Without it the setFocus calls below would not produce
    // the focus changes that finish an edit.
    QApplication::setActiveWindow(&host);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&host));
    QSignalSpy rateSent(rate, &SwitcherControlRateEditLineEdit::framesChanged);
    QSignalSpy boxSent(box, qOverload<double>(&SidebarWidgetSpinBox::editingFinished));

    // The expected value is a QVariant because the two signals differ in type: the rate field
    // reports an int number of frames, the spin box a double.
    struct Field {
        QWidget* widget;
        QSignalSpy* sent;
        QString typed;
        QVariant expected;
    };
    for (const Field& f :
         {Field{rate, &rateSent, QStringLiteral("0:40"), 40}, Field{box, &boxSent, QStringLiteral("60"), 60.0}}) {
        const char* name = f.widget->metaObject()->className();
        f.widget->setFocus();
        elsewhere->setFocus();
        EXPECT_TRUE(f.sent->isEmpty()) << name << ": passing through";
        f.widget->setFocus();
        QTest::keyClick(f.widget, Qt::Key_Return);
        elsewhere->setFocus();
        EXPECT_TRUE(f.sent->isEmpty()) << name << ": Return without a change";

        f.widget->setFocus();
        // Ctrl+A selects the old text so that the typed text replaces it instead of being added to
        // it.
        QTest::keyClick(f.widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(f.widget, f.typed);
        QTest::keyClick(f.widget, Qt::Key_Return);
        elsewhere->setFocus();
        // Return and the loss of focus both finish the edit, yet the count must be 1: the second
        // must not send the same value again.
        ASSERT_EQ(1, f.sent->count()) << name << ": a real edit";
        EXPECT_EQ(f.expected, f.sent->first().at(0)) << name;
    }
}

TEST(SidebarKit, SpinBoxLabelStepsEveryTenPixelsAndWraps)
{
    prepare();
    QWidget host;
    SidebarWidgetSpinBox box(&host);
    box.setRange(0, 100);
    box.setSingleStep(1);
    box.setDecimals(1);
    box.setValue(50);
    SidebarWidgetSpinBoxLabel label(3, &host);
    label.setSpinBox(&box);
    host.show();
    // Ten pixels make one step of 1, so 30 pixels lead from 50 to 53.
    drag(&label, QPoint(30, 40)); // vertical movement ignored
    EXPECT_DOUBLE_EQ(53.0, box.value());
    box.setRange(0, 360);
    box.setWrapping(true);
    box.setValue(355);
    // 100 pixels are ten steps: 355 + 10 = 365 wraps to 5 in the range 0 to 360. Dragging back
    // gives 5 - 10 = -5, which wraps to 355.
    drag(&label, QPoint(100, 0));
    EXPECT_DOUBLE_EQ(5.0, box.value());
    drag(&label, QPoint(-100, 0));
    EXPECT_DOUBLE_EQ(355.0, box.value());
}

// The switcher may hold a value beyond the range a mode offers (a box placed
// in HD, now in a 4:3 mode); the field's limits widen to show it. What the
// user then types, steps or drags still lands inside the offered range, and
// leaving the switcher's own value alone sends nothing.
TEST(SidebarKit, ChoicesBeyondTheOfferedRangeAreClamped)
{
    prepare();
    struct Case {
        const char* how;
        std::function<void(SidebarWidgetSpinBox*, SidebarWidgetSpinBoxLabel*)> act;
        double shown;                 // the switcher's value
        std::optional<double> chosen; // what the field reports last, if anything
    };
    // These three helpers each return a function with the signature of Case::act, so the table can
    // name a gesture and its amount in one entry. The captured text is a string literal and
    // outlives the call.
    auto type = [](const char* text) {
        return [text](SidebarWidgetSpinBox* box, SidebarWidgetSpinBoxLabel*) {
            typeAndLeave(box, QString::fromLatin1(text));
        };
    };
    auto key = [](Qt::Key k) {
        return [k](SidebarWidgetSpinBox* box, SidebarWidgetSpinBoxLabel*) { QTest::keyClick(box, k); };
    };
    auto pull = [](int dx) {
        return [dx](SidebarWidgetSpinBox*, SidebarWidgetSpinBoxLabel* label) { drag(label, QPoint(dx, 0)); };
    };
    // clang-format off
    const Case cases[] = {
        {"typed between the range and the value", type("25"),  30,  12},
        {"typed beyond, below",                   type("-20"), -30, -12},
        {"typed the value itself",                type("30"),  30,  std::nullopt},
        {"typed inside",                          type("5"),   30,  5},
        {"step down",                             key(Qt::Key_Down), 30,  12},
        {"step up",                               key(Qt::Key_Up),   -30, -12},
        {"step beyond the top",                   key(Qt::Key_Up),   12,  std::nullopt},
        {"label dragged towards the range",       pull(-50), 30,  12},
        {"label dragged away from the range",     pull(50),  30,  12},
        {"label dragged inside",                  pull(30),  0,   3},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        QWidget host;
        auto* box = new SidebarWidgetSpinBox(&host);
        box->setDecimals(2);
        box->setSingleStep(1);
        // The range is set before the value: setValue may then take 30, outside -12 to 12, and
        // widen the field's limits while the offered range stays as it is.
        box->setRange(-12, 12);
        box->setValue(c.shown);
        auto* label = new SidebarWidgetSpinBoxLabel(3, &host);
        label->setSpinBox(box);
        host.show();
        box->setFocus();
        // The spy is made after the setup, so it records only what the gesture causes.
        QSignalSpy changed(box, qOverload<double>(&QDoubleSpinBox::valueChanged));
        c.act(box, label);
        std::optional<double> chosen;
        // Values reported on the way must lie within the offered range too, not just the last. For
        // example, 50 pixels down from 30 is 25, still above the range, so 12 is reported. If
        // nothing is reported, chosen stays empty and matches std::nullopt.
        for (const QList<QVariant>& args : changed) {
            chosen = args.at(0).toDouble();
            EXPECT_GE(*chosen, -12);
            EXPECT_LE(*chosen, 12);
        }
        EXPECT_EQ(c.chosen, chosen);
        if (c.chosen) {
            EXPECT_DOUBLE_EQ(*c.chosen, box->exactValue());
        }
    }
}

TEST(SidebarKit, ReturnInSpinBoxFinishesOnceAndStaysInside)
{
    prepare();
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    auto* box = new SidebarWidgetSpinBox(&dialog);
    auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
    ok->setDefault(true);
    layout->addWidget(box);
    layout->addWidget(ok);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QSignalSpy finished(box, qOverload<double>(&SidebarWidgetSpinBox::editingFinished));
    dialog.show();
    box->setFocus();
    QTest::keyClicks(box, QStringLiteral("7"));
    QTest::keyClick(box, Qt::Key_Return);
    // Return alone finishes the edit here, and it does so once.
    EXPECT_EQ(1, finished.count());
    EXPECT_EQ(0, accepted.count());
    // A model update does not echo.
    QSignalSpy changed(box, qOverload<double>(&QDoubleSpinBox::valueChanged));
    box->setValue(3);
    EXPECT_TRUE(changed.isEmpty());
    // userSetValue is the path for the user's own changes and emits valueChanged; setValue, used
    // for updates from the model, stays silent.
    box->userSetValue(4);
    EXPECT_EQ(1, changed.count());
}

TEST(SidebarKit, ComboBoxSetItemsKeepsOrResetsIndexSilently)
{
    prepare();
    SidebarWidgetComboBox combo;
    combo.setItems({"a", "b", "c", "d"});
    combo.setCurrentIndex(3);
    QSignalSpy index(&combo, qOverload<int>(&QComboBox::currentIndexChanged));
    // Index 3 does not exist among two items, so it falls back to 0. Later index 1 still exists
    // among three items and is kept. Neither replacement may emit, or a refreshed list would look
    // like a user's pick.
    combo.setItems({"x", "y"});
    EXPECT_EQ(0, combo.currentIndex());
    EXPECT_TRUE(index.isEmpty());
    combo.setCurrentIndex(1);
    // setCurrentIndex(1) may have emitted, so the spy is emptied before the next silent
    // replacement is checked.
    index.clear();
    combo.setItems({"p", "q", "r"});
    EXPECT_EQ(1, combo.currentIndex());
    EXPECT_TRUE(index.isEmpty());
}

TEST(SidebarKit, ColourSliderHeldIgnoresValuesAndReportsOnRelease)
{
    prepare();
    SidebarWidgetColourSlider slider;
    slider.setRange(0, 1000);
    slider.setValue(200);
    EXPECT_EQ(200, slider.value());
    QSignalSpy changed(&slider, &QSlider::valueChanged);
    slider.setSliderDown(true);
    // While the handle is held, a value from the model must not pull it away from the user. The
    // 700 is dropped rather than kept for later: after the release the slider reports 200, where
    // the handle stands.
    slider.setValue(700);
    EXPECT_EQ(200, slider.value());
    slider.setSliderDown(false);
    Q_EMIT slider.sliderReleased();
    ASSERT_FALSE(changed.isEmpty());
    EXPECT_EQ(200, changed.last().at(0).toInt());
    slider.setGradientColours({});
    EXPECT_EQ(2, slider.gradient().stops().size()); // unchanged
    slider.setGradientColours({Qt::red, Qt::green, Qt::blue});
    ASSERT_EQ(3, slider.gradient().stops().size());
    // The colours are spread evenly from 0 to 1, so the middle one of three sits at 1 / (3 - 1) =
    // 0.5. The empty list above left the two existing stops in place.
    EXPECT_DOUBLE_EQ(0.5, slider.gradient().stops()[1].first);
}

namespace {
// Stands for a cancelled dialog: it returns false and leaves the output colour untouched.
bool cancelChooser(const QColor&, QColor*) { return false; }
// Stands for an accepted dialog: it fills in the colour and returns true.
bool pickChooser(const QColor&, QColor* chosen)
{
    *chosen = QColor::fromHslF(0.5, 1.0, 0.25);
    return true;
}
} // namespace

TEST(SidebarKit, ColourButtonReportsOnlyAcceptedChoices)
{
    prepare();
    SidebarWidgetColourButton button;
    button.setColour(0.1, 0.2, 0.3);
    QSignalSpy colour(&button, &SidebarWidgetColourButton::colourChanged);
    SidebarWidgetColourButton::setColourChooser(cancelChooser);
    button.click();
    EXPECT_TRUE(colour.isEmpty());
    SidebarWidgetColourButton::setColourChooser(pickChooser);
    button.click();
    ASSERT_EQ(1, colour.count());
    // The tolerance is needed because QColor stores its components as 16-bit integers, so the
    // fractions do not come back exactly.
    EXPECT_NEAR(0.5, colour.first().at(0).toDouble(), 1e-3);
    EXPECT_NEAR(1.0, colour.first().at(1).toDouble(), 1e-3);
    EXPECT_NEAR(0.25, colour.first().at(2).toDouble(), 1e-3);
    EXPECT_DOUBLE_EQ(0.1, button.hue()); // the swatch waits for the model
    // The chooser is static and would stay in force for later tests. Null brings back the real
    // dialog, which TheColourDialogIsShownOverTheWindow expects to see.
    SidebarWidgetColourButton::setColourChooser(nullptr);
}

// The colour dialog is shown over the program's window, centred on it: made
// without a parent, it is a window of its own at the screen's centre, which
// a window manager may put behind the program's window.
TEST(SidebarKit, TheColourDialogIsShownOverTheWindow)
{
    prepare();
    QWidget window;
    auto* button = new SidebarWidgetColourButton(&window);
    window.show();
    QSignalSpy colour(button, &SidebarWidgetColourButton::colourChanged);
    // answerPopups runs the click and returns the popups that appeared meanwhile. The parent must
    // be the top-level window and not the button itself.
    const QList<sdtest::PopupSeen> seen = sdtest::answerPopups([&] { button->click(); });
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0].type, "QColorDialog");
    EXPECT_EQ(seen[0].parent, &window);
    EXPECT_TRUE(colour.isEmpty()) << "the dialog was cancelled";
}

TEST(SidebarKit, RoundPixmapButtonHitsOnlyInsideItsCircle)
{
    prepare();
    QWidget host;
    SwitcherPixmap face(QStringLiteral(":/Sidebar_Light_Source_Sun_Default.png"));
    SidebarWidgetPixmapButton button(&host, face, true);
    button.setFixedSize(30, 30);
    QSignalSpy clicked(&button, &QPushButton::clicked);
    host.show();
    // The circle in a 30 by 30 button has its centre at 15, 15 and a radius of 15. The point 1, 1
    // lies about 19.8 pixels from the centre, so it is inside the rectangle but outside the
    // circle.
    EXPECT_FALSE(button.hitTest(QPoint(1, 1)));
    EXPECT_TRUE(button.hitTest(QPoint(15, 15)));
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    EXPECT_EQ(0, clicked.count());
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(15, 15));
    EXPECT_EQ(1, clicked.count());
    button.setRound(false);
    EXPECT_TRUE(button.hitTest(QPoint(1, 1)));
}

TEST(SidebarKit, PixmapButtonLightsOnlyWhenTold)
{
    prepare();
    QWidget host;
    const SwitcherPixmap normal(QStringLiteral(":/Sidebar_lock_capture_Default.png"));
    const SwitcherPixmap pushed(QStringLiteral(":/Sidebar_lock_capture_Push.png"));
    const SwitcherPixmap lit(QStringLiteral(":/Sidebar_lock_capture_Active.png"));
    SidebarWidgetPixmapButton button(&host, normal, false);
    button.setPixmaps(normal, pushed);
    // The empty second picture means there is none for lit and pressed at once, so the button has
    // to fall back to the lit one.
    button.setCheckedPixmaps(lit, SwitcherPixmap());
    EXPECT_EQ(normal.logicalSize(), button.size());
    host.show();
    click(&button);
    EXPECT_FALSE(button.isChecked());
    button.setCheckedState(true);
    EXPECT_TRUE(button.isChecked());
    click(&button);
    EXPECT_TRUE(button.isChecked()); // clicks never toggle it
    // Held down while lit without a lit-and-pressed picture: the lit one.
    button.setDown(true);
    // Comparing cache keys shows that the very same picture is in use, without comparing pixels.
    EXPECT_EQ(lit.cacheKey(), button.currentPixmap().cacheKey());
    button.setDown(false);
    button.setCheckedState(false);
    // Once unlit the button is no longer checkable, so a click cannot light it.
    EXPECT_FALSE(button.isCheckable());
    button.setDown(true);
    EXPECT_EQ(pushed.cacheKey(), button.currentPixmap().cacheKey());
}

TEST(SidebarKit, TabButtonsLayOutAndReportWithoutMoving)
{
    prepare();
    SidebarWidgetTabButtons tabs;
    tabs.resize(100, 25);
    for (const char* t : {"Mix", "Dip", "Wipe"})
        tabs.addTab(QString::fromLatin1(t));
    tabs.show();
    // 100 pixels do not divide evenly by three: the first two tabs get 33 each and the last takes
    // the rest, 34, so no gap is left at the right edge.
    EXPECT_EQ(33, tabs.tabRect(0).width());
    EXPECT_EQ(33, tabs.tabRect(1).width());
    EXPECT_EQ(34, tabs.tabRect(2).width());
    QSignalSpy current(&tabs, &SidebarWidgetTabButtons::currentChanged);
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(0).center());
    EXPECT_TRUE(current.isEmpty()); // the current tab
    tabs.setTabEnabled(2, false);
    tabs.setTabEnabled(7, false); // ignored
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(2).center());
    EXPECT_TRUE(current.isEmpty()); // a disabled tab
    QTest::mouseClick(&tabs, Qt::LeftButton, {}, tabs.tabRect(1).center());
    ASSERT_EQ(1, current.count());
    EXPECT_EQ(1, current.first().at(0).toInt());
    EXPECT_EQ(0, tabs.currentIndex()); // until the owner answers
    // The click only asked for the tab; setCurrent is the owner's answer that moves it. The
    // upstream key palette depends on this, since its tab may change only after the switcher's
    // report.
    tabs.setCurrent(1);
    EXPECT_EQ(1, tabs.currentIndex());
}

TEST(SidebarKit, ButtonGridHoldsTheLastButtonsAndReportsTheirIndex)
{
    prepare();
    SidebarWidgetButtonGrid grid;
    // Builds n buttons side by side in one row, with each button's column equal to its index.
    auto infos = [](int n) {
        QList<ButtonInfo> list;
        for (int i = 0; i < n; ++i) {
            ButtonInfo b;
            b.normal = SwitcherPixmap(QStringLiteral(":/Sidebar_Direction_Normal_Default.png"));
            b.checked = SwitcherPixmap(QStringLiteral(":/Sidebar_Direction_Normal_Active.png"));
            b.column = i;
            list.append(b);
        }
        return list;
    };
    grid.setButtons(infos(5));
    EXPECT_EQ(5, grid.buttonCount());
    grid.setButtons(infos(2));
    ASSERT_EQ(2, grid.buttonCount());
    // Counted straight after the second setButtons, with no event loop in between, so the five
    // earlier buttons must be gone at once and not merely waiting for deletion.
    EXPECT_EQ(2, grid.findChildren<QPushButton*>().size());
    QSignalSpy clicked(&grid, &SidebarWidgetButtonGrid::buttonClicked);
    grid.show();
    click(grid.button(1));
    ASSERT_EQ(1, clicked.count());
    EXPECT_EQ(1, clicked.first().at(0).toInt());
    grid.setButtonChecked(0, true);
    EXPECT_TRUE(grid.button(0)->isChecked());
    grid.setButtonChecked(9, true); // nothing there
}

#include "kit_test.moc"
