// The whole program against a switcher that changes under it: another client
// changes its values, or it goes and another comes (a larger or smaller
// model, or the same one changed meanwhile). With every page built, every
// palette open and the settings and macros windows made, the program shows
// what a program started afresh on that switcher shows, and writes nothing
// on the way.
#include "AppTestSupport.h"
#include "GraphicsControls.h"
#include "InputSourceModel.h"
#include "MacrosDialog.h"
#include "MediaBrowser.h"
#include "MainWindowFurniture.h"
#include "SettingsDialogs.h"
#include "SettingsPages.h"
#include "SidebarContainer.h"
#include "SidebarModel.h"
#include "SwitcherControlButton.h"
#include "SwitcherControlView.h"
#include "SwitcherMenus.h"
#include "SwitcherWindow.h"
#include "TimerFlipFlop.h"

#include "qmxsdk/QMXSwitcherSim.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDir>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

qmxsim::Simulator& sim() { return qmxsim::Simulator::instance(); }

std::string modelName(std::uint32_t code)
{
    return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
}

// What one widget shows a user, or a null text for a widget that shows no
// value of its own.
QString shownValue(QWidget* w)
{
    QString v;
    if (auto* lit = qobject_cast<SwitcherControlButton*>(w))
        v = QStringLiteral("%1 colour %2%3%4%5")
                .arg(lit->text())
                .arg(int(lit->color()))
                .arg(lit->isFlashing() ? QStringLiteral(" flashing") : QString())
                .arg(lit->isPhantom() ? QStringLiteral(" phantom") : QString())
                .arg(lit->hasIndicator() ? QStringLiteral(" indicator") : QString());
    else if (auto* combo = qobject_cast<QComboBox*>(w))
        v = QStringLiteral("%1 of %2").arg(combo->currentText()).arg(combo->count());
    else if (auto* spin = qobject_cast<QAbstractSpinBox*>(w))
        v = spin->text();
    else if (auto* button = qobject_cast<QAbstractButton*>(w))
        v = button->text() + (button->isChecked() ? QStringLiteral(" on") : QString());
    else if (auto* edit = qobject_cast<QLineEdit*>(w))
        v = qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget())
                ? QString()
                : edit->text();
    else if (auto* slider = qobject_cast<QAbstractSlider*>(w))
        v = QStringLiteral("%1 of %2..%3").arg(slider->value()).arg(slider->minimum()).arg(slider->maximum());
    else if (auto* label = qobject_cast<QLabel*>(w))
        v = label->text();
    if (!v.isNull() && !w->isEnabled())
        v += QStringLiteral(" (off)");
    return v;
}

// Where a widget sits under root: its place on screen when shown, or else
// its line of parents, each named by its kind and its order among siblings
// of that kind (a page of a palette not shown yet still holds values).
QString placeOf(QWidget* w, QWidget* root)
{
    if (w->isVisibleTo(root)) {
        const QPoint at = w->mapTo(root, QPoint(0, 0));
        return QStringLiteral("at %1,%2 %3x%4").arg(at.x()).arg(at.y()).arg(w->width()).arg(w->height());
    }
    QStringList line;
    for (QWidget* c = w; c && c != root; c = c->parentWidget()) {
        int order = 0;
        if (QWidget* parent = c->parentWidget())
            for (QObject* sibling : parent->children()) {
                if (sibling == c)
                    break;
                order += sibling->metaObject() == c->metaObject() ? 1 : 0;
            }
        line.prepend(QStringLiteral("%1#%2").arg(c->metaObject()->className()).arg(order));
    }
    return QStringLiteral("hidden ") + line.join('/');
}

// Every value under root, each named by its kind and place: two trees built
// alike on the same switcher list the same, whichever of their widgets was
// made first.
QStringList shownFields(QWidget* root)
{
    QStringList out;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString v = shownValue(w);
        if (!v.isNull())
            out << QStringLiteral("%1 %2: %3").arg(w->metaObject()->className(), placeOf(w, root), v);
    }
    out.sort();
    return out;
}

// The entries of every menu of the menu bar, as a user opening each sees them.
QStringList menuEntries(SwitcherWindow& w)
{
    QStringList out;
    for (QAction* bar : w.menuBar()->actions()) {
        if (!bar->isVisible())
            continue;
        out << bar->text() + (bar->isEnabled() ? QString() : QStringLiteral(" (off)"));
        QMenu* menu = bar->menu();
        if (!menu)
            continue;
        // An aux menu makes its entries when it first opens.
        Q_EMIT menu->aboutToShow();
        for (QAction* a : menu->actions())
            if (a->isVisible() && !a->isSeparator())
                out << QStringLiteral("  %1%2%3")
                           .arg(a->text(), a->isChecked() ? QStringLiteral(" on") : QString(),
                                a->isEnabled() ? QString() : QStringLiteral(" (off)"));
        Q_EMIT menu->aboutToHide();
    }
    return out;
}

