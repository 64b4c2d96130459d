#include "AppTestSupport.h"
#include "ComboMenus.h"
#include "MainWindowFurniture.h"
#include "ProgramLook.h"
#include "Tabs.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QCoreApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTest>
#include <QToolTip>
#include <gtest/gtest.h>

#include <vector>

namespace {
QStringList tabTexts(MainFooter& footer)
{
    QStringList texts;
    for (QAbstractButton* b : footer.tabs()->findChildren<QAbstractButton*>())
        if (b->isVisibleTo(footer.tabs()))
            texts.append(b->text());
    return texts;
}
} // namespace

TEST(MainFooter, CameraTabOnlyWithCameraControl)
{
    struct Case {
        bool cameraControl;
        bool withSwitcher;
        QStringList tabs;
    };
    const Case cases[] = {
        {false, true, {"Switcher", "Media", "Audio"}},
        {true, true, {"Switcher", "Media", "Audio", "Camera"}},
        {true, false, {"Switcher", "Media", "Audio"}},
    };
    for (const Case& c : cases) {
        qmxsim::Simulator::instance().clearFaults();
        COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher();
        ASSERT_TRUE(switcher);
        if (!c.cameraControl)
            qmxsim::Simulator::instance().refuseInterface("switcher", IID_IQMXSwitcherCameraControl);
        MainFooter footer;
        footer.setSwitcher(switcher.get());
        footer.setSwitcher(c.withSwitcher ? switcher.get() : nullptr);
        QStringList shown = tabTexts(footer);
        std::sort(shown.begin(), shown.end(),
                  [&](const QString& a, const QString& b) { return c.tabs.indexOf(a) < c.tabs.indexOf(b); });
        EXPECT_EQ(shown, c.tabs) << c.cameraControl << c.withSwitcher;
        EXPECT_EQ(footer.tabs()->count(), c.tabs.size());
    }
    qmxsim::Simulator::instance().clearFaults();
}

TEST(MainFooter, SettingsButtonReportsClicks)
{
    MainFooter footer;
    QSignalSpy spy(&footer, &MainFooter::settingsButtonClicked);
    EXPECT_EQ(footer.settingsButton()->geometry(), QRect(9, 14, 30, 23));
    QTest::mouseClick(footer.settingsButton(), Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
}

TEST(MainFooter, SettingsButtonShowsItsArtworkAndThePressedOneWhileHeld)
{
    MainFooter footer;
    QPushButton* button = footer.settingsButton();
    const auto drawn = [button] {
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        button->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image;
    };
    // Each picture centred in the button, nothing else drawn.
    const auto expected = [button](const char* file) {
        const SwitcherPixmap art{QLatin1String(file)};
        QImage image(button->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QRect target(QPoint(0, 0), art.logicalSize());
        target.moveCenter(QRect(QPoint(0, 0), button->size()).center());
        QPainter(&image).drawPixmap(target, art);
        return image;
    };
    ASSERT_FALSE(SwitcherPixmap(QStringLiteral(":/Footer_Settings.png")).isNull());
    EXPECT_EQ(drawn(), expected(":/Footer_Settings.png"));
    button->setDown(true);
    EXPECT_EQ(drawn(), expected(":/Footer_Settings_Push.png"));
    EXPECT_NE(expected(":/Footer_Settings.png"), expected(":/Footer_Settings_Push.png"));
}

TEST(SwitcherSplashScreen, StaysUpForItsMinimumTime)
{
    // Closing early only takes effect when the minimum time has run.
    SwitcherImage image(QStringLiteral(":/Common_Splash.png"));
    ASSERT_FALSE(image.isNull());
    QPointer<SwitcherSplashScreen> splash = new SwitcherSplashScreen(image);
    EXPECT_EQ(splash->size(), image.logicalSize());
    splash->show();
    EXPECT_TRUE(splash->minimumTimer()->isActive());
    EXPECT_EQ(splash->minimumTimer()->interval(), SwitcherSplashScreen::kMinimumShowMs);
    splash->close();
    EXPECT_TRUE(splash->isVisible());
    // The timer runs out.
    QMetaObject::invokeMethod(splash->minimumTimer(), "timeout");
    EXPECT_FALSE(splash->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());

    // After its time a close takes effect at once.
    QPointer<SwitcherSplashScreen> late = new SwitcherSplashScreen(image);
    late->show();
    QMetaObject::invokeMethod(late->minimumTimer(), "timeout");
    EXPECT_TRUE(late->isVisible());
    late->close();
    EXPECT_FALSE(late->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(late.isNull());
}

// A style sheet set for the application while the splash is up: the splash,
// which draws itself whole, is not drawn (and sent to the display) again.
TEST(SwitcherSplashScreen, TheProgramsStyleSheetDoesNotHaveItDrawnAgain)
{
    struct Paints : QObject {
        int count = 0;
        bool eventFilter(QObject*, QEvent* event) override
        {
            if (event->type() == QEvent::Paint)
                ++count;
            return false;
        }
    } paints;
    const QString before = qApp->styleSheet();
    SwitcherImage image(QStringLiteral(":/Common_Splash.png"));
    QPointer<SwitcherSplashScreen> splash = new SwitcherSplashScreen(image);
    splash->installEventFilter(&paints);
    splash->show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paints.count > 0; }, 5000));
    const int first = paints.count;
    qApp->setStyleSheet(QStringLiteral("QDialog { background: #102030; }"));
    QTest::qWait(100);
    EXPECT_EQ(paints.count, first);
    // Still drawn when something of its own changes.
    splash->setVersion(QStringLiteral("9.9"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.count > first; }, 5000));
    qApp->setStyleSheet(before);
    delete splash;
}

