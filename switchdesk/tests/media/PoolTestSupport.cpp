/*
 * Plays the part of the user and the window system, and ties the process-wide cache and queue to
 * one switcher connection. SetUp attaches the cache first and the queue last; TearDown detaches
 * the queue first, so work still running can finish before the cache loses its switcher. While a
 * test runs, runUntil alternates event handling with single steps of the simulated clock.
 */
#include "PoolTestSupport.h"

#include "APIBstr.h"
#include "Dialogs.h"
#include "ImageScaling.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGraphicsItem>
#include <QPushButton>
#include <QThreadPool>

using namespace testsupport;

namespace pooltest {

bool dropOn(QGraphicsView* view, QGraphicsItem* item, const QMimeData* data)
{
    // Item centre to scene to viewport coordinates, which is what events sent to the viewport must
    // carry.
    const QPoint at = view->mapFromScene(item->mapToScene(item->boundingRect().center()));
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &enter);
    QDragMoveEvent move(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &move);
    QDropEvent drop(at, actions, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->viewport(), &drop);
    return move.isAccepted() && drop.isAccepted();
}

std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls)
{
    auto data = std::make_unique<QMimeData>();
    data->setUrls(urls);
    return data;
}

PopupCatcher::PopupCatcher()
{
    // A modal pop-up blocks its caller in a nested event loop; the timer still fires there and can
    // answer it.
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* popup = qobject_cast<PopupDialog*>(w);
            if (popup && popup->isVisible()) {
                // Read before the click, which may close the pop-up.
                title = popup->title();
                message = popup->message();
                over = popup->parentWidget();
                ++count;
                popup->buttons().first()->click();
                // The click may change the widget list, so a further pop-up waits for the next
                // tick.
                return;
            }
        }
    });
    m_timer.start(5);
}

void PoolFixture::SetUp()
{
    SimTest::SetUp();
    if (!scenario().empty()) {
        // The scenario's own switcher answers at the same address.
        switcher.release();
        settle();
        std::string error;
        ASSERT_TRUE(sim().loadScenarioText(scenario(), &error)) << error;
        COMPtr<IQMXSwitcherDiscovery> discovery;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         discovery.releaseAndGetVoidAddressOf()));
        ScopedBstr address(QString::fromStdString(qmxsim::Simulator::defaultAddress()));
        QMXSwitcherConnectToFailure reason{};
        discovery->ConnectTo(address.get(), switcher.releaseAndGetAddressOf(), &reason);
        ASSERT_TRUE(switcher);
        settle();
    }
    startGdiplus();
    TransferCache::instance()->setSwitcher(switcher.get());
    ASSERT_TRUE(mediatest::cacheBarrier(*TransferCache::instance()));
    queue = TransferQueue::instance();
    queue->setSwitcher(switcher.get());
}

void PoolFixture::TearDown()
{
    // Still null when an assertion ended SetUp early, since TearDown runs even then.
    if (queue)
        queue->setSwitcher(nullptr);
    QThreadPool::globalInstance()->waitForDone();
    TransferCache::instance()->setSwitcher(nullptr);
    mediatest::cacheBarrier(*TransferCache::instance());
    QCoreApplication::processEvents();
    SimTest::TearDown();
    if (!scenario().empty())
        sim().loadDefaultScenario();
}

bool PoolFixture::runUntil(const std::function<bool()>& condition)
{
    return mediatest::waitFor([&] {
        // Checked before stepping, so a condition that already holds costs no frame; one that
        // needs three frames moves the clock exactly three.
        if (condition())
            return true;
        sim().advanceFrames(1);
        settle();
        return condition();
    });
}

} // namespace pooltest
