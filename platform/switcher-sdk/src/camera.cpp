// The simulated camera control: one camera per external input, each
// holding the (category, parameter) values the program uses, with their
// element types, counts and ranges; changes come back as 'pmvc'.
#include "proxyimpl.h"

#include <cmath>

namespace qmxsim {

namespace {

constexpr std::uint32_t kFlags = qmxCameraControlTypeFlags;
constexpr std::uint32_t kInt8 = qmxCameraControlTypeInt8;
constexpr std::uint32_t kInt16 = qmxCameraControlTypeInt16;
constexpr std::uint32_t kInt32 = qmxCameraControlTypeInt32;
constexpr std::uint32_t kInt64 = qmxCameraControlTypeInt64;
constexpr std::uint32_t kDouble = qmxCameraControlTypeDouble;
// At 25 frames a second this would be one repeat a second; tickCamera counts frames, not time.
constexpr int kPeriodicFlushFrames = 25;

// Type 0 marks a trigger (no value; written with count 0).
const CameraPair kPairs[] = {
    {0, 0, kDouble, 1, {0}, {1}, {0.5}},                    // focus
    {0, 1, 0, 0, {}, {}, {}},                               // instant auto focus
    {0, 3, kDouble, 1, {0}, {1}, {0.5}},                    // aperture, normalised
    {0, 5, 0, 0, {}, {}, {}},                               // instant auto aperture
    {0, 8, kDouble, 1, {0}, {1}, {0}},                      // zoom, normalised
    {0, 9, kDouble, 1, {-1}, {1}, {0}},                     // continuous zoom speed
    {1, 1, kInt8, 1, {1}, {16}, {2}},                       // sensor gain
    {1, 2, kInt16, 1, {2500}, {10000}, {5600}},             // white balance, kelvin
    {1, 3, 0, 0, {}, {}, {}},                               // set auto white balance
    {1, 4, 0, 0, {}, {}, {}},                               // restore auto white balance
    {1, 5, kInt32, 1, {1}, {1000000}, {20000}},             // exposure, microseconds
    {1, 8, kInt8, 1, {0}, {3}, {1}},                        // detail level
    {3, 1, kFlags, 1, {0}, {1}, {0}},                       // test pattern
    {4, 4, kInt8, 1, {0}, {30}, {0}},                       // colour bars time, seconds
    {8, 0, kDouble, 4, {-2, -2, -2, -2}, {2, 2, 2, 2}, {0, 0, 0, 0}},     // lift
    {8, 1, kDouble, 4, {-4, -4, -4, -4}, {4, 4, 4, 4}, {0, 0, 0, 0}},     // gamma
    {8, 2, kDouble, 4, {0, 0, 0, 0}, {16, 16, 16, 16}, {1, 1, 1, 1}},     // gain
    {8, 3, kDouble, 4, {-8, -8, -8, -8}, {8, 8, 8, 8}, {0, 0, 0, 0}},     // offset
    {8, 4, kDouble, 2, {0, 0}, {1, 2}, {0.5, 1}},           // contrast: pivot, adjust
    {8, 5, kDouble, 1, {0}, {1}, {1}},                      // luma mix
    {8, 6, kDouble, 2, {-1, 0}, {1, 2}, {0, 1}},            // hue, saturation
    {8, 7, 0, 0, {}, {}, {}},                               // reset all colour corrections
};

// Finds triggers too, so callers that need a value must also test for type 0. The result points
// into the static table, which is why a CameraValue can keep it.
const CameraPair* findPair(std::uint32_t category, std::uint32_t parameter)
{
    for (const auto& p : kPairs)
        if (p.category == category && p.parameter == parameter)
            return &p;
    return nullptr;
}

using Key = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>;

// Announces which parameter changed, not its new value, so a client reads the value back. Category
// and parameter share one integer: 8 and 2 become 0x0802, which invokeItem splits again. This
// needs parameter numbers below 256, as in the table.
void report(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter)
{
    QueueItem item;
    item.code = qmxCameraControlParameterValueChanged;
    item.arg = camera;
    item.index = std::int32_t((category << 8) | parameter);
    d.notifyItem(d.camera->node, item);
}

// Every accepted write ends here, including the effects of triggers. It reads pair.count numbers
// from values, makes a forgotten parameter known again, and reports even when the value is the
// same as before.
void store(Device& d, std::uint32_t camera, const CameraPair& pair, const double* values)
{
    CameraValue& v = d.camera->values[Key{camera, pair.category, pair.parameter}];
    v.known = true;
    v.values.assign(values, values + pair.count);
    report(d, camera, pair.category, pair.parameter);
}

// Carries out a trigger by storing the values it leads to, so clients are notified of the affected
// parameters and not of the trigger itself.
HRESULT trigger(Device& d, std::uint32_t camera, const CameraPair& pair, bool offset)
{
    // A null values pointer means the table defaults. The pair is used without a test, so the
    // numbers passed in must be in kPairs.
    auto reset = [&](std::uint32_t category, std::uint32_t parameter, const double* values) {
        const CameraPair* p = findPair(category, parameter);
        store(d, camera, *p, values ? values : p->defaults);
    };
    // These are single numbers, fit only for pairs with a count of 1, because store reads as many
    // as the pair holds.
    const double half = 0.5, daylight = 5600;
    // The case labels hold the category in the high byte and the parameter in the low one, so
    // 0x0103 is category 1, parameter 3.
    switch ((pair.category << 8) | pair.parameter) {
    case 0x0001: // the lens finds focus
        if (offset)
            return E_INVALIDARG;
        reset(0, 0, &half);
        return S_OK;
    // Auto aperture settles at the middle of the normalised range.
    case 0x0005:
        if (offset)
            return E_INVALIDARG;
        reset(0, 3, &half);
        return S_OK;
    // Setting and restoring auto white balance have the same effect here: both end at 5600 kelvin.
    case 0x0103:
    case 0x0104:
        if (offset)
            return E_INVALIDARG;
        reset(1, 2, &daylight);
        return S_OK;
    case 0x0807:
        // This trigger is accepted only through an offset call, the reverse of the ones above.
        if (!offset)
            return E_INVALIDARG;
        // Puts 8.0 to 8.6 back to their defaults, with one report for each of the seven.
        for (std::uint32_t p = 0; p <= 6; ++p)
            reset(8, p, nullptr);
        return S_OK;
    // A trigger added to kPairs is refused until it gets a case of its own.
    default:
        return E_INVALIDARG;
    }
}

// A write of count values of one element type: the pair's type and count,
// each value held to its range (a value that is not a number becomes the low bound).
HRESULT writeValues(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                    std::uint32_t type, std::uint32_t count, const double* values, bool offset)
{
    CameraState& c = *d.camera;
    const CameraPair* pair = findPair(category, parameter);
    // Cameras are numbered from 1. This check also keeps store from adding entries to the value
    // map for cameras or pairs that do not exist.
    if (camera < 1 || camera > c.cameras || !pair)
        return E_INVALIDARG;
    // A trigger has to come as flags with a count of 0, so in practice through SetFlags or
    // OffsetFlags; the values pointer is not looked at.
    if (pair->type == 0)
        return type == kFlags && count == 0 ? trigger(d, camera, *pair, offset) : E_INVALIDARG;
    // Nothing is converted or filled in: an Int16 write to an Int8 parameter is refused, and so
    // are three values for lift, which has four.
    if (type != pair->type || count != pair->count || !values)
        return E_INVALIDARG;
    CameraValue& v = c.values[Key{camera, category, parameter}];
    // Four is the largest count in kPairs; a wider pair would need larger buffers here, in put, in
    // get and in randomize.
    double out[4];
    for (std::uint32_t i = 0; i < count; ++i) {
        double x = values[i];
        // An offset starts from the current value, or from the default if the camera has not
        // reported one. An aperture of 0.5 offset by 0.7 gives 1.2, which is then held to 1.
        if (offset)
            x += v.known ? v.values[i] : pair->defaults[i];
        // With the arguments in this order a NaN passes through both calls and is caught by the
        // next test; swapping them would quietly turn it into a bound.
        x = std::max(std::min(x, pair->hi[i]), pair->lo[i]);
        if (std::isnan(x))
            x = pair->lo[i];
        // Integer and flag values are rounded after clamping. The bounds of those pairs are whole
        // numbers, so rounding cannot leave the range.
        out[i] = type == kDouble ? x : std::round(x);
    }
    store(d, camera, *pair, out);
    return S_OK;
}

// On entry count is the room in out, on return the number written. A caller with room for two of
// lift's four values gets the first two and no error.
HRESULT readValues(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                   std::uint32_t type, std::uint32_t* count, double* out)
{
    CameraState& c = *d.camera;
    auto it = c.values.find(Key{camera, category, parameter});
    if (it == c.values.end() || !it->second.known)
        return E_INVALIDARG; // no such camera or pair, or the camera has not reported it
    // The reader has to ask with the element type from the table; there is no conversion.
    if (it->second.pair->type != type)
        return E_INVALIDARG;
    std::uint32_t n = std::min(*count, it->second.pair->count);
    for (std::uint32_t i = 0; i < n; ++i)
        out[i] = it->second.values[i];
    *count = n;
    return S_OK;
}

// Walks a list of keys copied when the iterator was made, so later changes to the known state do
// not disturb it. A key it returns may therefore refuse to be read by then.
class ParameterIterator final : public com::Implements<IQMXSwitcherCameraControlParameterIterator> {
public:
    ParameterIterator(std::shared_ptr<Session> s, std::vector<Key> keys) : m_session(std::move(s)), m_keys(std::move(keys)) {}
    HRESULT Next(std::uint32_t* camera, std::uint32_t* category, std::uint32_t* parameter) override
    {
        if (!camera || !category || !parameter)
            return E_POINTER;
        // Takes no device lock, since it touches just its own key list and position.
        CallGuard g("camera/parameters", m_session, "Next", 0, true);
        if (g.stop)
            return g.result();
        // The end is signalled by S_FALSE, which counts as success, and the three outputs are left
        // as they were.
        if (m_pos >= m_keys.size())
            return g.done(S_FALSE);
        std::tie(*camera, *category, *parameter) = m_keys[m_pos++];
        return g.done(S_OK);
    }

private:
    std::shared_ptr<Session> m_session;
    std::vector<Key> m_keys;
    std::size_t m_pos = 0;
};

// Flags travel as int32_t too, so the C++ type cannot tell them from Int32; that is why the flag
// methods pass kFlags themselves.
template <class T> constexpr std::uint32_t typeOf()
{
    if constexpr (std::is_same<T, std::int32_t>::value)
        return kInt32;
    else if constexpr (std::is_same<T, std::int8_t>::value)
        return kInt8;
    else if constexpr (std::is_same<T, std::int16_t>::value)
        return kInt16;
    else if constexpr (std::is_same<T, std::int64_t>::value)
        return kInt64;
    else
        return kDouble;
}

class CameraControlProxy : public SinkProxy<IQMXSwitcherCameraControl, IQMXSwitcherCameraControlCallback> {
public:
    using SinkProxy::SinkProxy;
    void invokeItem(const QueueItem& item) override
    {
        // Undoes the packing done in report: 0x0802 gives category 8 and parameter 2. The camera
        // number comes from arg.
        static_cast<IQMXSwitcherCameraControlCallback*>(item.sink)
            ->Notify(static_cast<QMXSwitcherCameraControlEventType>(item.code), item.arg,
                     std::uint32_t(item.index) >> 8, std::uint32_t(item.index) & 0xFF);
    }
    HRESULT CreateIterator(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        CallGuard g(*this, "CreateIterator", 0, false);
        if (g.stop)
            return g.result();
        if (iid != IID_IQMXSwitcherCameraControlParameterIterator)
            return g.done(E_NOINTERFACE);
        // Lists just the parameters with a known value. Triggers never appear, because buildCamera
        // makes no entry for them.
        std::vector<Key> keys;
        {
            std::lock_guard<std::mutex> lock(dev().mu);
            for (auto& v : dev().camera->values)
                if (v.second.known)
                    keys.push_back(v.first);
        }
        *out = static_cast<IQMXSwitcherCameraControlParameterIterator*>(new ParameterIterator(session, std::move(keys)));
        return g.done(S_OK);
    }
    HRESULT GetParameterInfo(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                             QMXSwitcherCameraControlParameterType* type, std::uint32_t* count) override
    {
        if (!type || !count)
            return E_POINTER;
        // Answers from the table and not from stored values, so type and count are available even
        // before the camera has reported anything. A trigger has no value to describe and is
        // refused.
        return call("GetParameterInfo", true, camera, category, parameter, [&](Device& d) -> HRESULT {
            const CameraPair* p = findPair(category, parameter);
            if (camera < 1 || camera > d.camera->cameras || !p || p->type == 0)
                return E_INVALIDARG;
            *type = static_cast<QMXSwitcherCameraControlParameterType>(p->type);
            *count = p->count;
            return S_OK;
        });
    }
    HRESULT GetPeriodicFlushEnabled(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                    BOOL* enabled) override
    {
        if (!enabled)
            return E_POINTER;
        // Works for a parameter whose value is unknown, as long as the camera and pair exist; a
        // trigger is refused because it has no entry.
        return call("GetPeriodicFlushEnabled", true, camera, category, parameter, [&](Device& d) -> HRESULT {
            auto it = d.camera->values.find(Key{camera, category, parameter});
            if (it == d.camera->values.end())
                return E_INVALIDARG;
            *enabled = it->second.periodic ? 1 : 0;
            return S_OK;
        });
    }
    HRESULT SetPeriodicFlushEnabled(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                    std::uint8_t enabled) override
    {
        return call("SetPeriodicFlushEnabled", false, camera, category, parameter, [&](Device& d) -> HRESULT {
            auto it = d.camera->values.find(Key{camera, category, parameter});
            if (it == d.camera->values.end())
                return E_INVALIDARG;
            // Just records the wish; tickCamera sends the repeats, and skips the parameter while
            // its value is unknown.
            it->second.periodic = enabled != 0;
            return S_OK;
        });
    }
    HRESULT SetFlags(std::uint32_t cam, std::uint32_t cat, std::uint32_t par, std::uint32_t n,
                     const std::int32_t* v) override
    {
        return put("SetFlags", kFlags, cam, cat, par, n, v, false);
    }
    HRESULT OffsetFlags(std::uint32_t cam, std::uint32_t cat, std::uint32_t par, std::uint32_t n,
                        const std::int32_t* v) override
    {
        return put("OffsetFlags", kFlags, cam, cat, par, n, v, true);
    }
    HRESULT GetFlags(std::uint32_t cam, std::uint32_t cat, std::uint32_t par, std::uint32_t* n, std::int32_t* v) override
    {
        return get("GetFlags", kFlags, cam, cat, par, n, v);
    }
// Generates the Set, Offset and Get methods for one element type. They differ only in the type
// code from typeOf and the offset flag, so the checks stay in put, get and writeValues.
#define CAMERA_TYPED(Name, T)                                                                      \
    HRESULT Set##Name(std::uint32_t cam, std::uint32_t cat, std::uint32_t par, std::uint32_t n, const T* v) override \
    {                                                                                              \
        return put("Set" #Name, typeOf<T>(), cam, cat, par, n, v, false);                          \
    }                                                                                              \
    HRESULT Offset##Name(std::uint32_t cam, std::uint32_t cat, std::uint32_t par, std::uint32_t n, const T* v) override \
    {                                                                                              \
        return put("Offset" #Name, typeOf<T>(), cam, cat, par, n, v, true);                        \
    }                                                                                              \
    HRESULT Get##Name(std::uint32_t cam, std::uint32_t cat, std::uint32_t par, std::uint32_t* n, T* v) override \
    {                                                                                              \
        return get("Get" #Name, typeOf<T>(), cam, cat, par, n, v);                                 \
    }
    CAMERA_TYPED(Int8s, std::int8_t)
    CAMERA_TYPED(Int16s, std::int16_t)
    CAMERA_TYPED(Int32s, std::int32_t)
    CAMERA_TYPED(Int64s, std::int64_t)
    CAMERA_TYPED(Doubles, double)
#undef CAMERA_TYPED

private:
    // Common path of the methods that address one parameter: the guard may end the call early,
    // otherwise f runs under the device lock, which is released before the result is recorded.
    template <class F>
    HRESULT call(const char* method, bool getter, std::uint32_t cam, std::uint32_t cat, std::uint32_t par, F&& f)
    {
        CallGuard g(*this, method, 0, getter,
                    std::to_string(cam) + " " + std::to_string(cat) + "." + std::to_string(par));
        if (g.stop)
            return g.result();
        HRESULT hr;
        {
            std::lock_guard<std::mutex> lock(dev().mu);
            hr = f(dev());
        }
        // Lets an injected S_FALSE replace a getter's success but not hide a real failure. The
        // outputs have been filled in by then.
        if (getter && hr >= 0 && g.injected == S_FALSE)
            hr = S_FALSE;
        return g.done(hr);
    }
    template <class T>
    HRESULT put(const char* method, std::uint32_t type, std::uint32_t cam, std::uint32_t cat, std::uint32_t par,
                std::uint32_t n, const T* v, bool offset)
    {
        // The limit protects the local buffer of four. A null pointer is fine with a count of 0,
        // which is how triggers are written.
        if (n > 4 || (n && !v))
            return E_INVALIDARG;
        double values[4];
        // All element types are widened to double, the form in which values are stored. Whole
        // numbers stay exact up to 2 to the 53rd power.
        for (std::uint32_t i = 0; i < n; ++i)
            values[i] = double(v[i]);
        return call(method, false, cam, cat, par,
                    [&](Device& d) { return writeValues(d, cam, cat, par, type, n, values, offset); });
    }
    template <class T>
    HRESULT get(const char* method, std::uint32_t type, std::uint32_t cam, std::uint32_t cat, std::uint32_t par,
                std::uint32_t* n, T* v)
    {
        // Asking for zero values with a null buffer is allowed and returns a count of 0.
        if (!n || (*n && !v))
            return E_POINTER;
        double values[4];
        // Limits the read to the local buffer, so a caller may offer more room than four values
        // and learn the true number from n.
        std::uint32_t count = std::min<std::uint32_t>(*n, 4);
        HRESULT hr = call(method, true, cam, cat, par,
                          [&](Device& d) { return readValues(d, cam, cat, par, type, &count, values); });
        // S_FALSE also counts as success here, so the values are copied out then as well. On
        // failure the caller's count and buffer stay untouched.
        if (hr >= 0) {
            for (std::uint32_t i = 0; i < count; ++i)
                v[i] = static_cast<T>(values[i]);
            *n = count;
        }
        return hr;
    }
};

} // namespace

void Device::buildCamera()
{
    camera = std::make_unique<CameraState>();
    CameraState& c = *camera;
    c.node = addNode(NodeKind::CameraControl, "camera", root, 0);
    root->facets.push_back({IID_IQMXSwitcherCameraControl, c.node});
    // A negative camera count means one per external input, and a larger count is cut to the
    // inputs. With 8 inputs, -1 gives 8, 3 gives 3 and 12 gives 8.
    c.cameras = std::uint32_t(model().cameras < 0 ? model().externalInputs : std::min(model().cameras, model().externalInputs));
    for (std::uint32_t cam = 1; cam <= c.cameras; ++cam)
        for (const auto& p : kPairs) {
            // Triggers hold no value, so they get no entry, and reads or flush settings for them
            // are refused.
            if (p.type == 0)
                continue;
            CameraValue& v = c.values[Key{cam, p.category, p.parameter}];
            v.pair = &p;
            // If the model starts with unknown values the defaults are still stored, but reads
            // fail until a write makes the parameter known.
            v.known = model().cameraValuesKnown;
            v.values.assign(p.defaults, p.defaults + p.count);
        }
}

void Device::tickCamera()
{
    // Repeats go out on frames divisible by 25, all in the same tick, whatever frame the flag was
    // set on.
    if (frameCount % kPeriodicFlushFrames != 0)
        return;
    for (auto& v : camera->values)
        if (v.second.periodic && v.second.known)
            report(*this, std::get<0>(v.first), std::get<1>(v.first), std::get<2>(v.first));
}

ProxyBase* makeCameraProxy(const std::shared_ptr<Session>& s, Node* n)
{
    return n->kind == NodeKind::CameraControl ? new CameraControlProxy(s, n) : nullptr;
}

namespace cameracontrol {

// Copies the stored values into out, or returns false and leaves out alone if the parameter is
// unknown or does not exist.
bool values(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter, std::vector<double>& out)
{
    auto it = d.camera->values.find(Key{camera, category, parameter});
    if (it == d.camera->values.end() || !it->second.known)
        return false;
    out = it->second.values;
    return true;
}

HRESULT setValues(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                  const std::vector<double>& values)
{
    // The element type is taken from the table, so a caller needs just the right number of values.
    // An empty vector fails the count check in writeValues, and triggers are turned away here.
    const CameraPair* p = findPair(category, parameter);
    if (!p || p->type == 0)
        return E_INVALIDARG;
    return writeValues(d, camera, category, parameter, p->type, std::uint32_t(values.size()), values.data(), false);
}

int randomize(Device& d, const std::function<double()>& uniform)
{
    int changed = 0;
    // The writes inside this loop find existing keys, so nothing is inserted into the map while it
    // is being walked.
    for (auto& entry : d.camera->values) {
        const CameraPair* p = entry.second.pair;
        if (!p || p->type == 0)
            continue;
        double values[4];
        // Expects uniform to return numbers from 0 to 1: for white balance, 0.4 gives 2500 + 7500
        // * 0.4, which is 5500. Integer types are rounded later in writeValues.
        for (std::uint32_t i = 0; i < p->count; ++i)
            values[i] = p->lo[i] + (p->hi[i] - p->lo[i]) * uniform();
        if (writeValues(d, std::get<0>(entry.first), p->category, p->parameter, p->type, p->count, values, false) == S_OK)
            ++changed;
    }
    return changed;
}

// Makes the camera's parameters unreadable without clearing their numbers or flush settings, and
// sends no report. A later offset starts from the defaults, not from the old numbers.
void forget(Device& d, std::uint32_t camera)
{
    for (auto& v : d.camera->values)
        if (std::get<0>(v.first) == camera)
            v.second.known = false;
}

void forget(Device& d, std::uint32_t camera, std::uint32_t category, std::uint32_t parameter)
{
    // Does the same for one parameter, and nothing at all if the key does not exist.
    auto it = d.camera->values.find(Key{camera, category, parameter});
    if (it != d.camera->values.end())
        it->second.known = false;
}

} // namespace cameracontrol

} // namespace qmxsim
