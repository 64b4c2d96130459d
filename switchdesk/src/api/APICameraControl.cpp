// Camera control by (category, parameter) pair: typed getters and setters
// that clamp to each parameter's range (a NaN comes out as the low bound), and
// change events that reach the pages as per-parameter signals.
#include "APICameraControl.h"

#include <algorithm>
#include <cmath>

using CC = IQMXSwitcherCameraControl;
using CCW = APICameraControl;

namespace {

// min, then max, so that a value that is not a number comes out as the low bound.
double clampTo(double v, double lo, double hi)
{
    if (std::isnan(v))
        return lo;
    return std::max(std::min(v, hi), lo);
}

constexpr std::uint32_t pairKey(std::uint32_t category, std::uint32_t parameter) { return (category << 8) | parameter; }

// A read of up to `count` elements into a buffer that already holds the
// pair's defaults: elements the SDK did not deliver keep them, and an answer
// with no element at all is a failed read.
template <class T, class Read>
bool readArray(std::uint32_t count, T* buffer, Read&& read)
{
    std::uint32_t n = count;
    return read(&n, buffer) >= 0 && n > 0;
}

struct GroupSpec {
    std::uint32_t parameter;
    double lo, hi, defaultValue;
    void (CCW::*signal)(uint32_t, double, double, double, double);
};
const GroupSpec kGroups[4] = {
    {0, -2, 2, 0, &CCW::liftAdjustChanged},
    {1, -4, 4, 0, &CCW::gammaAdjustChanged},
    {2, 0, 16, 1, &CCW::gainAdjustChanged},
    {3, -8, 8, 0, &CCW::offsetAdjustChanged},
};

constexpr double kContrastLo[2] = {0, 0}, kContrastHi[2] = {1, 2}, kContrastDefault[2] = {0.5, 1.0};
constexpr double kColourLo[2] = {-1, 0}, kColourHi[2] = {1, 2}, kColourDefault[2] = {0.0, 1.0};

// The pairs with a periodic flush, in the order the whole camera is set.
constexpr std::uint32_t kPeriodicPairs[] = {pairKey(0, 3), pairKey(1, 1), pairKey(1, 2), pairKey(1, 5), pairKey(1, 8),
                                            pairKey(4, 4), pairKey(8, 0), pairKey(8, 1), pairKey(8, 2), pairKey(8, 3),
                                            pairKey(8, 4), pairKey(8, 5), pairKey(8, 6)};

// What flush re-reads, in order.
constexpr std::uint32_t kFlushPairs[] = {pairKey(0, 0), pairKey(0, 3), pairKey(1, 1), pairKey(1, 2), pairKey(1, 5),
                                         pairKey(1, 8), pairKey(3, 1), pairKey(8, 0), pairKey(8, 1), pairKey(8, 2),
                                         pairKey(8, 3), pairKey(8, 4), pairKey(8, 5), pairKey(8, 6)};

} // namespace

HRESULT APICameraControlPrivate::Notify(QMXSwitcherCameraControlEventType eventType, std::uint32_t camera,
                                        std::uint32_t category, std::uint32_t parameter)
{
    if (eventType != qmxCameraControlParameterValueChanged)
        return S_OK;
    return withOwner([&](CCW* owner) { owner->notify(camera, category, parameter); });
}

CCW::APICameraControl(CC* control) : QObject(nullptr)
{
    qRegisterMetaType<signed char>("int8_t");
    qRegisterMetaType<short>("int16_t");
    qRegisterMetaType<int>("int32_t");
    qRegisterMetaType<uint>("uint32_t");
    qRegisterMetaType<QList<uint>>("QList<uint32_t>");
    api::prepareNoticeGate();
    m_sink = new APICameraControlPrivate;
    m_sink->setOwner(this);
    if (control) {
        m_control = control;
        m_control->AddRef();
        m_control->AddCallback(m_sink);
        m_attached = true;
    }
}

CCW::~APICameraControl()
{
    detach();
    m_sink->Release();
    if (m_control)
        m_control->Release();
}

void CCW::detach()
{
    if (m_control && m_attached)
        m_control->RemoveCallback(m_sink);
    m_attached = false;
    m_sink->setOwner(nullptr);
    api::dropQueuedNotices(this);
}

// ---------------------------------------------------------------- typed access

#define CC_CALL(expr) (m_control && (expr) >= 0)

bool CCW::getFocus(uint32_t d, double* focus)
{
    double v = 0;
    if (!m_control ||
        !readArray(1, &v, [&](std::uint32_t* n, double* b) { return m_control->GetDoubles(d, 0, 0, n, b); }))
        return false;
    *focus = v;
    return true;
}

