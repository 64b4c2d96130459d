// The Settings element in profiles: video modes, clip lengths, inputs,
// multiviews, monitor enables and the local preferences, against the
// simulated switcher.
#include "APIBstr.h"
#include "ProfileSettingsNodes.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "Settings.h"
#include "StateNodesTestSupport.h"
#include "TransferQueueWaiter.h"

#include <QSettings>
#include <QStandardPaths>
#include <QXmlStreamReader>

#include <atomic>

using namespace statetest;
using namespace testsupport;

namespace {

const QStringList kArea = {QStringLiteral("Settings")};

// The media transfer queue as the waiter hears it: it reports its transfers
// dropped when the switcher changes its video mode or its clip lengths.
class FakeQueue : public QObject {
    Q_OBJECT
public:
    void cancelAll() { Q_EMIT allTransfersCancelled(); }
    void cancelClips() { Q_EMIT clipTransfersCancelled(); }
    std::atomic<int> videoModeChanges{0};
Q_SIGNALS:
    void allTransfersCancelled();
    void clipTransfersCancelled();
};

struct ModeSink : TestSink<IQMXSwitcherCallback> {
    explicit ModeSink(FakeQueue* q) : queue(q) {}
    HRESULT Notify(QMXSwitcherEventType event, QMXSwitcherVideoMode) override
    {
        if (event == qmxSwitcherEventVideoModeChanged) {
            ++queue->videoModeChanges;
            queue->cancelAll();
        }
        return S_OK;
    }
    FakeQueue* queue;
};

struct ClipSink : TestSink<IQMXSwitcherMediaPoolCallback> {
    explicit ClipSink(FakeQueue* q) : queue(q) {}
    HRESULT ClipFrameMaxCountsChanged() override
    {
        queue->cancelClips();
        return S_OK;
    }
    HRESULT FrameTotalForClipChanged() override { return S_OK; }
    FakeQueue* queue;
};

class SettingsNodesTest : public StateTest {
protected:
    void SetUp() override
    {
        setProfileTransferQueue(&queue);
        StateTest::SetUp();
    }
    void TearDown() override
    {
        detach();
        setProfileTransferQueue(nullptr);
        StateTest::TearDown();
    }
    void onConnected() override
    {
        detach();
        modeSink = makeSink<ModeSink>(&queue);
        clipSink = makeSink<ClipSink>(&queue);
        attachedTo = switcher;
        switcher->AddCallback(modeSink.get());
        attachedPool = pool(); // the sink goes with the object it was added to
        attachedPool->AddCallback(clipSink.get());
    }
    void detach()
    {
        if (attachedTo)
            attachedTo->RemoveCallback(modeSink.get());
        if (attachedPool)
            attachedPool->RemoveCallback(clipSink.get());
        attachedTo.release();
        attachedPool.release();
        settle();
    }
    static void clearLocalPreferences()
    {
        Settings* s = Settings::instance();
        for (const QString& key : s->allKeys())
            if (key.startsWith(QLatin1String("switcher")) || key == QLatin1String("isABMode"))
                s->remove(key);
    }