// Every sidebar palette open.
void openEveryPalette(SwitcherWindow& w)
{
    SidebarContainer* sidebar = w.switcherPage()->sidebar();
    ASSERT_TRUE(sidebar && sidebar->model());
    for (SidebarModelItem* item : sidebar->model()->items())
        if (!item->palette()->widget())
            QMetaObject::invokeMethod(item, "onHeaderPressed");
    deliverNotifications();
}

// A window as the program makes it: every page built and shown once, every
// palette open, the settings and macros windows made.
void buildEverything(SwitcherWindow& w)
{
    w.resize(1360, 900);
    w.show();
    for (int page : {SwitcherWindow::kMediaPageIndex, SwitcherWindow::kAudioPageIndex,
                     SwitcherWindow::kCameraPageIndex, SwitcherWindow::kSwitcherPageIndex})
        w.showPage(page);
    w.settingsDialog();
    w.macrosDialog();
    deliverNotifications();
}

// Runs the switcher's clock a little so that whatever follows a frame (rates,
// levels, coalesced names) has arrived.
void runFrames()
{
    for (int frame = 0; frame < 10; ++frame) {
        sim().advanceFrames(1);
        deliverNotifications();
    }
}

// What the whole program shows: each page, the sidebar's palettes, each
// settings page, the macros window and the menus.
struct Shown {
    std::vector<std::pair<std::string, QStringList>> parts;
    std::vector<std::pair<std::string, QImage>> pictures;
};

// A part's picture with every flashing lamp and button lit. Left out: the
// switcher buttons' faces, whose glows overlap in the order they were last
// lit (their colours are compared as values); a focus wheel's texture, which
// turns by whole pixels for each focus change it hears of, so that one which
// heard several shows another phase than one made afresh; and the media
// browser, which lists the local disks as they answer.
QImage pictureOf(QWidget* w)
{
    QList<TimerFlipFlop*> clocks = w->findChildren<TimerFlipFlop*>();
    if (programFlashTimer)
        clocks.append(programFlashTimer);
    for (TimerFlipFlop* clock : clocks) {
        clock->stop();
        Q_EMIT clock->timeoutFlipFlop(true);
    }
    deliverNotifications();
    QList<QWidget*> faces;
    for (SwitcherControlButtonOverlay* face : w->findChildren<SwitcherControlButtonOverlay*>())
        if (face->isVisible()) {
            face->hide();
            faces << face;
        }
    QImage image = w->grab().toImage();
    for (QWidget* face : faces)
        face->show();
    QPainter painter(&image);
    painter.scale(image.devicePixelRatio(), image.devicePixelRatio());
    for (MediaBrowser* browser : w->findChildren<MediaBrowser*>())
        if (browser->isVisibleTo(w))
            painter.fillRect(QRect(browser->mapTo(w, QPoint(0, 0)), browser->size()), Qt::black);
    for (QGraphicsView* view : w->findChildren<QGraphicsView*>()) {
        if (!view->scene() || !view->isVisibleTo(w))
            continue;
        const QPoint origin = view->viewport()->mapTo(w, QPoint(0, 0));
        for (QGraphicsItem* item : view->scene()->items()) {
            auto* widget = qgraphicsitem_cast<QGraphicsWidget*>(item);
            if (widget && qobject_cast<SwitcherGraphicsWheel*>(widget))
                painter.fillRect(view->mapFromScene(item->sceneBoundingRect()).boundingRect().translated(origin),
                                 Qt::black);
        }
    }
    return image;
}

// Whether two pictures show the same: shadows drawn from caches may round a
// few levels apart, a value shown differently moves far more. Where they
// differ both are kept under SD_SCREENSHOT_DIR/prof for a person to look at.
::testing::AssertionResult samePicture(const QImage& shown, const QImage& expected, const std::string& name)
{
    if (shown.size() != expected.size())
        return ::testing::AssertionFailure() << name << ": the pictures differ in size";
    int differing = 0;
    QRect where;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb a = shown.pixel(x, y), b = expected.pixel(x, y);
            if (qAbs(qRed(a) - qRed(b)) > 8 || qAbs(qGreen(a) - qGreen(b)) > 8 || qAbs(qBlue(a) - qBlue(b)) > 8) {
                ++differing;
                where |= QRect(x, y, 1, 1);
            }
        }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    QString file = QString::fromStdString(name);
    file.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    if (!dir.isEmpty() && QDir().mkpath(dir + QStringLiteral("/prof"))) {
        shown.save(dir + QStringLiteral("/prof/") + file + QStringLiteral("_shown.png"));
        expected.save(dir + QStringLiteral("/prof/") + file + QStringLiteral("_expected.png"));
    }
    return ::testing::AssertionFailure() << name << ": " << differing << " pixels differ within (" << where.x() << ","
                                         << where.y() << " " << where.width() << "x" << where.height() << ")";
}

