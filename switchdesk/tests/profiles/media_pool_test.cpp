// The media pool in profiles against the simulated switcher in manual time,
// with the real transfer queue, transfer cache and media sync: saving copies
// cached files beside the XML and resolves name clashes; restoring clears
// the pool and uploads in passes, players' media first; names from the
// switcher and paths from a profile never lead out of the media folder;
// items without a file are reported; a cancelled restore cancels its upload.
#include "APIBstr.h"
#include "AutosaveTestSupport.h"
#include "ImageScaling.h"
#include "MediaSync.h"
#include "MediaTestSupport.h"
#include "ProfileAutosave.h"
#include "ProfileDialogItems.h"
#include "ProfileFiles.h"
#include "ProfileMediaPool.h"
#include "ProfileSourceNodes.h"
#include "ProfileTasks.h"
#include "ProfileTestSupport.h"
#include "ProfileTopLevel.h"
#include "SwitcherFrameIO.h"
#include "TestSupport.h"
#include "TransferCache.h"
#include "TransferQueue.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QThreadPool>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <map>
#include <mutex>

using namespace profiletest;
using testsupport::settle;
using testsupport::sim;

namespace {

QString scenario(int stills, int clips, int filledFrames)
{
    return QStringLiteral(
               "{\"switchers\": [{\"name\": \"Studio\", \"model\": \"a4k2\", \"videoMode\": \"ntsc\", "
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

// An autosave whose cycles wait on the event loop.
struct PoolAutosave : profiletest::AutosaveRig {
    PoolAutosave(const QString& root, IQMXSwitcher* switcher)
        : profiletest::AutosaveRig(root, switcher, [](const std::function<bool()>& done) { waitFor(done); })
    {}
};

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
        connectToDefaultAddress();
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
        ASSERT_TRUE(mediatest::runTransfersUntilIdle());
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
    // finish false leaves the clip unfinished, as a cancelled upload does.
    bool putClipFrames(int index, const QList<uint>& frames, uint count, const QString& name, bool finish = true,
                       std::uint8_t seed = 0)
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
                    static_cast<std::uint8_t*>(bytes)[i] = std::uint8_t(i / 997 + f * 31 + seed);
            ok = ok && area->Upload(f, frame.get()) >= 0 && waitFor([&] {
                     sim().advanceFrames(1);
                     BOOL valid = 0;
                     return area->IsFrameValid(f, &valid) >= 0 && valid;
                 });
        }
        if (!ok)
            ADD_FAILURE() << "frame upload failed";
        ok = ok && (!finish || area->SetValid(ScopedBstr(name).get(), count) >= 0);
        area->Unlock(lock.get());
        settle();
        return ok;
    }
    bool putClipAudio(int index, const QString& name, std::uint8_t seed = 0)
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
            static_cast<std::uint8_t*>(data)[i] = std::uint8_t(i * 5 + index + seed);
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
    // The restore dialog for a saved profile, shown over the window.
    std::unique_ptr<ProfileDialogItems> restoreDialogFor(const QString& profile, QWidget& window)
    {
        auto tree = loadFromFile(profile);
        if (!tree)
            return nullptr;
        window.resize(1100, 760);
        window.show();
        auto dialog = std::make_unique<ProfileDialogItems>(&window);
        dialog->showForTree(tree, false);
        return dialog;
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
    // `during` runs after every frame and answers whether the clock keeps
    // running. `around` is given the task before it starts and null before
    // the task goes. 1 success, 0 failure, -1 no end.
    int restore(const QSharedPointer<ProfileTree>& tree, const QString& path,
                const std::function<bool(ProfileTaskRestoreToApi&)>& during = {},
                const std::function<void(ProfileTaskRestoreToApi*)>& around = {})
    {
        ProfileTaskRestoreToApi task(tree, path, switcher.get());
        std::atomic<int> result{-1};
        QObject::connect(&task, &ProfileTask::ended, [&result](bool ok) { result = ok ? 1 : 0; });
        struct Around {
            const std::function<void(ProfileTaskRestoreToApi*)>& f;
            ~Around()
            {
                if (f)
                    f(nullptr);
            }
        } leave{around};
        if (around)
            around(&task);
        task.start();
        bool clock = true;
        waitFor([&] {
            if (clock)
                sim().advanceFrames(1);
            settle();
            if (during && clock)
                clock = during(task);
            return result >= 0;
        });
        return result;
    }
    bool putStill(uint index, std::uint8_t seed, const QString& name = QStringLiteral("New"))
    {
        COMPtr<IQMXSwitcherFrame> frame;
        const uint w = 720, h = 486;
        void* bytes = nullptr;
        if (pool()->CreateFrame(qmxPixelFormat10BitYUVA, w, h, frame.releaseAndGetAddressOf()) < 0 ||
            frame->GetBytes(&bytes) < 0 || !bytes)
            return false;
        for (uint i = 0; i < w * h * 4; ++i)
            static_cast<std::uint8_t*>(bytes)[i] = std::uint8_t(i / 509 + seed);
        auto lock = makeSink<testsupport::CountingLock>();
        COMPtr<IQMXSwitcherStills> area = stills();
        if (area->Lock(lock.get()) < 0 || !waitFor([&] {
                sim().advanceFrames(1);
                return lock->obtained > 0;
            }))
            return false;
        const QMXSwitcherHash old = stillHash(index);
        const bool ok = area->Upload(index, ScopedBstr(name).get(), frame.get()) >= 0 && waitFor([&] {
                            sim().advanceFrames(1);
                            return std::memcmp(stillHash(index).data, old.data, sizeof old.data) != 0;
                        });
        area->Unlock(lock.get());
        settle();
        return ok;
    }
    // Names and content hashes of every valid still and clip.
    QStringList poolState()
    {
        QStringList out;
        std::uint32_t count = 0;
        stills()->GetCount(&count);
        for (uint i = 0; i < count; ++i) {
            BOOL valid = 0;
            if (stills()->IsValid(i, &valid) >= 0 && valid)
                out << QStringLiteral("still %1 %2 %3").arg(i).arg(stillName(i), testsupport::hashText(stillHash(i)));
        }
        for (int c = 0; c < 2; ++c) {
            COMPtr<IQMXSwitcherClip> area = clip(c);
            BOOL valid = 0, audio = 0;
            std::uint32_t frames = 0;
            area->IsValid(&valid);
            area->IsAudioValid(&audio);
            area->GetFrameCount(&frames);
            ScopedBstr name, audioName;
            area->GetName(name.receive());
            area->GetAudioName(audioName.receive());
            if (valid)
                out << QStringLiteral("clip %1 %2 %3 frames").arg(c).arg(name.toQString()).arg(frames);
            for (uint f = 0; valid && f < frames; ++f) {
                QMXSwitcherHash h{};
                area->GetFrameHash(f, &h);
                out << QStringLiteral("clip %1 frame %2 %3").arg(c).arg(f).arg(testsupport::hashText(h));
            }
            QMXSwitcherHash h{};
            area->GetAudioHash(&h);
            if (audio)
                out << QStringLiteral("clip %1 audio %2 %3")
                           .arg(c)
                           .arg(audioName.toQString(), testsupport::hashText(h));
        }
        return out;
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

    // New content under the same names: a still, clip 0's frames, clip 0's
    // audio; `element` and `item` find it in a profile file.
    struct ContentChange {
        const char* what;
        std::function<bool()> change;
        QString element;
        int item;
    };
    std::vector<ContentChange> contentChanges(uint still, std::uint8_t seed)
    {
        ScopedBstr clipName, audioName;
        EXPECT_GE(clip(0)->GetName(clipName.receive()), 0);
        EXPECT_GE(clip(0)->GetAudioName(audioName.receive()), 0);
        const QString frames = clipName.toQString(), audio = audioName.toQString();
        return {
            {still == 0 ? "still 0" : "still 2", [=] { return putStill(still, seed); }, QStringLiteral("Still"),
             int(still)},
            {"clip 0 frames",
             [=] {
                 // Emptied first, so that each frame's upload is seen to land.
                 return clip(0)->SetInvalid() >= 0 && putClipFrames(0, {0, 1}, 2, frames, true, seed + 1);
             },
             QStringLiteral("Frame"), 0},
            {"clip 0 audio", [=] { return clip(0)->SetAudioInvalid() >= 0 && putClipAudio(0, audio, seed + 2); },
             QStringLiteral("Audio"), 0},
        };
    }

    COMPtr<IQMXSwitcherStills> stills() { return SimTest::stills(); }

    QTemporaryDir dir;
    std::unique_ptr<MediaSync> sync;
};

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

// Long names, in any script, make stems that fit with room for a frame
// number, and a clash among them still finds a free name: the number added
// survives the cut.
TEST(MediaPoolNames, LongNamesFitAndStillFindAFreeName)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString names[] = {
        QString(200, QLatin1Char('a')), QString(100, QChar(0x6F22)),                // 3 bytes each
        QString::fromUtf8("\xF0\x9F\x8E\xB5").repeated(80),                         // 4 bytes each
        QStringLiteral("Logo ") + QString(150, QChar(0xE9)) + QStringLiteral(" 7"), // ends in a number
    };
    for (const QString& name : names) {
        const QString stem = mediaFileStem(name);
        EXPECT_LE(stem.toUtf8().size(), kMediaStemBytes) << name.toStdString();
        EXPECT_TRUE(name.startsWith(stem)) << name.toStdString();
        QFile taken(dir.filePath(stem + QStringLiteral(".png")));
        ASSERT_TRUE(taken.open(QIODevice::WriteOnly)) << taken.errorString().toStdString();
        taken.close();
        QString free;
        ASSERT_TRUE(uniqueMediaName(dir.path(), name, QStringLiteral(".png"), free)) << name.toStdString();
        EXPECT_TRUE(free.endsWith(QStringLiteral(" 2"))) << free.toStdString();
        EXPECT_FALSE(QFileInfo::exists(dir.filePath(mediaFileStem(free) + QStringLiteral(".png"))));
    }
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
    EXPECT_EQ(elements(profile, QStringLiteral("Still")),
              elements(dir.filePath(QStringLiteral("b.xml")), QStringLiteral("Still")));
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
        EXPECT_TRUE(frameFileMatchesHash(
            dir.filePath(QStringLiteral("OVIK Media Pool/Intro/Intro %1.png").arg(f + 1, 4, 10, QLatin1Char('0'))),
            hash));
    }
    EXPECT_EQ((QStringList{QStringLiteral("Audio name=Jingle path=OVIK Media Pool/Jingle.wav")}),
              elements(profile, QStringLiteral("Audio")));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("OVIK Media Pool/Jingle.wav"))).isFile());
}