    FakeQueue queue;
    com::Ref<ModeSink> modeSink;
    com::Ref<ClipSink> clipSink;
    COMPtr<IQMXSwitcher> attachedTo;
    COMPtr<IQMXSwitcherMediaPool> attachedPool;
};

TEST_F(SettingsNodesTest, RandomStateRoundTripsOnEveryModel)
{
    int round = 0;
    roundTripOnEveryModel(kArea, {"switcher", "mediapool", "input/", "multiview/", "audio/monitor/"},
                          QStringLiteral("Input"), [&] {
                              // The local preferences of the file, not what this computer still has.
                              clearLocalPreferences();
                              ++round;
                          });
    EXPECT_GT(round, 0);
}

TEST_F(SettingsNodesTest, SavesTheExternalInputsAndTheModesTheModelSupports)
{
    auto in = input(3);
    ASSERT_EQ(S_OK, in->SetInt(qmxInputCurrentExternalPortType, qmxExternalPortHDMI));
    ScopedBstr empty{QString()};
    ASSERT_EQ(S_OK, in->SetString(qmxInputShortName, empty.get()));
    settle();
    const QByteArray doc = save(kArea);
    EXPECT_EQ(20, countElements(doc, "Input")); // the Wendra 2 has 20 external inputs
    EXPECT_EQ("3", attributeOf(doc, "Input", "id", 2));
    EXPECT_EQ("HDMI", attributeOf(doc, "Input", "externalPortType", 2));
    EXPECT_EQ("", attributeOf(doc, "Input", "shortName", 2));
    EXPECT_FALSE(attributeOf(doc, "Input", "shortName", 2).isNull());
    EXPECT_EQ("1080i50", attributeOf(doc, "Settings", "videoMode"));
    // A 4K model down-converts to HD, not to SD.
    EXPECT_TRUE(attributeOf(doc, "Settings", "downConvertMode").isNull());
    EXPECT_EQ(20, countElements(doc, "MultiViewVideoMode"));
    EXPECT_EQ(10, countElements(doc, "Window"));
    EXPECT_EQ(2, countElements(doc, "Clip"));

    // An HD model has no 4K rows and keeps its SD down-conversion.
    connectPreset(qmxProductCorrin);
    const QByteArray hd = save(kArea);
    EXPECT_EQ(14, countElements(hd, "MultiViewVideoMode"));
    EXPECT_EQ(0, countElements(hd, "DownConvertedHDVideoMode"));
    EXPECT_EQ("Letterbox", attributeOf(hd, "Settings", "downConvertMode"));

    // An empty short name is restored as an empty short name.
    ScopedBstr name(QStringLiteral("CAM"));
    connectPreset(qmxProductWendra2);
    ASSERT_EQ(S_OK, input(3)->SetString(qmxInputShortName, name.get()));
    settle();
    EXPECT_EQ(0, restore(doc)) << lastErrors.join("\n").toStdString();
    ScopedBstr read;
    ASSERT_EQ(S_OK, input(3)->GetString(qmxInputShortName, read.receive()));
    EXPECT_EQ(QString(), read.toQString());
    EXPECT_EQ(qmxExternalPortHDMI, sim().device().getInt("input/3", qmxInputCurrentExternalPortType));
}

// Input names longer than the switcher's fields (a short name of 4 ASCII
// characters, a long name of 20 bytes of UTF-8) are not cut into other
// names: the switcher refuses them, the input keeps its names, and the
// report names the setting, the input and the text of the file.
TEST_F(SettingsNodesTest, InputNamesLongerThanTheSwitchersFieldsAreRefusedAndTold)
{
    const QString e = QStringLiteral("\u00E9");
    struct Row {
        const char* what;
        const char* attribute;
        QMXSwitcherInputPropertyId code;
        QString text;
        bool taken;
    };
    // clang-format off
    const Row rows[] = {
        {"short name of 4",              "shortName", qmxInputShortName, QStringLiteral("CAM4"),     true},
        {"short name of 5",              "shortName", qmxInputShortName, QStringLiteral("CAM45"),    false},
        {"short name not ASCII",         "shortName", qmxInputShortName, QStringLiteral("C") + e,    false},
        {"long name of 20 bytes",        "longName",  qmxInputLongName,  e.repeated(10),             true},
        {"long name of 21 bytes",        "longName",  qmxInputLongName,  QString(19, 'x') + e,       false},
        {"long name of 21 ASCII bytes",  "longName",  qmxInputLongName,  QString(21, 'x'),           false},
    };
    // clang-format on
    const QByteArray saved = save(kArea);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ScopedBstr held;
        ASSERT_EQ(S_OK, input(3)->GetString(row.code, held.receive()));
        QString doc = QString::fromUtf8(saved);
        const QString wanted = QStringLiteral("%1=\"%2\"")
                                   .arg(QLatin1String(row.attribute), attributeOf(saved, "Input", row.attribute, 2));
        const int at = doc.indexOf(wanted, doc.indexOf(QStringLiteral("<Input id=\"3\"")));
        ASSERT_GE(at, 0);
        doc.replace(at, wanted.size(), QStringLiteral("%1=\"%2\"").arg(QLatin1String(row.attribute), row.text));
        const int errors = restore(doc.toUtf8(), kArea);
        ScopedBstr now;
        ASSERT_EQ(S_OK, input(3)->GetString(row.code, now.receive()));
        EXPECT_EQ(now.toQString().toStdString(), (row.taken ? row.text : held.toQString()).toStdString());
        EXPECT_EQ(errors, row.taken ? 0 : 1) << lastErrors.join('\n').toStdString();
        if (!row.taken) {
            ASSERT_EQ(lastFailures.size(), 1);
            EXPECT_TRUE(lastFailures[0].contains(row.text)) << lastFailures[0].toStdString();
            EXPECT_TRUE(lastFailures[0].contains(QStringLiteral("input 3"), Qt::CaseInsensitive))
                << lastFailures[0].toStdString();
        }
    }
}

