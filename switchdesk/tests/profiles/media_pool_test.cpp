// The media pool in profiles against the simulated switcher in manual time,
// with the real transfer queue, transfer cache and media sync: saving copies
// cached files beside the XML and resolves name clashes; restoring clears
// the pool and uploads in passes, players' media first; names from the
// switcher and paths from a profile never lead out of the media folder;
// items without a file are reported; a cancelled restore cancels its upload.
#include "APIBstr.h"
#include "ImageScaling.h"
#include "MediaSync.h"
#include "ProfileDialogItems.h"
#include "ProfileMediaPool.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "SwitcherFrameIO.h"
#include "TestSupport.h"
#include "TransferCache.h"
#include "TransferQueue.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <map>

using namespace profiletest;
using testsupport::settle;
using testsupport::sim;

namespace {

// Stand-in for the media players area: players with fixed sources, so that
// the pool's restore order can be seen.
class FakePlayers : public ProfileNode {
public:
    struct Source {
        uint type;
        uint index;
    };
    explicit FakePlayers(QList<Source> sources)
        : ProfileNode(QStringLiteral("MediaPlayers"), QString(), QString()), m_sources(std::move(sources))
    {
    }
    HRESULT setUp() override
    {
        if (listTemplates().isEmpty())
            addListTemplate(new Player(this));
        return S_OK;
    }

    class Player : public ProfileNode {
    public:
        explicit Player(FakePlayers* owner)
            : ProfileNode(QStringLiteral("MediaPlayer"), QStringLiteral("Media"), QString()), m_owner(owner)
        {
        }
        HRESULT setUp() override
        {
            static const ProfilePropertyEnumEntry kTypes[] = {{qmxMediaPlayerSourceTypeStill, "Still"},
                                                              {qmxMediaPlayerSourceTypeClip, "Clip"}};
            clear();
            index = new ProfilePropertyIndex(this, QStringLiteral("Media Player"));
            type = new ProfilePropertyEnum(QStringLiteral("sourceType"), kTypes, 2);
            slot = new ProfilePropertyU32(QStringLiteral("sourceIndex"));
            addProperty(index);
            addProperty(type);
            addProperty(slot);
            return S_OK;
        }
        HRESULT getFromApi(const QString&) override
        {
            if (m_owner->m_next >= m_owner->m_sources.size())
                return S_FALSE;
            const int i = m_owner->m_next++;
            index->setU32(uint(i));
            type->setU32(m_owner->m_sources[i].type);
            slot->setU32(m_owner->m_sources[i].index);
            return S_OK;
        }
        ProfileNode* createListItem() override { return new Player(m_owner); }
        ProfilePropertyIndex* index = nullptr;
        ProfilePropertyEnum* type = nullptr;
        ProfilePropertyU32* slot = nullptr;

    private:
        FakePlayers* m_owner;
    };

private:
    QList<Source> m_sources;
    int m_next = 0;
};

QString scenario(int stills, int clips, int filledFrames)
{
    return QStringLiteral("{\"switchers\": [{\"name\": \"Studio\", \"model\": \"a4k2\", \"videoMode\": \"ntsc\", "
                          "\"stills\": %1, \"clips\": %2, \"filledClipFrames\": %3}], \"addresses\": "
                          "{\"192.168.10.240\": {\"switcher\": \"Studio\"}, \"127.0.0.1\": {\"switcher\": \"Studio\"}}}")
        .arg(stills)
        .arg(clips)
        .arg(filledFrames);
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every element of the file with its attributes, as "Element a=v b=w".
QStringList elements(const QString& path, const QString& name)
{
    QFile f(path);
    QStringList out;
    if (!f.open(QIODevice::ReadOnly))
        return out;
    QXmlStreamReader reader(&f);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement || reader.name() != name)
            continue;
        QStringList parts{name};
        for (const QXmlStreamAttribute& a : reader.attributes())
            parts << QStringLiteral("%1=%2").arg(a.name().toString(), a.value().toString());
        out << parts.join(QLatin1Char(' '));
    }
    return out;
}

