/*
 * Checks how a ProfileTree loads, weighs, restores, aborts and reports errors, with recording
 * nodes in place of a switcher's parts. The nodes of a tree share one Journal, so its entries give
 * the order of work across the whole tree. Restore tests load the tree first, empty the journal
 * and then look at what the restore alone has logged. Aborts come from a node's own restore as
 * well as from a second thread, which HoldingNode keeps in step with the restore.
 */
#include "ProfileTestSupport.h"
#include "TestSupport.h"

#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace profiletest;

namespace {

struct Progress : ProfileCallback {
    QList<float> values;
    void progress(float v) override { values << v; }
};

// root ─ A (pass 3, its property in pass 0) ─ A1
//      ─ B (pass 1)
//      ─ L (a list of 2 items)
struct Fixture {
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    ProfileTree tree{QStringLiteral("Profile")};
    RecordingNode* a;
    RecordingNode* a1;
    RecordingNode* b;

    Fixture()
    {
        a = new RecordingNode(QStringLiteral("A"), journal);
        a1 = new RecordingNode(QStringLiteral("A1"), journal);
        b = new RecordingNode(QStringLiteral("B"), journal);
        a->addChild(a1);
        a1->addValue(QStringLiteral("v"), 1);
        b->addValue(QStringLiteral("w"), 2);
        auto* list = new RecordingNode(QStringLiteral("L"), journal);
        list->addListTemplate(new RecordingList(QStringLiteral("Item"), journal, 2));
        tree.root()->addChild(a);
        tree.root()->addChild(b);
        tree.root()->addChild(list);
        a->setRestorePass(3);
        // A property's own pass wins over its node's: this one runs in pass 0, long before A
        // itself in pass 3.
        RecordingProperty* early = a->addValue(QStringLiteral("early"), 5);
        early->setRestorePass(0);
        b->setRestorePass(1);
        // Comes last, once the children, the list template and the passes are in place.
        tree.setUp();
    }
};

// A part whose restore waits until the abort reaches it, and which then
// holds the abort's walk over the tree until the restore has ended.
class HoldingNode : public RecordingNode {
public:
    using RecordingNode::RecordingNode;
    // Logs the restore, announces that it is running and then blocks until abort() has reached
    // this node. Because the wait tests a flag, an abort that came first is not missed.
    HRESULT restoreToApi(const QString& path) override
    {
        RecordingNode::restoreToApi(path);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_restoring = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_reached; });
        return S_OK;
    }
    // Lets the waiting restore go on and then blocks until restoreEnded() is called. The abort
    // therefore has to come from another thread than the restore, or neither would ever finish.
    void abort() override
    {
        RecordingNode::abort();
        std::unique_lock<std::mutex> lock(m_mutex);
        m_reached = true;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_restoreEnded; });
    }
    bool waitRestoring()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_restoring; });
        return true;
    }
    void restoreEnded()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_restoreEnded = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex. Each flag only goes from false to true, so a node serves for a single
    // restore.
    bool m_restoring = false;
    bool m_reached = false;
    bool m_restoreEnded = false;
};

} // namespace

TEST(ProfileTree, LoadFillsListsUntilTheFirstAbsentItem)
{
    Fixture f;
    f.tree.loadFromApi(QString());
    ProfileNode* list = f.tree.root()->children().at(2);
    ASSERT_EQ(2, list->children().size());
    for (ProfileNode* item : list->children())
        EXPECT_TRUE(item->isPresent() && item->isSelected());
    EXPECT_TRUE(f.a1->isPresent());
    // The absent item that ends the list is not counted as an error.
    EXPECT_EQ(0, f.tree.errorCount());
}