// A cache entry that is not whole (its write cut off by a full disk, or
// damaged since) is never put into a profile as the item's media, whatever
// the item's kind: the save says what it left out, and no file stands
// beside the profile under that item's name.
TEST_F(MediaPoolProfile, ADamagedCacheEntryOfAnyKindIsLeftOutAndTold)
{
    useScenario(scenario(4, 3, 2));
    ASSERT_GE(pool()->Clear(), 0);
    settle();
    ASSERT_TRUE(putStill(0, 41));
    setStillName(0, QStringLiteral("Logo"));
    ASSERT_TRUE(putClipFrames(0, {0}, 1, QStringLiteral("Intro")));
    ASSERT_TRUE(putClipAudio(1, QStringLiteral("Jingle")));
    attach();
    ASSERT_TRUE(mediatest::cacheBarrier(*TransferCache::instance()));
    QMXSwitcherHash stillHash{}, frameHash{};
    ASSERT_GE(stills()->GetHash(0, &stillHash), 0);
    ASSERT_GE(clip(0)->GetFrameHash(0, &frameHash), 0);

    // Each entry by what it holds: the audio is a WAV, the pictures are
    // told apart by the hash they record.
    auto entryOf = [&](const QString& kind) {
        const QString folder = TransferCacheWorker::cacheFolder();
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            const QString path = folder + QLatin1Char('/') + name;
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            const bool wav = f.read(4) == "RIFF";
            if ((kind == QLatin1String("audio") && wav) ||
                (kind == QLatin1String("still") && frameFileMatchesHash(path, stillHash)) ||
                (kind == QLatin1String("frame") && frameFileMatchesHash(path, frameHash)))
                return path;
        }
        return QString();
    };
    const struct {
        const char* kind;
        const char* file;  // beside the profile
        const char* label; // as the save's report names the item
    } cases[] = {
        {"still", "OVIK Media Pool/Logo.png", "Logo"},
        {"frame", "OVIK Media Pool/Intro/Intro 0001.png", "Intro"},
        {"audio", "OVIK Media Pool/Jingle.wav", "Jingle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString entry = entryOf(QString::fromLatin1(c.kind));
        ASSERT_FALSE(entry.isEmpty());
        ASSERT_TRUE(QFile::resize(entry, QFileInfo(entry).size() / 2));
        QTemporaryDir folder;
        const QString profile = folder.filePath(QStringLiteral("a.xml"));
        auto tree = loadFromSwitcher();
        save(tree, profile);
        const QString report = tree->errorTexts().join(QLatin1Char('\n'));
        EXPECT_TRUE(report.contains(QString::fromLatin1(c.label))) << report.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder.filePath(QString::fromLatin1(c.file))));
    }
}