class MediaPoolProfile : public testsupport::SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        startGdiplus();
        useScenario(scenario(4, 2, 2));
    }
    void TearDown() override
    {
        sync.reset();
        TransferQueue::instance()->setSwitcher(nullptr);
        QThreadPool::globalInstance()->waitForDone();
        TransferCache::instance()->setSwitcher(nullptr);
        resetProfileTopLevelNodes();
        switcher.release();
        sim().loadDefaultScenario();
        SimTest::TearDown();
    }

    void useScenario(const QString& json)
    {
        sync.reset();
        TransferQueue::instance()->setSwitcher(nullptr);
        TransferCache::instance()->setSwitcher(nullptr);
        switcher.release();
        settle();
        std::string error;
        ASSERT_TRUE(sim().loadScenarioText(json.toStdString(), &error)) << error;
        COMPtr<IQMXSwitcherDiscovery> discovery;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                         discovery.releaseAndGetVoidAddressOf()));
        BSTR address = com::allocBstrUtf8(qmxsim::Simulator::defaultAddress());
        QMXSwitcherConnectToFailure reason{};
        discovery->ConnectTo(address, switcher.releaseAndGetAddressOf(), &reason);
        SysFreeString(address);
        ASSERT_TRUE(switcher);
        settle();
        registerMediaPoolProfileNodes();
    }

    // The program's own wiring: the cache and the queue follow the switcher,
    // and the sync keeps the cache filled.
    void attach()
    {
        TransferCache::instance()->setSwitcher(switcher.get());
        TransferQueue::instance()->setSwitcher(switcher.get());
        sync = std::make_unique<MediaSync>();
        sync->setSwitcher(switcher.get());
        ASSERT_TRUE(runUntilIdle());
    }

    bool idle()
    {
        TransferQueue* queue = TransferQueue::instance();
        if (queue->stillQueue()->pendingCount() != 0)
            return false;
        for (int c = 0; c < 2; ++c)
            if (queue->clipQueue(c)->pendingCount() != 0)
                return false;
        return true;
    }
    bool runUntilIdle()
    {
        const bool ok = waitFor(
            [&] {
                sim().advanceFrames(1);
                settle();
                return idle();
            },
            120000);
        for (int i = 0; i < 30; ++i) {
            sim().advanceFrames(1);
            settle();
        }
        return ok && idle();
    }

    void setStillName(uint index, const QString& name)
    {
        ASSERT_GE(stills()->SetName(index, ScopedBstr(name).get()), 0);
        settle();
    }
    QString stillName(uint index)
    {
        ScopedBstr name;
        stills()->GetName(index, name.receive());
        return name.toQString();
    }
    QMXSwitcherHash stillHash(uint index)
    {
        QMXSwitcherHash h{};
        stills()->GetHash(index, &h);
        return h;
    }

    // Fills the named frames of a clip (and makes it valid with `count`
    // frames) as another program would, under the clip's lock.
    bool putClipFrames(int index, const QList<uint>& frames, uint count, const QString& name)
    {
        COMPtr<IQMXSwitcherClip> area = clip(index);
        auto lock = makeSink<testsupport::CountingLock>();
        if (!area || area->Lock(lock.get()) < 0 || !waitFor([&] {
                sim().advanceFrames(1);
                return lock->obtained > 0;
            })) {
            ADD_FAILURE() << "no clip lock";
            return false;
        }
        bool ok = true;
        for (uint f : frames) {
            COMPtr<IQMXSwitcherFrame> frame;
            const uint w = 720, h = 486;
            ok = ok && pool()->CreateFrame(qmxPixelFormat10BitYUVA, w, h, frame.releaseAndGetAddressOf()) >= 0;
            void* bytes = nullptr;
            ok = ok && frame->GetBytes(&bytes) >= 0 && bytes;
            if (ok)
                for (uint i = 0; i < w * h * 4; ++i)
                    static_cast<std::uint8_t*>(bytes)[i] = std::uint8_t(i / 997 + f * 31);
            ok = ok && area->Upload(f, frame.get()) >= 0 && waitFor([&] {
                     sim().advanceFrames(1);
                     BOOL valid = 0;
                     return area->IsFrameValid(f, &valid) >= 0 && valid;
                 });
        }
        if (!ok)
            ADD_FAILURE() << "frame upload failed";
        ok = ok && area->SetValid(ScopedBstr(name).get(), count) >= 0;
        area->Unlock(lock.get());
        settle();
        return ok;
    }
    bool putClipAudio(int index, const QString& name)
    {
        COMPtr<IQMXSwitcherClip> area = clip(index);
        COMPtr<IQMXSwitcherAudio> audio;
        const uint bytes = 4800 * 6;
        if (!area || pool()->CreateAudio(bytes, audio.releaseAndGetAddressOf()) < 0)
            return false;
        void* data = nullptr;
        if (audio->GetBytes(&data) < 0 || !data)
            return false;
        for (uint i = 0; i < bytes; ++i)
            static_cast<std::uint8_t*>(data)[i] = std::uint8_t(i * 5 + index);
        auto lock = makeSink<testsupport::CountingLock>();
        if (area->Lock(lock.get()) < 0 || !waitFor([&] {
                sim().advanceFrames(1);
                return lock->obtained > 0;
            }))
            return false;
        BOOL valid = 0;
        const bool ok = area->UploadAudio(ScopedBstr(name).get(), audio.get()) >= 0 && waitFor([&] {
                            sim().advanceFrames(1);
                            return area->IsAudioValid(&valid) >= 0 && valid;
                        });
        area->Unlock(lock.get());
        settle();
        return ok;
    }

    QSharedPointer<ProfileTree> loadFromSwitcher()
    {
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        tree->loadFromApi(QString());
        return tree;
    }
    bool save(const QSharedPointer<ProfileTree>& tree, const QString& path)
    {
        return writeProfileFile(*tree, path, nullptr, [] { return false; });
    }
    QSharedPointer<ProfileTree> loadFromFile(const QString& path)
    {
        QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QXmlStreamReader reader(&file);
        tree->readXml(path, reader);
        return tree;
    }
    // Runs a restore on its task thread while this thread drives the clock;
    // `during` runs after every frame. 1 success, 0 failure, -1 no end.
    int restore(const QSharedPointer<ProfileTree>& tree, const QString& path,
                const std::function<void(ProfileTaskRestoreToApi&)>& during = {})
    {
        ProfileTaskRestoreToApi task(tree, path, switcher.get());
        std::atomic<int> result{-1};
        QObject::connect(&task, &ProfileTask::ended, [&result](bool ok) { result = ok ? 1 : 0; });
        task.start();
        waitFor(
            [&] {
                sim().advanceFrames(1);
                settle();
                if (during)
                    during(task);
                return result >= 0;
            },
            180000);
        return result;
    }
    QStringList uploads()
    {
        QStringList out;
        for (const qmxsim::CallRecord& r : sim().callLog()) {
            if (r.method == "Clear" && r.path == "mediapool")
                out << QStringLiteral("clear");
            else if ((r.method == "Upload" || r.method == "UploadAudio") && r.result >= 0 &&
                     (r.path == "mediapool/stills" || r.path.rfind("mediapool/clip/", 0) == 0))
                out << QStringLiteral("%1 %2 %3")
                           .arg(QString::fromStdString(r.path), QString::fromStdString(r.method),
                                QString::fromStdString(r.argument));
        }
        return out;
    }

    COMPtr<IQMXSwitcherStills> stills() { return SimTest::stills(); }

    QTemporaryDir dir;
    std::unique_ptr<MediaSync> sync;
};