TEST(ProfileTree, RestoreRunsEachNodeAndPropertyOnceInItsPass)
{
    Fixture f;
    f.tree.loadFromApi(QString());
    f.journal->entries.clear();
    // Has to follow the load, which makes the list items that the weight counts.
    f.tree.computeTotalWeight();
    Progress progress;
    f.tree.restoreToApi(QString(), &progress);
    // Entries read kind, node, pass, and the passes run in rising order: pass 0 takes A.early and
    // then L with its two items, pass 1 takes B, pass 3 takes A. A1 has no pass of its own and
    // follows A into pass 3.
    const QStringList expected = {
        QStringLiteral("prop:A.early:0"),   QStringLiteral("restore:L:0"),
        QStringLiteral("restore:Item:0"),    QStringLiteral("prop:Item.n:0"),    QStringLiteral("restore:Item:0"),
        QStringLiteral("prop:Item.n:0"),     QStringLiteral("restore:B:1"),      QStringLiteral("prop:B.w:1"),
        QStringLiteral("restore:A:3"),       QStringLiteral("restore:A1:3"),     QStringLiteral("prop:A1.v:3"),
    };
    EXPECT_EQ(expected, f.journal->entries);
    ASSERT_FALSE(progress.values.isEmpty());
    EXPECT_FLOAT_EQ(1.0f, progress.values.last());
    for (int i = 1; i < progress.values.size(); ++i)
        EXPECT_GE(progress.values[i], progress.values[i - 1]);
}

TEST(ProfileTree, DeselectedSubtreesAreLeftOutOfWeightAndRestore)
{
    Fixture f;
    f.tree.loadFromApi(QString());
    f.tree.computeTotalWeight();
    EXPECT_FLOAT_EQ(7.0f, f.tree.totalWeight()); // root, A, A1, B, L, two items
    f.a->setSelected(false);
    // The recount leaves out A and, with it, A1: 7 - 2 = 5.
    f.tree.computeTotalWeight();
    EXPECT_FLOAT_EQ(5.0f, f.tree.totalWeight());
    f.journal->entries.clear();
    f.tree.restoreToApi(QString(), nullptr);
    // The text ":A" matches entries of both A and A1, and also the early property, which has a
    // pass of its own.
    for (const QString& e : f.journal->entries)
        EXPECT_FALSE(e.contains(QLatin1String(":A"))) << e.toStdString();
}

TEST(ProfileTree, EmptinessAndEquality)
{
    Fixture f1, f2;
    EXPECT_TRUE(f1.tree.root()->isEmpty()) << "nothing present yet";
    f1.tree.loadFromApi(QString());
    f2.tree.loadFromApi(QString());
    EXPECT_FALSE(f1.tree.root()->isEmpty());
    EXPECT_TRUE(f1.tree.root()->equals(*f2.tree.root()));
    static_cast<ProfilePropertyU32*>(f2.b->properties().first())->setU32(9);
    EXPECT_FALSE(f1.tree.root()->equals(*f2.tree.root()));

    auto journal = std::make_shared<Journal>();
    RecordingNode bare(QStringLiteral("N"), journal);
    bare.addChild(new RecordingNode(QStringLiteral("C"), journal));
    bare.setFlags(ProfileNode::Present | ProfileNode::Selected);
    bare.children().first()->setFlags(ProfileNode::Present);
    EXPECT_TRUE(bare.isEmpty()) << "present nodes without set properties are empty";
}

TEST(ProfileTree, AbortStopsWithinOneNodesWork)
{
    Fixture f;
    f.tree.loadFromApi(QString());
    f.journal->entries.clear();
    // The abort comes from within the restore, on the same thread, in pass 1. B's own entry is
    // logged before the hook runs, so it is the last one.
    f.b->onRestore = [&f](RecordingNode*) { f.tree.abortAll(); };
    f.tree.restoreToApi(QString(), nullptr);
    EXPECT_EQ(f.journal->entries.last(), QStringLiteral("restore:B:1"))
        << "B's own property and every later node are skipped";
    EXPECT_FALSE(f.journal->entries.contains(QStringLiteral("restore:A:3")));
}