// A clip whose upload was cancelled part-way keeps some frames on the
// switcher; with audio given to it, it is saved. The file never names a
// picture that was not written beside it, and the save says what it left out.
TEST_F(MediaPoolProfile, AHalfUploadedClipIsSavedWithoutFramesItCannotHoldAndTheSaveSaysSo)
{
    useScenario(scenario(4, 2, 0));
    ASSERT_GE(pool()->Clear(), 0);
    settle();
    ASSERT_TRUE(putClipFrames(0, {0, 1}, 5, QStringLiteral("Intro"), false));
    ASSERT_TRUE(putClipAudio(0, QStringLiteral("Jingle")));
    BOOL valid = 1;
    ASSERT_GE(clip(0)->IsValid(&valid), 0);
    ASSERT_FALSE(valid);
    attach();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    const QString errors = tree->errorTexts().join(QLatin1Char('\n'));
    EXPECT_GE(tree->errorCount(), 1) << "the save is not complete";
    EXPECT_TRUE(errors.contains(QStringLiteral("Clip 1 is unfinished"))) << errors.toStdString();
    EXPECT_TRUE(elements(profile, QStringLiteral("Frame")).isEmpty());
    EXPECT_EQ((QStringList{QStringLiteral("Audio name=Jingle path=OVIK Media Pool/Jingle.wav")}),
              elements(profile, QStringLiteral("Audio")));
    // Every file the profile names exists beside it.
    QFile f(profile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&f);
    int named = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement ||
            !reader.attributes().hasAttribute(QStringLiteral("path")))
            continue;
        ++named;
        const QString path = reader.attributes().value(QStringLiteral("path")).toString();
        EXPECT_TRUE(QFileInfo(dir.filePath(path)).isFile()) << path.toStdString();
    }
    EXPECT_EQ(1, named);
    EXPECT_TRUE(profileMediaFilesMissing(*tree, profile).isEmpty());

    // A file the document names that is not beside it is caught and counted.
    ASSERT_TRUE(QFile::remove(dir.filePath(QStringLiteral("OVIK Media Pool/Jingle.wav"))));
    EXPECT_EQ(QStringList{QStringLiteral("The profile names \u201cOVIK Media Pool/Jingle.wav\u201d, which was not "
                                         "written beside it.")},
              profileMediaFilesMissing(*tree, profile));
}

