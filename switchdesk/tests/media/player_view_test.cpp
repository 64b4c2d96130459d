// The media players column against the simulated switcher in manual time:
// layout hints and geometry, a pool clip dropped on a player becoming its
// source with its name, kind and cached preview, files dropped on a player
// ignored, and the tally of the player's fill and key inputs.
#include "APIBstr.h"
#include "GraphicsItems.h"
#include "MediaPlayerModel.h"
#include "MediaPlayerView.h"
#include "MediaPreview.h"
#include "PoolTestSupport.h"
#include "ProgramFont.h"
#include "UiColours.h"

#include <QGraphicsPixmapItem>
#include <QTest>

#include <algorithm>

using namespace testsupport;
using namespace pooltest;

namespace {

const char* const kThreeClips = R"({"switchers": [{"name": "Studio", "model": "a4k2", "stills": 20, "clips": 3,
    "mediaPlayers": 2, "filledClipFrames": 5}],
  "addresses": {"192.168.10.240": {"switcher": "Studio"}, "127.0.0.1": {"switcher": "Studio"}}})";

constexpr QMXSwitcherInputId kPlayer1Fill = 3010;
constexpr QMXSwitcherInputId kPlayer1Key = 3011;

// The media player fill inputs are found by the wrapper's port type code.
static_assert(kMediaPlayerFillPortType == qmxFourCC("mplf"), "media player fill port type");

class PlayerView : public PoolFixture {
protected:
    std::string scenario() const override { return kThreeClips; }

public:
    void SetUp() override
    {
        PoolFixture::SetUp();
        view = std::make_unique<MediaPlayerView>();
        view->resize(360, 700);
        view->show();
        view->setSwitcher(switcher.get());
        settle();
    }
    void TearDown() override
    {
        view.reset();
        PoolFixture::TearDown();
    }
    std::pair<QMXSwitcherMediaPlayerSourceType, std::uint32_t> source(int index)
    {
        QMXSwitcherMediaPlayerSourceType type{};
        std::uint32_t i = 0;
        player(index)->GetSource(&type, &i);
        return {type, i};
    }
    std::unique_ptr<MediaPlayerView> view;
};

} // namespace

TEST_F(PlayerView, APoolClipDroppedOnAPlayerBecomesItsSourceWithPreview)
{
    ASSERT_EQ(2, view->items().size());
    ASSERT_EQ(1, view->dividers().size());
    MediaPlayerItem* item = view->items()[0];
    EXPECT_EQ(QStringLiteral("1"), item->header()->indicator()->text());
    EXPECT_EQ(QStringLiteral("Still 1"), item->header()->descriptionItem()->shownText());

    QMimeData payload;
    payload.setData(QLatin1String(MediaDragInfo::mimeType), MediaDragInfo(qmxMediaPlayerSourceTypeClip, 2).toBytes());
    ASSERT_TRUE(dropOn(view.get(), item->preview(), &payload));
    EXPECT_EQ(std::make_pair(qmxMediaPlayerSourceTypeClip, 2u), source(0));
    settle();
    EXPECT_EQ(QStringLiteral("Clip 3"), item->header()->descriptionItem()->shownText());
    EXPECT_FALSE(item->header()->iconItem()->pixmap().isNull());
    ScopedBstr name;
    ASSERT_EQ(S_OK, clip(2)->GetName(name.receive()));
    EXPECT_EQ(name.toQString(), item->header()->nameItem()->shownText());
    EXPECT_TRUE(item->preview()->dragInfo().isSwitcherMedia());
    EXPECT_EQ(2, item->preview()->dragInfo().sourceIndex());

    // Nothing cached yet; once the clip's frames are downloaded its middle
    // frame becomes the preview (the transfer queue serves clips 1 and 2).
    EXPECT_TRUE(item->preview()->image().isNull());
    payload.setData(QLatin1String(MediaDragInfo::mimeType), MediaDragInfo(qmxMediaPlayerSourceTypeClip, 1).toBytes());
    ASSERT_TRUE(dropOn(view.get(), item->preview(), &payload));
    settle();
    EXPECT_EQ(QStringLiteral("Clip 2"), item->header()->descriptionItem()->shownText());
    ASSERT_TRUE(queue->queueClipTransfer(ClipTransfer::createFramesDownload(1, true)));
    ASSERT_TRUE(runUntil([&] { return !item->preview()->image().isNull(); }));

    // Files from the desktop or the browser are no source.
    auto files = urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/x.png"))});
    dropOn(view.get(), item->preview(), files.get());
    settle();
    EXPECT_EQ(std::make_pair(qmxMediaPlayerSourceTypeClip, 1u), source(0));
}

