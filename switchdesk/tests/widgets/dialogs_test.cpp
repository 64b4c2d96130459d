/*
 * Drives the dialogs as a user would, with shows, clicks, keys and drags, and checks overlays,
 * focus, geometry and results. A modal dialog lives inside a BackgroundOverlay that covers its
 * host, and a process-wide count of visible overlays decides which one dims. Since that count is
 * shared, tests compare it with the value read at their start. Pop-ups have a shared list as well,
 * which rejectAll walks. Where a test runs exec, the action that ends it is queued first, because
 * exec blocks.
 */
#include "Dialogs.h"
#include "HeldPressTesting.h"
#include "StyledControls.h"
#include "Tabs.h"

#include "UiColours.h"
#include <QLayout>
#include <QStackedWidget>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
// Reads the Active colour group by name, so the result does not depend on which window is active
// at the time.
QColor windowBrush(QWidget* w) { return w->palette().brush(QPalette::Active, QPalette::Window).color(); }

// A shown and active 800 by 600 window. Activation matters to the focus tests, since focusWidget
// reports nothing for an inactive window. Dialogs made with new on this window are destroyed along
// with it.
struct Host {
    QWidget window;
    Host()
    {
        window.resize(800, 600);
        window.show();
        QApplication::setActiveWindow(&window);
    }
};
} // namespace

TEST(ModalDialog, StackedOverlaysDimOnlyOnce)
{
    const int before = BackgroundOverlay::visibleOverlayCount();
    Host host;
    auto* first = new SwitcherModalDialog(&host.window);
    auto* second = new SwitcherModalDialog(&host.window);
    first->resize(300, 200);
    second->resize(200, 100);
    first->show();
    // The first visible overlay carries the whole dimming, 229 of 255 or about 90 percent. The
    // second stays fully transparent, as two such layers would turn the host almost black.
    EXPECT_EQ(windowBrush(first->overlay()).alpha(), 229);
    EXPECT_EQ(windowBrush(first->overlay()).rgb() & 0xffffff, UiColours::overlayBackground.rgb() & 0xffffff);
    second->show();
    EXPECT_EQ(windowBrush(second->overlay()).alpha(), 0);
    EXPECT_EQ(BackgroundOverlay::visibleOverlayCount(), before + 2);
    // Hiding the upper dialog takes its own overlay along and leaves the dimming of the lower one
    // as it was.
    second->hide();
    EXPECT_EQ(windowBrush(first->overlay()).alpha(), 229);
    EXPECT_TRUE(first->overlay()->isVisible());
    EXPECT_FALSE(second->overlay()->isVisible());
    second->show();
    second->show(); // showing twice counts once
    EXPECT_EQ(BackgroundOverlay::visibleOverlayCount(), before + 2);

    // A host destroyed while its dialogs are shown gives the count back,
    // so a later dialog still dims.
    delete first;
    delete second;
    // No event loop is running here, so objects queued with deleteLater are destroyed by hand
    // before the count is read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(BackgroundOverlay::visibleOverlayCount(), before);
    {
        Host other;
        auto* shown = new SwitcherModalDialog(&other.window);
        shown->show();
        EXPECT_EQ(BackgroundOverlay::visibleOverlayCount(), before + 1);
        // other.window dies here with the dialog shown
    }
    EXPECT_EQ(BackgroundOverlay::visibleOverlayCount(), before);
    Host last;
    SwitcherModalDialog* dialog = new SwitcherModalDialog(&last.window);
    dialog->show();
    // Had the dialogs above left anything in the count, this overlay would take itself for a
    // second one and get alpha 0.
    EXPECT_EQ(windowBrush(dialog->overlay()).alpha(), 229);
}

