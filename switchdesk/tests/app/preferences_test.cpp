// The preferences dialog against the simulated switcher: the address
// validator, what OK and Cancel store, and the button mapping rows.
#include "AppTestSupport.h"
#include "ButtonMappingPreferences.h"
#include "ConnectionPreferences.h"
#include "Settings.h"
#include "SettingsDialogs.h"
#include "SidebarButtons.h"
#include "SwitcherConnectThread.h"
#include "StyledControls.h"
#include "SwitcherWindow.h"
#include "UiColours.h"

#include "qmxsdk/QMXSwitcherSim.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Returns the product id of the switcher as a signed number, which the settings calls here take as
// their key. A failed query, an empty pointer or a failed read all give 0, so the caller never
// sees an error code.
qint32 productOf(IQMXSwitcher* switcher)
{
    COMPtr<IQMXSwitcherProductId> id;
    std::uint32_t code = 0;
    if (switcher->QueryInterface(IID_IQMXSwitcherProductId, id.releaseAndGetVoidAddressOf()) < 0 || !id
        || id->GetProductId(&code) < 0)
        return 0;
    return static_cast<qint32>(code);
}

// Removes the stored mapping of one product for 20 buttons. For product 7 and button 3 the keys
// are "switcher7button3" and "switcher7button3cameraMapped". Removing the keys, rather than
// writing values, lets the getters fall back to their defaults, which the tests rely on: button 3
// reads input 3 and counts as camera mapped.
void clearMapping(qint32 product)
{
    Settings* s = Settings::instance();
    for (int i = 0; i < 20; ++i) {
        s->remove(QStringLiteral("switcher%1button%2").arg(product).arg(i));
        s->remove(QStringLiteral("switcher%1button%2cameraMapped").arg(product).arg(i));
    }
}

// Gives each test a connected simulated switcher, known settings and a dialog that is built but
// not yet shown. Tests write any further settings before calling show(), because the dialog loads
// its state and takes its Cancel snapshot at that point.
struct PreferencesFixture : ::testing::Test {
    explicit PreferencesFixture(std::uint32_t model = 0) : m_model(model) {}
    void SetUp() override
    {
        // A fatal assertion here ends SetUp early, leaving dialog null and product 0. TearDown
        // copes with both, since deleting a null pointer does nothing.
        switcher = connectSimulatedSwitcher(m_model);
        ASSERT_TRUE(switcher);
        product = productOf(switcher.get());
        clearMapping(product);
        Settings::instance()->setIpAddress(QStringLiteral("127.0.0.1"));
        Settings::instance()->setABMode(false);
        host.resize(1300, 900);
        host.show();
        // The second callback captures this and reads allowStop each time it is called, so a test
        // can change the answer after the dialog exists.
        dialog = new PreferencesDialog(&host, [] { return true; }, [this] { return allowStop; });
        dialog->setSwitcher(switcher.get());
    }
    void TearDown() override
    {
        // The dialog goes first, while the switcher it was given and the allowStop member its
        // callback reads are still alive. Members are destroyed only after TearDown.
        delete dialog;
        clearMapping(product);
        Settings::instance()->setABMode(false);
    }
    void pressKey(int key)
    {
        // sendEvent delivers the key straight to the dialog and returns once it is handled, so
        // keyboard focus does not matter and results can be checked on the next line.
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(dialog, &press);
    }
    std::uint32_t m_model;
    COMPtr<IQMXSwitcher> switcher;
    qint32 product = 0;
    QWidget host;
    PreferencesDialog* dialog = nullptr;
    bool allowStop = true;
};

} // namespace

TEST(IPAddressValidator, AcceptsWholeAddressesAndLetsPartialOnesBeTyped)
{
    struct Case {
        const char* text;
        QValidator::State state;
    };
    // Invalid means no further typing could repair the text, as with 300, 256 or a fifth part.
    // Intermediate covers text that may still become an address, including the empty string and
    // the gap in "10..1". Leading zeros are accepted.
    const Case cases[] = {
        {"300", QValidator::Invalid},         {"10.0.0.1", QValidator::Acceptable},
        {"10.0.0", QValidator::Intermediate}, {"10..1", QValidator::Intermediate},
        {"10.0.0.1.", QValidator::Invalid},   {"255.255.255.255", QValidator::Acceptable},
        {"1.2.3.256", QValidator::Invalid},   {"", QValidator::Intermediate},
        {"010.001.0.9", QValidator::Acceptable}, {"1.2.3.4.5", QValidator::Invalid},
        {"a.b.c.d", QValidator::Invalid},     {"10.0.", QValidator::Intermediate},
    };
    IPAddressValidator validator;
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        int position = text.size();
        EXPECT_EQ(validator.validate(text, position), c.state) << c.text;
        // validate() takes the cursor position by reference and could move it; it must stay at the
        // end of the text.
        EXPECT_EQ(position, text.size()) << c.text;
    }
}