TEST_F(MediaPoolProfile, RestoreClearsThePoolAfterTheQueueDroppedItsTransfersThenUploadsPlayersMediaFirst)
{
    registerSourceProfileNodes();
    attach();
    ASSERT_EQ(S_OK, player(0)->SetSource(qmxMediaPlayerSourceTypeClip, 1));
    ASSERT_EQ(S_OK, player(1)->SetSource(qmxMediaPlayerSourceTypeStill, 3));
    settle();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    ASSERT_TRUE(save(loadFromSwitcher(), profile));
    const QStringList original = poolState();
    ASSERT_EQ(4, elements(profile, QStringLiteral("Still")).size());

    // A transfer that waits for a lock another client holds is still queued
    // when the restore starts.
    qmxsim::DeviceControl device = sim().device();
    ASSERT_GE(device.lockAsOtherClient("mediapool/stills", true), 0);
    settle();
    auto waiting = StillTransfer::createUpload(
        0, QUrl::fromLocalFile(dir.filePath(QStringLiteral("OVIK Media Pool/Still 1.png"))), QStringLiteral("x"));
    std::atomic<int> waitingResult{-1};
    std::atomic<bool> endedBeforeClear{false};
    QObject::connect(
        waiting.data(), &StillTransfer::complete, waiting.data(),
        [&](QSharedPointer<StillTransfer>, TransferResult r, COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash) {
            bool cleared = false;
            for (const auto& call : sim().callLog())
                cleared = cleared || call.method == "Clear";
            endedBeforeClear = !cleared;
            waitingResult = int(r);
        },
        Qt::DirectConnection);
    ASSERT_TRUE(TransferQueue::instance()->queueStillTransfer(waiting));
    for (int i = 0; i < 5; ++i) {
        sim().advanceFrames(1);
        settle();
    }
    ASSERT_EQ(-1, waitingResult.load());

    sim().setCallLogEnabled(true);
    sim().clearCallLog();
    auto tree = loadFromFile(profile);
    ASSERT_TRUE(tree);
    bool released = false;
    const int result = restore(tree, profile, [&](ProfileTaskRestoreToApi&) {
        if (!released && uploads().contains(QStringLiteral("clear"))) {
            device.lockAsOtherClient("mediapool/stills", false);
            released = true;
        }
        return true;
    });
    ASSERT_EQ(1, result) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(int(TransferResultCancelled), waitingResult.load());
    EXPECT_TRUE(endedBeforeClear.load());

    const QStringList log = uploads();
    ASSERT_FALSE(log.isEmpty());
    EXPECT_EQ(QStringLiteral("clear"), log.first());
    QStringList stillOrder, clipOrder;
    for (const QString& entry : log) {
        if (entry.startsWith(QLatin1String("mediapool/stills Upload ")))
            stillOrder << entry.section(QLatin1Char(' '), 2, 2);
        else if (entry.startsWith(QLatin1String("mediapool/clip/")))
            clipOrder << entry.section(QLatin1Char(' '), 0, 0).section(QLatin1Char('/'), 2);
    }
    // The still and the clip that players show come first.
    EXPECT_EQ((QStringList{"3", "0", "1", "2"}), stillOrder);
    ASSERT_FALSE(clipOrder.isEmpty());
    EXPECT_EQ(QStringLiteral("1"), clipOrder.first());
    EXPECT_EQ(clipOrder.lastIndexOf(QStringLiteral("1")), clipOrder.count(QStringLiteral("1")) - 1)
        << clipOrder.join(',').toStdString();
    const int lastStill = log.lastIndexOf(QRegularExpression(QStringLiteral("^mediapool/stills .*")));
    const int firstClip = log.indexOf(QRegularExpression(QStringLiteral("^mediapool/clip/.*")));
    EXPECT_LT(lastStill, firstClip);

    // Names come back with the media; frames and audio keep their content.
    const QStringList restored = poolState();
    auto names = [](const QStringList& state) {
        QStringList out;
        for (const QString& line : state)
            out << line.section(QLatin1Char(' '), 0, -2);
        return out;
    };
    EXPECT_EQ(names(original), names(restored));
}

TEST_F(MediaPoolProfile, HostileNamesAndPathsStayInsideTheMediaFolder)
{
    setStillName(0, QStringLiteral("../../x"));
    setStillName(1, QStringLiteral("/etc/y"));
    ASSERT_GE(clip(0)->SetName(ScopedBstr(QStringLiteral("../evil")).get()), 0);
    settle();
    attach();
    const QString profile = dir.filePath(QStringLiteral("sub/a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    const QString media = dir.filePath(QStringLiteral("sub/OVIK Media Pool"));
    for (QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = it.next();
        EXPECT_TRUE(file == profile || file.startsWith(media + QLatin1Char('/'))) << file.toStdString();
    }
    EXPECT_TRUE(QFileInfo(media + QStringLiteral("/_.._x.png")).isFile());
    EXPECT_TRUE(QFileInfo(media + QStringLiteral("/_etc_y.png")).isFile());
    EXPECT_TRUE(QFileInfo(media + QStringLiteral("/_evil/_evil 0001.png")).isFile());
    // The real names stay in the file.
    EXPECT_TRUE(elements(profile, QStringLiteral("Still")).first().contains(QStringLiteral("name=../../x ")));

    // A shared profile that points elsewhere is refused, item by item.
    QFile secret(dir.filePath(QStringLiteral("secret.png")));
    ASSERT_TRUE(QFile::copy(media + QStringLiteral("/_.._x.png"), secret.fileName()));
    QByteArray xml = fileBytes(profile);
    xml.replace("path=\"OVIK Media Pool/_.._x.png\"", "path=\"/etc/passwd\"");
    xml.replace("path=\"OVIK Media Pool/_etc_y.png\"", "path=\"../secret.png\"");
    const QString hostile = dir.filePath(QStringLiteral("sub/hostile.xml"));
    QFile out(hostile);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml);
    out.close();
    sim().setCallLogEnabled(true);
    sim().clearCallLog();
    auto restoreTree = loadFromFile(hostile);
    ASSERT_TRUE(restoreTree);
    EXPECT_EQ(2, profileMediaWithoutFiles(*restoreTree).size())
        << profileMediaWithoutFiles(*restoreTree).join(',').toStdString();
    ASSERT_EQ(1, restore(restoreTree, hostile));
    QStringList stillUploads;
    for (const QString& entry : uploads())
        if (entry.startsWith(QLatin1String("mediapool/stills Upload ")))
            stillUploads << entry.section(QLatin1Char(' '), 2, 2);
    stillUploads.sort();
    EXPECT_EQ((QStringList{"2", "3"}), stillUploads);
    const QString errors = restoreTree->errorTexts().join(QLatin1Char('\n'));
    EXPECT_EQ(2, restoreTree->errorCount()) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("/etc/passwd")) && errors.contains(QStringLiteral("../secret.png")))
        << errors.toStdString();
}