QString mediaPath(const QTemporaryDir& dir, const QString& relative) { return dir.filePath(relative); }

} // namespace

TEST(MediaPoolNames, FileStemsStayInsideTheirFolder)
{
    const std::map<QString, QString> cases = {
        {QStringLiteral("Logo"), QStringLiteral("Logo")},
        {QStringLiteral("../../x"), QStringLiteral("_.._x")},
        {QStringLiteral("a\\b/c"), QStringLiteral("a_b_c")},
        {QStringLiteral("..."), QStringLiteral("Untitled")},
        {QStringLiteral(""), QStringLiteral("Untitled")},
        {QStringLiteral(" .hidden "), QStringLiteral("hidden")},
        {QStringLiteral("tab\there"), QStringLiteral("tab_here")},
        {QStringLiteral("Logo v1.2"), QStringLiteral("Logo v1.2")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, mediaFileStem(c.first)) << c.first.toStdString();
}

TEST(MediaPoolNames, ProfilePathsAreConfinedToTheMediaFolder)
{
    QTemporaryDir dir;
    const QString profile = dir.filePath(QStringLiteral("p.xml"));
    QDir(dir.path()).mkpath(mediaFolderName);
    struct Case {
        const char* path;
        bool accepted;
    };
    const Case cases[] = {
        {"OVIK Media Pool/Logo.png", true},
        {"OVIK Media Pool/Intro/Intro 0001.png", true},
        {"OVIK Media Pool/./Logo.png", true},
        {"/etc/passwd", false},
        {"../secret.png", false},
        {"OVIK Media Pool/../../secret.png", false},
        {"OVIK Media Pool\\..\\secret.png", false},
        {"C:/Windows/win.ini", false},
        {"secret.png", false},
        {"OVIK Media Pool", false},
        {"", false},
    };
    for (const Case& c : cases) {
        QString why;
        const QString file = profileMediaFile(profile, QString::fromUtf8(c.path), &why);
        EXPECT_EQ(c.accepted, !file.isEmpty()) << c.path << " " << why.toStdString();
        if (c.accepted)
            EXPECT_TRUE(file.startsWith(dir.filePath(mediaFolderName) + QLatin1Char('/'))) << file.toStdString();
        else
            EXPECT_FALSE(why.isEmpty()) << c.path;
    }
    // A link inside the media folder that points out of it is refused too.
    QFile secret(dir.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.close();
    ASSERT_TRUE(QFile::link(secret.fileName(), dir.filePath(mediaFolderName + QStringLiteral("/link.png"))));
    EXPECT_TRUE(profileMediaFile(profile, mediaFolderName + QStringLiteral("/link.png")).isEmpty());
}

TEST_F(MediaPoolProfile, SavingCopiesTheCachedStillAndSavingAgainCopiesNothing)
{
    setStillName(0, QStringLiteral("Logo"));
    for (uint i = 1; i < 4; ++i)
        stills()->SetInvalid(i);
    settle();
    attach();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ((QStringList{QStringLiteral("Still index=0 name=Logo path=OVIK Media Pool/Logo.png")}),
              elements(profile, QStringLiteral("Still")));
    const QString png = dir.filePath(QStringLiteral("OVIK Media Pool/Logo.png"));
    const QByteArray saved = fileBytes(png);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_TRUE(frameFileMatchesHash(png, stillHash(0)));
    bool inCache = false;
    for (QDirIterator it(TransferCacheWorker::cacheFolder(), QDir::Files); it.hasNext();) {
        const QString entry = it.next();
        inCache = inCache || fileBytes(entry) == saved;
    }
    EXPECT_TRUE(inCache) << "the profile's picture is a byte copy of a cache entry";

    auto mediaFiles = [this] {
        QStringList out;
        for (QDirIterator it(dir.filePath(mediaFolderName), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
            const QString file = it.next();
            out << QStringLiteral("%1 %2").arg(file).arg(QFileInfo(file).lastModified().toMSecsSinceEpoch());
        }
        out.sort();
        return out;
    };
    const QStringList before = mediaFiles();
    auto again = loadFromSwitcher();
    ASSERT_TRUE(save(again, dir.filePath(QStringLiteral("b.xml"))));
    EXPECT_EQ(0, again->errorCount());
    EXPECT_EQ(before, mediaFiles());
    EXPECT_EQ(elements(profile, QStringLiteral("Still")), elements(dir.filePath(QStringLiteral("b.xml")), QStringLiteral("Still")));
}

TEST_F(MediaPoolProfile, NameClashesGetNumberedNamesOnTheSwitcherAndInTheFile)
{
    setStillName(0, QStringLiteral("Logo"));
    setStillName(1, QStringLiteral("Logo"));
    setStillName(2, QStringLiteral("Logo v1.2"));
    setStillName(3, QStringLiteral("Logo v1.2"));
    attach();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ((QStringList{
                  QStringLiteral("Still index=0 name=Logo path=OVIK Media Pool/Logo.png"),
                  QStringLiteral("Still index=1 name=Logo 2 path=OVIK Media Pool/Logo 2.png"),
                  QStringLiteral("Still index=2 name=Logo v1.2 path=OVIK Media Pool/Logo v1.2.png"),
                  QStringLiteral("Still index=3 name=Logo v1.2 2 path=OVIK Media Pool/Logo v1.2 2.png"),
              }),
              elements(profile, QStringLiteral("Still")));
    EXPECT_EQ(QStringLiteral("Logo 2"), stillName(1));
    EXPECT_EQ(QStringLiteral("Logo v1.2 2"), stillName(3));
    // The name checked is the name written, and it holds the still's picture.
    EXPECT_TRUE(frameFileMatchesHash(dir.filePath(QStringLiteral("OVIK Media Pool/Logo 2.png")), stillHash(1)));
    EXPECT_TRUE(frameFileMatchesHash(dir.filePath(QStringLiteral("OVIK Media Pool/Logo v1.2 2.png")), stillHash(3)));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("OVIK Media Pool/Logo v1 2.png"))));
}

