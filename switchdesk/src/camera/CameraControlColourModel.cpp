// One camera's colour correction: the ranges and defaults of each category,
// and the conversions between the colour wheels' Cb/Cr positions and the
// camera's red, green, blue and luma values.
#include "CameraControlColourModel.h"

#include "APICameraControl.h"

#include <QtGlobal>

#include <algorithm>

const ColourRange colourCategoryRanges[4] = {{-2, 2}, {-4, 4}, {0, 16}, {-175, 225}};
const double colourCategoryDefaults[4] = {0, 0, 1, 25};
const ColourRange colourWheelRanges[3] = {{80, 176}, {80, 176}, {112, 144}};

namespace {
ColourRange rangeOf(int category)
{
    return category >= 0 && category < 4 ? colourCategoryRanges[category] : ColourRange{0, 1};
}
double clampTo(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }
} // namespace

ColourRGBY& ColourRGBY::operator+=(const ColourRGBY& o)
{
    red += o.red;
    green += o.green;
    blue += o.blue;
    luma += o.luma;
    return *this;
}

void ColourRGBY::addToAll(double x)
{
    red += x;
    green += x;
    blue += x;
    luma += x;
}

void ColourRGBY::divideAll(double x)
{
    red /= x;
    green /= x;
    blue /= x;
    luma /= x;
}

void ColourRGBY::setRgb(const ColourRGBY& o)
{
    red = o.red;
    green = o.green;
    blue = o.blue;
}

ColourRGBY ColourRGBY::clampedToCategory(int category) const
{
    const ColourRange r = rangeOf(category);
    return {clampTo(red, r.low, r.high), clampTo(green, r.low, r.high), clampTo(blue, r.low, r.high),
            clampTo(luma, r.low, r.high)};
}

ColourRGBY ColourRGBY::normalisedToCategory(int category) const
{
    if (category < 0 || category > 3)
        return *this;
    const ColourRange r = rangeOf(category);
    const double span = r.high - r.low;
    return {(red - r.low) / span, (green - r.low) / span, (blue - r.low) / span, (luma - r.low) / span};
}

ColourYCbCr ColourRGBY::toYCbCr() const
{
    const double R = 255 * red, G = 255 * green, B = 255 * blue;
    return {clampTo(16 + 0.183 * R + 0.614 * G + 0.062 * B, 16, 235),
            clampTo(128 - 0.1 * R - 0.339 * G + 0.439 * B, 16, 240),
            clampTo(128 + 0.439 * R - 0.399 * G - 0.04 * B, 16, 240)};
}

double colourCategoryLuma(int category, const ColourRGBY& value)
{
    return value.normalisedToCategory(category).toYCbCr().y;
}

ColourRGBY colourFromYCbCr(int category, double y, double cb, double cr)
{
    const double e = (y - 16) * 1.1643835616438356;
    const double R = e + 1.793 * (cr - 128);
    const double G = e - 0.213 * (cb - 128) - 0.533 * (cr - 128);
    const double B = e + 2.112 * (cb - 128);
    const ColourRange r = rangeOf(category);
    auto scale = [&](double v) { return v / 255 * (r.high - r.low) + r.low; };
    return {scale(R), scale(G), scale(B), 0};
}

CameraControlColourModel::CameraControlColourModel(int cameraIndex, QSharedPointer<APICameraControl> api,
                                                   QObject* parent)
    : QObject(parent), m_cameraIndex(cameraIndex), m_cameraId(uint32_t(cameraIndex + 1)), m_api(std::move(api))
{
    qRegisterMetaType<ColourRGBY>("ColourRGBY");
    qRegisterMetaType<ColourYCbCr>("ColourYCbCr");
    qRegisterMetaType<uint8_t>("uint8_t");
    if (!m_api)
        return;
    APICameraControl* a = m_api.data();
    using M = CameraControlColourModel;
    connect(a, &APICameraControl::liftAdjustChanged, this, &M::onLiftAdjustChanged);
    connect(a, &APICameraControl::gammaAdjustChanged, this, &M::onGammaAdjustChanged);
    connect(a, &APICameraControl::gainAdjustChanged, this, &M::onGainAdjustChanged);
    connect(a, &APICameraControl::offsetAdjustChanged, this, &M::onOffsetAdjustChanged);
    connect(a, &APICameraControl::detailLevelChanged, this, &M::onDetailLevelChanged);
    connect(a, &APICameraControl::colourBarsDisplayTimeChanged, this, &M::onColourBarsDisplayTimeChanged);
    connect(a, &APICameraControl::contrastAdjustChanged, this, &M::onContrastAdjustChanged);
    connect(a, &APICameraControl::lumaContribChanged, this, &M::onLumaContribChanged);
    connect(a, &APICameraControl::colourAdjustChanged, this, &M::onColourAdjustChanged);
}

