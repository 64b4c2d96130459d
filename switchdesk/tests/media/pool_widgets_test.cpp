// The media page's small pieces without a switcher: the drag payload and its
// stream form, the preview's drops, drag refusal, picture drawing and fades,
// the progress pie, and the pool slot items (badge, name, progress, delete
// button on hover).
#include "GraphicsItems.h"
#include "MediaPoolItems.h"
#include "MediaPreview.h"
#include "ProgramFont.h"
#include "PoolTestSupport.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPainter>
#include <QTest>

using namespace pooltest;

namespace {

// Writes each field by hand, so a test can build payloads that contradict themselves. The count
// goes in as given and is not taken from the list, so it can claim more URLs than follow it.
QByteArray stream(bool valid, bool switcherMedia, qint32 type, qint32 index, quint32 count, const QList<QUrl>& urls)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The field order is the payload's wire format, and the round-trip test compares these bytes
    // with toBytes(). With no URLs this gives 1 + 1 + 4 + 4 + 4 = 14 bytes.
    out << valid << switcherMedia << type << index << count;
    for (const QUrl& url : urls)
        out << url;
    return bytes;
}

// A view with one preview of the given size in its scene, shown.
struct PreviewHost {
    // The scene is declared before the view, so it is destroyed after it. Once added, the preview
    // belongs to the scene, which deletes it.
    QGraphicsScene scene;
    QGraphicsView view{&scene};
    MediaPreview* preview = new MediaPreview;
    QList<MediaDragInfo> drops;
    explicit PreviewHost(QSizeF size = QSizeF(320, 180))
    {
        scene.addItem(preview);
        preview->setGeometry(QRectF(QPointF(0, 0), size));
        scene.setSceneRect(0, 0, size.width(), size.height());
        // The extra 20 pixels leave room around the scene rectangle, so all of the preview lies
        // inside the viewport.
        view.resize(int(size.width()) + 20, int(size.height()) + 20);
        view.show();
        // Keeps a copy of each payload in the order it was dropped. A refused drop leaves no
        // entry, which lets a test count the accepted ones.
        QObject::connect(preview, &MediaPreview::drop, [this](MediaDragInfo& info) { drops.append(info); });
    }
};

