// The media pool panel against the simulated switcher in manual time: the
// grid's geometry and the players' indicators, a file dropped on a still
// slot going up with its progress circle and coming back as a preview, the
// delete rules, and folder drops on a clip slot (odd file names, stray
// files, the clip's size limit).
#include "ClipAudioFile.h"
#include "GraphicsItems.h"
#include "MediaPlayerView.h"
#include "MediaPoolItems.h"
#include "MediaPoolView.h"
#include "MediaPreview.h"
#include "PoolTestSupport.h"
#include "QtTestWait.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <vector>

using namespace testsupport;
using namespace pooltest;

namespace {

const char* const kFullPool = R"({"switchers": [{"name": "Studio", "model": "a4k2", "stills": 20, "clips": 2,
    "mediaPlayers": 2, "filledClipFrames": 5}],
  "addresses": {"192.168.10.240": {"switcher": "Studio"}, "127.0.0.1": {"switcher": "Studio"}}})";

constexpr QMXSwitcherInputId kPlayer1Fill = 3010;

bool writePng(const QString& path, QColor colour, QSize size = QSize(320, 180))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image.save(path, "PNG");
}

// A small PNG whose header declares another size, as a huge picture's would:
// the size is read from the header, and nothing this large is ever made.
bool writePngDeclaring(const QString& path, QSize declared)
{
    if (!writePng(path, Qt::blue, QSize(8, 8)))
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = f.readAll();
    // The signature, then the IHDR chunk: length, type, width, height, ...
    const int ihdr = 8 + 4;
    if (bytes.size() < ihdr + 4 + 13 + 4 || bytes.mid(ihdr, 4) != "IHDR")
        return false;
    auto putBE32 = [&bytes](int at, quint32 v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
    };
    putBE32(ihdr + 4, quint32(declared.width()));
    putBE32(ihdr + 8, quint32(declared.height()));
    quint32 crc = 0xFFFFFFFFu; // over the type and the data
    for (int i = ihdr; i < ihdr + 4 + 13; ++i) {
        crc ^= quint8(bytes[i]);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    putBE32(ihdr + 4 + 13, ~crc);
    return f.seek(0) && f.write(bytes) == bytes.size();
}

// A short stereo tone in the given libsndfile format.
bool writeSound(const QString& path, int format)
{
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = ClipAudioFile::openSoundFile(path, SFM_WRITE, &info);
    if (!file)
        return false;
    std::vector<short> samples(4800 * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = short((i % 100) * 300);
    const bool ok = sf_writef_short(file, samples.data(), 4800) == 4800;
    sf_close(file);
    return ok;
}

class PoolView : public PoolFixture {
public:
    void SetUp() override
    {
        PoolFixture::SetUp();
        view = std::make_unique<MediaPoolView>();
        view->resize(800, 900);
        view->show();
        view->setSwitcher(switcher);
        settle();
    }
    void TearDown() override
    {
        view.reset();
        PoolFixture::TearDown();
    }
    // Counts the transfers queued while context lives.
    void countQueued(QObject& context, int& queued)
    {
        QObject::connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), &context,
                         [&queued](QSharedPointer<StillTransfer>) { ++queued; });
        QObject::connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), &context,
                         [&queued](QSharedPointer<ClipTransfer>) { ++queued; });
    }
    bool stillValid(int index)
    {
        BOOL valid = 0;
        return stills()->IsValid(std::uint32_t(index), &valid) >= 0 && valid;
    }
    // Room for 10 frames in clip 1 and 100 in clip 2, and an empty "frames"
    // folder to fill with pictures for a drop.
    void prepareClipDrop()
    {
        auto pool = switcher.query<IQMXSwitcherMediaPool>();
        const std::uint32_t limits[2] = {10, 100};
        ASSERT_EQ(S_OK, pool->SetClipMaxFrameCounts(2, limits));
        settle();
        ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("frames")));
    }
    std::unique_ptr<MediaPoolView> view;
    QTemporaryDir dir;
};

class FullPoolView : public PoolView {
protected:
    std::string scenario() const override { return kFullPool; }
};

} // namespace

TEST_F(PoolView, GridFollowsTheWidthWithClipPairsFirst)
{
    ASSERT_EQ(20, view->stillItems().size());
    ASSERT_EQ(2, view->clipItems().size());
    ASSERT_EQ(800, view->viewport()->width());
    // columns (800 - 15) / 189 = 4, spacing (800 - 696) / 5 = 20.
    const QList<qreal> xs{20, 214, 408, 602};
    EXPECT_EQ(QPointF(xs[0], 11), view->clipItems()[0]->pos());
    EXPECT_EQ(QPointF(xs[1], 11), view->audioItems()[0]->pos());
    EXPECT_EQ(QPointF(xs[2], 11), view->clipItems()[1]->pos());
    EXPECT_EQ(QPointF(xs[3], 11), view->audioItems()[1]->pos());
    ASSERT_TRUE(view->divider());
    EXPECT_EQ(QRectF(20, 11 + 153 + 11, 760, 2), view->divider()->geometry());
    // Stills from y = 164 + 22 + 2 in 5 rows of 4, rows 153 - 9 apart.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(QPointF(xs[i % 4], 188 + (i / 4) * 144), view->stillItems()[i]->pos()) << i;
    EXPECT_EQ(QStringLiteral("Stills"), view->stillItems()[0]->title());
    EXPECT_TRUE(view->stillItems()[1]->title().isEmpty());
    EXPECT_EQ(QStringLiteral("Clip 1"), view->clipItems()[0]->title());

    // Five fit: the clips still pair up (two pairs a row), the stills take five.
    view->resize(5 * 189 + 15, 900);
    settle();
    EXPECT_EQ(view->clipItems()[1]->pos().y(), view->clipItems()[0]->pos().y());
    EXPECT_GT(view->stillItems()[4]->pos().x(), view->stillItems()[3]->pos().x());
    EXPECT_EQ(view->stillItems()[0]->pos().y(), view->stillItems()[4]->pos().y());
    // The shadows follow the edges.
    EXPECT_EQ(QRect(0, 0, 960, 45), view->topShadow()->geometry());
    EXPECT_EQ(QRect(0, 900 - 45, 960, 45), view->bottomShadow()->geometry());
}