// A value the camera refused, held to its own range or kept as it was brings
// no report of its own: after each write the value the camera then holds is
// reported, so a control shows that and not what was sent.
bool CCW::reported(uint32_t d, uint32_t category, uint32_t parameter, bool written)
{
    notify(d, category, parameter);
    return written;
}

bool CCW::offsetFocus(uint32_t d, double offset)
{
    return reported(d, 0, 0, CC_CALL(m_control->OffsetDoubles(d, 0, 0, 1, &offset)));
}
bool CCW::triggerAutoFocus(uint32_t d) { return CC_CALL(m_control->SetFlags(d, 0, 1, 0, nullptr)); }
bool CCW::triggerAutoAperture(uint32_t d) { return CC_CALL(m_control->SetFlags(d, 0, 5, 0, nullptr)); }
bool CCW::triggerAutoWhiteBalance(uint32_t d) { return CC_CALL(m_control->SetFlags(d, 1, 3, 0, nullptr)); }
bool CCW::restoreAutoWhiteBalance(uint32_t d) { return CC_CALL(m_control->SetFlags(d, 1, 4, 0, nullptr)); }
bool CCW::resetToDefaultCorrections(uint32_t d) { return CC_CALL(m_control->OffsetFlags(d, 8, 7, 0, nullptr)); }

namespace {
// One clamped double of a pair.
bool getClamped(CC* c, uint32_t d, uint32_t cat, uint32_t par, double lo, double hi, double* out)
{
    double v = 0;
    if (!c || !readArray(1, &v, [&](std::uint32_t* n, double* b) { return c->GetDoubles(d, cat, par, n, b); }))
        return false;
    *out = clampTo(v, lo, hi);
    return true;
}
bool setClamped(CC* c, uint32_t d, uint32_t cat, uint32_t par, double lo, double hi, double v)
{
    if (!c)
        return false;
    v = clampTo(v, lo, hi);
    return c->SetDoubles(d, cat, par, 1, &v) >= 0;
}
// Two doubles, each with its own range; missing elements keep the defaults.
bool getTwo(CC* c, uint32_t d, uint32_t cat, uint32_t par, const double* lo, const double* hi, const double* def,
            double* a, double* b)
{
    double v[2] = {def[0], def[1]};
    if (!c || !readArray(2, v, [&](std::uint32_t* n, double* buf) { return c->GetDoubles(d, cat, par, n, buf); }))
        return false;
    *a = clampTo(v[0], lo[0], hi[0]);
    *b = clampTo(v[1], lo[1], hi[1]);
    return true;
}
bool setTwo(CC* c, uint32_t d, uint32_t cat, uint32_t par, const double* lo, const double* hi, double a, double b)
{
    if (!c)
        return false;
    const double v[2] = {clampTo(a, lo[0], hi[0]), clampTo(b, lo[1], hi[1])};
    return c->SetDoubles(d, cat, par, 2, v) >= 0;
}
template <class T, class Read>
bool getOne(CC* c, T* out, Read&& read)
{
    T v{};
    if (!c || !readArray(1, &v, read))
        return false;
    *out = v;
    return true;
}
} // namespace

bool CCW::getApertureNorm(uint32_t d, double* norm) { return getClamped(m_control, d, 0, 3, 0, 1, norm); }
bool CCW::setApertureNorm(uint32_t d, double norm)
{
    return reported(d, 0, 3, setClamped(m_control, d, 0, 3, 0, 1, norm));
}
bool CCW::getZoomNorm(uint32_t d, double* norm) { return getClamped(m_control, d, 0, 8, 0, 1, norm); }
bool CCW::setZoomNorm(uint32_t d, double norm) { return reported(d, 0, 8, setClamped(m_control, d, 0, 8, 0, 1, norm)); }
bool CCW::getContinuousZoomSpeed(uint32_t d, double* speed) { return getClamped(m_control, d, 0, 9, -1, 1, speed); }
bool CCW::setContinuousZoomSpeed(uint32_t d, double speed)
{
    return reported(d, 0, 9, setClamped(m_control, d, 0, 9, -1, 1, speed));
}
bool CCW::getLumaContrib(uint32_t d, double* luma) { return getClamped(m_control, d, 8, 5, 0, 1, luma); }
bool CCW::setLumaContrib(uint32_t d, double luma)
{
    return reported(d, 8, 5, setClamped(m_control, d, 8, 5, 0, 1, luma));
}
bool CCW::resetLumaContrib(uint32_t d) { return setLumaContrib(d, 1.0); }