// A dialog dies with its host (every program exit): it must find its overlay
// whole while it goes, not half destroyed.
TEST(ModalDialog, DialogGoingWithItsHostFindsItsOverlayWhole)
{
    // The destructor looks at its parent while the dialog is being destroyed. qobject_cast
    // succeeds only while the parent is still a BackgroundOverlay; if the dialog were left to the
    // child cleanup in the base class destructors, the cast would give null. The overlay must
    // therefore destroy its dialog before its own part is gone.
    struct Probe : SwitcherModalDialog {
        explicit Probe(QWidget* host, bool* whole) : SwitcherModalDialog(host), m_whole(whole) {}
        ~Probe() override { *m_whole = qobject_cast<BackgroundOverlay*>(parentWidget()) != nullptr; }
        bool* m_whole;
    };
    const int before = BackgroundOverlay::visibleOverlayCount();
    // Declared outside the block, because the probe writes to it while the host is being destroyed
    // at the block's end.
    bool whole = false;
    {
        Host host;
        (new Probe(&host.window, &whole))->show();
        EXPECT_EQ(BackgroundOverlay::visibleOverlayCount(), before + 1);
    }
    EXPECT_TRUE(whole);
    EXPECT_EQ(BackgroundOverlay::visibleOverlayCount(), before);
    // Clears what is still queued for deletion, so that it does not run in the middle of a later
    // test.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ModalDialog, CentredOnResizeAndButtonsPackedRight)
{
    Host host;
    auto* dialog = new SwitcherModalDialog(&host.window);
    dialog->resize(400, 300);
    QPushButton* a = dialog->addButton(QStringLiteral("A"), 0);
    QPushButton* b = dialog->addButton(QStringLiteral("B"), 1);
    dialog->show();
    // Centring gives (800 - 400) / 2 = 200 and (600 - 300) / 2 = 150.
    EXPECT_EQ(dialog->pos(), QPoint(200, 150));
    // The overlay follows the host's size and centres the dialog again. The odd height checks the
    // rounding: (701 - 300) / 2 = 200.5 becomes 200.
    host.window.resize(1000, 701);
    EXPECT_EQ(dialog->overlay()->size(), QSize(1000, 701));
    EXPECT_EQ(dialog->pos(), QPoint(300, 200));
    EXPECT_EQ(dialog->buttonBar()->geometry(), QRect(0, 300 - 47, 400, 47));
    // Forces the pending layout now; otherwise the button positions read below could be stale.
    dialog->buttonBar()->layout()->activate();
    EXPECT_LT(a->geometry().right(), b->geometry().left());
    // QRect::right() is the last pixel inside, one less than left plus width, so the free margin
    // to the right of the button is 33 pixels.
    EXPECT_EQ(b->geometry().right(), 400 - 33 - 1);
    QSignalSpy clicked(dialog, &SwitcherModalDialog::buttonClicked);
    b->click();
    a->click();
    ASSERT_EQ(clicked.count(), 2);
    // The signal carries the number given to addButton, which is what tells the buttons apart.
    EXPECT_EQ(clicked[0][0].toInt(), 1);
    EXPECT_EQ(clicked[1][0].toInt(), 0);
}

TEST(ModalDialog, KeysStayInsideAndReturnNeedsADefault)
{
    Host host;
    auto* dialog = new SwitcherModalDialog(&host.window);
    dialog->resize(300, 200);
    QPushButton* ok = dialog->addButton(QStringLiteral("OK"), 5);
    QSignalSpy clicked(dialog, &SwitcherModalDialog::buttonClicked);
    dialog->show();
    // With no default button and no escape button set, neither key may click anything or close the
    // dialog, although a plain QDialog closes on Escape.
    QTest::keyClick(dialog, Qt::Key_Return);
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    ok->setDefault(true);
    QTest::keyClick(dialog, Qt::Key_Enter);
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 5);
}

// Escape is the cancel button's key, wherever the focus is in the dialog, and
// only while that button can be clicked.
TEST(ModalDialog, EscapeClicksTheCancelButtonWhileItCanBeClicked)
{
    Host host;
    auto* dialog = new SwitcherModalDialog(&host.window);
    dialog->resize(300, 200);
    auto* field = new QLineEdit(dialog);
    QPushButton* cancel = dialog->addButton(QStringLiteral("Cancel"), 3);
    // A default button is present as well, so the test would notice Escape being sent to the wrong
    // one.
    dialog->addButton(QStringLiteral("OK"), 4)->setDefault(true);
    dialog->setEscapeButton(cancel);
    QSignalSpy clicked(dialog, &SwitcherModalDialog::buttonClicked);
    dialog->show();
    field->setFocus();
    // The first Escape meets a disabled button and does nothing, the second clicks it. One click
    // in total shows both.
    for (bool enabled : {false, true}) {
        cancel->setEnabled(enabled);
        QTest::keyClick(field, Qt::Key_Escape);
    }
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].toInt(), 3);
    // A hidden button counts as one that cannot be clicked, even though it is enabled.
    cancel->hide();
    QTest::keyClick(dialog, Qt::Key_Escape);
    EXPECT_EQ(clicked.count(), 1);
}

