// Macros in profiles against the simulated switcher: the traversals that
// wait for transfers run on a worker thread while this thread advances the
// simulator's manual clock and delivers its notices.
#include "APIBstr.h"
#include "AutosaveTestSupport.h"
#include "MacroProfileNodes.h"
#include "ProfileTasks.h"
#include "ProfileTopLevel.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <thread>

using namespace testsupport;

namespace {

// Runs the given loop while the simulator's clock runs, until it holds.
void runUntil(const std::function<bool()>& condition)
{
    while (!condition()) {
        sim().advanceFrames(1);
        sim().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
}

// An autosave into a folder of its own whose cycles run the simulator's
// clock while they wait.
struct AutosaveFolder {
    QTemporaryDir dir;
};
struct AutosaveRig : AutosaveFolder, profiletest::AutosaveRig {
    explicit AutosaveRig(IQMXSwitcher* switcher) : profiletest::AutosaveRig(dir.path(), switcher, &runUntil) {}
};

class MacroProfileTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        resetProfileTopLevelNodes();
        registerMacroProfileNodes();
    }
    void TearDown() override
    {
        resetProfileTopLevelNodes();
        SimTest::TearDown();
    }

    // Runs `work` on a thread while the simulator's clock runs here; false
    // when it has not ended by the deadline.
    bool runWhileClockRuns(const std::function<void()>& work, bool advance = true)
    {
        std::atomic<bool> done{false};
        std::thread t([&] {
            work();
            done = true;
        });
        while (!done) {
            if (advance)
                sim().advanceFrames(1);
            sim().drain();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        t.join();
        return true;
    }

    QByteArray save()
    {
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(runWhileClockRuns([&] {
            tree->loadFromApi(QString());
            tree->computeTotalWeight();
            QXmlStreamWriter writer(&buffer);
            writer.setAutoFormatting(true);
            writer.writeStartDocument();
            tree->writeXml(QString(), writer, nullptr);
            writer.writeEndDocument();
        }));
        lastErrors = tree->errorCount();
        return buffer.data();
    }

    void restore(const QByteArray& document)
    {
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        QXmlStreamReader reader(document);
        tree->readXml(QStringLiteral("/x/profile.xml"), reader);
        EXPECT_TRUE(runWhileClockRuns([&] { tree->restoreToApi(QString(), nullptr); }));
        lastErrors = tree->errorCount();
    }

    void record(std::uint32_t index, const std::u16string& name, int cuts)
    {
        ASSERT_EQ(S_OK, sim().device().startMacroRecording(index, name, u"notes"));
        auto me = block(0);
        for (int i = 0; i < cuts; ++i)
            ASSERT_EQ(S_OK, me->PerformCut());
        ASSERT_EQ(S_OK, sim().device().addMacroPause(12));
        ASSERT_EQ(S_OK, sim().device().stopMacroRecording());
        settle();
    }

    std::vector<std::uint8_t> content(std::uint32_t index)
    {
        std::vector<std::uint8_t> bytes;
        sim().device().macroContent(index, bytes);
        return bytes;
    }

    // Uploads a block as it is into a slot, named "Damaged", as another
    // program could.
    void putMacro(std::uint32_t index, const std::vector<std::uint8_t>& bytes)
    {
        auto pool = switcher.query<IQMXSwitcherMacroPool>();
        COMPtr<IQMXSwitcherMacro> macro;
        ASSERT_EQ(S_OK, pool->NewMacro(std::uint32_t(bytes.size()), macro.releaseAndGetAddressOf()));
        void* raw = nullptr;
        ASSERT_EQ(S_OK, macro->GetBytes(&raw));
        std::memcpy(raw, bytes.data(), bytes.size());
        ScopedBstr name(QStringLiteral("Damaged")), notes{QString()};
        COMPtr<IQMXSwitcherTransferMacro> transfer;
        ASSERT_EQ(S_OK, pool->Upload(index, name.get(), notes.get(), macro.get(), transfer.releaseAndGetAddressOf()));
        for (int i = 0; i < 200 && content(index) != bytes; ++i) {
            sim().advanceFrames(1);
            sim().drain();
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(bytes, content(index));
    }

    void clearSlots()
    {
        auto pool = switcher.query<IQMXSwitcherMacroPool>();
        for (std::uint32_t i : {0u, 3u})
            pool->Delete(i);
        settle();
    }

    int lastErrors = 0;
};

TEST_F(MacroProfileTest, SavesMacrosAsNamedOperationsAndRestoresTheSameBytes)
{
    record(0, u"Open", 3);
    record(3, u"Close", 1);
    auto control = switcher.query<IQMXSwitcherMacroControl>();
    ASSERT_EQ(S_OK, control->SetLoop(1));
    const std::vector<std::uint8_t> first = content(0), fourth = content(3);
    ASSERT_FALSE(first.empty());

    const QByteArray xml = save();
    EXPECT_EQ(lastErrors, 0);
    const QString text = QString::fromUtf8(xml);
    EXPECT_TRUE(text.contains(QStringLiteral("<Macro index=\"0\" name=\"Open\" description=\"notes\">")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("<Macro index=\"3\" name=\"Close\"")));
    EXPECT_FALSE(text.contains(QStringLiteral("<Macro index=\"1\"")));
    EXPECT_EQ(text.count(QStringLiteral("<Op id=\"CutTransition\" mixEffectBlockIndex=\"0\"/>")), 4);
    EXPECT_EQ(text.count(QStringLiteral("<Op id=\"MacroSleep\" frames=\"12\"/>")), 2);
    EXPECT_TRUE(text.contains(QStringLiteral("<MacroControl loop=\"True\"/>"))) << text.toStdString();

    // Onto an empty pool: the same blocks come back, byte for byte.
    clearSlots();
    ASSERT_EQ(S_OK, control->SetLoop(0));
    ASSERT_TRUE(content(0).empty());
    restore(xml);
    EXPECT_EQ(lastErrors, 0);
    EXPECT_EQ(content(0), first);
    EXPECT_EQ(content(3), fourth);
    BOOL loop = 0;
    ASSERT_EQ(S_OK, control->GetLoop(&loop));
    EXPECT_TRUE(loop);
}

// The autosave compares the switcher's tree, whose macros' operations are
// read only when a tree is written, with the tree of its last file, which
// holds them: an unchanged pool is the same as its own file, and a macro
// renamed, described anew or removed is not.
TEST_F(MacroProfileTest, AnUnchangedPoolEqualsItsOwnFile)
{
    record(0, u"Open", 3);
    record(3, u"Close", 1);
    const QByteArray xml = save();
    ASSERT_EQ(0, lastErrors);
    auto sameAsFile = [&] {
        QSharedPointer<ProfileTree> live = makeProfileTreeGUI(switcher.get());
        QSharedPointer<ProfileTree> file = makeProfileTreeGUI(switcher.get());
        QXmlStreamReader reader(xml);
        file->readXml(QStringLiteral("/x/profile.xml"), reader);
        EXPECT_TRUE(runWhileClockRuns([&] { live->loadFromApi(QString()); }));
        return live->root()->equals(*file->root());
    };
    EXPECT_TRUE(sameAsFile());
    auto pool = switcher.query<IQMXSwitcherMacroPool>();
    const struct {
        const char* what;
        std::function<HRESULT()> change;
    } changes[] = {
        {"renamed", [&] { return pool->SetName(3, ScopedBstr(QStringLiteral("Shut")).get()); }},
        {"described", [&] { return pool->SetDescription(3, ScopedBstr(QStringLiteral("other")).get()); }},
        {"removed", [&] { return pool->Delete(3); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(S_OK, c.change());
        settle();
        EXPECT_FALSE(sameAsFile());
    }
}

// A macro recorded again into its slot under the same name and notes differs
// only in its operations: the next autosave keeps it, and the one after that
// (nothing changed) writes nothing.
TEST_F(MacroProfileTest, AnAutosaveFollowsAMacroRecordedAgainUnderTheSameName)
{
    record(0, u"Open", 3);
    record(3, u"Close", 1);
    AutosaveRig rig(switcher.get());
    rig.cycle();
    ASSERT_EQ(1, rig.files.size());
    rig.cycle();
    ASSERT_EQ(1, rig.files.size()) << "nothing changed";

    const std::vector<std::uint8_t> before = content(0);
    record(0, u"Open", 1);
    ASSERT_NE(before, content(0));
    rig.cycle();
    ASSERT_EQ(2, rig.files.size()) << "the macro recorded again was not saved";
    rig.cycle();
    EXPECT_EQ(2, rig.files.size()) << "nothing changed since";
}

// A macro the switcher holds damaged cannot be saved, so no autosave file
// holds it: it is no change to write a new file for every minute.
TEST_F(MacroProfileTest, ADamagedMacroIsNoChangeToAutosave)
{
    record(0, u"Open", 2);
    std::vector<std::uint8_t> damaged = content(0);
    damaged.insert(damaged.end(), {4, 0, 0xfe, 0xff}); // a record of no known kind
    putMacro(2, damaged);
    AutosaveRig rig(switcher.get());
    rig.cycle();
    ASSERT_EQ(1, rig.files.size());
    rig.cycle();
    EXPECT_EQ(1, rig.files.size()) << "the damaged macro made another file";
    // The macros that can be saved are still followed.
    record(0, u"Open", 1);
    rig.cycle();
    EXPECT_EQ(2, rig.files.size());
}

TEST_F(MacroProfileTest, AnUnknownOperationKeepsOnlyItsOwnMacroFromUploading)
{
    record(0, u"Open", 2);
    record(3, u"Close", 1);
    QString text = QString::fromUtf8(save());
    // Macro 3's only cut becomes an operation the codec does not know; its
    // parameters also come in another order than the codec's.
    const int at = text.indexOf(QStringLiteral("<Macro index=\"3\""));
    ASSERT_GE(at, 0);
    const int cut = text.indexOf(QStringLiteral("<Op id=\"CutTransition\""), at);
    text.replace(cut, int(strlen("<Op id=\"CutTransition\"")), QStringLiteral("<Op id=\"Bogus\""));
    const int sleep0 = text.indexOf(QStringLiteral("<Op id=\"MacroSleep\" frames=\"12\"/>"));
    text.replace(sleep0, int(strlen("<Op id=\"MacroSleep\" frames=\"12\"/>")),
                 QStringLiteral("<Op frames=\"13\" id=\"MacroSleep\"/>"));
    clearSlots();
    restore(text.toUtf8());
    EXPECT_GT(lastErrors, 0);
    EXPECT_TRUE(content(3).empty());
    const std::vector<std::uint8_t> opened = content(0);
    ASSERT_FALSE(opened.empty());
    const std::vector<std::uint8_t> tail(opened.end() - 8, opened.end());
    EXPECT_EQ(tail, (std::vector<std::uint8_t>{8, 0, 7, 0, 13, 0, 0, 0}));
}

// A macro the switcher hands over damaged (a record cut off by the end of
// its block, or a record of no known kind) is one failure of the save, never
// stored shorter than the switcher holds it; the other macros are saved.
TEST_F(MacroProfileTest, ADamagedMacroFromTheSwitcherIsToldNotSavedShort)
{
    record(0, u"Open", 2);
    const std::vector<std::uint8_t> whole = content(0);
    ASSERT_GE(whole.size(), 8u);
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"last record cut short", std::vector<std::uint8_t>(whole.begin(), whole.end() - 2)},
        {"a record's first bytes after the last",
         [&] {
             auto b = whole;
             b.insert(b.end(), {8, 0});
             return b;
         }()},
        {"a record of no known kind",
         [&] {
             auto b = whole;
             b.insert(b.end(), {4, 0, 0xfe, 0xff});
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        putMacro(2, c.bytes);

        const QString text = QString::fromUtf8(save());
        EXPECT_GT(lastErrors, 0);
        EXPECT_FALSE(text.contains(QStringLiteral("<Macro index=\"2\""))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("<Macro index=\"0\" name=\"Open\"")));
    }
}

// A macro edited by hand into junk is one failure of the macros part, told
// in plain words: never restored, never listed twice.
TEST_F(MacroProfileTest, AJunkMacroIsOneFailureInPlainWordsAndNotRestored)
{
    record(0, u"Open", 3);
    record(3, u"Close", 1);
    QString text = QString::fromUtf8(save());
    const int at = text.indexOf(QStringLiteral("<Macro index=\"0\""));
    ASSERT_GE(at, 0);
    // Every operation of macro 1 becomes junk.
    const int end = text.indexOf(QStringLiteral("</Macro>"), at);
    QString macro = text.mid(at, end - at);
    macro.replace(QRegularExpression(QStringLiteral("<Op id=\"[^\"]*\"")), QStringLiteral("<Op id=\"junk\""));
    text.replace(at, end - at, macro);
    clearSlots();
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    QXmlStreamReader reader(text.toUtf8());
    ASSERT_TRUE(tree->readXml(QStringLiteral("/x/profile.xml"), reader));
    ASSERT_TRUE(runWhileClockRuns([&] { tree->restoreToApi(QString(), nullptr); }));
    EXPECT_TRUE(content(0).empty()) << "half a macro is not uploaded";
    EXPECT_FALSE(content(3).empty());
    ASSERT_EQ(1, tree->errorCount()) << tree->errorTexts().join('\n').toStdString();
    const QString failure = tree->failureTexts().value(0);
    EXPECT_TRUE(failure.startsWith(QStringLiteral("Macros: macro 1 \u201cOpen\u201d was not restored")))
        << failure.toStdString();
    EXPECT_TRUE(failure.contains(QStringLiteral("\u201cjunk\u201d"))) << failure.toStdString();
    EXPECT_FALSE(failure.contains(QStringLiteral("node")) || failure.contains(QStringLiteral("property")));
    EXPECT_EQ(QStringList{QStringLiteral("Macros")}, tree->failedParts());
    EXPECT_FALSE(tree->restoredParts().contains(QStringLiteral("Macros")));
    EXPECT_FALSE(tree->unrestoredParts().contains(QStringLiteral("Macros")));
}

// Text parameters are sized in the bytes the record stores them in (UTF-8
// and a NUL), so a non-ASCII label fits.
TEST_F(MacroProfileTest, NonAsciiTextParametersFitTheirRecords)
{
    const QByteArray document = "<?xml version=\"1.0\"?><Profile majorVersion=\"1\" minorVersion=\"0\">"
                                "<MacroPool><Macro index=\"5\" name=\"N\" description=\"\">"
                                "<Op id=\"MacroLabel\" macroIndex=\"5\" label=\"\xC3\x87\x61\x66\xC3\xA9\"/>"
                                "<Op id=\"CameraControl16Bit\" address=\"1\" category=\"2\" parameter=\"3\" "
                                "action=\"Set\" values=\"1, -2, 3\"/>"
                                "</Macro></MacroPool></Profile>";
    restore(document);
    const std::vector<std::uint8_t> bytes = content(5);
    ASSERT_EQ(bytes.size(), 16u + 16u);
    // MacroLabel: length 8 + 7 rounded up, storage 7, the label's six bytes and NUL.
    EXPECT_EQ(bytes[0], 16);
    EXPECT_EQ(bytes[6], 7);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&bytes[8])), std::string("\xC3\x87"
                                                                                 "af\xC3\xA9"));
    EXPECT_EQ(bytes[16], 16);
    EXPECT_EQ(bytes[18], 15);
}

