#include "termsignals/TerminationSignals.h"

#include "QtTestWait.h"

#include <QObject>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <memory>

namespace {

class TerminationSignals : public ::testing::Test {
protected:
    // Whatever ends the test binary later may rely on the defaults.
    void TearDown() override { termsignals::stopWatching(); }
};

struct Delivery {
    int calls = 0;
    int signal = 0;
};

void record(QObject* context, Delivery& d)
{
    termsignals::whenCaught(context, [&d](int sig) {
        ++d.calls;
        d.signal = sig;
    });
}

void sayLastWord()
{
    const char text[] = "last word\n";
    if (write(2, text, sizeof text - 1) < 0) {
    }
}

} // namespace

TEST_F(TerminationSignals, EachSignalReachesTheEventLoopOnceWhetherItCameBeforeOrAfter)
{
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        for (bool before : {false, true}) {
            SCOPED_TRACE(testing::Message() << "signal " << sig << (before ? " before" : " after"));
            ASSERT_TRUE(termsignals::watch());
            EXPECT_EQ(termsignals::caught(), 0);
            QObject context;
            Delivery d;
            if (before)
                std::raise(sig);
            record(&context, d);
            if (!before)
                std::raise(sig);
            // Nothing runs inside the handler, only from the event loop.
            EXPECT_EQ(d.calls, 0);
            EXPECT_EQ(termsignals::caught(), sig);
            ASSERT_TRUE(sdtest::processEventsUntil([&] { return d.calls > 0; }));
            EXPECT_EQ(d.signal, sig);
            // Later passes of the loop do not run it again.
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            EXPECT_EQ(d.calls, 1);
        }
    }
}

TEST_F(TerminationSignals, WatchingAgainForgetsTheSignalOfTheLastRun)
{
    ASSERT_TRUE(termsignals::watch());
    std::raise(SIGTERM);
    ASSERT_EQ(termsignals::caught(), SIGTERM);
    ASSERT_TRUE(termsignals::watch());
    EXPECT_EQ(termsignals::caught(), 0);
    QObject context;
    Delivery d;
    record(&context, d);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(d.calls, 0) << "the byte left by the earlier signal woke the new watcher";
    std::raise(SIGINT);
    ASSERT_TRUE(sdtest::processEventsUntil([&] { return d.calls > 0; }));
    EXPECT_EQ(d.signal, SIGINT);
}

TEST_F(TerminationSignals, NothingRunsForAContextThatIsGone)
{
    ASSERT_TRUE(termsignals::watch());
    Delivery gone;
    {
        QObject context;
        record(&context, gone);
    }
    QObject other;
    Delivery kept;
    std::raise(SIGTERM);
    record(&other, kept);
    ASSERT_TRUE(sdtest::processEventsUntil([&] { return kept.calls > 0; }));
    EXPECT_EQ(gone.calls, 0);
}

TEST_F(TerminationSignals, ASecondSignalEndsAtOnceAfterTheLastWord)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        EXPECT_EXIT(
            {
                termsignals::watch(sayLastWord);
                std::raise(sig);
                std::raise(sig);
                std::_Exit(0);
            },
            ::testing::KilledBySignal(sig), "last word");
    }
}

TEST_F(TerminationSignals, StoppingGivesBackTheDefaultActionsAndKeepsTheSignalCaught)
{
    ASSERT_TRUE(termsignals::watch());
    std::raise(SIGINT);
    termsignals::stopWatching();
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction now = {};
        sigaction(sig, nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_DFL) << sig;
    }
    EXPECT_EQ(termsignals::caught(), SIGINT);
}

TEST_F(TerminationSignals, AnEndedRunEndsAsSignalledOnlyWhenASignalCame)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            termsignals::watch();
            std::raise(SIGHUP);
            termsignals::endAsSignalled();
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGHUP), "");
    EXPECT_EXIT(
        {
            termsignals::watch();
            termsignals::endAsSignalled();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(3), "");
    // At exit: after the objects made later are gone.
    EXPECT_EXIT(
        {
            termsignals::watch();
            termsignals::endAsSignalledAtExit();
            static struct Later {
                ~Later() { sayLastWord(); }
            } later;
            std::raise(SIGTERM);
            std::exit(0);
        },
        ::testing::KilledBySignal(SIGTERM), "last word");
}