// A picture the profile names but that cannot be read when the profile is
// restored is reported with the path and the system's reason; the other
// stills still go up.
TEST_F(MediaPoolProfile, RestoredPicturesThatCannotBeReadSayTheSystemsReason)
{
    setStillName(0, QStringLiteral("Logo"));
    settle();
    attach();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    const QString logo = dir.filePath(mediaFolderName + QStringLiteral("/Logo.png"));
    ASSERT_TRUE(QFile::remove(logo));

    auto restoreTree = loadFromFile(profile);
    ASSERT_TRUE(restoreTree);
    sim().setCallLogEnabled(true);
    sim().clearCallLog();
    restore(restoreTree, profile);
    const QString errors = restoreTree->errorTexts().join(QLatin1Char('\n'));
    EXPECT_TRUE(
        errors.contains(QStringLiteral("The picture of still 1 was not restored: Could not read \u201c%1\u201d: "
                                       "No such file or directory.")
                            .arg(logo)))
        << errors.toStdString();
    QStringList stillUploads;
    for (const QString& entry : uploads())
        if (entry.startsWith(QLatin1String("mediapool/stills Upload ")))
            stillUploads << entry.section(QLatin1Char(' '), 2, 2);
    EXPECT_FALSE(stillUploads.contains(QStringLiteral("0"))) << stillUploads.join(',').toStdString();
    EXPECT_FALSE(stillUploads.isEmpty());
}

// The cancel comes the moment the first still upload has started on the
// switcher, on whichever thread started it: a poll of the call log from this
// thread could fall behind a loaded task thread that has gone on to the next
// still.
TEST_F(MediaPoolProfile, CancellingDuringAStillUploadCancelsThatTransfer)
{
    attach();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    ASSERT_TRUE(save(loadFromSwitcher(), profile));
    sim().setCallLogEnabled(true);
    sim().clearCallLog();
    auto tree = loadFromFile(profile);
    ASSERT_TRUE(tree);
    // The observer runs on the thread that uploads, and may run once more
    // after it is removed: it reaches the task only through this.
    struct AbortPoint {
        std::mutex mutex;
        ProfileTask* task = nullptr;
        std::atomic<bool> aborted{false};
    };
    const auto point = std::make_shared<AbortPoint>();
    sim().setCallObserver([point](const qmxsim::CallRecord& call) {
        if (call.path != "mediapool/stills" || call.method != "Upload" || call.result < 0)
            return;
        std::lock_guard<std::mutex> lock(point->mutex);
        if (point->task && !point->aborted) {
            point->task->abort();
            point->aborted = true;
        }
    });
    struct RemoveObserver {
        ~RemoveObserver() { sim().setCallObserver({}); }
    } removeObserver;
    const int result = restore(
        tree, profile,
        // Once cancelled, the switcher's clock stops: the task must not need it to end.
        [&](ProfileTaskRestoreToApi&) { return !point->aborted.load(); },
        [&](ProfileTaskRestoreToApi* task) {
            std::lock_guard<std::mutex> lock(point->mutex);
            point->task = task;
        });
    ASSERT_TRUE(point->aborted.load());
    EXPECT_EQ(0, result);
    bool cancelled = false;
    ASSERT_TRUE(waitFor([&] {
        for (const auto& call : sim().callLog())
            cancelled = cancelled || (call.path == "mediapool/stills" && call.method == "CancelTransfer");
        return cancelled;
    }));
    int stillUploads = 0;
    for (const QString& entry : uploads())
        stillUploads += entry.startsWith(QLatin1String("mediapool/stills Upload ")) ? 1 : 0;
    EXPECT_EQ(1, stillUploads) << uploads().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MediaPoolProfile, AStillMissingFromTheCacheIsReportedAndTheRestoreWarnsByName)
{
    attach();
    sync.reset();
    ASSERT_TRUE(putStill(2, 77));
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    EXPECT_EQ(1, tree->errorCount());
    EXPECT_TRUE(tree->errorTexts().join(QString()).contains(QStringLiteral("Still 3 \u201cNew\u201d")))
        << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    const QStringList written = elements(profile, QStringLiteral("Still"));
    ASSERT_EQ(4, written.size());
    EXPECT_EQ(QStringLiteral("Still index=2 name=New"), written[2]);

    QWidget window;
    const auto shown = restoreDialogFor(profile, window);
    ASSERT_TRUE(shown);
    ProfileDialogItems& dialog = *shown;
    ASSERT_TRUE(dialog.mediaWarning()->isVisible());
    EXPECT_TRUE(dialog.mediaWarning()->text().contains(QStringLiteral("Still 3 \u201cNew\u201d")))
        << dialog.mediaWarning()->text().toStdString();
    const QByteArray shots = qgetenv("SD_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        dialog.grab().save(QString::fromLocal8Bit(shots) +
                           QStringLiteral("/profile-parts-dialog-media-warning-offscreen.png"));
    }
    ProfileCheckBox* poolBox = dialog.checkBox(QStringLiteral("Media"), QStringLiteral("Media Pool"));
    ASSERT_TRUE(poolBox && poolBox->isEnabled());
    poolBox->click();
    EXPECT_FALSE(dialog.mediaWarning()->isVisible());
    poolBox->click();
    EXPECT_TRUE(dialog.mediaWarning()->isVisible());
    // Saving never warns.
    dialog.showForTree(loadFromSwitcher(), true);
    EXPECT_FALSE(dialog.mediaWarning()->isVisible());
    dialog.onButtonClicked(0);
}

// What a text shows its reader in a label or tool tip of the given format:
// the text as typed, or what is left of it once read as markup.
QString shownText(const QString& text, Qt::TextFormat format)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText();
}

