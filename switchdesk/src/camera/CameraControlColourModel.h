// One camera's colour correction as the page shows it: lift, gamma, gain and
// offset as red, green, blue and luma, contrast, luma mix, hue and
// saturation, detail level and colour bars. The switcher holds every value;
// this model only converts between the panels' units and the camera's.
#pragma once

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>

#include <cstdint>

class APICameraControl;

// Red, green, blue and luma of one colour category.
struct ColourRGBY {
    double red = 0, green = 0, blue = 0, luma = 0;
    ColourRGBY() = default;
    ColourRGBY(double r, double g, double b, double y) : red(r), green(g), blue(b), luma(y) {}
    ColourRGBY& operator+=(const ColourRGBY& o);
    void addToAll(double x);
    void divideAll(double x);
    void setRgb(const ColourRGBY& o);
    ColourRGBY clampedToCategory(int category) const;
    ColourRGBY normalisedToCategory(int category) const;
    // Red, green and blue normalised to 0..1 as 8-bit studio-range YCbCr.
    struct ColourYCbCr toYCbCr() const;
    bool operator==(const ColourRGBY& o) const
    {
        return red == o.red && green == o.green && blue == o.blue && luma == o.luma;
    }
};

// 8-bit studio-range units: Y 16..235, Cb and Cr 16..240, neutral 128.
struct ColourYCbCr {
    double y = 0, cb = 0, cr = 0;
    ColourYCbCr() = default;
    ColourYCbCr(double y_, double cb_, double cr_) : y(y_), cb(cb_), cr(cr_) {}
};

Q_DECLARE_METATYPE(ColourRGBY)
Q_DECLARE_METATYPE(ColourYCbCr)

// Colour categories: 0 lift, 1 gamma, 2 gain, 3 offset.
enum colourCategory { ColourLift = 0, ColourGamma = 1, ColourGain = 2, ColourOffset = 3 };

struct ColourRange {
    double low, high;
};
extern const ColourRange colourCategoryRanges[4];
extern const double colourCategoryDefaults[4];
// The Cb/Cr span each colour wheel covers: lift, gamma, gain.
extern const ColourRange colourWheelRanges[3];

// The 8-bit Y of a category's red, green and blue.
double colourCategoryLuma(int category, const ColourRGBY& value);
// A wheel position at luma y back to the category's red, green and blue
// (luma component 0); not clamped.
ColourRGBY colourFromYCbCr(int category, double y, double cb, double cr);

class CameraControlColourModel : public QObject {
    Q_OBJECT
public:
    CameraControlColourModel(int cameraIndex, QSharedPointer<APICameraControl> api, QObject* parent = nullptr);
    ~CameraControlColourModel() override;

    int cameraIndex() const { return m_cameraIndex; }
    uint32_t cameraId() const { return m_cameraId; }
    double cachedLuma(int category) const { return m_cachedLuma[category]; }

Q_SIGNALS:
    void contrastChanged(qreal contrast);
    void colourAdjustChanged(qreal hue, qreal sat);
    void luminanceChanged(qreal luma);
    void blackLevelChanged(qreal level, ColourRGBY context);
    void colourRangesChanged(qreal liftMin, qreal liftMax, qreal gammaMin, qreal gammaMax, qreal gainMin,
                             qreal gainMax);
    void liftChanged(ColourRGBY rgby);
    void gammaChanged(ColourRGBY rgby);
    void gainChanged(ColourRGBY rgby);
    void offsetChanged(ColourRGBY rgby);
    void detailLevelChanged(uint8_t level);
    void colourBarsChanged(bool enabled);

public Q_SLOTS:
    void flush();
    void flushUISetup();
    void userResetLift();
    void userResetGamma();
    void userResetGain();
    void userResetContrast();
    void userResetColourAdjust(bool resetHue, bool resetSat);
    void userResetLuminance();
    void userChangeBlackLevel(qreal level, ColourRGBY context);
    void userChangeContrast(qreal contrast);
    void userChangeColourAdjust(qreal hue, qreal sat);
    void userChangeLuminance(qreal luma);
    void userSetLift(ColourRGBY value);
    void userSetGamma(ColourRGBY value);
    void userSetGain(ColourRGBY value);
    void userSetOffset(ColourRGBY value);
    void userSetLiftYCbCr(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma = false);
    void userSetGammaYCbCr(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma = false);
    void userSetGainYCbCr(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma = false);
    void userSetOffsetYCbCr(ColourYCbCr yCbCr, qreal rgbyLuma, bool useCachedYCbCrLuma = false);
    void userSetDetailLevel(int level);
    void userSetColourBars(bool enabled);

protected Q_SLOTS:
    void onLiftAdjustChanged(uint32_t device, double r, double g, double b, double y);
    void onGammaAdjustChanged(uint32_t device, double r, double g, double b, double y);
    void onGainAdjustChanged(uint32_t device, double r, double g, double b, double y);
    void onOffsetAdjustChanged(uint32_t device, double r, double g, double b, double y);
    void onDetailLevelChanged(uint32_t device, int8_t level);
    void onColourBarsDisplayTimeChanged(uint32_t device, int8_t seconds);
    void onContrastAdjustChanged(uint32_t device, double pivot, double adj);
    void onLumaContribChanged(uint32_t device, double luma);
    void onColourAdjustChanged(uint32_t device, double hue, double sat);

private:
    void setCategory(int category, const ColourRGBY& value);
    void sendCategory(int category, const ColourRGBY& value);
    void setCategoryYCbCr(int category, const ColourYCbCr& yCbCr, qreal luma, bool useCached);
    void categoryReported(int category, uint32_t device, const ColourRGBY& value);

    int m_cameraIndex;
    uint32_t m_cameraId;
    QSharedPointer<APICameraControl> m_api;
    double m_cachedLuma[4] = {-1, -1, -1, -1};
};