// The video mode is restored before everything else of Settings, inside a
// running restore task that watches the switcher's video mode, which then
// neither aborts nor waits longer than the queue takes to answer.
TEST_F(SettingsNodesTest, AnotherVideoModeIsSetFirstWithoutAbortingTheRestore)
{
    ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoMode1080p25));
    settle();
    const QByteArray doc = save(kArea);
    ASSERT_EQ("1080p25", attributeOf(doc, "Settings", "videoMode"));
    connectPreset(qmxProductWendra2); // back at 1080i50
    queue.videoModeChanges = 0;

    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    QXmlStreamReader reader(doc);
    tree->readXml(QString(), reader);
    sim().clearCallLog();
    auto task = QSharedPointer<ProfileTaskRestoreToApi>::create(tree, QString(), switcher.get());
    // Told on the task thread (a direct connection), read on this one.
    std::atomic<int> ended{-1};
    QObject::connect(task.data(), &ProfileTask::ended, [&ended](bool ok) { ended = ok ? 1 : 0; });
    task->start();
    ASSERT_TRUE(profiletest::waitFor([&] { return ended >= 0; }));
    EXPECT_EQ(1, ended.load()); // not aborted
    task->wait();
    EXPECT_EQ(1, queue.videoModeChanges.load());
    QMXSwitcherVideoMode mode{};
    switcher->GetVideoMode(&mode);
    EXPECT_EQ(qmxVideoMode1080p25, mode);

    std::vector<std::string> writes;
    for (const auto& c : setterCalls())
        writes.push_back(c.path + " " + c.method);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ("switcher SetVideoMode", writes.front());
}

TEST_F(SettingsNodesTest, SameVideoModeAndClipLengthsWriteNothing)
{
    const QByteArray doc = save(kArea);
    sim().clearCallLog();
    EXPECT_EQ(0, restore(doc)) << lastErrors.join("\n").toStdString();
    for (const auto& c : setterCalls()) {
        EXPECT_NE("SetVideoMode", c.method);
        EXPECT_NE("SetClipMaxFrameCounts", c.method);
    }
}