TEST_F(PreferencesFixture, AddressFieldRefusesBadTextAndColoursIncompleteAddresses)
{
    dialog->show();
    IPAddressEdit* edit = dialog->addressEdit();
    EXPECT_EQ(edit->text(), "127.0.0.1");
    EXPECT_EQ(edit->geometry(), QRect(285, 68, 116, 25));
    edit->clear();
    // Keys are typed one at a time: "3" and "30" are intermediate, then the last 0 would make 300,
    // which is invalid, so that key is dropped.
    QTest::keyClicks(edit, "300");
    EXPECT_EQ(edit->text(), "30") << "a first number above 255 is refused";
    edit->clear();
    QTest::keyClicks(edit, "10.0.0.1.");
    EXPECT_EQ(edit->text(), "10.0.0.1") << "a fifth dot is refused";
    EXPECT_EQ(edit->palette().color(QPalette::Text), UiColours::textLight);
    // setText() does not go through the validator's refusal, so an incomplete address can be
    // placed in the field to check the colour.
    edit->setText(QStringLiteral("10.0.0"));
    EXPECT_EQ(edit->palette().color(QPalette::Text), UiColours::alertRed);
}

TEST_F(PreferencesFixture, OkStoresModeAndAddressAndSaysWhetherTheAddressChanged)
{
    // The signal carries one bool that tells whether the address changed. takeFirst() below
    // empties the spy, so each later count of 1 refers to the newest closing only.
    QSignalSpy closed(dialog, &PreferencesDialog::closed);
    dialog->show();
    EXPECT_TRUE(dialog->programPreviewButton()->isChecked());
    EXPECT_TRUE(dialog->abDirectButton()->isEnabled());
    dialog->abDirectButton()->click();
    EXPECT_FALSE(Settings::instance()->isABMode()) << "nothing is stored before OK";
    // Return acts as OK. Only the mode was changed, so closed must carry false although a setting
    // was stored.
    pressKey(Qt::Key_Return);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_FALSE(closed.takeFirst().at(0).toBool());
    EXPECT_TRUE(Settings::instance()->isABMode());
    EXPECT_FALSE(dialog->isVisible());

    dialog->show();
    EXPECT_TRUE(dialog->abDirectButton()->isChecked()) << "each show starts from the stored mode";
    dialog->addressEdit()->setText(QStringLiteral("10.0.0.7"));
    // Button 0 is OK and button 1 is Cancel in this signal; emitting it stands in for a click.
    Q_EMIT dialog->buttonClicked(0);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_TRUE(closed.takeFirst().at(0).toBool());
    EXPECT_EQ(Settings::instance()->ipAddress(), "10.0.0.7");

    // An incomplete address can still be stored; it shows red and retries.
    dialog->show();
    dialog->addressEdit()->setText(QStringLiteral("10.0."));
    Q_EMIT dialog->buttonClicked(0);
    EXPECT_EQ(Settings::instance()->ipAddress(), "10.0.");
}

TEST_F(PreferencesFixture, DecliningToStopKeepsTheDialogAndTheOldAddress)
{
    QSignalSpy closed(dialog, &PreferencesDialog::closed);
    allowStop = false;
    dialog->show();
    dialog->addressEdit()->setText(QStringLiteral("10.0.0.7"));
    Q_EMIT dialog->buttonClicked(0);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->addressEdit()->text(), "127.0.0.1");
    EXPECT_EQ(Settings::instance()->ipAddress(), "127.0.0.1");
}

TEST_F(PreferencesFixture, TransitionRowNeedsASwitcherButTheModeCanStillBeStored)
{
    dialog->setSwitcher(nullptr);
    dialog->show();
    EXPECT_FALSE(dialog->transitionLabel()->isEnabled());
    EXPECT_FALSE(dialog->abDirectButton()->isEnabled());
    EXPECT_TRUE(dialog->programPreviewButton()->isChecked());
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(dialog->buttonMapping()->list(i)->isEnabled()) << i;
}

