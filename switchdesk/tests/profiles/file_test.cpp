/*
 * Tests a profile tree's round trip through XML, with small areas registered under two top-level
 * names. SetUp registers the factories before a test builds its tree; write() then turns a tree
 * into bytes in memory, and read() parses such bytes into a new tree. The first test fills a tree
 * through loadFromApi and compares it with what comes back, while the others feed read() handmade
 * documents that are reordered, faulty or cut short.
 */
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

using namespace profiletest;

namespace {

// An area with one value and a list of items that carry an index without
// an item prefix, as stills, clips and macros do.
class IndexedItem : public ProfileNode {
public:
    IndexedItem() : ProfileNode(QStringLiteral("Item"), QString(), QString())
    {
        index = new ProfilePropertyIndex(this, QString());
        addProperty(index);
        name = new ProfilePropertyQString(QStringLiteral("name"));
        addProperty(name);
    }
    // The switcher's list ends at the first item without an index.
    HRESULT getFromApi(const QString&) override { return index->isSet() ? S_OK : S_FALSE; }
    ProfilePropertyIndex* index;
    ProfilePropertyQString* name;
};

class Area : public RecordingNode {
public:
    Area(const QString& element, std::shared_ptr<Journal> journal, uint value, int items)
        : RecordingNode(element, journal, QStringLiteral("Audio"), QStringLiteral("Audio Mixer")), m_items(items)
    {
        addValue(QStringLiteral("v"), value);
        addListTemplate(new IndexedTemplate(this));
    }
    struct IndexedTemplate : ProfileNode {
        explicit IndexedTemplate(Area* area) : ProfileNode(QStringLiteral("Item"), QString(), QString()), area(area) {}
        // The first m_items calls return an item with an index and a name, and later calls return
        // a blank one, whose getFromApi answers S_FALSE. With m_items at 2, the calls give index
        // 0, index 1, then a blank item that ends the list.
        ProfileNode* createListItem() override
        {
            auto* item = new IndexedItem;
            if (area->m_made < area->m_items) {
                item->index->setU32(uint(area->m_made));
                item->name->setString(QStringLiteral("item %1").arg(area->m_made));
            }
            ++area->m_made;
            return item;
        }
        HRESULT getFromApi(const QString&) override { return S_OK; }
        // The counters live in the area, so this pointer must stay valid for as long as the
        // template can be asked for items.
        Area* area;
    };
    int m_items;
    // Counts blank items too and is not reset, so an area hands out its numbered items only once.
    int m_made = 0;
};


class ProfileFile : public testsupport::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        registerProfileTopLevelNode(QStringLiteral("MixEffectBlocks"), [this](const ProfileTopLevelContext&) {
            return new Area(QStringLiteral("MixEffectBlocks"), journal, 7, 0);
        });
        // items is read when the factory runs, not when it is registered, so a test can still set
        // it after SetUp.
        registerProfileTopLevelNode(QStringLiteral("AudioMixer"), [this](const ProfileTopLevelContext&) {
            return new Area(QStringLiteral("AudioMixer"), journal, 4, items);
        });
    }
    void TearDown() override
    {
        // The factories capture this fixture, so their registration must not outlive it.
        resetProfileTopLevelNodes();
        SimTest::TearDown();
    }

    QByteArray write(ProfileTree& tree)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QXmlStreamWriter writer(&buffer);
        writer.setAutoFormatting(true);
        tree.computeTotalWeight();
        writer.writeStartDocument();
        tree.writeXml(QString(), writer, nullptr);
        writer.writeEndDocument();
        return buffer.data();
    }

    QSharedPointer<ProfileTree> read(const QByteArray& document)
    {
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        QXmlStreamReader reader(document);
        // The path is only a label here: the XML comes from the reader, over bytes in memory.
        tree->readXml(QStringLiteral("/x/profile.xml"), reader);
        return tree;
    }

    // GoogleTest builds a new fixture for each test, so the areas of one test share a journal that
    // no other test has written to.
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    int items = 0;
};


} // namespace