// From the Lorvic 2 (20 buttons, 2 multiviews, 20 inputs) to the Corrin (10
// buttons, 1 multiview that cannot route, 8 inputs).
TEST_F(SettingsNodesTest, ProfileFromALargerModelKeepsToTheTargetsRanges)
{
    clearLocalPreferences();
    connectPreset(qmxProductLorvic2);
    const qint32 lorvic = qint32(qmxProductLorvic2), corrin = qint32(qmxProductCorrin);
    Settings* store = Settings::instance();
    for (int b = 0; b < 20; ++b)
        store->setButtonExternalInput(lorvic, b, 19 - b);
    store->setButtonCameraMapped(lorvic, 4, false);
    store->setCameraPreviewOutputAux(lorvic, 2);
    ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoMode4K25));
    settle();
    const QByteArray doc = save(kArea);
    ASSERT_EQ(20, countElements(doc, "Button"));
    ASSERT_EQ(2, countElements(doc, "MultiView"));

    connectPreset(qmxProductCorrin);
    clearLocalPreferences();
    sim().clearCallLog();
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    QXmlStreamReader reader(doc);
    tree->readXml(QString(), reader);
    tree->computeTotalWeight();
    tree->restoreToApi(QString(), nullptr);
    settle();

    // Buttons 0-9 under the Corrin's product id, nothing for 10-19.
    for (int b = 0; b < 10; ++b)
        EXPECT_EQ(19 - b, store->buttonExternalInput(corrin, b)) << b;
    EXPECT_FALSE(store->buttonCameraMapped(corrin, 4));
    EXPECT_FALSE(store->contains(QStringLiteral("switcher%1button10").arg(corrin)));
    EXPECT_EQ(2, store->cameraPreviewOutputAux(corrin));
    // Inputs 9-20 are not on the Corrin: skipped, not failed; the 4K mode
    // is refused (one error); nothing is written to a second multiview or
    // to the windows of one that cannot route.
    int inputErrors = 0;
    for (const QString& e : tree->errorTexts())
        if (e.contains(QLatin1String("'Input[")) || e.contains(QLatin1String("'Input'")))
            ++inputErrors;
    EXPECT_EQ(0, inputErrors) << tree->errorTexts().join("\n").toStdString();
    int inputsSkipped = 0;
    for (const QString& e : tree->skippedTexts())
        inputsSkipped += e.startsWith(QLatin1String("Settings: input ")) ? 1 : 0;
    EXPECT_EQ(12, inputsSkipped) << tree->skippedTexts().join("\n").toStdString();
    QMXSwitcherVideoMode mode{};
    switcher->GetVideoMode(&mode);
    EXPECT_EQ(qmxVideoMode1080i50, mode);
    for (const auto& c : setterCalls()) {
        EXPECT_NE("multiview/1", c.path);
        EXPECT_NE("SetWindowInput", c.method);
        // Refused, and reported: the 4K mode and clip lengths past the
        // Corrin's clip memory.
        if (c.result < 0) {
            EXPECT_TRUE(c.method == "SetVideoMode" || c.method == "SetClipMaxFrameCounts") << c.method;
        }
    }
}

TEST_F(SettingsNodesTest, CameraAuxWithoutProductIdStaysUnset)
{
    sim().refuseInterface("switcher", IID_IQMXSwitcherProductId);
    const QByteArray doc = save(kArea);
    EXPECT_TRUE(attributeOf(doc, "Settings", "cameraAux").isNull());
    EXPECT_FALSE(attributeOf(doc, "Settings", "abDirect").isNull());
    // Read from a file with a value, it is still not written anywhere.
    QByteArray withAux = doc;
    withAux.replace("abDirect=", "cameraAux=\"3\" abDirect=");
    clearLocalPreferences();
    restore(withAux);
    for (const QString& key : Settings::instance()->allKeys())
        EXPECT_FALSE(key.endsWith(QLatin1String("cameraPreviewOutputAux"))) << key.toStdString();
}

} // namespace

// The local preferences a profile carries are this process's alone: a test
// binary run by hand beside another (or beside the program) under the same
// user would otherwise share that user's settings file, and the other's
// writes would turn up in what a profile saves or compares.
TEST(LocalPreferencesStore, AnotherProcessWritingTheUsersSettingsIsNotSeen)
{
    const qint32 product = qint32(qmxFourCC("tst1"));
    const QString key = QStringLiteral("switcher%1cameraPreviewOutputAux").arg(product);
    // What another program started with this environment reads and writes.
    const QString shared = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                           QStringLiteral("/Vantrel Design/Switchdesk.conf");
    {
        QSettings other(shared, QSettings::IniFormat);
        other.setValue(key, 5);
        other.sync();
    }
    Settings reader;
    EXPECT_EQ(-1, reader.cameraPreviewOutputAux(product)) << reader.fileName().toStdString();
    EXPECT_EQ(-1, Settings::instance()->cameraPreviewOutputAux(product));
    QSettings other(shared, QSettings::IniFormat);
    other.remove(key);
}

#include "settings_nodes_test.moc"