TEST_F(PlayerView, TwoPlayersShareTheColumnHeight)
{
    const QRectF t = view->title()->tightBoundingRect();
    const QSizeF viewport = view->viewport()->size();
    MediaPlayerItem* first = view->items()[0];
    MediaPlayerItem* second = view->items()[1];
    EXPECT_EQ(QPointF(10, 15), first->header()->spacing());
    // The largest 16:9 preview for the width, above its 23-pixel header.
    const qreal width = viewport.width() - 30;
    const qreal fixed = 45 - t.y() + 26;
    const qreal previewHeight = qMin(width * 9 / 16, (viewport.height() - fixed) / 2 - 23 - 15);
    EXPECT_NEAR(previewHeight * 16 / 9, first->size().width(), 0.01);
    EXPECT_NEAR(23 + 15 + previewHeight, first->size().height(), 0.01);
    EXPECT_NEAR(first->size().width() + 30, view->preferredWidth(viewport), 0.01);
    const qreal leftover = viewport.height() - fixed - 2 * first->size().height();
    const qreal gap = leftover / 4;
    EXPECT_NEAR(gap + 30 - t.y(), first->pos().y(), 0.01);
    EXPECT_NEAR(first->pos().y() + first->size().height() + gap + 12, view->dividers()[0]->pos().y(), 0.01);
    EXPECT_NEAR(view->dividers()[0]->pos().y() + 2 + gap + 12, second->pos().y(), 0.01);
    EXPECT_EQ(15, first->pos().x());

    view->setSwitcher(nullptr);
    EXPECT_TRUE(view->items().isEmpty());
    EXPECT_EQ(0, view->preferredWidth(viewport));
}

TEST_F(PlayerView, LayoutHintsFollowThePlayerCount)
{
    for (int count : {2, 4}) {
        MediaPlayerModel model;
        QPointF spacing;
        QFont font;
        QObject::connect(&model, &MediaPlayerModel::spacingChanged, [&](QPointF s) { spacing = s; });
        QObject::connect(&model, &MediaPlayerModel::nameFontSizeChanged, [&](QFont f) { font = f; });
        model.setMediaPlayer(switcher.get(), player(1).get(), 1, count);
        EXPECT_EQ(count == 2 ? QPointF(10, 15) : QPointF(8, 5), spacing);
        EXPECT_EQ(programFont(count == 2 ? 4 : 5, 1), font);
    }
}

TEST_F(PlayerView, TheIndicatorShowsTheTallyOfFillAndKey)
{
    MediaStatusIndicator* indicator = view->items()[0]->header()->indicator();
    EXPECT_FALSE(indicator->isFilled());
    EXPECT_EQ(UiColours::mediaSlotGrey, indicator->ringColour());
    auto device = sim().device();
    ASSERT_EQ(S_OK, device.set("me/0", qmxMEPreviewInput, qmxsim::Value::ofInt(kPlayer1Fill)));
    settle();
    EXPECT_EQ(UiColours::levelGreen, indicator->ringColour());
    ASSERT_EQ(S_OK, device.set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(kPlayer1Fill)));
    settle();
    EXPECT_EQ(UiColours::alertRed, indicator->ringColour()) << "program wins over preview";
    EXPECT_EQ(UiColours::mediaSlotGrey, view->items()[1]->header()->indicator()->ringColour());
}

TEST_F(PlayerView, APlayerWithoutItsKeyInputReportsNoTally)
{
    // The key input's port type cannot be read: the input list ends there.
    sim().injectFault("input/" + std::to_string(kPlayer1Key), "GetInt", E_FAIL, -1, qmxInputPortType);
    MediaPlayerStatusModel status;
    int tallies = 0;
    int sources = 0;
    QObject::connect(&status, &MediaPlayerStatusModel::tallyChanged, [&] { ++tallies; });
    QObject::connect(&status, &MediaPlayerStatusModel::sourceChanged, [&] { ++sources; });
    status.setMediaPlayer(switcher.get(), player(0).get(), 0);
    EXPECT_FALSE(status.hasTallyInputs());
    ASSERT_EQ(S_OK, sim().device().set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(kPlayer1Fill)));
    settle();
    status.flush();
    EXPECT_EQ(0, tallies);
    EXPECT_EQ(1, sources);
    bool program = false, preview = false;
    EXPECT_FALSE(status.tally(&program, &preview));
}