TEST(ModalDialog, TabNeverLeavesTheDialog)
{
    Host host;
    // One outside field is made before the dialog and one after, so the window's focus chain has a
    // candidate to escape to in both directions.
    auto* outsideBefore = new QLineEdit(&host.window);
    auto* dialog = new SwitcherModalDialog(&host.window);
    auto* outsideAfter = new QLineEdit(&host.window);
    dialog->resize(300, 200);
    auto* e1 = new StyledLineEdit(dialog);
    auto* e2 = new StyledLineEdit(dialog);
    auto* hidden = new StyledLineEdit(dialog);
    auto* disabled = new StyledLineEdit(dialog);
    auto* e3 = new StyledLineEdit(dialog);
    hidden->hide();
    disabled->setEnabled(false);
    // Children added to a window that is already visible stay hidden until shown, and a hidden
    // field could not take the focus anyway.
    outsideBefore->show();
    outsideAfter->show();
    dialog->show();
    e1->setFocus();
    ASSERT_EQ(QApplication::focusWidget(), e1);
    // Two full rounds: after e3 the focus wraps to e1, and the hidden and disabled fields between
    // e2 and e3 are passed over.
    const QList<QWidget*> forward = {e2, e3, e1, e2, e3, e1};
    for (QWidget* expected : forward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    // Starts from e1, where the forward rounds ended, so the first step back already wraps to e3.
    const QList<QWidget*> backward = {e3, e2, e1, e3};
    for (QWidget* expected : backward) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(QApplication::focusWidget(), expected);
    }
    // With nothing focusable inside, the dialog keeps the focus itself.
    auto* empty = new SwitcherModalDialog(&host.window);
    empty->resize(100, 100);
    empty->show();
    empty->setFocus();
    QTest::keyClick(empty, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), empty);
}

TEST(TabbedDialog, TabsSwitchPages)
{
    Host host;
    auto* dialog = new TabbedDialog(&host.window);
    dialog->resize(500, 400);
    auto* p0 = new QWidget;
    auto* p1 = new QWidget;
    dialog->addTab(QStringLiteral("General"), p0);
    dialog->addTab(QStringLiteral("Input Labels"), p1);
    QSignalSpy changed(dialog, &TabbedDialog::tabChanged);
    dialog->show();
    EXPECT_EQ(dialog->headerHeight(), 44);
    EXPECT_EQ(dialog->tabs()->pos(), QPoint(27, 6));
    // The pages fill what the frame leaves over: 33 pixels off each side, the 44 pixel header
    // above and the 47 pixel button bar below, which makes 434 by 309.
    EXPECT_EQ(dialog->pages()->geometry(), QRect(33, 44, 500 - 66, 400 - 47 - 44));
    EXPECT_EQ(dialog->tabs()->currentIndex(), 0);
    dialog->tabs()->stepTab(1);
    EXPECT_EQ(dialog->pages()->currentWidget(), p1);
    // Showing the dialog may report a tab too, so only the last report is checked.
    ASSERT_GE(changed.count(), 1);
    EXPECT_EQ(changed.last()[0].toInt(), 1);
}

TEST(FramelessDialog, DragsOnlyByTheTitleBand)
{
    SwitcherFramelessDialog dialog(nullptr);
    dialog.resize(200, 150);
    dialog.move(100, 100);
    dialog.show();
    const QPoint start = dialog.pos();
    // A press at y = 60 is below the title band, so the move that follows must leave the dialog
    // alone.
    QTest::mousePress(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(50, 60));
    QTest::mouseMove(&dialog, QPoint(80, 90));
    QTest::mouseRelease(&dialog, Qt::LeftButton, Qt::NoModifier, QPoint(80, 90));
    EXPECT_EQ(dialog.pos(), start);
    // Events are built by hand here so that the move carries the held left button and exact global
    // positions.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(50, 10), dialog.mapToGlobal(QPoint(50, 10)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(70, 25), dialog.mapToGlobal(QPoint(70, 25)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &move);
    // The dialog has moved by now, so mapping (70, 25) gives a global point another (20, 15)
    // further on. The final check therefore also shows that the release itself does not move the
    // dialog.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(70, 25), dialog.mapToGlobal(QPoint(70, 25)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&dialog, &release);
    EXPECT_EQ(dialog.pos(), start + QPoint(20, 15));
}

// A drag whose release a modal dialog, a pop-up menu or another window takes
// ends where the dialog stands: a later press below the title band does not
// carry on with it.
TEST(FramelessDialog, ADragWhoseReleaseIsTakenElsewhereEndsWhereTheDialogStands)
{
    SwitcherFramelessDialog dialog(nullptr);
    dialog.resize(300, 200);
    dialog.move(100, 100);
    dialog.show();
    // The first point, at y = 15, starts the drag in the title band; the second, at y = 120, is
    // the later press below it.
    sdtest::expectTitleDragEndsWhereTheWindowStands(&dialog, QPoint(150, 15), QPoint(150, 120));
}