CameraControlColourModel::~CameraControlColourModel() = default;

void CameraControlColourModel::flushUISetup()
{
    Q_EMIT colourRangesChanged(colourWheelRanges[0].low, colourWheelRanges[0].high, colourWheelRanges[1].low,
                               colourWheelRanges[1].high, colourWheelRanges[2].low, colourWheelRanges[2].high);
}

void CameraControlColourModel::flush()
{
    flushUISetup();
    if (m_api)
        m_api->flush(QList<uint32_t>{m_cameraId});
}

void CameraControlColourModel::userResetLift()
{
    m_cachedLuma[ColourLift] = colourCategoryLuma(ColourLift, ColourRGBY(0, 0, 0, 0));
    if (m_api)
        m_api->resetLiftAdjust(m_cameraId);
}

void CameraControlColourModel::userResetGamma()
{
    m_cachedLuma[ColourGamma] = colourCategoryLuma(ColourGamma, ColourRGBY(0, 0, 0, 0));
    if (m_api)
        m_api->resetGammaAdjust(m_cameraId);
}

void CameraControlColourModel::userResetGain()
{
    m_cachedLuma[ColourGain] = colourCategoryLuma(ColourGain, ColourRGBY(1, 1, 1, 1));
    if (m_api)
        m_api->resetGainAdjust(m_cameraId);
}

void CameraControlColourModel::userResetContrast()
{
    if (m_api)
        m_api->resetContrastAdjust(m_cameraId);
}

void CameraControlColourModel::userResetColourAdjust(bool resetHue, bool resetSat)
{
    if (m_api)
        m_api->resetColourAdjust(m_cameraId, resetHue, resetSat);
}

void CameraControlColourModel::userResetLuminance()
{
    if (m_api)
        m_api->resetLumaContrib(m_cameraId);
}

void CameraControlColourModel::userChangeBlackLevel(qreal level, ColourRGBY context)
{
    m_cachedLuma[ColourLift] = colourCategoryLuma(ColourLift, context);
    if (m_api)
        m_api->setLiftAdjust(m_cameraId, context.red, context.green, context.blue, (level - 0.5) * 0.8);
}

void CameraControlColourModel::userChangeContrast(qreal contrast)
{
    if (m_api)
        m_api->setContrastAdjust(m_cameraId, 0.5, 2 * clampTo(contrast, 0, 1));
}

void CameraControlColourModel::userChangeColourAdjust(qreal hue, qreal sat)
{
    if (m_api)
        m_api->setColourAdjust(m_cameraId, (clampTo(hue, 0, 1) - 0.5) * 2, 2 * clampTo(sat, 0, 1));
}

void CameraControlColourModel::userChangeLuminance(qreal luma)
{
    if (m_api)
        m_api->setLumaContrib(m_cameraId, luma);
}

void CameraControlColourModel::setCategory(int category, const ColourRGBY& v)
{
    m_cachedLuma[category] = colourCategoryLuma(category, v);
    sendCategory(category, v);
}

void CameraControlColourModel::sendCategory(int category, const ColourRGBY& v)
{
    if (!m_api)
        return;
    switch (category) {
    case ColourLift: m_api->setLiftAdjust(m_cameraId, v.red, v.green, v.blue, v.luma); break;
    case ColourGamma: m_api->setGammaAdjust(m_cameraId, v.red, v.green, v.blue, v.luma); break;
    case ColourGain: m_api->setGainAdjust(m_cameraId, v.red, v.green, v.blue, v.luma); break;
    default: m_api->setOffsetAdjust(m_cameraId, v.red, v.green, v.blue, v.luma); break;
    }
}