// A name or description longer than the switcher's field (20 and 128 bytes
// of UTF-8), from a file written by hand or by another program: the macro
// is restored with the text cut between characters to fit, never inside
// one; the switcher refused the whole macro.
TEST_F(MacroProfileTest, TextsLongerThanTheSwitchersFieldsAreCutBetweenCharacters)
{
    const QString e = QStringLiteral("\u00E9"), yen = QStringLiteral("\u5186"), face = QStringLiteral("\U0001F600");
    const QString a19 = QString(19, QLatin1Char('a')), a127 = QString(127, QLatin1Char('d'));
    struct Row {
        const char* what;
        QString name, description;
        QString storedName, storedDescription;
    };
    // clang-format off
    const Row rows[] = {
        {"fitting exactly",           QString(20, 'n'), QString(128, 'd'),       QString(20, 'n'), QString(128, 'd')},
        {"one ASCII byte over",       QString(21, 'n'), QString(129, 'd'),       QString(20, 'n'), QString(128, 'd')},
        {"two-byte letters",          e.repeated(11),   e.repeated(65),          e.repeated(10),   e.repeated(64)},
        {"a letter across the end",   a19 + e,          a127 + e,                a19,              a127},
        {"three-byte letters",        yen.repeated(7),  yen.repeated(43),        yen.repeated(6),  yen.repeated(42)},
        {"four-byte characters",      face.repeated(6), face.repeated(33),       face.repeated(5), face.repeated(32)},
        {"empty",                     QString(),        QString(),               QString(),        QString()},
    };
    // clang-format on
    auto pool = switcher.query<IQMXSwitcherMacroPool>();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        clearSlots();
        QByteArray document;
        QXmlStreamWriter writer(&document);
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("Profile"));
        writer.writeAttribute(QStringLiteral("majorVersion"), QStringLiteral("1"));
        writer.writeAttribute(QStringLiteral("minorVersion"), QStringLiteral("0"));
        writer.writeStartElement(QStringLiteral("MacroPool"));
        writer.writeStartElement(QStringLiteral("Macro"));
        writer.writeAttribute(QStringLiteral("index"), QStringLiteral("3"));
        writer.writeAttribute(QStringLiteral("name"), row.name);
        writer.writeAttribute(QStringLiteral("description"), row.description);
        writer.writeEmptyElement(QStringLiteral("Op"));
        writer.writeAttribute(QStringLiteral("id"), QStringLiteral("MacroSleep"));
        writer.writeAttribute(QStringLiteral("frames"), QStringLiteral("9"));
        writer.writeEndDocument();
        restore(document);
        EXPECT_EQ(lastErrors, 0);
        EXPECT_EQ(content(3), (std::vector<std::uint8_t>{8, 0, 7, 0, 9, 0, 0, 0}));
        ScopedBstr name, description;
        ASSERT_EQ(S_OK, pool->GetName(3, name.receive()));
        ASSERT_EQ(S_OK, pool->GetDescription(3, description.receive()));
        EXPECT_EQ(name.toQString().toStdString(), row.storedName.toStdString());
        EXPECT_EQ(description.toQString().toStdString(), row.storedDescription.toStdString());
    }
}