TEST(PopupDialog, Geometry)
{
    const QString icon = QStringLiteral(":/Common_icon_warning_white.png");
    PopupDialog one(icon, QStringLiteral("Title"), QStringLiteral("Message"), QStringLiteral("OK"), QString());
    const int iw = 48;
    EXPECT_EQ(one.width(), 525);
    // The title starts 50 pixels after the icon at 98 and is 525 - 48 - 80 = 397 wide, so it ends
    // at 495. That leaves 30 pixels on the right, the same edge the buttons are aligned to.
    EXPECT_EQ(one.titleRect().topLeft(), QPoint(iw + 50, 30));
    EXPECT_EQ(one.titleRect().width(), 525 - iw - 80);
    EXPECT_EQ(one.messageRect().top(), one.titleRect().bottom() + 6);
    // An empty second button text means no such button is made.
    ASSERT_EQ(one.buttons().size(), 1);
    QPushButton* ok = one.buttons()[0];
    EXPECT_TRUE(ok->isDefault());
    // QRect::bottom() is the last row inside, so adding 21 leaves a gap of 20 pixels.
    EXPECT_EQ(ok->pos(), QPoint(495 - ok->sizeHint().width(), one.messageRect().bottom() + 21));
    EXPECT_EQ(one.height(), ok->y() + ok->sizeHint().height() + 30);

    PopupDialog two(icon, QStringLiteral("Change Video Standard?\nSecond line"), QStringLiteral("Message"),
                    QStringLiteral("Change"), QStringLiteral("Cancel"));
    EXPECT_EQ(two.titleRect().height(), 2 * one.titleRect().height());
    ASSERT_EQ(two.buttons().size(), 2);
    QPushButton* accept = two.buttons()[0];
    QPushButton* reject = two.buttons()[1];
    // The message is the same in both, so the buttons move down by exactly the one added title
    // line.
    EXPECT_EQ(accept->y() - ok->y(), one.titleRect().height());
    EXPECT_EQ(accept->x() + accept->sizeHint().width(), 495);
    // The reject button stands 20 pixels to the left of the accept button, though it comes second
    // in the list.
    EXPECT_EQ(reject->x() + reject->sizeHint().width(), accept->x() - 20);
    EXPECT_TRUE(accept->isDefault());
    EXPECT_FALSE(reject->isDefault());
}

TEST(PopupDialog, RejectAllEndsVisibleOnesOnly)
{
    const QString icon = QStringLiteral(":/Common_icon_warning_red.png");
    PopupDialog shownA(icon, QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("OK"), QStringLiteral("Cancel"));
    PopupDialog shownB(icon, QStringLiteral("B"), QStringLiteral("b"), QStringLiteral("OK"), QString());
    PopupDialog hidden(icon, QStringLiteral("C"), QStringLiteral("c"), QStringLiteral("OK"), QString());
    QSignalSpy rejectedA(&shownA, &QDialog::rejected);
    QSignalSpy rejectedB(&shownB, &QDialog::rejected);
    QSignalSpy rejectedHidden(&hidden, &QDialog::rejected);
    shownA.show();
    shownB.show();
    {
        // rejectAll must not reach a pop-up that has been destroyed, so this one goes away while
        // still shown.
        PopupDialog gone(icon, QStringLiteral("D"), QStringLiteral("d"), QStringLiteral("OK"), QString());
        gone.show();
    } // destroyed pop-ups leave the list
    int execResult = -1;
    // Queued before exec, since exec blocks. The timer fires once exec's own event loop is running
    // and shownA is visible again.
    QTimer::singleShot(0, [] { PopupDialog::rejectAll(); });
    shownA.hide();
    shownA.setResult(1);
    execResult = shownA.exec(); // a running exec ends as rejected
    EXPECT_EQ(execResult, 0);
    EXPECT_EQ(rejectedA.count(), 1);
    EXPECT_EQ(rejectedB.count(), 1);
    // Shown without exec, this pop-up is still hidden and rejected.
    EXPECT_FALSE(shownB.isVisible());
    EXPECT_EQ(shownB.result(), 0);
    // A pop-up that was never shown gives no signal, so its owner is not told of an answer nobody
    // gave.
    EXPECT_EQ(rejectedHidden.count(), 0);
    EXPECT_FALSE(hidden.isVisible());
}

TEST(PopupDialog, AcceptButtonAccepts)
{
    PopupDialog popup(QStringLiteral(":/Common_icon_warning_white.png"), QStringLiteral("T"), QStringLiteral("M"),
                      QStringLiteral("Change"), QStringLiteral("Don't Change"));
    QTimer::singleShot(0, [&] { popup.buttons()[0]->click(); });
    // The queued click ends the loop. The same pop-up is then run again and must return the new
    // answer, not the old one.
    EXPECT_EQ(popup.exec(), 1);
    QTimer::singleShot(0, [&] { popup.buttons()[1]->click(); });
    EXPECT_EQ(popup.exec(), 0);
}