TEST_F(ProfileFile, WritesRootAttributesAndAreasInOrderAndReadsThemBack)
{
    // Has to come before the tree is made, because each Area copies the count in its constructor.
    items = 2;
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    const QByteArray xml = write(*tree);
    const QString text = QString::fromUtf8(xml);
    EXPECT_TRUE(text.startsWith(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"))) << xml.constData();
    EXPECT_TRUE(text.contains(
        QStringLiteral("<Profile majorVersion=\"1\" minorVersion=\"3\" product=\"OVIK Wendra 2\">")))
        << xml.constData();
    EXPECT_LT(text.indexOf(QStringLiteral("<MixEffectBlocks")), text.indexOf(QStringLiteral("<AudioMixer")));
    EXPECT_TRUE(text.contains(QStringLiteral("<Item index=\"1\" name=\"item 1\"/>"))) << xml.constData();
    EXPECT_FALSE(text.contains(QStringLiteral("SuperSource"))) << "areas not built yet are left out";

    QSharedPointer<ProfileTree> back = read(xml);
    EXPECT_TRUE(back->root()->equals(*tree->root()));
    ProfileNode* mixer = back->root()->findChild(QStringLiteral("AudioMixer"));
    ASSERT_TRUE(mixer);
    EXPECT_TRUE(mixer->isPresent() && mixer->isRestorable());
    EXPECT_EQ(2, mixer->children().size()) << "indexed items without a prefix are kept";
    EXPECT_EQ(0, back->errorCount());
}

TEST_F(ProfileFile, ReadsReorderedSkipsDuplicateAndUnknownElements)
{
    const QByteArray doc = "<?xml version=\"1.0\"?><!-- c --><Profile majorVersion=\"1\" minorVersion=\"3\" "
                           "product=\"OVIK Wendra 2\"><AudioMixer v=\"5\"/><Unknown><MixEffectBlocks v=\"99\"/>"
                           "</Unknown><MixEffectBlocks v=\"8\">text</MixEffectBlocks><MixEffectBlocks v=\"9\"/>"
                           "<SuperSource/></Profile>";
    QSharedPointer<ProfileTree> tree = read(doc);
    auto value = [&](const char* area) {
        uint v = 0;
        // The unchecked cast relies on the area's first property being its number "v".
        static_cast<ProfilePropertyU32*>(tree->root()->findChild(QString::fromLatin1(area))->properties().first())
            ->getU32(v);
        return v;
    };
    // The 99 sits inside an unknown element and is skipped with it, the stray text does no harm,
    // and the first MixEffectBlocks wins over the later 9.
    EXPECT_EQ(8u, value("MixEffectBlocks"));
    EXPECT_EQ(5u, value("AudioMixer"));
    ProfileNode* superSource = tree->root()->findChild(QStringLiteral("SuperSource"));
    EXPECT_TRUE(superSource->isPresent());
    EXPECT_FALSE(superSource->isRestorable()) << "an area not built yet is never restored";
}

TEST_F(ProfileFile, BadItemIndexDropsOnlyThatItemAndUnreadableDocumentsFillNothing)
{
    QSharedPointer<ProfileTree> tree =
        read("<Profile><AudioMixer v=\"1\"><Item index=\"x\" name=\"a\"/><Item index=\"2\" name=\"b\"/>"
             "</AudioMixer></Profile>");
    ProfileNode* mixer = tree->root()->findChild(QStringLiteral("AudioMixer"));
    // The index "x" is not a number, so that item is dropped and counted as one error; the item
    // with index 2 stays although no items 0 and 1 precede it.
    ASSERT_EQ(1, mixer->children().size());
    EXPECT_EQ(1, tree->errorCount());

    QSharedPointer<ProfileTree> junk = read("this is not XML at all");
    EXPECT_FALSE(junk->root()->isPresent());
    // The text ends inside the Item tag, after the AudioMixer start tag was complete, so the area
    // still counts as present.
    QSharedPointer<ProfileTree> cut = read("<Profile majorVersion=\"1\"><AudioMixer v=\"3\"><Item index=\"0\"");
    EXPECT_TRUE(cut->root()->findChild(QStringLiteral("AudioMixer"))->isPresent());
}