bool CCW::getSensorGain(uint32_t d, int8_t* gain)
{
    return getOne(m_control, gain, [&](std::uint32_t* n, int8_t* b) { return m_control->GetInt8s(d, 1, 1, n, b); });
}
bool CCW::setSensorGain(uint32_t d, int8_t gain)
{
    return reported(d, 1, 1, CC_CALL(m_control->SetInt8s(d, 1, 1, 1, &gain)));
}
bool CCW::getManualWhiteBalance(uint32_t d, int16_t* kelvin)
{
    return getOne(m_control, kelvin, [&](std::uint32_t* n, int16_t* b) { return m_control->GetInt16s(d, 1, 2, n, b); });
}
bool CCW::setManualWhiteBalance(uint32_t d, int16_t kelvin)
{
    return reported(d, 1, 2, CC_CALL(m_control->SetInt16s(d, 1, 2, 1, &kelvin)));
}
bool CCW::getExposure(uint32_t d, int32_t* us)
{
    return getOne(m_control, us, [&](std::uint32_t* n, int32_t* b) { return m_control->GetInt32s(d, 1, 5, n, b); });
}
bool CCW::setExposure(uint32_t d, int32_t us)
{
    return reported(d, 1, 5, CC_CALL(m_control->SetInt32s(d, 1, 5, 1, &us)));
}
bool CCW::getDetailLevel(uint32_t d, int8_t* level)
{
    return getOne(m_control, level, [&](std::uint32_t* n, int8_t* b) { return m_control->GetInt8s(d, 1, 8, n, b); });
}
bool CCW::setDetailLevel(uint32_t d, int8_t level)
{
    return reported(d, 1, 8, CC_CALL(m_control->SetInt8s(d, 1, 8, 1, &level)));
}
bool CCW::getColourBarsDisplayTime(uint32_t d, int8_t* seconds)
{
    return getOne(m_control, seconds, [&](std::uint32_t* n, int8_t* b) { return m_control->GetInt8s(d, 4, 4, n, b); });
}
bool CCW::setColourBarsDisplayTime(uint32_t d, int8_t seconds)
{
    return reported(d, 4, 4, CC_CALL(m_control->SetInt8s(d, 4, 4, 1, &seconds)));
}
bool CCW::getTestPattern(uint32_t d, bool* on)
{
    std::int32_t flag = 0;
    if (!getOne(m_control, &flag,
                [&](std::uint32_t* n, std::int32_t* b) { return m_control->GetFlags(d, 3, 1, n, b); }))
        return false;
    *on = flag != 0;
    return true;
}
bool CCW::setTestPattern(uint32_t d, bool on)
{
    const std::int32_t flag = on ? 1 : 0;
    return reported(d, 3, 1, CC_CALL(m_control->SetFlags(d, 3, 1, 1, &flag)));
}

bool CCW::getGroup(int group, uint32_t d, double* out[4])
{
    const GroupSpec& g = kGroups[group];
    double v[4] = {g.defaultValue, g.defaultValue, g.defaultValue, g.defaultValue};
    if (!m_control ||
        !readArray(4, v, [&](std::uint32_t* n, double* b) { return m_control->GetDoubles(d, 8, g.parameter, n, b); }))
        return false;
    for (int i = 0; i < 4; ++i)
        *out[i] = clampTo(v[i], g.lo, g.hi);
    return true;
}

bool CCW::setGroup(int group, uint32_t d, double red, double green, double blue, double luma)
{
    if (!m_control)
        return false;
    const GroupSpec& g = kGroups[group];
    const double v[4] = {clampTo(red, g.lo, g.hi), clampTo(green, g.lo, g.hi), clampTo(blue, g.lo, g.hi),
                         clampTo(luma, g.lo, g.hi)};
    return reported(d, 8, g.parameter, m_control->SetDoubles(d, 8, g.parameter, 4, v) >= 0);
}

void CCW::emitGroup(int group, uint32_t d)
{
    double r, g, b, l;
    double* out[4] = {&r, &g, &b, &l};
    if (!getGroup(group, d, out))
        return;
    // The member pointer is taken out of the table first: GCC 12 with
    // -fsanitize=bounds and no optimisation evaluates the index of a table
    // read inside a member-pointer call on the virtual branch only, and calls
    // a non-virtual member through a garbage index.
    const auto signal = kGroups[group].signal;
    (this->*signal)(d, r, g, b, l);
}