TEST_F(FullPoolView, PlayersOnOneSlotLineUpAndFollowTheirSource)
{
    const QList<MediaStatusIndicator*> indicators = view->indicators();
    ASSERT_EQ(2, indicators.size());
    EXPECT_TRUE(indicators[0]->isFilled());
    EXPECT_EQ(QStringLiteral("1"), indicators[0]->text());
    EXPECT_EQ(QStringLiteral("2"), indicators[1]->text());
    // The simulator starts player n on still n.
    EXPECT_EQ(view->stillItems()[0], indicators[0]->parentItem());
    EXPECT_EQ(view->stillItems()[1], indicators[1]->parentItem());
    EXPECT_EQ(QPointF(7, 18), indicators[1]->pos());

    ASSERT_EQ(S_OK, player(1)->SetSource(qmxMediaPlayerSourceTypeStill, 0));
    settle();
    EXPECT_EQ(view->stillItems()[0], indicators[1]->parentItem());
    EXPECT_EQ(QPointF(7, 18), indicators[0]->pos());
    EXPECT_EQ(QPointF(7 + 23 + 2, 18), indicators[1]->pos());

    ASSERT_EQ(S_OK, player(0)->SetSource(qmxMediaPlayerSourceTypeClip, 1));
    settle();
    EXPECT_EQ(view->clipItems()[1], indicators[0]->parentItem());
    EXPECT_EQ(QPointF(7, 18), indicators[0]->pos());
    EXPECT_EQ(QPointF(7, 18), indicators[1]->pos());

    // On program: red ring.
    ASSERT_EQ(S_OK, sim().device().set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(kPlayer1Fill)));
    settle();
    EXPECT_EQ(UiColours::alertRed, indicators[0]->ringColour());
    EXPECT_EQ(UiColours::mediaSlotGrey, indicators[1]->ringColour());
}

TEST_F(PoolView, AFileDroppedOnAStillGoesUpAndComesBackAsItsPreview)
{
    const QString png = dir.filePath(QStringLiteral("Logo #1.final.png"));
    ASSERT_TRUE(writePng(png, Qt::blue));
    MediaPoolStill* slot = view->stillItems()[3];
    EXPECT_TRUE(slot->number().isEmpty());
    auto data = urlData({QUrl::fromLocalFile(png)});
    ASSERT_TRUE(dropOn(view.get(), slot->preview(), data.get()));
    EXPECT_TRUE(queue->hasStillUpload(3));
    ASSERT_TRUE(mediatest::waitFor([&] { return slot->progressCircle()->isVisible(); }));
    EXPECT_TRUE(slot->isDeleteEnabled()) << "a pending upload can be cancelled";

    ASSERT_TRUE(runUntil([&] { return stillValid(3) && !slot->progressCircle()->isVisible(); }));
    ASSERT_TRUE(mediatest::waitFor([&] { return !slot->preview()->image().isNull(); }));
    const QImage shown = slot->preview()->image();
    const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
    EXPECT_GT(centre.blue(), 200);
    EXPECT_LT(centre.red(), 60);
    EXPECT_EQ(QStringLiteral("04"), slot->number());
    EXPECT_EQ(QStringLiteral("Logo #1"), slot->name());
    EXPECT_FALSE(slot->progressCircle()->isVisible());
}

TEST_F(FullPoolView, DeleteCancelsAPendingUploadFirstAndThenEmptiesTheSlot)
{
    const QString png = dir.filePath(QStringLiteral("new.png"));
    ASSERT_TRUE(writePng(png, Qt::yellow));
    MediaPoolStill* slot = view->stillItems()[5];
    EXPECT_TRUE(slot->isDeleteEnabled());
    view->model()->stillUrlsDropped(5, {QUrl::fromLocalFile(png)});
    ASSERT_TRUE(queue->hasStillUpload(5));
    view->model()->deleteStillPressed(5);
    EXPECT_FALSE(queue->hasStillUpload(5));
    settle();
    EXPECT_TRUE(stillValid(5)) << "the first press only cancels";
    view->model()->deleteStillPressed(5);
    settle();
    EXPECT_FALSE(stillValid(5));
    ASSERT_TRUE(mediatest::waitFor([&] { return slot->number().isEmpty(); }));
    EXPECT_FALSE(slot->isDeleteEnabled());
}