namespace {
// What the program's sheet styles, each drawn as it is first shown: the menu
// bar, a menu with a separator, a disabled item and the active one, a combo
// box's menu, the cancel button up and pressed, a tool tip, and one of the
// bar's own menus. `barMenuSheet` takes that menu's own sheet.
std::vector<QImage> drawSheetWidgets(QString* barMenuSheet = nullptr)
{
    std::vector<QImage> drawn;
    const auto draw = [&drawn](QWidget& widget) {
        widget.ensurePolished();
        widget.resize(widget.sizeHint());
        drawn.push_back(widget.grab().toImage());
    };
    QMenuBar bar;
    QMenu* barMenu = bar.addMenu(QStringLiteral("&File"));
    bar.addMenu(QStringLiteral("Macros"));
    draw(bar);
    QMenu menu;
    menu.addAction(QStringLiteral("Preferences"));
    menu.addSeparator();
    menu.addAction(QStringLiteral("Presets"))->setEnabled(false);
    QAction* active = menu.addAction(QStringLiteral("Exit"));
    menu.setActiveAction(active);
    draw(menu);
    // A combo box's menu, drawn by a style of its own under the sheet, as
    // a combo box opens it.
    ComboBoxPopupMenu combo;
    QActionGroup* group = combo.createActionGroup();
    combo.addCheckableItem(QStringLiteral("Input 1: Camera 1"), 1, group)->setChecked(true);
    combo.addCheckableItem(QStringLiteral("Input 2: Camera 2"), 2, group);
    combo.setMenuMinimumWidth(163);
    combo.show(0);
    drawn.push_back(combo.menu()->grab().toImage());
    combo.hide();
    QPushButton cancel(QStringLiteral("x"));
    cancel.setObjectName(QStringLiteral("CancelButton"));
    draw(cancel);
    cancel.setDown(true);
    drawn.push_back(cancel.grab().toImage());
    // A tip is made a child of the widget it tells of: one the sheet does not name.
    QLabel owner(QStringLiteral("Rate"));
    QToolTip::showText(QPoint(100, 100), QStringLiteral("Cancel"), &owner);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->inherits("QTipLabel")) {
            drawn.push_back(top->grab().toImage());
            // Hidden, a tip stays for the next one to reuse: this draws a new one each time.
            delete top;
        }
    }
    // Polished after the bar, a menu of the bar's takes the sheet from it.
    barMenu->addAction(QStringLiteral("Restore"));
    barMenu->addSeparator();
    barMenu->setActiveAction(barMenu->addAction(QStringLiteral("Save")));
    draw(*barMenu);
    if (barMenuSheet)
        *barMenuSheet = barMenu->styleSheet();
    return drawn;
}
} // namespace