bool CCW::getLiftAdjust(uint32_t d, double* r, double* g, double* b, double* l)
{
    double* out[4] = {r, g, b, l};
    return getGroup(0, d, out);
}
bool CCW::getGammaAdjust(uint32_t d, double* r, double* g, double* b, double* l)
{
    double* out[4] = {r, g, b, l};
    return getGroup(1, d, out);
}
bool CCW::getGainAdjust(uint32_t d, double* r, double* g, double* b, double* l)
{
    double* out[4] = {r, g, b, l};
    return getGroup(2, d, out);
}
bool CCW::getOffsetAdjust(uint32_t d, double* r, double* g, double* b, double* l)
{
    double* out[4] = {r, g, b, l};
    return getGroup(3, d, out);
}
bool CCW::setLiftAdjust(uint32_t d, double r, double g, double b, double l) { return setGroup(0, d, r, g, b, l); }
bool CCW::setGammaAdjust(uint32_t d, double r, double g, double b, double l) { return setGroup(1, d, r, g, b, l); }
bool CCW::setGainAdjust(uint32_t d, double r, double g, double b, double l) { return setGroup(2, d, r, g, b, l); }
bool CCW::setOffsetAdjust(uint32_t d, double r, double g, double b, double l) { return setGroup(3, d, r, g, b, l); }
bool CCW::resetLiftAdjust(uint32_t d) { return setGroup(0, d, 0, 0, 0, 0); }
bool CCW::resetGammaAdjust(uint32_t d) { return setGroup(1, d, 0, 0, 0, 0); }
bool CCW::resetGainAdjust(uint32_t d) { return setGroup(2, d, 1, 1, 1, 1); }
bool CCW::resetOffsetAdjust(uint32_t d) { return setGroup(3, d, 0, 0, 0, 0); }

bool CCW::getContrastAdjust(uint32_t d, double* pivot, double* adjust)
{
    return getTwo(m_control, d, 8, 4, kContrastLo, kContrastHi, kContrastDefault, pivot, adjust);
}
bool CCW::setContrastAdjust(uint32_t d, double pivot, double adjust)
{
    return reported(d, 8, 4, setTwo(m_control, d, 8, 4, kContrastLo, kContrastHi, pivot, adjust));
}
bool CCW::resetContrastAdjust(uint32_t d) { return setContrastAdjust(d, 0.5, 1.0); }
bool CCW::getColourAdjust(uint32_t d, double* hue, double* sat)
{
    return getTwo(m_control, d, 8, 6, kColourLo, kColourHi, kColourDefault, hue, sat);
}
bool CCW::setColourAdjust(uint32_t d, double hue, double sat)
{
    return reported(d, 8, 6, setTwo(m_control, d, 8, 6, kColourLo, kColourHi, hue, sat));
}

bool CCW::resetColourAdjust(uint32_t d, bool resetHue, bool resetSat)
{
    if (!resetHue && !resetSat)
        return true;
    double hue = 0.0, sat = 1.0;
    if (resetHue != resetSat)
        getColourAdjust(d, &hue, &sat); // a failed read keeps the defaults
    if (resetHue)
        hue = 0.0;
    if (resetSat)
        sat = 1.0;
    return setColourAdjust(d, hue, sat);
}

// ---------------------------------------------------------------- periodic flush

bool CCW::periodic(uint32_t d, uint32_t category, uint32_t parameter, bool enabled)
{
    return CC_CALL(m_control->SetPeriodicFlushEnabled(d, category, parameter, enabled ? 1 : 0));
}

void CCW::setPeriodicFlush(uint32_t d, bool enabled)
{
    for (std::uint32_t key : kPeriodicPairs)
        periodic(d, key >> 8, key & 0xFF, enabled);
}

bool CCW::setApertureNormPeriodicFlush(uint32_t d, bool e) { return periodic(d, 0, 3, e); }
bool CCW::setSensorGainPeriodicFlush(uint32_t d, bool e) { return periodic(d, 1, 1, e); }
bool CCW::setManualWhiteBalancePeriodicFlush(uint32_t d, bool e) { return periodic(d, 1, 2, e); }
bool CCW::setExposurePeriodicFlush(uint32_t d, bool e) { return periodic(d, 1, 5, e); }
bool CCW::setDetailLevelPeriodicFlush(uint32_t d, bool e) { return periodic(d, 1, 8, e); }
bool CCW::setColourBarsDisplayTimePeriodicFlush(uint32_t d, bool e) { return periodic(d, 4, 4, e); }
bool CCW::setLiftAdjustPeriodicFlush(uint32_t d, bool e) { return periodic(d, 8, 0, e); }
bool CCW::setGammaAdjustPeriodicFlush(uint32_t d, bool e) { return periodic(d, 8, 1, e); }
bool CCW::setGainAdjustPeriodicFlush(uint32_t d, bool e) { return periodic(d, 8, 2, e); }
bool CCW::setOffsetAdjustPeriodicFlush(uint32_t d, bool e) { return periodic(d, 8, 3, e); }
bool CCW::setContrastAdjustPeriodicFlush(uint32_t d, bool e) { return periodic(d, 8, 4, e); }
bool CCW::setLumaContribPeriodicFlush(uint32_t d, bool e) { return periodic(d, 8, 5, e); }
bool CCW::setColourAdjustPeriodicFlush(uint32_t d, bool e) { return periodic(d, 8, 6, e); }