TEST_F(PreferencesFixture, EscapeAfterRemappingRestoresTheMappingOfTheShow)
{
    Settings* s = Settings::instance();
    s->setButtonExternalInput(product, 2, 5);
    dialog->show();
    ButtonMappingPreferences* mapping = dialog->buttonMapping();
    SwitcherExternalInputComboBox* list = mapping->list(2);
    // More than six entries are needed so that index 5 is a real input, because the last entry is
    // "(none)".
    ASSERT_GT(list->count(), 6);
    EXPECT_EQ(list->currentIndex(), 5);
    EXPECT_TRUE(list->itemText(0).startsWith("Input 1: ")) << list->itemText(0).toStdString();
    EXPECT_EQ(list->itemText(list->count() - 1), "(none)");

    // Choosing "(none)" is stored at once.
    list->setCurrentIndex(list->count() - 1);
    // setCurrentIndex() alone does not emit activated, which Qt sends only for a user's choice, so
    // the test emits it to trigger the store.
    Q_EMIT list->activated(list->count() - 1);
    EXPECT_EQ(s->buttonExternalInput(product, 2), -1);
    mapping->cameraButton(0)->click();
    EXPECT_FALSE(s->buttonCameraMapped(product, 0));
    // Choosing an input stores its position among the external inputs.
    mapping->list(3)->setCurrentIndex(1);
    Q_EMIT mapping->list(3)->activated(1);
    EXPECT_EQ(s->buttonExternalInput(product, 3), 1);

    pressKey(Qt::Key_Escape);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(s->buttonExternalInput(product, 2), 5);
    // Button 3 had nothing stored before the show, so going back gives its default, its own index,
    // and not the 1 chosen above.
    EXPECT_EQ(s->buttonExternalInput(product, 3), 3);
    EXPECT_TRUE(s->buttonCameraMapped(product, 0));

    // "Set Defaults" then "Cancel" also goes back to the snapshot.
    s->setButtonExternalInput(product, 4, -1);
    // Showing again takes a new snapshot, now with -1 for button 4. Cancel therefore returns to -1
    // and not to the default of 4 that the defaults button stored.
    dialog->show();
    EXPECT_EQ(mapping->list(4)->currentText(), "(none)");
    mapping->defaultsButton()->click();
    EXPECT_EQ(s->buttonExternalInput(product, 4), 4);
    EXPECT_EQ(mapping->list(4)->currentIndex(), 4);
    Q_EMIT dialog->buttonClicked(1);
    EXPECT_EQ(s->buttonExternalInput(product, 4), -1);
}

TEST_F(PreferencesFixture, TheLastCameraMappingCannotBeTurnedOff)
{
    Settings* s = Settings::instance();
    // Button 0 is left out and stays mapped by default, which makes it the only mapped button when
    // the dialog opens.
    for (int i = 1; i < 20; ++i)
        s->setButtonCameraMapped(product, i, false);
    dialog->show();
    ButtonMappingPreferences* mapping = dialog->buttonMapping();
    ASSERT_TRUE(mapping->cameraButton(0)->isChecked());
    EXPECT_FALSE(mapping->cameraButton(1)->isChecked());
    mapping->cameraButton(0)->click();
    EXPECT_TRUE(mapping->cameraButton(0)->isChecked());
    EXPECT_TRUE(s->buttonCameraMapped(product, 0));
    // The getter returns true for a missing key as well, so only contains() can show that no write
    // took place.
    EXPECT_FALSE(s->contains(QStringLiteral("switcher%1button0cameraMapped").arg(product)))
        << "nothing is stored for a refused change";
}

TEST_F(PreferencesFixture, StoredPositionBeyondTheExternalInputsShowsNone)
{
    // Position 999 is past the end of the input list, and the row falls back to "(none)" instead
    // of an empty selection.
    Settings::instance()->setButtonExternalInput(product, 0, 999);
    dialog->show();
    EXPECT_EQ(dialog->buttonMapping()->list(0)->currentText(), "(none)");
}

// Runs the same fixture with a model that has ten mappable buttons.
struct TenButtonModel : PreferencesFixture {
    TenButtonModel() : PreferencesFixture(qmxProductCorrin) {}
};