// The program's sheet, given to the widgets it names, with the program's
// style draws them as it did set for the whole application (where it reached
// every widget's style).
TEST(ProgramSheet, TheWidgetsItNamesLookAsTheApplicationSheetDrewThem)
{
    const QString sheet = ProgramSheet::fromResource();
    ASSERT_FALSE(sheet.isEmpty());
    const QString platformStyle = QApplication::style()->objectName();
    const std::vector<QImage> unstyled = drawSheetWidgets();
    QApplication::setStyle(new ProgramStyle);
    qApp->setStyleSheet(sheet);
    const std::vector<QImage> applicationWide = drawSheetWidgets();
    qApp->setStyleSheet(QString());
    std::vector<QImage> given;
    QString barMenuSheet = QStringLiteral("unset");
    {
        const ProgramSheet programSheet(sheet);
        given = drawSheetWidgets(&barMenuSheet);
    }
    // The bar's menu shares the bar's sheet rather than parsing a copy.
    EXPECT_TRUE(barMenuSheet.isEmpty());
    // Gone with the object: a menu made afterwards is the platform's again.
    QMenu later;
    later.ensurePolished();
    EXPECT_TRUE(later.styleSheet().isEmpty());
    QApplication::setStyle(QStyleFactory::create(platformStyle));

    ASSERT_EQ(applicationWide.size(), 7u);
    ASSERT_EQ(given.size(), applicationWide.size());
    ASSERT_EQ(unstyled.size(), applicationWide.size());
    for (std::size_t i = 0; i < given.size(); ++i) {
        EXPECT_EQ(given[i], applicationWide[i]) << "widget " << i;
        EXPECT_NE(unstyled[i], applicationWide[i]) << "widget " << i;
    }
    // Every window but the main one takes it whole; inside the main window
    // only the kinds its rules name.
    QMainWindow main;
    auto* inside = new QWidget(&main);
    auto* bar = new QMenuBar(inside);
    auto* button = new QPushButton(inside);
    EXPECT_FALSE(ProgramSheet::namesWidget(main));
    EXPECT_FALSE(ProgramSheet::namesWidget(*inside));
    EXPECT_FALSE(ProgramSheet::namesWidget(*button));
    EXPECT_TRUE(ProgramSheet::namesWidget(*bar));
    button->setObjectName(QStringLiteral("CancelButton"));
    EXPECT_TRUE(ProgramSheet::namesWidget(*button));
    // Windows take it, but for the bare QWidgets Qt's graphics layouts make
    // (never shown) to ask the style for spacings.
    EXPECT_TRUE(ProgramSheet::namesWidget(QDialog()));
    EXPECT_TRUE(ProgramSheet::namesWidget(QLabel()));
    EXPECT_FALSE(ProgramSheet::namesWidget(QWidget()));
    // The application's own sheet stays empty: any rule there would send
    // every widget of the main window through the style-sheet machinery.
    QFile applicationSheet(QStringLiteral(":/StyleSheet"));
    ASSERT_TRUE(applicationSheet.open(QIODevice::ReadOnly));
    EXPECT_EQ(applicationSheet.size(), 0);
}

TEST(SwitcherAboutBox, AnyClickClosesIt)
{
    SwitcherAboutBox about;
    EXPECT_EQ(about.size(), QSize(285, 288));
    about.setProductName(QStringLiteral("Switchdesk"));
    about.show();
    QTest::mouseClick(&about, Qt::LeftButton, {}, QPoint(20, 270));
    EXPECT_FALSE(about.isVisible());
    EXPECT_EQ(about.result(), QDialog::Accepted);
}

TEST(DisconnectedBody, SaysNoDeviceIsConnected)
{
    DisconnectedBody body;
    QStringList texts;
    for (QLabel* label : body.findChildren<QLabel*>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("No Device Connected.")));
}
