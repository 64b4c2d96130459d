// The source list behind the palettes' combo boxes, against the simulated
// switcher: which inputs a mask lets in, the coalesced name updates, and the
// mapping between input ids and list indices.
#include "SidebarTestSupport.h"

#include "InputSourceModel.h"
#include "QtTestWait.h"

#include <QElapsedTimer>
#include <QSignalSpy>

using namespace pagetest;
using namespace sidebartest;

namespace {

class InputSourceTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        prepare();
        connectToPreset(C("a4k3"));
    }

    // The ids of every input whose availability holds all bits of mask.
    std::vector<QMXSwitcherInputId> inputsWith(std::int64_t mask)
    {
        std::vector<QMXSwitcherInputId> out;
        COMPtr<IQMXSwitcherInputIterator> it;
        switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf());
        for (;;) {
            COMPtr<IQMXSwitcherInput> in;
            if (it->Next(in.releaseAndGetAddressOf()) != S_OK)
                break;
            QMXSwitcherInputId id = 0;
            std::int64_t avl = 0;
            in->GetInputId(&id);
            in->GetInt(qmxInputAvailability, &avl);
            if ((avl & mask) == mask)
                out.push_back(id);
        }
        return out;
    }

    std::vector<QMXSwitcherInputId> listed(InputSourceModel& m)
    {
        std::vector<QMXSwitcherInputId> out;
        for (int i = 0; i < m.count(); ++i)
            out.push_back(m.inputAt(i));
        return out;
    }
};

TEST_F(InputSourceTest, MaskSelectsInputsHoldingEveryBit)
{
    InputSourceModel all(switcher.get(), 0);
    EXPECT_EQ(inputsWith(0), listed(all));
    EXPECT_GT(all.count(), 10);

    InputSourceModel me2(switcher.get(), qmxAvailabilityMixEffectBlock2);
    EXPECT_EQ(inputsWith(qmxAvailabilityMixEffectBlock2), listed(me2));
    EXPECT_LT(me2.count(), all.count());

    const qint32 both = qmxAvailabilityKeySourcesFill | qmxAvailabilityKeySourcesCut;
    InputSourceModel fillAndCut(switcher.get(), both);
    EXPECT_EQ(inputsWith(both), listed(fillAndCut));
    InputSourceModel fillOnly(switcher.get(), qmxAvailabilityKeySourcesFill);
    EXPECT_LE(fillAndCut.count(), fillOnly.count());

    // Bit 31 widens to bits 31..63: no input of the switcher has those.
    InputSourceModel high(switcher.get(), qint32(0x80000000u));
    EXPECT_EQ(inputsWith(std::int64_t(qint32(0x80000000u))), listed(high));
    EXPECT_EQ(0, high.count());
}

TEST_F(InputSourceTest, FailedIteratorGivesAnEmptyList)
{
    sim().injectFault("switcher", "CreateIterator", E_FAIL, 1);
    InputSourceModel m(switcher.get(), 0);
    EXPECT_EQ(0, m.count());
    QSignalSpy names(&m, &InputSourceModel::inputsChanged);
    m.flush();
    ASSERT_EQ(1, names.size());
    EXPECT_TRUE(names[0][0].toStringList().isEmpty());
}

TEST_F(InputSourceTest, FlushPublishesAtOnceAndNameBurstsCoalesce)
{
    InputSourceModel m(switcher.get(), qmxAvailabilityMixEffectBlock1);
    QSignalSpy names(&m, &InputSourceModel::inputsChanged);
    m.flush();
    ASSERT_EQ(1, names.size());
    const QStringList first = names[0][0].toStringList();
    ASSERT_EQ(m.count(), first.size());
    EXPECT_FALSE(first[0].isEmpty());

    // Three renames arrive together: one list, after the quiet period. (The
    // "not yet" checks hold only when the machine was quicker than 50 ms.)
    const std::string path = "input/" + std::to_string(m.inputAt(0));
    QElapsedTimer clock;
    clock.start();
    for (const char16_t* n : {u"Cam A", u"Cam B", u"Cam C"})
        ASSERT_GE(device().set(path, qmxInputLongName, qmxsim::Value::ofString(n)), 0);
    settle();
    if (clock.elapsed() < 40) {
        EXPECT_EQ(1, names.size());
    }
    ASSERT_TRUE(sdtest::processEventsUntil([&] { return names.size() >= 2; }));
    EXPECT_EQ(2, names.size());
    EXPECT_EQ(QStringLiteral("Cam C"), names[1][0].toStringList().value(0));
    EXPECT_FALSE(names.wait(200)); // and no second one

    // A flush sends at once and cancels the pending one.
    clock.restart();
    ASSERT_GE(device().set(path, qmxInputLongName, qmxsim::Value::ofString(u"Cam D")), 0);
    settle();
    const bool quick = clock.elapsed() < 40 && names.size() == 2;
    m.flush();
    EXPECT_EQ(QStringLiteral("Cam D"), names.last()[0].toStringList().value(0));
    if (quick) {
        EXPECT_EQ(3, names.size());
        EXPECT_FALSE(names.wait(300));
        EXPECT_EQ(3, names.size());
    }
}

TEST_F(InputSourceTest, UnnamedEntriesArePublishedEmpty)
{
    InputSourceModel m(switcher.get(), qmxAvailabilityMixEffectBlock1);
    const std::string path = "input/" + std::to_string(m.inputAt(1));
    QSignalSpy names(&m, &InputSourceModel::inputsChanged);
    ASSERT_GE(device().set(path, qmxInputLongName, qmxsim::Value::ofString(u"Only")), 0);
    settle();
    ASSERT_TRUE(sdtest::processEventsUntil([&] { return !names.isEmpty(); }));
    const QStringList list = names[0][0].toStringList();
    ASSERT_EQ(m.count(), list.size());
    EXPECT_TRUE(list[0].isEmpty());
    EXPECT_EQ(QStringLiteral("Only"), list[1]);
}

TEST_F(InputSourceTest, IdsAndIndicesMapBothWays)
{
    InputSourceModel m(switcher.get(), qmxAvailabilityMixEffectBlock1);
    ASSERT_GE(m.count(), 3);
    QSignalSpy activated(&m, &InputSourceModel::activated);

    m.setCurrentInput(m.inputAt(2));
    ASSERT_EQ(1, activated.size());
    EXPECT_EQ(2, activated[0][0].toInt());
    EXPECT_EQ(m.inputAt(2), m.currentInput());

    m.setCurrentInput(987654321); // not listed: nothing changes
    EXPECT_EQ(1, activated.size());
    EXPECT_EQ(2, m.currentIndex());

    m.setCurrentIndex(m.count() + 2); // beyond the list: kept
    EXPECT_EQ(m.inputAt(2), m.currentInput());
    m.setCurrentIndex(-1);
    EXPECT_EQ(-1, m.currentInput());
    EXPECT_EQ(1, activated.size()); // setCurrentIndex never emits

    // A pick outside the list gives nothing to send.
    QMXSwitcherInputId id = 42;
    EXPECT_FALSE(m.selectIndex(m.count(), &id));
    EXPECT_FALSE(m.selectIndex(-1, &id));
    EXPECT_EQ(42, id);
    EXPECT_TRUE(m.selectIndex(1, &id));
    EXPECT_EQ(m.inputAt(1), id);

    EXPECT_EQ(2, m.indexOfInput(m.inputAt(2)));
    EXPECT_EQ(-1, m.indexOfInput(987654321));
    EXPECT_EQ(-1, m.indexOfInput(-1));
}

} // namespace