TEST_F(TenButtonModel, SecondBankIsHiddenAndItsListsStayEmpty)
{
    dialog->show();
    ButtonMappingPreferences* mapping = dialog->buttonMapping();
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE(i);
        const bool first = i < 10;
        EXPECT_EQ(mapping->label(i)->isVisible(), first);
        EXPECT_EQ(mapping->cameraButton(i)->isVisible(), first);
        // Rows 10 to 19 lose their label and camera button, but their lists stay visible, disabled
        // and without even a "(none)" entry.
        EXPECT_TRUE(mapping->list(i)->isVisible());
        EXPECT_EQ(mapping->list(i)->isEnabled(), first);
        EXPECT_EQ(mapping->list(i)->count() == 0, !first);
    }
    // Button 12 is in the second column, third row: x is 33 + 290 = 323 and y is 236 + 27 * 2 =
    // 290. The position holds even though the label is hidden.
    EXPECT_EQ(mapping->label(12)->pos(), QPoint(33 + 290, 236 + 27 * 2));
}

TEST(ButtonMapping, ModelsDecideTheNumberOfButtons)
{
    for (std::uint32_t code : qmxsim::Simulator::presetProductCodes()) {
        COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher(code);
        ASSERT_TRUE(switcher);
        // Preset models outside both groups are expected to have no mappable buttons. A new preset
        // that does have some must be added here.
        const int expected = (code == qmxProductHalden2 || code == qmxProductWendra2 || code == qmxProductLorvic2) ? 20
                             : (code == qmxProductCorrin || code == qmxProductHalden1 || code == qmxProductWendraS
                                || code == qmxProductWendra1)
                                 ? 10
                                 : 0;
        EXPECT_EQ(switcherMappableButtonCount(switcher.get()), expected) << code;
    }
    EXPECT_EQ(switcherMappableButtonCount(nullptr), 0);
}

TEST_F(PreferencesFixture, Screenshot)
{
    dialog->show();
    QCoreApplication::processEvents();
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    // Images are written only when the variable names a folder; otherwise the test just shows the
    // dialog and processes its events.
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(dialog->grab().toImage().save(QDir(dir).filePath(QStringLiteral("preferences.png"))));
        EXPECT_TRUE(host.grab().toImage().save(QDir(dir).filePath(QStringLiteral("preferences_in_window.png"))));
    }
}

// Through the main window: a changed address drops the switcher and connects
// to the new address; the default address answers again.
TEST(PreferencesInWindow, ChangedAddressReconnectsThere)
{
    qmxsim::Simulator& sim = qmxsim::Simulator::instance();
    COMPtr<IQMXSwitcher> first = connectSimulatedSwitcher();
    ASSERT_TRUE(first);
    // An address that does not answer, with its attempts counted.
    sim.setAddressOutcomes("10.9.9.9", {{qmxConnectToFailureNoResponse, 0}});
    // Starts the count from zero, so the attempts seen below come from this test.
    sim.resetConnectAttempts();
    Settings::instance()->setIpAddress(QStringLiteral("127.0.0.1"));
    SwitcherWindow w;
    w.distributeSwitcher(first.get());
    // Drops the test's own reference, so it does not keep the switcher alive once the window lets
    // go.
    first = COMPtr<IQMXSwitcher>();
    w.show();
    auto waitFor = [](const std::function<bool()>& done) {
        while (!done()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        return done();
    };

    w.displayPreferencesDialog();
    PreferencesDialog* prefs = w.preferencesDialog();
    ASSERT_TRUE(prefs->isVisible());
    QSignalSpy closed(prefs, &PreferencesDialog::closed);
    prefs->addressEdit()->setText(QStringLiteral("10.9.9.9"));
    Q_EMIT prefs->buttonClicked(0);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_TRUE(closed.takeFirst().at(0).toBool());
    EXPECT_FALSE(w.hasSwitcher()) << "the old switcher is let go at once";
    EXPECT_TRUE(waitFor([&] { return sim.connectAttempts("10.9.9.9") > 0; }));
    EXPECT_FALSE(w.hasSwitcher());

    // Back to the default address: the switcher answers there.
    w.connectThread().killConnect();
    // The dialog may or may not be open by now, so it is opened only when hidden.
    if (!prefs->isVisible())
        w.displayPreferencesDialog();
    prefs->addressEdit()->setText(QString::fromStdString(qmxsim::Simulator::defaultAddress()));
    Q_EMIT prefs->buttonClicked(0);
    EXPECT_TRUE(waitFor([&] { return w.hasSwitcher(); }));
    w.distributeSwitcher(nullptr);
    w.connectThread().killConnect();
    // The settings object is shared by all tests in the process, so the address is put back
    // explicitly at the end.
    Settings::instance()->setIpAddress(QStringLiteral("127.0.0.1"));
}