void CameraControlColourModel::setCategoryYCbCr(int category, const ColourYCbCr& c, qreal luma, bool useCached)
{
    double y = c.y;
    if (useCached) {
        // Before the camera has reported the category, a wheel drag keeps the
        // luma of the category's default rather than converting with none.
        y = m_cachedLuma[category] >= 0 ? m_cachedLuma[category]
                                         : colourCategoryLuma(category, ColourRGBY(colourCategoryDefaults[category],
                                                                                  colourCategoryDefaults[category],
                                                                                  colourCategoryDefaults[category], 0));
    }
    ColourRGBY v = colourFromYCbCr(category, y, c.cb, c.cr);
    v.luma = luma;
    sendCategory(category, v);
}

void CameraControlColourModel::userSetLift(ColourRGBY v) { setCategory(ColourLift, v); }
void CameraControlColourModel::userSetGamma(ColourRGBY v) { setCategory(ColourGamma, v); }
void CameraControlColourModel::userSetGain(ColourRGBY v) { setCategory(ColourGain, v); }
void CameraControlColourModel::userSetOffset(ColourRGBY v) { setCategory(ColourOffset, v); }

void CameraControlColourModel::userSetLiftYCbCr(ColourYCbCr c, qreal luma, bool cached)
{
    setCategoryYCbCr(ColourLift, c, luma, cached);
}
void CameraControlColourModel::userSetGammaYCbCr(ColourYCbCr c, qreal luma, bool cached)
{
    setCategoryYCbCr(ColourGamma, c, luma, cached);
}
void CameraControlColourModel::userSetGainYCbCr(ColourYCbCr c, qreal luma, bool cached)
{
    setCategoryYCbCr(ColourGain, c, luma, cached);
}
void CameraControlColourModel::userSetOffsetYCbCr(ColourYCbCr c, qreal luma, bool cached)
{
    setCategoryYCbCr(ColourOffset, c, luma, cached);
}

void CameraControlColourModel::userSetDetailLevel(int level)
{
    if (m_api)
        m_api->setDetailLevel(m_cameraId, int8_t(qBound(0, level, 3)));
}

void CameraControlColourModel::userSetColourBars(bool enabled)
{
    if (m_api)
        m_api->setColourBarsDisplayTime(m_cameraId, enabled ? 10 : 0);
}

void CameraControlColourModel::categoryReported(int category, uint32_t device, const ColourRGBY& v)
{
    if (device != m_cameraId)
        return;
    if (m_cachedLuma[category] < 0)
        m_cachedLuma[category] = colourCategoryLuma(category, v);
    switch (category) {
    case ColourLift:
        Q_EMIT liftChanged(v);
        Q_EMIT blackLevelChanged(v.luma * 1.25 + 0.5, v);
        break;
    case ColourGamma: Q_EMIT gammaChanged(v); break;
    case ColourGain: Q_EMIT gainChanged(v); break;
    default: Q_EMIT offsetChanged(v); break;
    }
}

void CameraControlColourModel::onLiftAdjustChanged(uint32_t d, double r, double g, double b, double y)
{
    categoryReported(ColourLift, d, {r, g, b, y});
}
void CameraControlColourModel::onGammaAdjustChanged(uint32_t d, double r, double g, double b, double y)
{
    categoryReported(ColourGamma, d, {r, g, b, y});
}
void CameraControlColourModel::onGainAdjustChanged(uint32_t d, double r, double g, double b, double y)
{
    categoryReported(ColourGain, d, {r, g, b, y});
}
void CameraControlColourModel::onOffsetAdjustChanged(uint32_t d, double r, double g, double b, double y)
{
    categoryReported(ColourOffset, d, {r, g, b, y});
}

void CameraControlColourModel::onDetailLevelChanged(uint32_t d, int8_t level)
{
    if (d == m_cameraId)
        Q_EMIT detailLevelChanged(uint8_t(qBound(0, int(level), 3)));
}

void CameraControlColourModel::onColourBarsDisplayTimeChanged(uint32_t d, int8_t seconds)
{
    if (d == m_cameraId)
        Q_EMIT colourBarsChanged(seconds != 0);
}

void CameraControlColourModel::onContrastAdjustChanged(uint32_t d, double, double adj)
{
    if (d == m_cameraId)
        Q_EMIT contrastChanged(adj * 0.5);
}

void CameraControlColourModel::onLumaContribChanged(uint32_t d, double luma)
{
    if (d == m_cameraId)
        Q_EMIT luminanceChanged(luma);
}

void CameraControlColourModel::onColourAdjustChanged(uint32_t d, double hue, double sat)
{
    if (d == m_cameraId)
        Q_EMIT colourAdjustChanged(hue * 0.5 + 0.5, sat * 0.5);
}