TEST_F(FullPoolView, NoDeleteWhileOnAirOrLockedByAnotherClient)
{
    MediaPoolStill* onPlayer = view->stillItems()[0];
    MediaPoolStill* other = view->stillItems()[2];
    EXPECT_TRUE(onPlayer->isDeleteEnabled());
    ASSERT_EQ(S_OK, sim().device().set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(kPlayer1Fill)));
    settle();
    EXPECT_FALSE(onPlayer->isDeleteEnabled()) << "player 1 shows it on program";
    EXPECT_TRUE(other->isDeleteEnabled());
    // Off air again as soon as the player moves to another still.
    ASSERT_EQ(S_OK, player(0)->SetSource(qmxMediaPlayerSourceTypeStill, 7));
    settle();
    EXPECT_TRUE(onPlayer->isDeleteEnabled());
    EXPECT_FALSE(view->stillItems()[7]->isDeleteEnabled());

    ASSERT_EQ(S_OK, sim().device().lockAsOtherClient("mediapool/stills", true));
    settle();
    EXPECT_FALSE(other->isDeleteEnabled()) << "another client holds the stills";
    const QString png = dir.filePath(QStringLiteral("late.png"));
    ASSERT_TRUE(writePng(png, Qt::red));
    view->model()->stillUrlsDropped(2, {QUrl::fromLocalFile(png)});
    settle();
    EXPECT_TRUE(other->isDeleteEnabled()) << "the waiting upload can be cancelled";
    view->model()->deleteStillPressed(2);
    settle();
    EXPECT_FALSE(queue->hasStillUpload(2));
    EXPECT_FALSE(other->isDeleteEnabled());
    EXPECT_TRUE(stillValid(2));
    ASSERT_EQ(S_OK, sim().device().lockAsOtherClient("mediapool/stills", false));
    settle();
    EXPECT_TRUE(other->isDeleteEnabled());
}

TEST_F(PoolView, AFolderDroppedOnAClipUploadsItsPicturesUnderTheirOwnNames)
{
    ASSERT_NO_FATAL_FAILURE(prepareClipDrop());
    QDir folder(dir.filePath(QStringLiteral("frames")));
    // Characters that mean something in a URL's text, and a file that is
    // no picture (left out, and not counted against the clip's size).
    const QStringList names{"a#1.png", "b?2.png", "c%203.png", "d 4.png", "e;5.png",
                            "f6.png",  "g7.png",  "h8.png",    "i9.png",  "j10.png"};
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(writePng(folder.filePath(names[i]), QColor::fromHsv(i * 30, 255, 255)));
    QFile notes(folder.filePath(QStringLiteral("notes.txt")));
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("not a frame");
    notes.close();

    QList<QSharedPointer<ClipTransfer>> queued;
    QObject context;
    QObject::connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), &context,
                     [&](QSharedPointer<ClipTransfer> t) { queued.append(t); });
    PopupCatcher popups;
    auto data = urlData({QUrl::fromLocalFile(folder.path())});
    ASSERT_TRUE(dropOn(view.get(), view->clipItems()[0]->preview(), data.get()));
    settle();
    EXPECT_EQ(0, popups.count);
    ASSERT_EQ(1, queued.size());
    EXPECT_EQ(10, queued[0]->frameCount());
    QStringList files;
    for (const QUrl& url : queued[0]->urls())
        files.append(QFileInfo(url.toLocalFile()).fileName());
    QStringList sorted = names;
    sorted.sort();
    EXPECT_EQ(sorted, files);

    ASSERT_TRUE(runUntil([&] { return !queue->hasClipFramesUpload(0); }));
    std::uint32_t frames = 0;
    ASSERT_EQ(S_OK, clip(0)->GetFrameCount(&frames));
    EXPECT_EQ(10u, frames) << "every file found and uploaded";
    ASSERT_TRUE(mediatest::waitFor([&] { return view->clipItems()[0]->framesText() == "10/10 Frames"; }));

    // One picture more than the clip holds: the warning, nothing queued.
    ASSERT_TRUE(writePng(folder.filePath(QStringLiteral("k11.png")), Qt::white));
    queued.clear();
    ASSERT_TRUE(dropOn(view.get(), view->clipItems()[0]->preview(), data.get()));
    EXPECT_EQ(1, popups.count);
    EXPECT_TRUE(popups.title.contains(QStringLiteral("maximum of 10 frames"))) << popups.title.toStdString();
    EXPECT_EQ(popups.over, view->window()) << "shown over the program's window";
    EXPECT_TRUE(queued.isEmpty());
    // An empty folder does nothing.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("empty")));
    view->model()->clipUrlsDropped(0, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("empty")))});
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_EQ(1, popups.count);
}

