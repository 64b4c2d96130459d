#include "PlatformEvent.h"

#include <QSignalSpy>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Collects the debug messages written while it lives.
class MessageCatcher {
public:
    MessageCatcher() { s_messages.clear(), m_previous = qInstallMessageHandler(&MessageCatcher::handle); }
    ~MessageCatcher() { qInstallMessageHandler(m_previous); }
    static QStringList messages() { return s_messages; }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& text) { s_messages << text; }
    static QStringList s_messages;
    QtMessageHandler m_previous;
};
QStringList MessageCatcher::s_messages;

struct FakeTable {
    QByteArray text = "/dev/sda1 / ext4 rw 0 0\n";
    int reads = 0;
    PlatformEvent::Snapshot reader()
    {
        return [this] {
            ++reads;
            return text;
        };
    }
};

} // namespace

TEST(PlatformEvent, EmitsOncePerChangeOfTheTable)
{
    FakeTable table;
    PlatformEvent events(table.reader(), QString());
    ASSERT_TRUE(events.isActive());
    QSignalSpy spy(&events, &PlatformEvent::driveChanged);

    const QByteArray steps[] = {
        "/dev/sda1 / ext4 rw 0 0\n",                                // unchanged
        "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/stick vfat rw 0 0\n", // stick inserted
        "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/stick vfat rw 0 0\n", // unchanged
        "/dev/sda1 / ext4 rw 0 0\n/dev/sdb1 /media/STICK vfat rw 0 0\n", // renamed
        "/dev/sda1 / ext4 rw 0 0\n",                                // removed
    };
    const int expected[] = {0, 1, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        table.text = steps[i];
        events.checkForChanges();
        EXPECT_EQ(spy.count(), expected[i]) << "step " << i;
    }
}

TEST(PlatformEvent, OnlyOneWatcherIsActive)
{
    FakeTable table;
    auto first = std::make_unique<PlatformEvent>(table.reader(), QString());
    ASSERT_TRUE(first->isActive());
    {
        MessageCatcher catcher;
        PlatformEvent second(table.reader(), QString());
        EXPECT_FALSE(second.isActive());
        EXPECT_EQ(MessageCatcher::messages(), QStringList{QStringLiteral("Failed to setup platform events")});
        QSignalSpy spy(&second, &PlatformEvent::driveChanged);
        table.text = "changed";
        second.checkForChanges();
        EXPECT_EQ(spy.count(), 0) << "an inert watcher never emits";
    }
    first.reset();
    PlatformEvent third(table.reader(), QString());
    EXPECT_TRUE(third.isActive()) << "a watcher can start once the first is gone";
}

TEST(PlatformEvent, UnwatchablePathLeavesItInert)
{
    FakeTable table;
    MessageCatcher catcher;
    PlatformEvent events(table.reader(), QStringLiteral("/nonexistent/mounts"));
    EXPECT_FALSE(events.isActive());
    EXPECT_EQ(MessageCatcher::messages(), QStringList{QStringLiteral("Failed to setup platform events")});
    EXPECT_EQ(table.reads, 0);
    PlatformEvent next(table.reader(), QString());
    EXPECT_TRUE(next.isActive()) << "a failed set-up does not hold the watcher slot";
}

TEST(PlatformEvent, WatchesTheSystemMountTable)
{
    PlatformEvent events;
    EXPECT_TRUE(events.isActive());
    QSignalSpy spy(&events, &PlatformEvent::driveChanged);
    events.checkForChanges();
    EXPECT_EQ(spy.count(), 0) << "nothing was mounted or unmounted";
}