// Still names are the users': the warning and its tool tip quote one that
// looks like markup, or holds an '&', as typed.
TEST_F(MediaPoolProfile, TheRestoreWarningQuotesMarkupLikeNamesAsTyped)
{
    attach();
    sync.reset();
    std::uint8_t seed = 77; // a new picture each time, so the upload shows
    for (const QString& name :
         {QStringLiteral("<b>Logo</b>"), QStringLiteral("A & <i>B"), QStringLiteral("<img src=x>")}) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(putStill(2, seed++, name));
        const QString profile = dir.filePath(QStringLiteral("a.xml"));
        ASSERT_TRUE(save(loadFromSwitcher(), profile));
        QWidget window;
        const auto dialog = restoreDialogFor(profile, window);
        ASSERT_TRUE(dialog);
        const QLabel* warning = dialog->mediaWarning();
        ASSERT_TRUE(warning->isVisible());
        const QString quoted = QStringLiteral("Still 3 \u201c%1\u201d").arg(name);
        const QString shown = shownText(warning->text(), warning->textFormat());
        EXPECT_TRUE(shown.contains(quoted)) << shown.toStdString();
        const QString tip = shownText(warning->toolTip(), Qt::AutoText);
        EXPECT_TRUE(tip.contains(quoted)) << tip.toStdString();
        dialog->onButtonClicked(0);
    }
}

// The pool's pictures travel as 8-bit RGB PNG files, which cannot hold every
// 10-bit YUV frame bit for bit: the simulator's pattern frames come back with
// their names, their audio bit for bit, and pictures equal to the saved PNG
// files within the rounding of the colour conversion.
TEST_F(MediaPoolProfile, AFullPoolComesBackWithItsNamesAndContent)
{
    useScenario(scenario(20, 2, 5));
    attach();
    const QStringList original = poolState();
    ASSERT_EQ(20 + 2 * (1 + 5 + 1), original.size());
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    auto tree = loadFromSwitcher();
    ASSERT_TRUE(save(tree, profile));
    ASSERT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    ASSERT_GE(pool()->Clear(), 0);
    settle();
    ASSERT_TRUE(poolState().isEmpty());
    auto restoreTree = loadFromFile(profile);
    ASSERT_EQ(1, restore(restoreTree, profile));
    EXPECT_EQ(0, restoreTree->errorCount()) << restoreTree->errorTexts().join(QLatin1Char('\n')).toStdString();
    // Names and content alike: the frame files keep the switcher's own
    // frames, so every still, clip frame and clip audio has its old hash.
    EXPECT_EQ(original, poolState());
}

// The autosave taken on connecting: the program hands the switcher to the
// autosave before the media sync starts copying the pool. The cycle waits
// for the copy and its file then holds every picture; it never writes a
// pool of names without their pictures.
TEST_F(MediaPoolProfile, TheAutosaveOnConnectingWaitsForThePoolAndHoldsEveryPicture)
{
    setStillName(0, QStringLiteral("Logo"));
    settle();
    TransferCache::instance()->setSwitcher(switcher.get());
    TransferQueue::instance()->setSwitcher(switcher.get());
    sync = std::make_unique<MediaSync>();
    EXPECT_FALSE(sync->isSettled(switcher.get())) << "it follows no switcher yet";

    const QString root = dir.filePath(QStringLiteral("Autosave"));
    int cycles = 0;
    {
        ProfileAutosave autosave;
        autosave.setRootFolder(root);
        autosave.setInterval(24 * 3600 * 1000); // only the first cycle
        autosave.setClock([] { return QDateTime(QDate(2026, 3, 29), QTime(9, 0, 0)); });
        autosave.setMediaReady([this](IQMXSwitcher* s) { return sync->isSettled(s); });
        QObject::connect(sync.get(), &MediaSync::settled, &autosave, &ProfileAutosave::mediaSettled);
        QObject::connect(&autosave, &ProfileAutosave::cycleEnded, [&] { ++cycles; });
        autosave.setEnabled(true);
        autosave.setSwitcher(switcher.get());
        EXPECT_TRUE(autosave.isWaitingForMedia());
        EXPECT_FALSE(autosave.isRunning());

        sync->setSwitcher(switcher.get());
        EXPECT_FALSE(sync->isSettled(switcher.get())) << "the pool is still to be copied";
        ASSERT_TRUE(mediatest::runTransfersUntilIdle());
        ASSERT_TRUE(waitFor([&] { return cycles == 1 && !autosave.isRunning(); }));
        EXPECT_TRUE(sync->isSettled(switcher.get()));
        EXPECT_FALSE(autosave.isWaitingForMedia());
        autosave.setSwitcher(nullptr);
        ASSERT_TRUE(waitFor([&] { return !autosave.isRunning(); }));
    }
    // The autosave's own folder, beside its media.
    const QString day = root + QStringLiteral("/2026-03-29/2026-03-29 09-00-00");
    const QString file = day + QStringLiteral("/2026-03-29 09-00-00.xml");
    ASSERT_TRUE(QFile::exists(file)) << QDir(day).entryList().join(' ').toStdString();
    const QStringList stillElements = elements(file, QStringLiteral("Still"));
    ASSERT_EQ(4, stillElements.size()) << stillElements.join('\n').toStdString();
    for (const QString& still : stillElements) {
        const QRegularExpressionMatch path = QRegularExpression(QStringLiteral(" path=(.*)$")).match(still);
        ASSERT_TRUE(path.hasMatch()) << "a still saved without its picture: " << still.toStdString();
        EXPECT_TRUE(QFile::exists(day + QLatin1Char('/') + path.captured(1))) << still.toStdString();
    }
    const QStringList clipFrames = elements(file, QStringLiteral("Frame"));
    EXPECT_FALSE(clipFrames.isEmpty());
    for (const QString& frame : clipFrames) {
        const QRegularExpressionMatch path = QRegularExpression(QStringLiteral(" path=(.*)$")).match(frame);
        ASSERT_TRUE(path.hasMatch()) << frame.toStdString();
        EXPECT_TRUE(QFile::exists(day + QLatin1Char('/') + path.captured(1))) << frame.toStdString();
    }
}