Shown shownBy(SwitcherWindow& w)
{
    Shown s;
    s.parts.emplace_back("window menus", menuEntries(w));
    s.parts.emplace_back("footer", shownFields(w.footer()));
    s.parts.emplace_back("switcher page", shownFields(w.switcherPage()));
    // The sidebar fades its palettes in; their values are compared above.
    QImage page = pictureOf(w.switcherPage());
    QPainter painter(&page);
    painter.scale(page.devicePixelRatio(), page.devicePixelRatio());
    painter.fillRect(QRect(w.switcherPage()->sidebar()->mapTo(w.switcherPage(), QPoint(0, 0)),
                           w.switcherPage()->sidebar()->size()),
                     Qt::black);
    painter.end();
    s.pictures.emplace_back("switcher page", page);
    const QList<SidebarModelItem*> palettes = w.switcherPage()->sidebar()->model()->items();
    for (SidebarModelItem* item : palettes)
        if (QWidget* palette = item->palette()->widget())
            s.parts.emplace_back("palette " + item->header()->title().toStdString(), shownFields(palette));
    for (int page : {SwitcherWindow::kMediaPageIndex, SwitcherWindow::kAudioPageIndex,
                     SwitcherWindow::kCameraPageIndex}) {
        w.showPage(page);
        deliverNotifications();
        s.parts.emplace_back("page " + std::to_string(page), shownFields(w.pageStack()->currentWidget()));
        s.pictures.emplace_back("page " + std::to_string(page), pictureOf(w.pageStack()->currentWidget()));
    }
    w.showPage(SwitcherWindow::kSwitcherPageIndex);
    const QList<SettingsPage*>& settings = w.settingsDialog()->settingsPages();
    for (int i = 0; i < settings.size(); ++i)
        s.parts.emplace_back("settings page " + std::to_string(i), shownFields(settings[i]));
    s.parts.emplace_back("macros window", shownFields(w.macrosDialog()));
    return s;
}

std::vector<std::string> writesIn(const std::vector<qmxsim::CallRecord>& log)
{
    std::vector<std::string> out;
    for (const auto& r : log)
        if ((r.method.rfind("Set", 0) == 0 || r.method.rfind("Offset", 0) == 0 ||
             r.method.rfind("Perform", 0) == 0) &&
            r.method != "SetPeriodicFlushEnabled" && r.method != "SetAllLevelNotificationsEnable")
            out.push_back(r.path + " " + r.method + " " + r.argument);
    return out;
}

struct ModelChange {
    std::uint32_t from;
    std::uint32_t to;
};

// clang-format off
const ModelChange kModelChanges[] = {
    {qmxProductLorvic2, qmxProductCorrin},   // four blocks to one, fewer of everything
    {qmxProductCorrin,  qmxProductLorvic2},  // and back up
    {qmxProductHalden2, qmxProductWendraS},  // players and aux outputs go
    {qmxProductWendraS, qmxProductHalden2},
    {qmxProductWendra1, qmxProductHalden1},
    {qmxProductWendra2, qmxProductWendra2},  // the same model, changed meanwhile
};
// clang-format on

// Whether a part shows what the same part made afresh shows; where it does
// not, the answer lists what only one of them shows.
::testing::AssertionResult sameFields(const QStringList& shown, const QStringList& expected, const std::string& name)
{
    if (shown == expected)
        return ::testing::AssertionSuccess();
    QStringList onlyShown, onlyExpected;
    for (const QString& line : shown)
        if (!expected.contains(line))
            onlyShown << line;
    for (const QString& line : expected)
        if (!shown.contains(line))
            onlyExpected << line;
    return ::testing::AssertionFailure() << name << " shows\n  " << onlyShown.join("\n  ").toStdString()
                                         << "\nwhere a part made afresh shows\n  "
                                         << onlyExpected.join("\n  ").toStdString();
}

// Input names reach the palettes' lists once their quiet period ends.
void awaitInputNames(SwitcherWindow& w)
{
    QList<InputSourceModel*> lists = w.findChildren<InputSourceModel*>();
    for (SidebarModelItem* item : w.switcherPage()->sidebar()->model()->items())
        lists += item->findChildren<InputSourceModel*>();
    for (InputSourceModel* names : lists)
        if (names->namesPending()) {
            QSignalSpy told(names, &InputSourceModel::inputsChanged);
            EXPECT_TRUE(told.wait(5000));
        }
}