// (The simulated switcher keeps clips without holes, so frame paths are
// seen on a whole clip; a frame's number is its own index plus one.)
TEST_F(MediaPoolProfile, ClipFramesAudioOnlyAndEmptyClips)
{
    useScenario(scenario(4, 3, 2));
    ASSERT_GE(pool()->Clear(), 0);
    settle();
    ASSERT_TRUE(putClipFrames(0, {0, 1, 2}, 3, QStringLiteral("Intro")));
    ASSERT_TRUE(putClipAudio(1, QStringLiteral("Jingle")));
    attach();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ((QStringList{QStringLiteral("Clip index=0 name=Intro"), QStringLiteral("Clip index=1")}),
              elements(profile, QStringLiteral("Clip")));
    EXPECT_EQ((QStringList{QStringLiteral("Frame index=0 path=OVIK Media Pool/Intro/Intro 0001.png"),
                           QStringLiteral("Frame index=1 path=OVIK Media Pool/Intro/Intro 0002.png"),
                           QStringLiteral("Frame index=2 path=OVIK Media Pool/Intro/Intro 0003.png")}),
              elements(profile, QStringLiteral("Frame")));
    for (uint f = 0; f < 3; ++f) {
        QMXSwitcherHash hash{};
        ASSERT_GE(clip(0)->GetFrameHash(f, &hash), 0);
        EXPECT_TRUE(frameFileMatchesHash(dir.filePath(QStringLiteral("OVIK Media Pool/Intro/Intro %1.png").arg(f + 1, 4, 10, QLatin1Char('0'))), hash));
    }
    EXPECT_EQ((QStringList{QStringLiteral("Audio name=Jingle path=OVIK Media Pool/Jingle.wav")}),
              elements(profile, QStringLiteral("Audio")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("OVIK Media Pool/Jingle.wav"))).isFile());
}