TEST_F(PoolView, SeveralFilesOnAStillOrAudioSlotUploadOnlyTheFirst)
{
    const QString a = dir.filePath(QStringLiteral("a.png"));
    const QString b = dir.filePath(QStringLiteral("b.png"));
    ASSERT_TRUE(writePng(a, Qt::red));
    ASSERT_TRUE(writePng(b, Qt::green));
    QList<QSharedPointer<StillTransfer>> stillsQueued;
    QList<QSharedPointer<ClipTransfer>> clipsQueued;
    QObject context;
    QObject::connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), &context,
                     [&](QSharedPointer<StillTransfer> t) { stillsQueued.append(t); });
    QObject::connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), &context,
                     [&](QSharedPointer<ClipTransfer> t) { clipsQueued.append(t); });
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    ASSERT_TRUE(writeSound(tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    view->model()->stillUrlsDropped(6, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    view->model()->audioUrlsDropped(1, {QUrl::fromLocalFile(tone), QUrl::fromLocalFile(a)});
    ASSERT_EQ(1, stillsQueued.size());
    EXPECT_EQ(QUrl::fromLocalFile(a), stillsQueued[0]->url());
    ASSERT_EQ(1, clipsQueued.size());
    EXPECT_TRUE(clipsQueued[0]->isAudio());
    EXPECT_EQ(QVector<QUrl>{QUrl::fromLocalFile(tone)}, clipsQueued[0]->urls());
}

// A file the pool cannot take is refused with the reason, in the program's
// pop-up; one that fails on its way up says so when it has failed.
TEST_F(PoolView, RefusedAndFailedDropsSayWhy)
{
    QList<QSharedPointer<StillTransfer>> stillsQueued;
    QList<QSharedPointer<ClipTransfer>> clipsQueued;
    QObject context;
    QObject::connect(queue, qOverload<QSharedPointer<StillTransfer>>(&TransferQueue::queued), &context,
                     [&](QSharedPointer<StillTransfer> t) { stillsQueued.append(t); });
    QObject::connect(queue, qOverload<QSharedPointer<ClipTransfer>>(&TransferQueue::queued), &context,
                     [&](QSharedPointer<ClipTransfer> t) { clipsQueued.append(t); });
    PopupCatcher popups;

    const QString flac = dir.filePath(QStringLiteral("voice.flac"));
    ASSERT_TRUE(writeSound(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    view->model()->audioUrlsDropped(1, {QUrl::fromLocalFile(flac)});
    ASSERT_TRUE(runUntil([&] { return popups.count == 1; }));
    EXPECT_EQ(QStringLiteral("This file cannot be used as clip audio."), popups.title);
    EXPECT_EQ(popups.over, view->window()) << "shown over the program's window";
    EXPECT_TRUE(popups.message.contains(QStringLiteral("voice.flac")));
    // The pop-up wraps its lines to its width.
    EXPECT_TRUE(popups.message.simplified().contains(
        ClipAudioFile::refusalText(ClipAudioFile::ReadStatus::UnsupportedFormat).simplified()))
        << popups.message.toStdString();
    EXPECT_TRUE(clipsQueued.isEmpty());

    const QString text = dir.filePath(QStringLiteral("notes.png"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("these are notes, not a picture");
    }
    view->model()->stillUrlsDropped(4, {QUrl::fromLocalFile(text)});
    ASSERT_TRUE(runUntil([&] { return popups.count == 2; }));
    EXPECT_EQ(QStringLiteral("This file cannot be used as a still."), popups.title);
    EXPECT_TRUE(popups.message.contains(QStringLiteral("notes.png")));
    EXPECT_TRUE(stillsQueued.isEmpty());

    // A PNG cut short reads as a picture until its pixels run out: it is
    // queued, fails, and the failure is told.
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    ASSERT_TRUE(writePng(cut, Qt::red, QSize(640, 360)));
    {
        QFile f(cut);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray bytes = f.readAll();
        ASSERT_GT(bytes.size(), 200);
        ASSERT_TRUE(f.resize(bytes.size() / 2));
    }
    view->model()->stillUrlsDropped(4, {QUrl::fromLocalFile(cut)});
    ASSERT_EQ(1, stillsQueued.size());
    ASSERT_TRUE(runUntil([&] { return popups.count == 3; }));
    EXPECT_EQ(QStringLiteral("The still could not be uploaded."), popups.title);
    EXPECT_TRUE(popups.message.contains(QStringLiteral("cut.png")));
}

// A dropped upload that fails says whose failure it was, where the program
// knows: a file it could not read whole as a picture (named, for a clip the
// one picture of its folder), or the switcher's refusal (a refused call, or
// a transfer the switcher ended as failed). It used to say only that the
// file could not be read or the switcher refused it.
TEST_F(PoolView, FailedUploadsSayWhetherTheFileOrTheSwitcherRefusedThem)
{
    ASSERT_NO_FATAL_FAILURE(prepareClipDrop());
    auto cutShort = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) && f.resize(f.size() / 2);
    };
    const QString good = dir.filePath(QStringLiteral("good.png"));
    const QString cut = dir.filePath(QStringLiteral("cut.png"));
    ASSERT_TRUE(writePng(good, Qt::green));
    ASSERT_TRUE(writePng(cut, Qt::red, QSize(640, 360)) && cutShort(cut));
    QDir frames(dir.filePath(QStringLiteral("frames")));
    ASSERT_TRUE(writePng(frames.filePath(QStringLiteral("a.png")), Qt::blue));
    ASSERT_TRUE(writePng(frames.filePath(QStringLiteral("b.png")), Qt::yellow));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("damaged")));
    QDir damaged(dir.filePath(QStringLiteral("damaged")));
    ASSERT_TRUE(writePng(damaged.filePath(QStringLiteral("a.png")), Qt::blue));
    ASSERT_TRUE(writePng(damaged.filePath(QStringLiteral("b.png")), Qt::red, QSize(640, 360)) &&
                cutShort(damaged.filePath(QStringLiteral("b.png"))));
    const QString voice = dir.filePath(QStringLiteral("voice.wav"));
    ASSERT_TRUE(writeSound(voice, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    const QMXSwitcherMediaPoolEventType failed = qmxMediaPoolEventTransferFailed;
    enum Slot { Still, Clip, Audio };
    struct Case {
        const char* what;
        std::function<void()> arrange;
        Slot slot;
        QString file;
        const char* title;
        QString message;
    };
    const Case cases[] = {
        {"a picture cut short", {}, Still, cut, "The still could not be uploaded.",
         QString::fromUtf8("\u201ccut.png\u201d could not be read whole as a picture.")},
        {"the switcher ends the still's transfer failed",
         [&] { sim().device().forceTransferOutcome("mediapool/stills", failed); }, Still, good,
         "The still could not be uploaded.", QString::fromUtf8("The switcher refused \u201cgood.png\u201d.")},
        {"the switcher refuses the still's upload",
         [&] { sim().injectFault("mediapool/stills", "Upload", E_FAIL, 1); }, Still, good,
         "The still could not be uploaded.", QString::fromUtf8("The switcher refused \u201cgood.png\u201d.")},
        {"the switcher refuses the stills' lock",
         [&] { sim().injectFault("mediapool/stills", "PriorityLock", E_FAIL, 1); }, Still, good,
         "The still could not be uploaded.", QString::fromUtf8("The switcher refused \u201cgood.png\u201d.")},
        {"a clip folder with a picture cut short", {}, Clip, damaged.path(), "The clip could not be uploaded.",
         QString::fromUtf8("\u201cb.png\u201d could not be read whole as a picture.")},
        {"the switcher ends the clip's transfer failed",
         [&] { sim().device().forceTransferOutcome("mediapool/clip/0", failed); }, Clip, frames.path(),
         "The clip could not be uploaded.", QStringLiteral("The switcher refused the clip's 2 pictures.")},
        {"the switcher ends the clip audio's transfer failed",
         [&] { sim().device().forceTransferOutcome("mediapool/clip/1", failed); }, Audio, voice,
         "The clip audio could not be uploaded.", QString::fromUtf8("The switcher refused \u201cvoice.wav\u201d.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PopupCatcher popups;
        if (c.arrange)
            c.arrange();
        const QList<QUrl> urls{QUrl::fromLocalFile(c.file)};
        if (c.slot == Still)
            view->model()->stillUrlsDropped(4, urls);
        else if (c.slot == Clip)
            view->model()->clipUrlsDropped(0, urls);
        else
            view->model()->audioUrlsDropped(1, urls);
        ASSERT_TRUE(runUntil([&] { return popups.count == 1; }));
        EXPECT_EQ(QString::fromUtf8(c.title), popups.title);
        // The pop-up wraps its lines to its width.
        EXPECT_EQ(c.message, popups.message.simplified());
        ASSERT_TRUE(runUntil([&] {
            return !queue->hasStillUpload(4) && !queue->hasClipFramesUpload(0) && !queue->hasClipAudioUpload(1);
        }));
        sim().clearFaults();
    }
}

// A file that cannot be read is refused with the system's reason, whichever
// slot it is dropped on, not as a file of the wrong kind; nothing is queued.
// A clip's folder is read whole first: one picture in it that cannot be read
// refuses the clip before the switcher's clip is emptied, where it used to
// fail the upload half way.
TEST_F(PoolView, UnreadableDropsSayTheSystemsReason)
{
    int queued = 0;
    QObject context;
    countQueued(context, queued);
    PopupCatcher popups;

    const QString missing = dir.filePath(QStringLiteral("gone.png"));
    const QString dangling = dir.filePath(QStringLiteral("link.wav"));
    ASSERT_EQ(0, ::symlink(QFile::encodeName(missing).constData(), QFile::encodeName(dangling).constData()));
    const QString picture = dir.filePath(QStringLiteral("a.png"));
    ASSERT_TRUE(writePng(picture, Qt::red));
    const QString throughAFile = picture + QStringLiteral("/b.png");
    const QString frames = dir.filePath(QStringLiteral("frames"));
    ASSERT_TRUE(QDir().mkpath(frames));
    ASSERT_TRUE(writePng(frames + QStringLiteral("/0001.png"), Qt::red));
    // A picture that opens but whose first byte cannot be read, as on a
    // failing medium: this process's memory file, read at address 0.
    const QString badFrame = frames + QStringLiteral("/0002.png");
    ASSERT_EQ(0, ::symlink("/proc/self/mem", QFile::encodeName(badFrame).constData()));

    const QString noSuchFile = QStringLiteral("No such file or directory");
    struct Case {
        const char* slot;
        QString dropped, title, unreadable, reason;
    };
    const Case cases[] = {
        {"still", missing, "This file cannot be used as a still.", missing, noSuchFile},
        {"still", throughAFile, "This file cannot be used as a still.", throughAFile, "Not a directory"},
        {"audio", dangling, "This file cannot be used as clip audio.", dangling, noSuchFile},
        {"clip", missing, "The clip could not be uploaded.", missing, noSuchFile},
        {"clip", frames, "The clip could not be uploaded.", badFrame, "Input/output error"},
    };
    int count = 0;
    for (const Case& c : cases) {
        const QList<QUrl> urls{QUrl::fromLocalFile(c.dropped)};
        const std::string slot = c.slot;
        if (slot == "still")
            view->model()->stillUrlsDropped(2, urls);
        else if (slot == "audio")
            view->model()->audioUrlsDropped(0, urls);
        else
            view->model()->clipUrlsDropped(0, urls);
        ASSERT_TRUE(runUntil([&] { return popups.count == count + 1; })) << c.slot << " " << c.dropped.toStdString();
        ++count;
        EXPECT_EQ(c.title, popups.title);
        EXPECT_EQ(QStringLiteral("Could not read \u201c%1\u201d: %2.").arg(c.unreadable, c.reason),
                  popups.message.simplified())
            << c.slot << " " << c.dropped.toStdString();
    }
    EXPECT_EQ(0, queued);
}

// A picture too large for the pool is refused at the drop with its size and
// the limits, on a still slot and among a clip's pictures; nothing is
// queued. It used to go up and fail as "could not be read whole".
TEST_F(PoolView, APictureTooLargeIsRefusedWithItsSizeAndTheLimits)
{
    int queued = 0;
    QObject context;
    countQueued(context, queued);
    PopupCatcher popups;
    const QString huge = dir.filePath(QStringLiteral("huge.png"));
    ASSERT_TRUE(writePngDeclaring(huge, QSize(20000, 20000)));
    const QString frames = dir.filePath(QStringLiteral("tall frames"));
    ASSERT_TRUE(QDir().mkpath(frames));
    ASSERT_TRUE(writePng(frames + QStringLiteral("/0001.png"), Qt::red));
    ASSERT_TRUE(writePngDeclaring(frames + QStringLiteral("/0002.png"), QSize(640, 16385)));
    struct Case {
        bool still;
        QString dropped, title, message;
    };
    const QString limits =
        QStringLiteral("A picture for the media pool can be at most 16384 pixels wide and 16384 pixels high.");
    const Case cases[] = {
        {true, huge, "This file cannot be used as a still.",
         QStringLiteral("\u201chuge.png\u201d is too large: 20000 \u00d7 20000 pixels. ") + limits},
        {false, frames, "The clip could not be uploaded.",
         QStringLiteral("\u201c0002.png\u201d is too large: 640 \u00d7 16385 pixels. ") + limits},
    };
    int count = 0;
    for (const Case& c : cases) {
        const QList<QUrl> urls{QUrl::fromLocalFile(c.dropped)};
        if (c.still)
            view->model()->stillUrlsDropped(1, urls);
        else
            view->model()->clipUrlsDropped(0, urls);
        ASSERT_TRUE(runUntil([&] { return popups.count == count + 1; })) << c.dropped.toStdString();
        ++count;
        EXPECT_EQ(c.title, popups.title);
        EXPECT_EQ(c.message, popups.message.simplified());
    }
    EXPECT_EQ(0, queued);
}

// Files of the wrong kind are refused at the drop, saying what they are not
// and what the slot takes: files with no picture among them on a clip (they
// were dropped without a word), a picture or a six-channel file on clip
// audio.
TEST_F(PoolView, FilesOfTheWrongKindAreRefusedSayingWhatTheSlotTakes)
{
    int queued = 0;
    QObject context;
    countQueued(context, queued);
    PopupCatcher popups;
    const QString song = dir.filePath(QStringLiteral("song.wav"));
    ASSERT_TRUE(writeSound(song, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const QString notes = dir.filePath(QStringLiteral("notes"));
    ASSERT_TRUE(QDir().mkpath(notes));
    for (const char* name : {"a.txt", "b.txt"}) {
        QFile f(notes + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a frame");
    }
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    ASSERT_TRUE(writePng(picture, Qt::red));
    const QString six = dir.filePath(QStringLiteral("surround.wav"));
    ASSERT_TRUE(
        mediatest::writeSound(six, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 6, 480, [](int, int) { return 0.25; }));
    const QString clipKinds = QStringLiteral(" A clip is made from picture files, one for each frame, or from a "
                                             "folder of them.");
    const QString audioKinds = QStringLiteral(" Use a WAV, AIFF, AU, CAF or MP3 file.");
    struct Case {
        const char* name;
        bool audio;
        QStringList dropped;
        QString title, message;
    };
    const Case cases[] = {
        {"an audio file on a clip",
         false,
         {song},
         "The clip could not be uploaded.",
         QStringLiteral("\u201csong.wav\u201d is not a picture.") + clipKinds},
        {"a folder of notes on a clip",
         false,
         {notes},
         "The clip could not be uploaded.",
         QStringLiteral("The folder \u201cnotes\u201d holds no pictures.") + clipKinds},
        {"two files on a clip",
         false,
         {song, notes + QStringLiteral("/a.txt")},
         "The clip could not be uploaded.",
         QStringLiteral("None of the 2 files is a picture.") + clipKinds},
        {"a picture on clip audio",
         true,
         {picture},
         "This file cannot be used as clip audio.",
         QStringLiteral("\u201clogo.png\u201d: The file holds no audio that can be read.") + audioKinds},
        {"six channels on clip audio",
         true,
         {six},
         "This file cannot be used as clip audio.",
         QStringLiteral("\u201csurround.wav\u201d: Clip audio can only be made from mono or stereo files; this "
                        "one has 6 channels.")},
    };
    int count = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUrl> urls;
        for (const QString& file : c.dropped)
            urls.append(QUrl::fromLocalFile(file));
        if (c.audio)
            view->model()->audioUrlsDropped(0, urls);
        else
            view->model()->clipUrlsDropped(0, urls);
        ASSERT_TRUE(runUntil([&] { return popups.count == count + 1; }));
        ++count;
        EXPECT_EQ(c.title, popups.title);
        EXPECT_EQ(c.message, popups.message.simplified());
    }
    EXPECT_EQ(0, queued);
}

TEST_F(PoolView, ANullSwitcherEmptiesThePanelOnce)
{
    int setups = 0;
    QObject::connect(view->model(), &MediaPoolModel::setup, [&](int stills, int clips, int players) {
        ++setups;
        EXPECT_EQ(0, stills + clips + players);
    });
    view->setSwitcher(COMPtr<IQMXSwitcher>());
    EXPECT_EQ(1, setups);
    EXPECT_TRUE(view->stillItems().isEmpty());
    EXPECT_TRUE(view->clipItems().isEmpty());
    EXPECT_TRUE(view->indicators().isEmpty());
}

TEST_F(FullPoolView, EverySlotWithCachedContentGetsItsPreview)
{
    for (int c = 0; c < 2; ++c)
        ASSERT_TRUE(queue->queueClipTransfer(ClipTransfer::createFramesDownload(c, true)));
    for (int s = 0; s < 4; ++s)
        ASSERT_TRUE(queue->queueStillTransfer(StillTransfer::createDownload(s)));
    ASSERT_TRUE(runUntil([&] {
        return !queue->stillQueue()->pendingCount() && !queue->clipQueue(0)->pendingCount() &&
               !queue->clipQueue(1)->pendingCount();
    }));
    ASSERT_TRUE(mediatest::cacheBarrier(*TransferCache::instance()));
    // A rebuild asks for every slot's preview at once: none may be lost.
    view->setSwitcher(switcher);
    QList<MediaPoolItem*> cached{view->clipItems()[0], view->clipItems()[1]};
    for (int s = 0; s < 4; ++s)
        cached.append(view->stillItems()[s]);
    EXPECT_TRUE(mediatest::waitFor([&] {
        for (MediaPoolItem* item : cached)
            if (item->preview()->image().isNull())
                return false;
        return true;
    }));
    EXPECT_TRUE(view->stillItems()[4]->preview()->image().isNull()) << "nothing cached for still 5";
}

// The connection ends while dropped files go up: each upload that was cut
// off is told (a clip's frames, its audio and a still, each by its name),
// and no slot keeps showing an upload in progress. An upload the user
// cancels, or replaces with another drop, ends without a word.
TEST_F(PoolView, DroppedUploadsCutOffByADisconnectAreTold)
{
    ASSERT_NO_FATAL_FAILURE(prepareClipDrop());
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(writePng(dir.filePath(QString("frames/f%1.png").arg(i)), QColor::fromHsv(i * 30, 255, 255)));
    const QString still = dir.filePath(QStringLiteral("title card.png"));
    const QString replaced = dir.filePath(QStringLiteral("replaced.png"));
    const QString cancelled = dir.filePath(QStringLiteral("cancelled.png"));
    for (const QString& png : {still, replaced, cancelled})
        ASSERT_TRUE(writePng(png, Qt::green));
    const QString wav = dir.filePath(QStringLiteral("voice.wav"));
    ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16));

    QStringList told;
    PopupCatcher popups;
    QObject context;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &context, [&] {
        if (popups.count > told.size())
            told.append(popups.title + " | " + popups.message.simplified());
    });
    watch.start(0);

    view->model()->stillUrlsDropped(2, {QUrl::fromLocalFile(cancelled)});
    view->model()->deleteStillPressed(2);
    view->model()->stillUrlsDropped(3, {QUrl::fromLocalFile(replaced)});
    view->model()->stillUrlsDropped(3, {QUrl::fromLocalFile(still)});
    view->model()->clipUrlsDropped(0, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("frames")))});
    view->model()->audioUrlsDropped(1, {QUrl::fromLocalFile(wav)});
    ASSERT_TRUE(queue->hasClipFramesUpload(0));
    // Cut off once part of the clip is up.
    MediaPoolClip* slot = view->clipItems()[0];
    ASSERT_TRUE(runUntil([&] { return slot->progressCircle()->isVisible(); }));
    for (int i = 0; i < 2; ++i) {
        testsupport::sim().advanceFrames(1);
        settle();
    }

    // The cable is pulled; the window hands the queue and the page a null
    // switcher, in that order.
    testsupport::sim().device().disconnect();
    settle();
    queue->setSwitcher(nullptr);
    view->setSwitcher(COMPtr<IQMXSwitcher>());
    QDeadlineTimer safety = sdtest::waitDeadline();
    while (told.size() < 3 && !safety.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    settle();
    QCoreApplication::processEvents();
    EXPECT_FALSE(queue->hasClipFramesUpload(0));
    ASSERT_EQ(3, told.size()) << told.join("\n").toStdString();
    told.sort();
    EXPECT_TRUE(told[0].startsWith("The clip audio could not be uploaded. | ")) << told[0].toStdString();
    EXPECT_TRUE(told[0].contains("voice.wav")) << told[0].toStdString();
    EXPECT_TRUE(told[1].startsWith("The clip could not be uploaded. | ")) << told[1].toStdString();
    EXPECT_TRUE(told[2].startsWith("The still could not be uploaded. | ")) << told[2].toStdString();
    EXPECT_TRUE(told[2].contains("title card.png")) << told[2].toStdString();
    for (const QString& t : told)
        EXPECT_TRUE(t.contains("connection to the switcher ended")) << t.toStdString();
}

// Between the cable being pulled and the window handing on a null switcher,
// every call fails the way a refusal does: uploads begun in that window are
// told as cut off by the connection, not blamed on their files.
TEST_F(PoolView, UploadsFailingBeforeTheDisconnectIsHandedOnBlameTheConnection)
{
    const QString still = dir.filePath(QStringLiteral("title card.png"));
    ASSERT_TRUE(writePng(still, Qt::green));
    const QString wav = dir.filePath(QStringLiteral("voice.wav"));
    ASSERT_TRUE(writeSound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("frames")));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(writePng(dir.filePath(QString("frames/f%1.png").arg(i)), QColor::fromHsv(i * 30, 255, 255)));
    PopupCatcher popups;

    testsupport::sim().device().disconnect();
    struct Drop {
        std::function<void()> drop;
        const char* title;
        const char* file;
    };
    const Drop drops[] = {
        {[&] { view->model()->stillUrlsDropped(3, {QUrl::fromLocalFile(still)}); }, "The still could not be uploaded.",
         "title card.png"},
        {[&] { view->model()->audioUrlsDropped(1, {QUrl::fromLocalFile(wav)}); },
         "The clip audio could not be uploaded.", "voice.wav"},
        // The clip's size cannot be asked: the drop is not left unanswered.
        {[&] { view->model()->clipUrlsDropped(0, {QUrl::fromLocalFile(dir.filePath(QStringLiteral("frames")))}); },
         "The clip could not be uploaded.", "3 pictures"},
    };
    int expected = 0;
    for (const Drop& d : drops) {
        d.drop();
        ++expected;
        QDeadlineTimer safety = sdtest::waitDeadline();
        while (popups.count < expected && !safety.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_EQ(expected, popups.count) << d.title;
        EXPECT_EQ(QString::fromUtf8(d.title), popups.title);
        EXPECT_TRUE(popups.message.simplified().contains(QString::fromUtf8(d.file))) << popups.message.toStdString();
        EXPECT_TRUE(popups.message.simplified().contains("connection to the switcher ended"))
            << popups.message.toStdString();
    }
    queue->setSwitcher(nullptr);
    view->setSwitcher(COMPtr<IQMXSwitcher>());
}

// Delete pressed on a still, a clip or a clip's audio that the switcher does
// not empty (the write refused, or kept as it was with no report): the slot
// goes on showing its content, its name and its delete button.
TEST_F(FullPoolView, ADeleteTheSwitcherDoesNotTakeLeavesTheSlotShowingItsContent)
{
    struct Row {
        const char* what;
        std::string path;
        const char* method;
        std::function<MediaPoolItem*()> item;
        std::function<void()> press;
    };
    const Row rows[] = {
        {"still", "mediapool/stills", "SetInvalid", [&] { return view->stillItems()[4]; },
         [&] { view->model()->deleteStillPressed(4); }},
        {"clip", "mediapool/clip/1", "SetInvalid", [&] { return view->clipItems()[1]; },
         [&] { view->model()->deleteClipPressed(1); }},
        {"clip audio", "mediapool/clip/0", "SetAudioInvalid", [&] { return view->audioItems()[0]; },
         [&] { view->model()->deleteClipAudioPressed(0); }},
    };
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.what) + (answer == E_FAIL ? ", refused" : ", kept"));
            MediaPoolItem* item = row.item();
            settle();
            ASSERT_TRUE(item->isDeleteEnabled());
            const QStringList before = {item->title(), item->name(), QString::number(item->isDeleteEnabled()),
                                        QString::number(item->preview()->dragInfo().isSwitcherMedia())};
            sim().injectFault(row.path, row.method, answer);
            sim().clearCallLog();
            row.press();
            settle();
            const std::vector<qmxsim::CallRecord> calls = sim().callLog();
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [&](const qmxsim::CallRecord& r) { return r.method == row.method; }));
            sim().clearFaults();
            const QStringList after = {item->title(), item->name(), QString::number(item->isDeleteEnabled()),
                                       QString::number(item->preview()->dragInfo().isSwitcherMedia())};
            EXPECT_EQ(after.join(" | ").toStdString(), before.join(" | ").toStdString());
        }
    }
}