// ---------------------------------------------------------------- notifications

void CCW::notify(uint32_t d, uint32_t category, uint32_t parameter)
{
    double a = 0, b = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    bool flag = false;
    switch (pairKey(category, parameter)) {
    case pairKey(0, 0):
        if (getFocus(d, &a))
            Q_EMIT focusChanged(d, a);
        break;
    case pairKey(0, 3):
        if (getApertureNorm(d, &a))
            Q_EMIT apertureNormChanged(d, a);
        break;
    case pairKey(0, 8):
        if (getZoomNorm(d, &a))
            Q_EMIT zoomNormChanged(d, a);
        break;
    case pairKey(0, 9):
        if (getContinuousZoomSpeed(d, &a))
            Q_EMIT continuousZoomSpeedChanged(d, a);
        break;
    case pairKey(1, 1):
        if (getSensorGain(d, &i8))
            Q_EMIT sensorGainChanged(d, i8);
        break;
    case pairKey(1, 2):
        if (getManualWhiteBalance(d, &i16))
            Q_EMIT manualWhiteBalanceChanged(d, i16);
        break;
    case pairKey(1, 5):
        if (getExposure(d, &i32))
            Q_EMIT exposureChanged(d, i32);
        break;
    case pairKey(1, 8):
        if (getDetailLevel(d, &i8))
            Q_EMIT detailLevelChanged(d, i8);
        break;
    case pairKey(3, 1):
        if (getTestPattern(d, &flag))
            Q_EMIT testPatternChanged(d, flag);
        break;
    case pairKey(4, 4):
        if (getColourBarsDisplayTime(d, &i8))
            Q_EMIT colourBarsDisplayTimeChanged(d, i8);
        break;
    case pairKey(8, 0):
        emitGroup(0, d);
        break;
    case pairKey(8, 1):
        emitGroup(1, d);
        break;
    case pairKey(8, 2):
        emitGroup(2, d);
        break;
    case pairKey(8, 3):
        emitGroup(3, d);
        break;
    case pairKey(8, 4):
        if (getContrastAdjust(d, &a, &b))
            Q_EMIT contrastAdjustChanged(d, a, b);
        break;
    case pairKey(8, 5):
        if (getLumaContrib(d, &a))
            Q_EMIT lumaContribChanged(d, a);
        break;
    case pairKey(8, 6):
        if (getColourAdjust(d, &a, &b))
            Q_EMIT colourAdjustChanged(d, a, b);
        break;
    default:
        break;
    }
}

void CCW::flush(QList<uint32_t> devices)
{
    for (uint32_t d : devices)
        for (std::uint32_t key : kFlushPairs)
            notify(d, key >> 8, key & 0xFF);
}

void CCW::setDefaults(uint32_t d)
{
    if (!m_control)
        return;
    double a = 0, b = 0, c = 0, e = 0;
    int8_t i8 = 0;
    int16_t i16 = 0;
    int32_t i32 = 0;
    if (!getFocus(d, &a))
        offsetFocus(d, 0.0);
    if (!getApertureNorm(d, &a))
        setApertureNorm(d, 0.5);
    if (!getSensorGain(d, &i8))
        setSensorGain(d, 2);
    if (!getManualWhiteBalance(d, &i16))
        setManualWhiteBalance(d, 5600);
    if (!getExposure(d, &i32))
        setExposure(d, 20000);
    if (!getDetailLevel(d, &i8))
        setDetailLevel(d, 1);
    setColourBarsDisplayTime(d, 0);
    for (int g = 0; g < 4; ++g) {
        double* out[4] = {&a, &b, &c, &e};
        const double v = kGroups[g].defaultValue;
        if (!getGroup(g, d, out))
            setGroup(g, d, v, v, v, v);
    }
    if (!getContrastAdjust(d, &a, &b))
        setContrastAdjust(d, 0.5, 1.0);
    if (!getLumaContrib(d, &a))
        setLumaContrib(d, 1.0);
    if (!getColourAdjust(d, &a, &b))
        setColourAdjust(d, 0.0, 1.0);
}