// A disconnect during a download: nothing answers the transfer, and the
// abort that follows it ends the save at once instead of hanging.
TEST_F(MacroProfileTest, AnAbortDuringADownloadEndsTheWait)
{
    record(0, u"Open", 1);
    sim().setCallLogEnabled(true);
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    tree->loadFromApi(QString());
    tree->computeTotalWeight();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::thread t([&] {
        QXmlStreamWriter writer(&buffer);
        started = true;
        tree->writeXml(QString(), writer, nullptr);
        done = true;
    });
    auto downloading = [] {
        for (const auto& r : sim().callLog())
            if (r.method == "Download")
                return true;
        return false;
    };
    while (!(started && downloading()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(downloading());
    EXPECT_FALSE(done);
    sim().device().disconnect();
    sim().drain();
    tree->abortAll();
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    sim().setCallLogEnabled(false);
    ASSERT_TRUE(done);
    t.join();
    EXPECT_FALSE(QString::fromUtf8(buffer.data()).contains(QStringLiteral("<Macro ")));
}

// A cancel (or a disconnect) can come at any point of a save that is
// downloading macros: the save adds each macro's operations to the tree
// while the abort walks the same child lists on another thread. Aborts at
// random points, many times over; the thread sanitizer build checks that
// the two never touch a list at once.
TEST_F(MacroProfileTest, AbortsAtRandomPointsWhileMacrosDownload)
{
    for (std::uint32_t i = 0; i < 5; ++i)
        record(i, u"M", 4 + int(i));
    sim().setCallLogEnabled(true);
    std::mt19937 random(64);
    auto downloads = [] {
        int n = 0;
        for (const auto& r : sim().callLog())
            n += r.method == "Download" ? 1 : 0;
        return n;
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        tree->loadFromApi(QString());
        tree->computeTotalWeight();
        sim().clearCallLog();
        const int downloadsFirst = int(random() % 6);
        const int framesAfter = int(random() % 4);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        std::atomic<bool> done{false};
        std::thread t([&] {
            QXmlStreamWriter writer(&buffer);
            tree->writeXml(QString(), writer, nullptr);
            done = true;
        });
        while (!done && downloads() < downloadsFirst) {
            sim().advanceFrames(1);
            sim().drain();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        for (int f = 0; f < framesAfter && !done; ++f) {
            sim().advanceFrames(1);
            sim().drain();
        }
        // Several aborts, so that one of them walks the lists while the
        // download that just ended is still adding to them.
        for (int k = 0; k < 20; ++k)
            tree->abortAll();
        while (!done) {
            sim().advanceFrames(1);
            sim().drain();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        ASSERT_TRUE(done) << "the save did not end after the abort";
        t.join();
    }
    sim().setCallLogEnabled(false);
}

} // namespace

// A profile of a switcher with more macro slots restored onto one with
// fewer: a macro meant for a slot the switcher lacks is skipped and told as
// such, never tried on the switcher (that was told as a macro that could not
// be sent, an error), and the macros that fit come back.
TEST_F(MacroProfileTest, MacrosForSlotsTheSwitcherLacksAreSkippedAndTold)
{
    record(2, u"Opening", 1);
    record(30, u"Late", 2);
    const std::vector<std::uint8_t> opening = content(2);
    const QByteArray doc = save();
    ASSERT_EQ(0, lastErrors);

    std::string error;
    ASSERT_TRUE(sim().loadScenarioText(
        R"({"switchers": [{"name": "Small", "model": "a4k2", "macros": 10}],
            "addresses": {"192.168.10.240": {"switcher": "Small"}, "127.0.0.1": {"switcher": "Small"}}})",
        &error))
        << error;
    connectToDefaultAddress();
    sim().setCallLogEnabled(true);
    sim().clearCallLog();
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    QXmlStreamReader reader(doc);
    tree->readXml(QStringLiteral("/x/profile.xml"), reader);
    EXPECT_TRUE(runWhileClockRuns([&] { tree->restoreToApi(QString(), nullptr); }));
    EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(1, tree->skippedCount());
    const QString skipped = tree->skippedTexts().join(QLatin1Char('\n'));
    EXPECT_TRUE(skipped.contains(QString::fromUtf8("macro 31 \u201cLate\u201d"))) << skipped.toStdString();
    for (const auto& call : sim().callLog())
        if (call.path == "macropool" && call.method == "Upload") {
            EXPECT_LT(std::atoi(call.argument.c_str()), 10) << call.argument;
        }
    sim().setCallLogEnabled(false);
    EXPECT_EQ(opening, content(2));
}