QImage solid(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(MediaDragInfo, StreamRoundTripsAndNormalises)
{
    // Both names hold characters that are special in a URL: a bare # would start a fragment and
    // %20 would decode to a space. They must come back as part of the file name.
    const QList<QUrl> two{QUrl::fromLocalFile("/a/one#1.png"), QUrl::fromLocalFile("/a/two%20.png")};
    // Expected values for one stream. Whatever is not switcher media must report type -1 and index
    // 0, even if the stream held other numbers: the invalid case writes 5 and 9 and still expects
    // -1 and 0.
    struct Case {
        const char* what;
        QByteArray bytes;
        bool valid, switcherMedia;
        qint32 type, index;
        int urls;
    } cases[] = {
        {"files", MediaDragInfo(two).toBytes(), true, false, -1, 0, 2},
        {"still", MediaDragInfo(qmxMediaPlayerSourceTypeStill, 7).toBytes(), true, true,
         qint32(qmxMediaPlayerSourceTypeStill), 7, 0},
        {"default", MediaDragInfo().toBytes(), false, false, -1, 0, 0},
        // Switcher media never carries files, whatever the stream holds.
        {"clip with urls", stream(true, true, qint32(qmxMediaPlayerSourceTypeClip), 2, 2, two), true, true,
         qint32(qmxMediaPlayerSourceTypeClip), 2, 0},
        {"invalid with content", stream(false, true, 5, 9, 2, two), false, false, -1, 0, 0},
        // A count beyond the data ends with the data.
        {"lying count", stream(true, false, -1, 0, 4000000000u, two), true, false, -1, 0, 2},
        {"garbage", QByteArray("\x01"), false, false, -1, 0, 0},
    };
    // The garbage case is one byte that reads as a true valid flag with nothing after it. It must
    // still come out invalid, so a header that breaks off counts as no payload at all.
    for (const Case& c : cases) {
        const MediaDragInfo info = MediaDragInfo::fromBytes(c.bytes);
        EXPECT_EQ(c.valid, info.isValid()) << c.what;
        EXPECT_EQ(c.switcherMedia, info.isSwitcherMedia()) << c.what;
        EXPECT_EQ(c.type, info.sourceType()) << c.what;
        EXPECT_EQ(c.index, info.sourceIndex()) << c.what;
        EXPECT_EQ(c.urls, info.urls().size()) << c.what;
    }
    // The table compares only the number of URLs; this compares the URLs themselves and their
    // order.
    EXPECT_EQ(two, MediaDragInfo::fromBytes(MediaDragInfo(two).toBytes()).urls());
    // Byte layout: two flags, two 32-bit values, then the count.
    EXPECT_EQ(stream(true, true, qint32(qmxMediaPlayerSourceTypeStill), 3, 0, {}),
              MediaDragInfo(qmxMediaPlayerSourceTypeStill, 3).toBytes());
}

TEST(MediaPreview, DropsOfFilesAndPayloadsAreTakenPlainTextIsNot)
{
    PreviewHost host;
    const QUrl file = QUrl::fromLocalFile("/tmp/a b#c.png");
    auto files = urlData({file});
    EXPECT_TRUE(dropOn(&host.view, host.preview, files.get()));
    // This payload carries both the private form and a file URL, as a drag that other programs can
    // also accept would.
    QMimeData payload;
    payload.setData(QLatin1String(MediaDragInfo::mimeType),
                    MediaDragInfo(qmxMediaPlayerSourceTypeClip, 1).toBytes());
    payload.setUrls({file}); // the private form wins
    EXPECT_TRUE(dropOn(&host.view, host.preview, &payload));
    QMimeData text;
    // The text looks like a path to a picture, but without a URL or the private form it must be
    // refused.
    text.setText(QStringLiteral("/tmp/a.png"));
    EXPECT_FALSE(dropOn(&host.view, host.preview, &text));
    // The refused text must not have emitted a drop, so two entries remain. The check is fatal
    // because the lines below index the list.
    ASSERT_EQ(2, host.drops.size());
    EXPECT_FALSE(host.drops[0].isSwitcherMedia());
    EXPECT_EQ(QList<QUrl>{file}, host.drops[0].urls());
    EXPECT_TRUE(host.drops[1].isSwitcherMedia());
    EXPECT_EQ(qint32(qmxMediaPlayerSourceTypeClip), host.drops[1].sourceType());
    EXPECT_EQ(1, host.drops[1].sourceIndex());
}

TEST(MediaPreview, DragsStartOnlyWithTheOptionAndAPicture)
{
    MediaPreview preview;
    preview.resize(100, 56);
    EXPECT_FALSE(preview.canDrag());
    // The option alone is not enough, and a base image alone will do as the picture, although no
    // image was ever set.
    preview.setOptions(MediaPreview::DragSource);
    EXPECT_FALSE(preview.canDrag()) << "neither picture nor base image";
    preview.setBaseImage(solid(QSize(10, 10), Qt::red));
    EXPECT_TRUE(preview.canDrag());
    // setOptions replaces the whole set and does not add to it, so passing Letterbox alone takes
    // DragSource away again.
    preview.setOptions(MediaPreview::Letterbox);
    EXPECT_FALSE(preview.canDrag());
}

TEST(MediaPreview, PicturesFillWhenSixteenByNineAndAreLetterboxedOtherwise)
{
    // Paints a red picture onto a transparent target. A pixel that drawPicture leaves untouched
    // therefore reads alpha 0, which tells an unpainted bar from a black one.
    const auto draw = [](QSize picture, int options, int w, int h) {
        QImage target(w, h, QImage::Format_ARGB32);
        target.fill(Qt::transparent);
        QPainter painter(&target);
        MediaPreview::drawPicture(&painter, solid(picture, Qt::red), w, h, options, true);
        return target;
    };
    // Both sizes give width * 9 / height = 16, so they fill the 320 x 180 target. The samples lie
    // 2 pixels in from the left and right edges at half height, clear of the rounded corners.
    for (QSize hd : {QSize(1920, 1080), QSize(1280, 720)}) {
        const QImage image = draw(hd, 0, 320, 180);
        EXPECT_EQ(QColor(Qt::red), image.pixelColor(2, 90)) << hd.width();
        EXPECT_EQ(QColor(Qt::red), image.pixelColor(317, 90)) << hd.width();
    }
    // 720 x 576: 720 * 9 / 576 = 11, kept at 5:4, bars at the sides.
    const QImage bars = draw(QSize(720, 576), MediaPreview::Letterbox, 320, 180);
    // At 180 pixels high a 5:4 picture is 225 wide, which leaves (320 - 225) / 2 = 47.5 pixels at
    // each side. Column 5 is in the bar and column 160 in the picture.
    EXPECT_EQ(QColor(Qt::black), bars.pixelColor(5, 90));
    EXPECT_EQ(QColor(Qt::red), bars.pixelColor(160, 90));
    // Without Letterbox the picture keeps the same shape, but the bars are not painted.
    const QImage clear = draw(QSize(720, 576), 0, 320, 180);
    EXPECT_EQ(0, clear.pixelColor(5, 90).alpha());
    // Corners: radius h / 30, so square at 29 pixels high, round at 60.
    EXPECT_EQ(QColor(Qt::red), draw(QSize(1920, 1080), 0, 52, 29).pixelColor(0, 0));
    // The radius is a whole-number division: 29 / 30 gives 0 and 60 / 30 gives 2, enough to leave
    // the corner pixel empty.
    EXPECT_EQ(0, draw(QSize(1920, 1080), 0, 107, 60).pixelColor(0, 0).alpha());
}

TEST(MediaPreview, ANullPictureFadesOutToThePlaceholder)
{
    PreviewHost host;
    host.preview->setOptions(MediaPreview::Background | MediaPreview::Letterbox);
    host.preview->setImage(solid(QSize(1920, 1080), Qt::green));
    // The picture does not have to be there when setImage returns, so the test waits for it. What
    // image() then gives is already scaled to the preview's 320 x 180.
    ASSERT_TRUE(mediatest::waitFor([&] { return !host.preview->image().isNull(); }));
    EXPECT_EQ(1, host.preview->fadeState());
    EXPECT_EQ(QSize(320, 180), host.preview->image().size());
    // A null image starts a fade and does not clear the picture directly: the fade state goes to 0
    // first, and the image becomes null later.
    host.preview->setImage(QImage());
    ASSERT_TRUE(mediatest::waitFor([&] { return host.preview->fadeState() == 0; }));
    // Still shown while the 100 ms fade runs, gone once it has ended.
    ASSERT_TRUE(mediatest::waitFor([&] { return host.preview->image().isNull(); }));
}

TEST(MediaProgress, ThePieFillsClockwiseFromTwelve)
{
    MediaProgress progress;
    // Values outside 0 to 1 are clamped to the nearer end: 1.5 becomes 1.0 and -3 becomes 0.0.
    progress.setProgress(1.5);
    EXPECT_EQ(1.0, progress.progress());
    progress.setProgress(-3);
    EXPECT_EQ(0.0, progress.progress());
    progress.show();
    // Waits for the fade-in to end, so that the renders compared below differ by their progress
    // value and not by opacity.
    ASSERT_TRUE(mediatest::waitFor([&] { return progress.opacityValue() == 1.0; }));
    // Calls paint() directly, without a scene. The option and widget are null, so paint() must not
    // depend on either.
    const auto render = [&](double value) {
        progress.setProgress(value);
        QImage image(progress.size().toSize(), QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        progress.paint(&painter, nullptr, nullptr);
        return image;
    };
    const QSize s = progress.size().toSize();
    // A point on the ring at two o'clock and one at eight o'clock.
    const QPoint early(int(s.width() * 0.5 + s.width() * 0.43 * 0.5), int(s.height() * 0.5 - s.height() * 0.43 * 0.87));
    // Both points lie at 0.43 of the width from the centre. The first offset (0.5, -0.87) is 30
    // degrees clockwise from twelve, inside the 90 degrees of a quarter; this one (-0.87, 0.5) is
    // at 240 degrees, far beyond it.
    const QPoint late(int(s.width() * 0.5 - s.width() * 0.43 * 0.87), int(s.height() * 0.5 + s.height() * 0.43 * 0.5));
    const QImage quarter = render(0.25);
    const QImage full = render(1.0);
    // Comparing with the full pie avoids naming a colour: a lit pixel looks the same at a quarter
    // as at the end.
    EXPECT_EQ(full.pixel(early), quarter.pixel(early)) << "lit within the first quarter";
    EXPECT_NE(full.pixel(late), quarter.pixel(late)) << "not yet lit at eight o'clock";
    EXPECT_NE(render(0.0).pixel(early), full.pixel(early)) << "the waiting circle";
}

TEST(MediaPoolItems, SlotsHaveTheirGeometryBadgeAndName)
{
    MediaPoolStill still(0);
    EXPECT_EQ(QSizeF(174, 153), still.preferredSize());
    // The preview is inset by 2 pixels at each side: 2 + 170 + 2 gives the slot's width of 174.
    EXPECT_EQ(QRectF(2, 30, 170, 95), still.preview()->geometry());
    EXPECT_EQ(MediaPreview::Letterbox | MediaPreview::DragSource, still.preview()->options());
    EXPECT_EQ(QPointF(158, 28), still.deleteButton()->pos());
    EXPECT_FALSE(still.deleteButton()->isVisible());
    // The badge stays empty until the slot is valid. It then shows the zero-based index plus one
    // in two digits, so index 3 reads 04.
    EXPECT_TRUE(still.number().isEmpty());
    still.setValid(true);
    EXPECT_EQ(QStringLiteral("01"), still.number());
    MediaPoolStill fourth(3);
    fourth.setValid(true);
    EXPECT_EQ(QStringLiteral("04"), fourth.number());

    // A long name is elided into the 135 pixels right of the badge.
    still.setName(QStringLiteral("A very long name for a still that never fits under its slot"));
    EXPECT_TRUE(still.name().endsWith(QChar(0x2026))) << still.name().toStdString();
    EXPECT_GE(still.namePosition().x(), 30);
    // Must be the font the slot draws its name with, or the widths measured here would say nothing
    // about the elided text.
    const QFontMetrics metrics(programFont(5, 1));
    EXPECT_LE(still.namePosition().x() + metrics.horizontalAdvance(still.name()), 165);
    // A name that fits is kept whole. The middle of the area is (30 + 165) / 2 = 97.5, and 3
    // pixels of tolerance allow for rounding.
    still.setName(QStringLiteral("Logo"));
    EXPECT_EQ(QStringLiteral("Logo"), still.name());
    // Centred in the name area (x 30 to 165).
    EXPECT_NEAR(97.5, still.namePosition().x() + metrics.horizontalAdvance(QStringLiteral("Logo")) / 2.0, 3.0);

    still.setTitle(QStringLiteral("Stills"));
    // Making the slot invalid clears its name and badge but leaves the title alone.
    still.setValid(false);
    EXPECT_TRUE(still.name().isEmpty());
    EXPECT_TRUE(still.number().isEmpty());
    EXPECT_EQ(QStringLiteral("Stills"), still.title());

    MediaPoolClip clip(1);
    EXPECT_EQ(QStringLiteral("Clip 2"), clip.title());
    // The frames text describes a transfer under way, so it must be gone once the clip becomes
    // valid.
    clip.setFramesText(QStringLiteral("3/150 Frames"));
    clip.setValid(true);
    EXPECT_TRUE(clip.framesText().isEmpty());
    MediaPoolAudio audio(1);
    EXPECT_EQ(QRectF(0, 28, 174, 99), audio.preview()->geometry());
    EXPECT_EQ(int(MediaPreview::DragSource), audio.preview()->options());
    // Audio slots are dragged as the clip source type with their own index, so a drop target
    // cannot tell them from a clip by the type.
    EXPECT_EQ(qint32(qmxMediaPlayerSourceTypeClip), audio.preview()->dragInfo().sourceType());
    EXPECT_EQ(1, audio.preview()->dragInfo().sourceIndex());
}

TEST(MediaPoolItems, ProgressShowsFromZeroAndHidesWhenNegative)
{
    MediaPoolStill still(2);
    // Zero is real progress and shows the circle; only a negative value means that nothing is
    // running.
    still.setProgress(0.0);
    EXPECT_TRUE(still.progressCircle()->isVisible());
    EXPECT_EQ(0.0, still.progressCircle()->progress());
    still.setProgress(0.5);
    EXPECT_EQ(0.5, still.progressCircle()->progress());
    still.setProgress(-1.0);
    EXPECT_FALSE(still.progressCircle()->isVisible());
}

TEST(MediaPoolItems, TheDeleteButtonFadesInWhileHoveredAndEnabled)
{
    QGraphicsScene scene;
    QGraphicsView view(&scene);
    auto* still = new MediaPoolStill(0);
    scene.addItem(still);
    scene.setSceneRect(0, 0, 200, 200);
    view.resize(240, 240);
    view.show();
    // The point (80, 60) lies inside the preview and away from the delete button, so the slot as a
    // whole has to notice the hover.
    QTest::mouseMove(view.viewport(), view.mapFromScene(still->mapToScene(QPointF(80, 60))));
    ASSERT_TRUE(mediatest::waitFor([&] { return still->isHovered(); }));
    EXPECT_FALSE(still->deleteButton()->isVisible()) << "delete disabled";
    // Enabling while hovered shows it without a further hover event.
    still->setDeleteEnabled(true);
    EXPECT_TRUE(still->deleteButton()->isVisible());
    EXPECT_TRUE(still->deleteButton()->isEnabled());
    // The button is visible and enabled from the start of the fade, and only its opacity takes
    // time to reach 1.
    ASSERT_TRUE(mediatest::waitFor([&] { return still->deleteButton()->opacity() == 1.0; }));
    QList<uint> presses;
    QObject::connect(still, &MediaPoolItem::deletePressed, [&](uint index) { presses.append(index); });
    // Emits the button's signal directly, which tests the path to deletePressed without aiming a
    // mouse click.
    still->deleteButton()->clicked();
    EXPECT_EQ(QList<uint>{0}, presses);
    // Disabling fades it out, unclickable meanwhile, then hides it.
    still->setDeleteEnabled(false);
    EXPECT_FALSE(still->deleteButton()->isEnabled());
    ASSERT_TRUE(mediatest::waitFor([&] { return !still->deleteButton()->isVisible(); }));
}

TEST(MediaPoolItems, OnlyFileDropsReachTheSlot)
{
    MediaPoolStill still(5);
    QList<QList<QUrl>> dropped;
    QObject::connect(&still, &MediaPoolItem::urlsDropped, [&](uint index, QList<QUrl> urls) {
        EXPECT_EQ(5u, index);
        dropped.append(urls);
    });
    MediaDragInfo files(QList<QUrl>{QUrl::fromLocalFile("/x.png")});
    MediaDragInfo fromPool(qmxMediaPlayerSourceTypeStill, 2);
    still.onDrop(files);
    // A drag from the pool is switcher media and carries no file URLs, so the slot must not report
    // it.
    still.onDrop(fromPool);
    ASSERT_EQ(1, dropped.size());
    EXPECT_EQ(QUrl::fromLocalFile("/x.png"), dropped[0].first());
}

TEST(MediaPoolItems, EmptyStillArtworkShowsItsNumber)
{
    const QImage one = poolStillThumbnail(0);
    const QImage two = poolStillThumbnail(1);
    // The image is measured in device pixels. Dividing by its pixel ratio gives the logical size,
    // which must be 174 x 99 on any screen.
    EXPECT_EQ(QSize(174, 99), one.size() / one.devicePixelRatio());
    EXPECT_NE(one, two);
    // The same index must give the same picture, so the difference between slots above comes from
    // the index.
    EXPECT_EQ(poolStillThumbnail(0), one);
    EXPECT_NE(poolClipThumbnail(), poolAudioThumbnail());
}