// Another client changes the players' sources and the tally while the column
// is open, then the switcher goes and comes back changed again: each time the
// column shows what a column opened afresh shows.
TEST_F(PlayerView, ThePlayersShowTheSwitcherAfterChangesElsewhereAndAReconnect)
{
    auto device = sim().device();
    auto expectAsFresh = [&](const char* step) {
        MediaPlayerView fresh;
        fresh.resize(view->size());
        fresh.show();
        fresh.setSwitcher(switcher.get());
        // Previews come from the cache on worker threads: a bounded wait.
        const bool same = QTest::qWaitFor(
            [&] {
                settle();
                return view->grab().toImage() == fresh.grab().toImage();
            },
            5000);
        EXPECT_TRUE(same) << step;
        if (!same) {
            view->grab().save(QStringLiteral("/tmp/player_view_%1_shown.png").arg(step));
            fresh.grab().save(QStringLiteral("/tmp/player_view_%1_expected.png").arg(step));
        }
    };
    const QImage before = view->grab().toImage();
    ASSERT_GT(device.randomizeState(3, "mediaplayer/"), 0);
    ASSERT_GT(device.randomizeState(4, "me/"), 0);
    settle();
    EXPECT_NE(before, view->grab().toImage()) << "the changes show";
    expectAsFresh("elsewhere");

    view->setSwitcher(nullptr);
    settle();
    ASSERT_GT(device.randomizeState(5, "mediaplayer/"), 0);
    ASSERT_GT(device.randomizeState(6, "me/"), 0);
    connectToDefaultAddress();
    view->setSwitcher(switcher.get());
    settle();
    EXPECT_NE(before, view->grab().toImage());
    expectAsFresh("reconnected");
}

// Pool media dropped on a player while the player does not take a new source
// (the write refused, or kept as it was with no report): the player goes on
// showing its own source, its name, kind and what a drag from it carries.
TEST_F(PlayerView, ADropThePlayerDoesNotTakeLeavesItShowingItsSource)
{
    struct Row {
        const char* what;
        QMXSwitcherMediaPlayerSourceType type;
        std::uint32_t index;
    };
    const Row rows[] = {{"clip", qmxMediaPlayerSourceTypeClip, 2}, {"still", qmxMediaPlayerSourceTypeStill, 7}};
    MediaPlayerItem* item = view->items()[0];
    for (const Row& row : rows) {
        for (HRESULT answer : {E_FAIL, S_FALSE}) {
            SCOPED_TRACE(std::string(row.what) + (answer == E_FAIL ? ", refused" : ", kept"));
            const auto held = source(0);
            const QStringList before = {item->header()->descriptionItem()->shownText(),
                                        item->header()->nameItem()->shownText(),
                                        QString::number(item->preview()->dragInfo().sourceType()),
                                        QString::number(item->preview()->dragInfo().sourceIndex())};
            sim().injectFault("mediaplayer/0", "SetSource", answer);
            sim().clearCallLog();
            QMimeData payload;
            payload.setData(QLatin1String(MediaDragInfo::mimeType), MediaDragInfo(row.type, int(row.index)).toBytes());
            dropOn(view.get(), item->preview(), &payload);
            settle();
            const std::vector<qmxsim::CallRecord> calls = sim().callLog();
            EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                    [](const qmxsim::CallRecord& r) { return r.method == "SetSource"; }));
            sim().clearFaults();
            EXPECT_EQ(held, source(0));
            const QStringList after = {item->header()->descriptionItem()->shownText(),
                                       item->header()->nameItem()->shownText(),
                                       QString::number(item->preview()->dragInfo().sourceType()),
                                       QString::number(item->preview()->dragInfo().sourceIndex())};
            EXPECT_EQ(after.join(" | ").toStdString(), before.join(" | ").toStdString());
        }
    }
}