// A picture replaced under the same name is a change the next autosave
// keeps: the names are those of the last autosave, only the content hash of
// the pictures and the audio beside it tells. With nothing changed after
// that, a cycle writes nothing.
TEST_F(MediaPoolProfile, AnAutosaveFollowsMediaReplacedUnderTheSameName)
{
    ASSERT_TRUE(putStill(0, 40)); // named "New"
    attach();
    PoolAutosave rig(dir.filePath(QStringLiteral("Autosave")), switcher.get());
    ASSERT_TRUE(rig.cycle());
    ASSERT_EQ(1, rig.files.size());
    for (const auto& c : contentChanges(0, 80)) {
        SCOPED_TRACE(c.what);
        const QStringList before = poolState();
        ASSERT_TRUE(c.change());
        ASSERT_TRUE(mediatest::runTransfersUntilIdle());
        ASSERT_NE(before, poolState()) << "the content changed";
        const int saved = rig.files.size();
        ASSERT_TRUE(rig.cycle());
        ASSERT_EQ(saved + 1, rig.files.size()) << "the replaced content was not saved";
        ASSERT_TRUE(rig.cycle());
        EXPECT_EQ(saved + 1, rig.files.size()) << "nothing changed since the last autosave";
    }
}

// An item whose content the transfer cache does not hold is saved with its
// name and without its file, and would be saved so again: the next cycle
// writes nothing. Once the cache holds it, the cycle after that saves it
// with its file, once. Stills, clip frames and clip audio alike.
TEST_F(MediaPoolProfile, AnItemMissingFromTheCacheIsAutosavedOnce)
{
    attach();
    PoolAutosave rig(dir.filePath(QStringLiteral("Autosave")), switcher.get());
    ASSERT_TRUE(rig.cycle());
    ASSERT_EQ(1, rig.files.size());
    for (const auto& c : contentChanges(2, 77)) {
        SCOPED_TRACE(c.what);
        sync.reset(); // nothing copies the new content
        ASSERT_TRUE(c.change());
        const int saved = rig.files.size();
        ASSERT_TRUE(rig.cycle());
        ASSERT_EQ(saved + 1, rig.files.size());
        ASSERT_FALSE(elements(rig.files.last(), c.element).value(c.item).contains(QStringLiteral(" path=")))
            << elements(rig.files.last(), c.element).join('\n').toStdString();
        ASSERT_TRUE(rig.cycle());
        EXPECT_EQ(saved + 1, rig.files.size()) << "the same item without its file again";

        sync = std::make_unique<MediaSync>();
        sync->setSwitcher(switcher.get());
        ASSERT_TRUE(mediatest::runTransfersUntilIdle());
        ASSERT_TRUE(rig.cycle());
        ASSERT_EQ(saved + 2, rig.files.size()) << "the file can now be kept";
        EXPECT_TRUE(elements(rig.files.last(), c.element).value(c.item).contains(QStringLiteral(" path=")));
        ASSERT_TRUE(rig.cycle());
        EXPECT_EQ(saved + 2, rig.files.size());
    }
}

// An unfinished clip is saved with its audio and without its frames, and
// would be saved so again: an autosave does not write it every minute.
TEST_F(MediaPoolProfile, AnUnfinishedClipIsAutosavedOnce)
{
    useScenario(scenario(4, 2, 0));
    ASSERT_GE(pool()->Clear(), 0);
    settle();
    ASSERT_TRUE(putClipFrames(0, {0, 1}, 5, QStringLiteral("Intro"), false));
    ASSERT_TRUE(putClipAudio(0, QStringLiteral("Jingle")));
    attach();
    PoolAutosave rig(dir.filePath(QStringLiteral("Autosave")), switcher.get());
    ASSERT_TRUE(rig.cycle());
    ASSERT_EQ(1, rig.files.size());
    ASSERT_TRUE(elements(rig.files.last(), QStringLiteral("Frame")).isEmpty());
    ASSERT_TRUE(rig.cycle());
    EXPECT_EQ(1, rig.files.size()) << "the same clip without its frames again";
}

// A picture that cannot be written fails the save with the file system's
// own reason and the picture's path, not as a still missing from the cache;
// no profile is left that names pictures it does not have.
TEST_F(MediaPoolProfile, APictureThatCannotBeWrittenFailsTheSaveWithTheSystemsReason)
{
    setStillName(0, QStringLiteral("Logo"));
    attach();
    SmallFileSystem fs(96 * 1024);
    QString folder = dir.path();
    if (fs.isMounted()) {
        folder = fs.path();
        ASSERT_TRUE(fs.leaveFree(8 * 1024)); // the XML fits, the pictures do not
    } else {
        setProfileWriteHook([](const QString& path) { return path.contains(mediaFolderName) ? ENOSPC : 0; });
    }
    const QString profile = folder + QStringLiteral("/a.xml");
    auto tree = loadFromSwitcher();
    EXPECT_FALSE(save(tree, profile));
    setProfileWriteHook({});
    EXPECT_TRUE(tree->cause().contains(QStringLiteral("No space left on device"))) << tree->cause().toStdString();
    EXPECT_TRUE(tree->cause().contains(mediaFolderName)) << tree->cause().toStdString();
    EXPECT_FALSE(tree->errorTexts().join(' ').contains(QStringLiteral("transfer cache")))
        << tree->errorTexts().join('\n').toStdString();
    EXPECT_FALSE(QFile::exists(profile));
}

