// Helpers of the media pool and player tests: drops delivered to a graphics
// view as a window system delivers them (enter, move, drop on the viewport),
// a catcher for modal pop-ups, and a fixture connected to the simulated
// switcher of a chosen scenario with the process-wide transfer queue and
// cache attached to it.
#pragma once

#include "MediaTestSupport.h"
#include "TransferQueue.h"

#include <QGraphicsView>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace pooltest {

// Enter, move and drop at the centre of the item; true when an item took
// the move and the view accepted the drop. The mime data stays the caller's.
bool dropOn(QGraphicsView* view, QGraphicsItem* item, const QMimeData* data);
// The view's mime data for file URLs or for a streamed payload.
std::unique_ptr<QMimeData> urlData(const QList<QUrl>& urls);

// Answers every modal pop-up with its first button and remembers the last.
class PopupCatcher {
public:
    PopupCatcher();
    QString title;
    QString message;
    const QWidget* over = nullptr; // the window it was shown over; null: one of its own
    int count = 0;

private:
    QTimer m_timer;
};

class PoolFixture : public testsupport::SimTest {
protected:
    // Empty: the simulator's default switcher.
    virtual std::string scenario() const { return {}; }
    void SetUp() override;
    void TearDown() override;

public:
    // Runs the switcher's clock a frame at a time until the condition holds.
    bool runUntil(const std::function<bool()>& condition);

    TransferQueue* queue = nullptr;
};

} // namespace pooltest
