// The colour correction model: conversions between the panels' units and
// the camera's, checked where they reach the simulated switcher.
#include "APICameraControl.h"
#include "CameraControlColourModel.h"
#include "CameraControlModel.h"
#include "CameraTestSupport.h"

#include <QSignalSpy>

using namespace pagetest;
using namespace cameratest;

namespace {

class ColourModelTest : public CameraTest {
protected:
    // Takes a zero-based index, while the device calls number cameras from one: colour(2) goes
    // with camera 3.
    QSharedPointer<CameraControlColourModel> colour(int i) const
    {
        return CameraControlModel::instance()->colourModel(i);
    }
    APICameraControl* api() const { return CameraControlModel::instance()->cameraControl().data(); }
};

TEST(ColourConversions, StudioRangeVectors)
{
    // The default lift normalises to 0.5 in each component.
    EXPECT_NEAR(colourCategoryLuma(ColourLift, ColourRGBY(0, 0, 0, 0)), 125.5225, 1e-9);
    // The three weights cancel for equal components, so grey must come out at the neutral 128.
    const ColourYCbCr grey = ColourRGBY(0, 0, 0, 0).normalisedToCategory(ColourLift).toYCbCr();
    EXPECT_NEAR(grey.cb, 128 + 127.5 * (-0.1 - 0.339 + 0.439), 1e-9);
    // The neutral wheel position at that luma is not exactly zero.
    const ColourRGBY back = colourFromYCbCr(ColourLift, 125.5225, 128, 128);
    EXPECT_NEAR(back.red, 0.000411, 5e-7);
    EXPECT_DOUBLE_EQ(back.red, back.green);
    EXPECT_DOUBLE_EQ(back.red, back.blue);
    // Clamping and normalising per category; above 3 the range is 0..1.
    const ColourRGBY c = ColourRGBY(20, -1, 3, 0.5).clampedToCategory(ColourGain);
    // Gain is limited to 0 to 16, so 20 and -1 are cut to the ends while 3 and 0.5 pass.
    EXPECT_EQ(c, ColourRGBY(16, 0, 3, 0.5));
    EXPECT_EQ(ColourRGBY(2, 0.5, -1, 7).clampedToCategory(9), ColourRGBY(1, 0.5, 0, 1));
    EXPECT_EQ(ColourRGBY(0.25, 0, 0, 0).normalisedToCategory(9), ColourRGBY(0.25, 0, 0, 0));
    EXPECT_NEAR(ColourRGBY(225, 0, 0, 0).normalisedToCategory(ColourOffset).red, 1.0, 1e-12);
}

TEST_F(ColourModelTest, AWheelDragBeforeAnyReportKeepsTheDefaultLuma)
{
    open();
    ASSERT_TRUE(colour(0));
    // -1 means that no report has filled the cache yet.
    EXPECT_EQ(colour(0)->cachedLuma(ColourLift), -1);
    colour(0)->userSetLiftYCbCr(ColourYCbCr(0, 128, 128), 0.1, true);
    settle();
    const std::vector<double> lift = values(1, 8, 0);
    ASSERT_EQ(lift.size(), 4u);
    // The drag must fall back on the default luma 125.5225, which gives the same 0.000411 as in
    // StudioRangeVectors; taking the -1 for a luma would not.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(lift[i], 0.000411, 5e-7);
    EXPECT_DOUBLE_EQ(lift[3], 0.1);
    // The cache is not changed by a YCbCr write; the echo then fills it.
    EXPECT_NEAR(colour(0)->cachedLuma(ColourLift), colourCategoryLuma(ColourLift, ColourRGBY(lift[0], lift[1], lift[2], 0)),
                1e-9);
}

TEST_F(ColourModelTest, OnlyTheAddressedCameraReportsAndTheFirstReportFillsTheCache)
{
    open();
    QSignalSpy lift1(colour(0).data(), &CameraControlColourModel::liftChanged);
    QSignalSpy lift3(colour(2).data(), &CameraControlColourModel::liftChanged);
    QSignalSpy black3(colour(2).data(), &CameraControlColourModel::blackLevelChanged);
    device().setCameraValues(3, 8, 0, {0.4, 0.4, 0.4, 0.2});
    settle();
    EXPECT_EQ(lift1.count(), 0);
    ASSERT_EQ(lift3.count(), 1);
    // The camera's 0.2 shows as 0.2 * 1.25 + 0.5 = 0.75 on the panel. The expected luma below
    // leaves this fourth value out.
    EXPECT_NEAR(black3.last().at(0).toDouble(), 0.2 * 1.25 + 0.5, 1e-12);
    const double cached = colour(2)->cachedLuma(ColourLift);
    EXPECT_NEAR(cached, colourCategoryLuma(ColourLift, ColourRGBY(0.4, 0.4, 0.4, 0)), 1e-9);
    // A second, quite different report must leave the cached luma as the first one set it.
    device().setCameraValues(3, 8, 0, {-1, -1, -1, 0});
    settle();
    EXPECT_EQ(colour(2)->cachedLuma(ColourLift), cached);
}

TEST_F(ColourModelTest, ValuesReachTheCameraInItsUnits)
{
    open();
    auto m = colour(1);
    // 1.4 arrives as 2, the camera value that ReportsArriveInThePanelsUnits reads as contrast 1.0,
    // so input above 1 stops at the limit.
    m->userChangeContrast(1.4);
    // 0.5 and 0.5 become 0 and 1 at the camera, whose first value is neutral at zero and second at
    // one.
    m->userChangeColourAdjust(0.5, 0.5);
    // The highest level is 3, so 9 is sent as 3.
    m->userSetDetailLevel(9);
    m->userSetColourBars(true);
    // Black level 0.5 becomes (0.5 - 0.5) / 1.25 = 0 in the fourth place; the 0.9 in the colour is
    // not sent.
    m->userChangeBlackLevel(0.5, ColourRGBY(0.1, 0.2, 0.3, 0.9));
    m->userSetGain(ColourRGBY(2, 3, 4, 0.5));
    settle();
    EXPECT_EQ(values(2, 8, 4), std::vector<double>({0.5, 2}));
    EXPECT_EQ(values(2, 8, 6), std::vector<double>({0, 1}));
    EXPECT_EQ(value(2, 1, 8), 3);
    EXPECT_EQ(value(2, 4, 4), 10);
    EXPECT_EQ(values(2, 8, 0), std::vector<double>({0.1, 0.2, 0.3, 0}));
    EXPECT_EQ(values(2, 8, 2), std::vector<double>({2, 3, 4, 0.5}));
    m->userSetColourBars(false);
    m->userResetGain();
    m->userResetColourAdjust(true, false);
    settle();
    EXPECT_EQ(value(2, 4, 4), 0);
    EXPECT_EQ(values(2, 8, 2), std::vector<double>({1, 1, 1, 1}));
}

TEST_F(ColourModelTest, ReportsArriveInThePanelsUnits)
{
    open();
    auto m = colour(0);
    QSignalSpy contrast(m.data(), &CameraControlColourModel::contrastChanged);
    QSignalSpy adjust(m.data(), &CameraControlColourModel::colourAdjustChanged);
    QSignalSpy detail(m.data(), &CameraControlColourModel::detailLevelChanged);
    QSignalSpy bars(m.data(), &CameraControlColourModel::colourBarsChanged);
    device().setCameraValues(1, 8, 4, {0.5, 2});
    device().setCameraValues(1, 8, 6, {-1, 0});
    // 3 differs from the 10 that the panel writes, yet must still show as bars on.
    device().setCameraValues(1, 4, 4, {3});
    settle();
    EXPECT_DOUBLE_EQ(contrast.last().at(0).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(adjust.last().at(0).toDouble(), 0.0);
    EXPECT_DOUBLE_EQ(adjust.last().at(1).toDouble(), 0.0);
    EXPECT_TRUE(bars.last().at(0).toBool());
    // Reports are limited to 0 to 3: 7 shows as 3, -2 as 0, and 2 passes. They are emitted from
    // the API object itself, so out-of-range numbers reach the model without going through the
    // device.
    for (auto [reported, shown] : {std::pair<int, int>{7, 3}, {-2, 0}, {2, 2}}) {
        Q_EMIT api()->detailLevelChanged(1, int8_t(reported));
        settle();
        EXPECT_EQ(detail.last().at(0).value<uint8_t>(), shown) << reported;
    }
}

} // namespace