// What the live window showed against a window made afresh on the same
// switcher state, part by part.
void expectShownAsFresh(const Shown& live, IQMXSwitcher* switcher, const std::string& step)
{
    SwitcherWindow fresh;
    fresh.distributeSwitcher(switcher);
    buildEverything(fresh);
    openEveryPalette(fresh);
    runFrames();
    awaitInputNames(fresh);
    const Shown expected = shownBy(fresh);
    ASSERT_EQ(live.parts.size(), expected.parts.size());
    for (std::size_t i = 0; i < live.parts.size(); ++i) {
        EXPECT_EQ(live.parts[i].first, expected.parts[i].first);
        EXPECT_TRUE(sameFields(live.parts[i].second, expected.parts[i].second, step + " " + live.parts[i].first));
    }
    ASSERT_EQ(live.pictures.size(), expected.pictures.size());
    for (std::size_t i = 0; i < live.pictures.size(); ++i)
        EXPECT_TRUE(
            samePicture(live.pictures[i].second, expected.pictures[i].second, step + " " + live.pictures[i].first));
    fresh.distributeSwitcher(nullptr);
    deliverNotifications();
}

// Runs `during` on a window built whole on the switcher, checks that nothing
// was written meanwhile, and returns what the window then showed.
Shown shownAfter(IQMXSwitcher* switcher, const std::function<void(SwitcherWindow&)>& during)
{
    Shown live;
    SwitcherWindow w;
    w.distributeSwitcher(switcher);
    buildEverything(w);
    openEveryPalette(w);
    runFrames();
    sim().setCallLogEnabled(true);
    sim().clearCallLog();
    during(w);
    runFrames();
    awaitInputNames(w);
    const std::vector<std::string> wrote = writesIn(sim().callLog());
    sim().setCallLogEnabled(false);
    for (const std::string& write : wrote)
        ADD_FAILURE() << "wrote " << write;
    live = shownBy(w);
    w.distributeSwitcher(nullptr);
    deliverNotifications();
    return live;
}

} // namespace

// Another client (a panel, a macro, a second program) changes one area of
// the switcher while every part of the program is open: each part shows what
// a program started afresh shows, and nothing is written back.
TEST(WholeProgram, EveryPartFollowsChangesMadeElsewhere)
{
    std::uint32_t seed = 201;
    for (const char* area : {"me/", "dsk/", "input/", "mediaplayer/", "mediapool", "audio", "multiview/", "camera",
                             "macro", "switcher", ""}) {
        SCOPED_TRACE(std::string("changed elsewhere: ") + area);
        COMPtr<IQMXSwitcher> switcher = connectSimulatedSwitcher(qmxProductLorvic2);
        ASSERT_TRUE(switcher);
        int changed = 0;
        const Shown live = shownAfter(switcher.get(), [&](SwitcherWindow&) {
            changed = sim().device().randomizeState(seed++, area);
        });
        if (changed == 0)
            continue; // nothing there another client can change
        expectShownAsFresh(live, switcher.get(), std::string("elsewhere ") + area);
    }
}

// The switcher goes and another comes: a larger or smaller model, or the
// same one changed meanwhile. Every part shows the new one as a program
// started on it shows it, and the reconnection writes nothing.
TEST(WholeProgram, EveryPartShowsTheNextSwitcherWhateverItsModel)
{
    std::uint32_t seed = 101;
    for (const ModelChange& change : kModelChanges) {
        const std::string step = modelName(change.from) + " to " + modelName(change.to);
        SCOPED_TRACE(step);
        COMPtr<IQMXSwitcher> first = connectSimulatedSwitcher(change.from);
        ASSERT_TRUE(first);
        ASSERT_GT(sim().device().randomizeState(seed++, ""), 0);
        deliverNotifications();
        COMPtr<IQMXSwitcher> next;
        const Shown live = shownAfter(first.get(), [&](SwitcherWindow& w) {
            // Another client changes everything while the program watches.
            ASSERT_GT(sim().device().randomizeState(seed++, ""), 0);
            runFrames();
            // The cable is pulled; the program lets go of the switcher.
            sim().device().disconnect();
            deliverNotifications();
            w.distributeSwitcher(nullptr);
            deliverNotifications();
            next = connectSimulatedSwitcher(change.to);
            ASSERT_TRUE(next);
            ASSERT_GT(sim().device().randomizeState(seed++, ""), 0);
            deliverNotifications();
            sim().setCallLogEnabled(true);
            sim().clearCallLog();
            w.distributeSwitcher(next.get());
            deliverNotifications();
            openEveryPalette(w);
        });
        ASSERT_TRUE(next);
        expectShownAsFresh(live, next.get(), step);
    }
}