// Each autosave keeps pictures of its own: a later autosave with other
// pictures under the same names neither rewrites nor renames them, and
// every autosave restores exactly the pool it saved.
TEST_F(MediaPoolProfile, EveryAutosaveRestoresThePicturesItSaved)
{
    attach();
    QStringList files;
    QList<QStringList> saved;
    {
        PoolAutosave rig(dir.filePath(QStringLiteral("Autosave")), switcher.get());
        auto cycle = [&](std::uint8_t seed, uint renamed) {
            // Still 0 gets another picture under the same name; another
            // still's new name makes the state differ.
            ASSERT_TRUE(putStill(0, seed));
            setStillName(renamed, QStringLiteral("Changed %1").arg(seed));
            ASSERT_TRUE(mediatest::runTransfersUntilIdle());
            saved << poolState();
            ASSERT_TRUE(rig.cycle());
            EXPECT_EQ(saved.last(), poolState()) << "an autosave leaves the switcher as it is";
        };
        cycle(40, 1);
        cycle(80, 2);
        files = rig.files;
    }
    ASSERT_EQ(2, files.size());
    for (int i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].toStdString());
        ASSERT_GE(pool()->Clear(), 0);
        settle();
        auto tree = loadFromFile(files[i]);
        ASSERT_TRUE(tree);
        ASSERT_EQ(1, restore(tree, files[i]));
        EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join('\n').toStdString();
        EXPECT_EQ(saved[i], poolState());
    }
}

// A profile of a larger pool (32 stills) restored onto a switcher with fewer
// (20): what fits comes back, the stills the switcher lacks are skipped and
// told in the user's words, and nothing meant for a slot it lacks is tried
// on the switcher (that was a failed upload per still, told as an error of
// the program's nodes).
TEST_F(MediaPoolProfile, StillsTheSwitcherLacksAreSkippedAndToldNeverTried)
{
    useScenario(scenario(6, 2, 2));
    attach();
    const QString profile = dir.filePath(QStringLiteral("large.xml"));
    {
        auto tree = loadFromSwitcher();
        ASSERT_TRUE(save(tree, profile));
        ASSERT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    }
    ASSERT_EQ(6, elements(profile, QStringLiteral("Still")).size());

    useScenario(scenario(3, 2, 0));
    attach();
    sim().setCallLogEnabled(true);
    sim().clearCallLog();
    auto tree = loadFromFile(profile);
    ASSERT_TRUE(tree);
    EXPECT_EQ(1, restore(tree, profile));
    EXPECT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    const QString skipped = tree->skippedTexts().join(QLatin1Char('\n'));
    for (int still : {4, 5, 6})
        EXPECT_TRUE(skipped.contains(QStringLiteral("still %1").arg(still), Qt::CaseInsensitive))
            << still << ": " << skipped.toStdString();
    EXPECT_EQ(3, tree->skippedCount()) << skipped.toStdString();
    for (const auto& call : sim().callLog())
        if (call.path == "mediapool/stills" && call.method != "GetCount") {
            EXPECT_LT(std::atoi(call.argument.c_str()), 3) << call.method << " " << call.argument;
        }
    sim().setCallLogEnabled(false);
    for (uint i = 0; i < 3; ++i) {
        BOOL valid = 0;
        EXPECT_TRUE(stills()->IsValid(i, &valid) >= 0 && valid) << i;
        EXPECT_EQ(QStringLiteral("Still %1").arg(i + 1), stillName(i));
    }
}

// A restored picture or sound that does not go up says whose failure it was:
// its file, beside the profile, could not be read whole, or the switcher
// refused it. It was told as an error of the program's nodes.
TEST_F(MediaPoolProfile, RestoredMediaThatDoNotGoUpSayWhetherTheFileOrTheSwitcherRefusedThem)
{
    attach();
    const QString profile = dir.filePath(QStringLiteral("a.xml"));
    {
        auto tree = loadFromSwitcher();
        ASSERT_TRUE(save(tree, profile));
        ASSERT_EQ(0, tree->errorCount()) << tree->errorTexts().join(QLatin1Char('\n')).toStdString();
    }
    const QStringList stillElements = elements(profile, QStringLiteral("Still"));
    ASSERT_EQ(4, stillElements.size());
    const QString secondPath = stillElements[1].section(QStringLiteral("path="), 1);
    ASSERT_FALSE(secondPath.isEmpty()) << stillElements[1].toStdString();
    const QString secondFile = dir.filePath(secondPath);
    const QByteArray secondBytes = fileBytes(secondFile);
    ASSERT_FALSE(secondBytes.isEmpty());

    const QMXSwitcherMediaPoolEventType failed = qmxMediaPoolEventTransferFailed;
    struct Case {
        const char* what;
        std::function<void()> arrange;
        QString told;
    };
    const Case cases[] = {
        {"the switcher refuses a still's upload", [] { sim().injectFault("mediapool/stills", "Upload", E_FAIL, 1); },
         QStringLiteral("The picture of still 1 was not restored: the switcher refused it.")},
        {"a picture beside the profile cut short",
         [&] {
             QFile f(secondFile);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite) && f.resize(secondBytes.size() / 2));
         },
         QString::fromUtf8("The picture of still 2 was not restored: \u201c%1\u201d could not be read whole as a "
                           "picture.")
             .arg(QFileInfo(secondFile).fileName())},
        {"the switcher ends a clip's frames failed",
         [] { sim().device().forceTransferOutcome("mediapool/clip/1", failed); },
         QStringLiteral("A frame of clip 2 was not restored: the switcher refused it.")},
        {"the switcher refuses a clip's audio", [] { sim().injectFault("mediapool/clip/0", "UploadAudio", E_FAIL, 1); },
         QStringLiteral("The audio of clip 1 was not restored: the switcher refused it.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        auto tree = loadFromFile(profile);
        ASSERT_TRUE(tree);
        restore(tree, profile);
        EXPECT_EQ(QStringList{c.told}, tree->errorTexts());
        sim().clearFaults();
        QFile f(secondFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly) && f.write(secondBytes) == secondBytes.size());
    }
}