TEST(ProfileTree, AbortFromAnotherThreadStopsALoad)
{
    auto journal = std::make_shared<Journal>();
    ProfileTree tree(QStringLiteral("Profile"));
    auto* list = new RecordingNode(QStringLiteral("L"), journal);
    // A million items keep the load busy past the aborter's 20 ms; a load that finished sooner
    // would fail the size check.
    list->addListTemplate(new RecordingList(QStringLiteral("Item"), journal, 1000000));
    tree.root()->addChild(list);
    tree.setUp();
    QThread* aborter = QThread::create([&tree] {
        QThread::msleep(20);
        tree.abortAll();
    });
    aborter->start();
    tree.loadFromApi(QString());
    aborter->wait();
    delete aborter;
    EXPECT_LT(list->children().size(), 1000000);
    EXPECT_TRUE(list->isAborted());
}

// An abort from another thread marks the nodes one at a time. A restore
// that leaves the part it was in must not start the next part (an upload,
// say) because the walk has not reached it yet.
TEST(ProfileTree, AbortFromAnotherThreadStartsNoFurtherPart)
{
    auto journal = std::make_shared<Journal>();
    ProfileTree tree(QStringLiteral("Profile"));
    auto* a = new HoldingNode(QStringLiteral("A"), journal);
    tree.root()->addChild(a);
    tree.root()->addChild(new RecordingNode(QStringLiteral("B"), journal));
    tree.setUp();
    tree.loadFromApi(QString());
    journal->entries.clear();
    std::thread restore([&] {
        tree.restoreToApi(QString(), nullptr);
        // Called from the restoring thread once the whole restore has returned; this frees the
        // abort's walk, which until then has not got past A.
        a->restoreEnded();
    });
    // The abort must find the restore inside A. The result is checked only after join(), since
    // leaving the test with a joinable std::thread would end the program.
    const bool restoring = a->waitRestoring();
    tree.abortAll(); // reaches A, and stays there until the restore has ended
    restore.join();
    ASSERT_TRUE(restoring);
    EXPECT_EQ(QStringList{QStringLiteral("restore:A:0")}, journal->entries) << journal->entries.join(' ').toStdString();
}

TEST(ProfileTree, FailuresAreCountedAndNamed)
{
    Fixture f;
    f.b->getResult = E_FAIL;
    f.tree.loadFromApi(QString());
    EXPECT_EQ(1, f.tree.errorCount());
    ASSERT_EQ(1, f.tree.errorTexts().size());
    EXPECT_EQ(QStringLiteral("Error(s) occurred when getting 'B' node from the API."), f.tree.errorTexts().first());
    EXPECT_FALSE(f.b->isPresent());
    EXPECT_TRUE(f.a->isPresent()) << "the traversal goes on";
}

TEST(ProfileTree, GroupsIndexInPreOrder)
{
    auto journal = std::make_shared<Journal>();
    ProfileTree tree(QStringLiteral("Profile"));
    auto* pool = new RecordingNode(QStringLiteral("MacroPool"), journal, QStringLiteral("Macro"), QStringLiteral("Macros"));
    auto* control =
        new RecordingNode(QStringLiteral("MacroControl"), journal, QStringLiteral("Macro"), QStringLiteral("Macros"));
    tree.root()->addChild(pool);
    tree.root()->addChild(control);
    tree.root()->addChild(new RecordingNode(QStringLiteral("NoGroup"), journal));
    QMultiHash<QString, ProfileNode*> groups;
    tree.groups(groups);
    EXPECT_EQ(2, groups.size());
    // QMultiHash::values gives the latest insertion first, so control before pool means that pool,
    // the earlier child, was inserted first. The node without a group name is left out of the
    // count.
    EXPECT_EQ((QList<ProfileNode*>{control, pool}), groups.values(QStringLiteral("Macro")))
        << "most recently inserted first";
}
