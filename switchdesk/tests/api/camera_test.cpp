// The camera control wrapper: values held to their ranges both ways, reads
// that deliver fewer elements than asked (missing ones are the defaults,
// none at all is a failed read), resets, defaults and periodic flush against
// a recording camera object; events and flush against the simulated switcher.
#include "APICameraControl.h"
#include "TestSupport.h"

#include <cmath>
#include <functional>
#include <limits>
#include <map>

using namespace testsupport;

namespace {

// Exercises the camera wrapper against two counterparts, a RecordingCamera and the simulated
// switcher. With the first, a write passes through the Set, Offset or Periodic override into
// record(), which appends one line of text to `sends`, and a read passes into read(), which looks
// the pair up in `answers`; a test therefore fills `answers` before it calls the wrapper. With the
// second, a change or a flush comes back as a signal, which is read from a QueuedSignalLog after
// settle(). Values are compared as text with ten significant digits, which join() produces in the
// same form as the signal log.
QString join(const double* v, std::uint32_t n)
{
    QStringList parts;
    for (std::uint32_t i = 0; i < n; ++i)
        parts.append(QString::number(v[i], 'g', 10));
    return parts.join(',');
}

// A camera control object that answers reads from a table and records every write.
class RecordingCamera : public IQMXSwitcherCameraControl {
public:
    // Result code and values are independent, so a test can describe a success that delivers
    // nothing, a refusal that has values, or S_FALSE with values.
    struct Answer {
        HRESULT hr = S_OK;
        std::vector<double> values; // as many as it delivers
    };
    std::map<std::uint32_t, Answer> answers; // by (category << 8) | parameter; missing: E_INVALIDARG
    // One line per write, in call order, so a test sees additional or reordered writes as well as
    // wrong values.
    QStringList sends;
    // Registrations minus removals: 1 while a wrapper is attached, 0 once it has gone.
    int callbacks = 0;

    // For example category 8, parameter 2 gives 0x0802, the form in which later tests write the
    // key. The parameter must stay below 256, or it would run into the category.
    static std::uint32_t key(std::uint32_t c, std::uint32_t p) { return (c << 8) | p; }
    // Gives an answer for all 17 pairs that the typed signals cover, so the wrapper finds no value
    // missing. The resets that keep one half of the colour pair depend on the 0.3 and 1.5 stored
    // here for 8.6.
    void answerAll()
    {
        const std::pair<std::uint32_t, std::vector<double>> all[] = {
            {key(0, 0), {0.4}}, {key(0, 3), {0.6}}, {key(0, 8), {0.1}}, {key(0, 9), {0}}, {key(1, 1), {4}},
            {key(1, 2), {3200}}, {key(1, 5), {10000}}, {key(1, 8), {2}}, {key(3, 1), {1}}, {key(4, 4), {5}},
            {key(8, 0), {0.1, 0.2, 0.3, 0.4}}, {key(8, 1), {0, 0, 0, 0}}, {key(8, 2), {2, 2, 2, 2}},
            {key(8, 3), {0, 0, 0, 0}}, {key(8, 4), {0.4, 1.2}}, {key(8, 5), {0.8}}, {key(8, 6), {0.3, 1.5}}};
        for (const auto& a : all)
            answers[a.first] = Answer{S_OK, a.second};
    }

    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        // Offers no other interface; the output is set to null first, as COM requires on failure.
        return E_NOINTERFACE;
    }
    // The tests keep this object on the stack, so the count is a fixed number and Release deletes
    // nothing.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT CreateIterator(REFIID, void**) override { return E_NOTIMPL; }
    HRESULT GetParameterInfo(std::uint32_t, std::uint32_t, std::uint32_t, QMXSwitcherCameraControlParameterType*,
                             std::uint32_t*) override
    {
        return E_NOTIMPL;
    }
    HRESULT GetPeriodicFlushEnabled(std::uint32_t, std::uint32_t, std::uint32_t, BOOL*) override { return E_NOTIMPL; }
    HRESULT SetPeriodicFlushEnabled(std::uint32_t cam, std::uint32_t c, std::uint32_t p, std::uint8_t e) override
    {
        // The flag travels in the count argument with a null array, which record() prints as a
        // bare number: "Periodic 2 1.5 1". The type is spelled out because it cannot be deduced
        // from nullptr.
        return record<double>("Periodic", cam, c, p, e, nullptr);
    }
// Generates the Set, Offset and Get overrides for one value type. All of them end in the same two
// templates, and the method name becomes the first word of the recorded line.
#define REC_TYPE(Name, T)                                                                          \
    HRESULT Set##Name(std::uint32_t cam, std::uint32_t c, std::uint32_t p, std::uint32_t n, const T* v) override \
    {                                                                                              \
        return record("Set" #Name, cam, c, p, n, v);                                               \
    }                                                                                              \
    HRESULT Offset##Name(std::uint32_t cam, std::uint32_t c, std::uint32_t p, std::uint32_t n, const T* v) override \
    {                                                                                              \
        return record("Offset" #Name, cam, c, p, n, v);                                            \
    }                                                                                              \
    HRESULT Get##Name(std::uint32_t, std::uint32_t c, std::uint32_t p, std::uint32_t* n, T* v) override \
    {                                                                                              \
        return read(c, p, n, v);                                                                   \
    }
    // The element types have to match the interface exactly; `override` turns a mismatch into a
    // compile error.
    REC_TYPE(Flags, std::int32_t)
    REC_TYPE(Int8s, std::int8_t)
    REC_TYPE(Int16s, std::int16_t)
    REC_TYPE(Int32s, std::int32_t)
    REC_TYPE(Int64s, std::int64_t)
    REC_TYPE(Doubles, double)
#undef REC_TYPE
    HRESULT AddCallback(IQMXSwitcherCameraControlCallback*) override { return ++callbacks, S_OK; }
    HRESULT RemoveCallback(IQMXSwitcherCameraControlCallback*) override { return --callbacks, S_OK; }

private:
    // Writes a line as method, camera, category.parameter and values. In "SetDoubles 1 0.3 1" the
    // 0.3 is therefore category 0, parameter 3, and only the last 1 is a value.
    template <class T>
    HRESULT record(const char* method, std::uint32_t cam, std::uint32_t c, std::uint32_t p, std::uint32_t n, const T* v)
    {
        QString s = QString("%1 %2 %3.%4").arg(method).arg(cam).arg(c).arg(p);
        if (!v)
            s += QString(" %1").arg(n);
        else {
            // Holds the largest group the wrapper writes, so n must not exceed four. Converting to
            // double first lets integers and flags go through the same formatting, and an int8
            // prints as a number instead of a character.
            double d[4] = {};
            for (std::uint32_t i = 0; i < n; ++i)
                d[i] = double(v[i]);
            s += " " + join(d, n);
        }
        sends.append(s);
        return S_OK;
    }
    // The count goes both ways: the caller passes the room it has and gets back what was
    // delivered. Asked for four values with two in the table, this writes v[0] and v[1], leaves
    // the other two alone and sets the count to 2.
    template <class T> HRESULT read(std::uint32_t c, std::uint32_t p, std::uint32_t* n, T* v)
    {
        auto it = answers.find(key(c, p));
        if (it == answers.end())
            return E_INVALIDARG;
        // Only negative codes are failures, and these return before the count or the values are
        // touched. S_FALSE goes on and delivers its values.
        if (it->second.hr < 0)
            return it->second.hr;
        const std::uint32_t count = std::min<std::uint32_t>(*n, std::uint32_t(it->second.values.size()));
        for (std::uint32_t i = 0; i < count; ++i)
            v[i] = static_cast<T>(it->second.values[i]);
        *n = count;
        return it->second.hr;
    }
};

// NaN compares false with any bound, so a plain pair of comparisons would let it through. The
// cases below expect the low end of the range instead, such as 0 for zoom and -1 for the first
// colour value.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

// Checks each call against a camera that can answer everything, then against no camera, and also
// that the wrapper registers its callback once and removes it when destroyed.
TEST(CameraControl, WritesAreHeldToTheirRanges)
{
    struct Case {
        const char* name;
        std::function<bool(APICameraControl&)> call;
        QStringList sends;
    };
    // Out-of-range input is moved to the nearest bound: the gain group 20, -1, 3, NaN is sent as
    // 16, 0, 3, 0. The focus offset is the exception and goes out as given. The two colour values
    // share one write, so resetting only the first has to read the second back: with 0.3 and 1.5
    // stored, the camera is sent 0 and 1.5.
    const Case cases[] = {
        {"aperture 1.7", [](auto& w) { return w.setApertureNorm(1, 1.7); }, {"SetDoubles 1 0.3 1"}},
        {"zoom speed -3", [](auto& w) { return w.setContinuousZoomSpeed(1, -3); }, {"SetDoubles 1 0.9 -1"}},
        {"zoom NaN", [](auto& w) { return w.setZoomNorm(2, kNaN); }, {"SetDoubles 2 0.8 0"}},
        {"colour 2, -1", [](auto& w) { return w.setColourAdjust(1, 2.0, -1.0); }, {"SetDoubles 1 8.6 1,0"}},
        {"gain group", [](auto& w) { return w.setGainAdjust(1, 20, -1, 3, kNaN); }, {"SetDoubles 1 8.2 16,0,3,0"}},
        {"lift group", [](auto& w) { return w.setLiftAdjust(1, -3, 3, 1, -1); }, {"SetDoubles 1 8.0 -2,2,1,-1"}},
        {"gamma group", [](auto& w) { return w.setGammaAdjust(1, 5, -5, 0, 0); }, {"SetDoubles 1 8.1 4,-4,0,0"}},
        {"offset group", [](auto& w) { return w.setOffsetAdjust(1, 9, -9, 0, 1); }, {"SetDoubles 1 8.3 8,-8,0,1"}},
        {"contrast", [](auto& w) { return w.setContrastAdjust(1, 1.5, 2.5); }, {"SetDoubles 1 8.4 1,2"}},
        {"luma mix", [](auto& w) { return w.setLumaContrib(1, -0.5); }, {"SetDoubles 1 8.5 0"}},
        {"focus offset unclamped", [](auto& w) { return w.offsetFocus(1, 7.5); }, {"OffsetDoubles 1 0.0 7.5"}},
        {"sensor gain", [](auto& w) { return w.setSensorGain(3, 8); }, {"SetInt8s 3 1.1 8"}},
        {"white balance", [](auto& w) { return w.setManualWhiteBalance(3, 4500); }, {"SetInt16s 3 1.2 4500"}},
        {"exposure", [](auto& w) { return w.setExposure(3, 16000); }, {"SetInt32s 3 1.5 16000"}},
        {"test pattern", [](auto& w) { return w.setTestPattern(1, true); }, {"SetFlags 1 3.1 1"}},
        {"auto focus", [](auto& w) { return w.triggerAutoFocus(1); }, {"SetFlags 1 0.1 0"}},
        {"auto aperture", [](auto& w) { return w.triggerAutoAperture(1); }, {"SetFlags 1 0.5 0"}},
        {"auto white", [](auto& w) { return w.triggerAutoWhiteBalance(1); }, {"SetFlags 1 1.3 0"}},
        {"restore white", [](auto& w) { return w.restoreAutoWhiteBalance(1); }, {"SetFlags 1 1.4 0"}},
        {"all corrections", [](auto& w) { return w.resetToDefaultCorrections(1); }, {"OffsetFlags 1 8.7 0"}},
        {"reset lift", [](auto& w) { return w.resetLiftAdjust(1); }, {"SetDoubles 1 8.0 0,0,0,0"}},
        {"reset gain", [](auto& w) { return w.resetGainAdjust(1); }, {"SetDoubles 1 8.2 1,1,1,1"}},
        {"reset contrast", [](auto& w) { return w.resetContrastAdjust(1); }, {"SetDoubles 1 8.4 0.5,1"}},
        {"reset luma", [](auto& w) { return w.resetLumaContrib(1); }, {"SetDoubles 1 8.5 1"}},
        {"reset colour: neither", [](auto& w) { return w.resetColourAdjust(1, false, false); }, {}},
        {"reset colour: both", [](auto& w) { return w.resetColourAdjust(1, true, true); }, {"SetDoubles 1 8.6 0,1"}},
        {"reset hue keeps saturation", [](auto& w) { return w.resetColourAdjust(1, true, false); },
         {"SetDoubles 1 8.6 0,1.5"}},
        {"reset saturation keeps hue", [](auto& w) { return w.resetColourAdjust(1, false, true); },
         {"SetDoubles 1 8.6 0.3,1"}},
        {"one periodic flush", [](auto& w) { return w.setExposurePeriodicFlush(2, true); }, {"Periodic 2 1.5 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new camera for each case, so `sends` holds nothing but this case's writes.
        RecordingCamera camera;
        camera.answerAll();
        {
            // The inner block ends the wrapper's life before the callback count is checked again,
            // while the camera still exists.
            APICameraControl w(&camera);
            EXPECT_EQ(1, camera.callbacks);
            EXPECT_TRUE(c.call(w));
            EXPECT_EQ(c.sends, camera.sends);
        }
        EXPECT_EQ(0, camera.callbacks);
        // Without an object nothing is sent and the answer is false (the
        // reset that sends nothing answers true either way).
        APICameraControl none(nullptr);
        // The expected answer follows from the expected writes: a case that sends something must
        // fail without a camera, and the colour reset with neither half chosen has nothing to send
        // and so succeeds.
        EXPECT_EQ(c.sends.isEmpty(), c.call(none));
    }
}

TEST(CameraControl, ReadsHandOutOnlyDeliveredValuesHeldToTheirRanges)
{
    // Pairs one table answer with one getter. For a successful read, `count` says how many of the
    // four slots the getter fills and so how many are compared.
    struct Case {
        const char* name;
        std::uint32_t pairKey;
        RecordingCamera::Answer answer;
        std::function<bool(APICameraControl&, double*)> read; // fills up to 4 values
        int count;
        const char* expect; // null: the read fails and leaves the values alone
    };
    // Adapts a getter with four output pointers to the common form: it binds the member function,
    // asks for camera 1 and points the outputs at four neighbouring slots.
    auto group = [](bool (APICameraControl::*g)(uint32_t, double*, double*, double*, double*)) {
        return [g](APICameraControl& w, double* v) { return (w.*g)(1, v, v + 1, v + 2, v + 3); };
    };
    const auto gain = group(&APICameraControl::getGainAdjust);
    const auto lift = group(&APICameraControl::getLiftAdjust);
    const auto offset = group(&APICameraControl::getOffsetAdjust);
    const auto colour = [](APICameraControl& w, double* v) { return w.getColourAdjust(1, v, v + 1); };
    const auto contrast = [](APICameraControl& w, double* v) { return w.getContrastAdjust(1, v, v + 1); };
    const auto aperture = [](APICameraControl& w, double* v) { return w.getApertureNorm(1, v); };
    const auto focus = [](APICameraControl& w, double* v) { return w.getFocus(1, v); };
    // Delivered values are clamped and missing ones filled with that parameter's own default. Gain
    // {0.5, 2} becomes 0.5, 2, 1, 1, while lift {-3} becomes -2, 0, 0, 0. An answer with no values
    // counts as a failure even with S_OK, and a refusal counts as one even though the table has
    // values for it.
    const Case cases[] = {
        {"gain red 20", 0x0802, {S_OK, {20, 1, 1, 1}}, gain, 4, "16,1,1,1"},
        {"gain short", 0x0802, {S_OK, {0.5, 2}}, gain, 4, "0.5,2,1,1"},
        {"lift one", 0x0800, {S_OK, {-3}}, lift, 4, "-2,0,0,0"},
        {"offset none", 0x0803, {S_OK, {}}, offset, 4, nullptr},
        {"offset refused", 0x0803, {E_FAIL, {1, 1, 1, 1}}, offset, 4, nullptr},
        {"gain S_FALSE", 0x0802, {S_FALSE, {3, 3, 3, 3}}, gain, 4, "3,3,3,3"},
        {"colour one", 0x0806, {S_OK, {5}}, colour, 2, "1,1"},
        {"colour NaN", 0x0806, {S_OK, {kNaN, kNaN}}, colour, 2, "-1,0"},
        {"contrast", 0x0804, {S_OK, {2, -1}}, contrast, 2, "1,0"},
        {"contrast short", 0x0804, {S_OK, {0.25}}, contrast, 2, "0.25,1"},
        {"aperture NaN", 0x0003, {S_OK, {kNaN}}, aperture, 1, "0"},
        {"aperture none", 0x0003, {S_OK, {}}, aperture, 1, nullptr},
        {"focus unclamped", 0x0000, {S_OK, {3.5}}, focus, 1, "3.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingCamera camera;
        // The table holds this one pair only, so a getter that asked for another pair would be
        // refused.
        camera.answers[c.pairKey] = c.answer;
        APICameraControl w(&camera);
        // A marker that lies outside the expected results, so an untouched slot can be told from
        // one that was written.
        double v[4] = {-99, -99, -99, -99};
        const bool ok = c.read(w, v);
        EXPECT_EQ(c.expect != nullptr, ok);
        // After a failed read all four slots must still hold the marker; after a successful one
        // only the slots the getter fills are compared.
        EXPECT_EQ(QString::fromLatin1(c.expect ? c.expect : "-99,-99,-99,-99").left(200),
                  join(v, c.expect ? std::uint32_t(c.count) : 4u));
    }

    // Integer and flag reads: nothing delivered is a failure.
    RecordingCamera camera;
    camera.answers[0x0101] = {S_OK, {}};
    // A flag value other than 0 or 1: anything nonzero has to read as true.
    camera.answers[0x0301] = {S_OK, {7}};
    APICameraControl w(&camera);
    // Preset so that a getter which wrote a zero on failure would be noticed.
    int8_t gainValue = 42;
    EXPECT_FALSE(w.getSensorGain(1, &gainValue));
    EXPECT_EQ(42, gainValue);
    bool on = false;
    ASSERT_TRUE(w.getTestPattern(1, &on));
    EXPECT_TRUE(on);
}

TEST(CameraControl, DefaultsFillOnlyWhatTheCameraLacksAndPeriodicFlushCoversThirteenPairs)
{
    RecordingCamera full;
    full.answerAll();
    {
        APICameraControl w(&full);
        w.setDefaults(4);
        // Pair 4.4 is answered by this camera too, yet it is written: the defaults set it to 0
        // whatever the camera holds. The other pairs are left alone because they already have
        // values.
        EXPECT_EQ(QStringList{"SetInt8s 4 4.4 0"}, full.sends);
    }
    RecordingCamera empty;
    empty.answers[0x0804] = {S_OK, {}}; // an answer without values counts as none
    {
        APICameraControl w(&empty);
        w.setDefaults(2);
        // Fourteen writes in a fixed order. Focus has no absolute default and gets an offset of 0
        // instead. Zoom position, zoom speed and test pattern receive nothing, even though this
        // camera cannot answer for them.
        EXPECT_EQ((QStringList{"OffsetDoubles 2 0.0 0", "SetDoubles 2 0.3 0.5", "SetInt8s 2 1.1 2",
                               "SetInt16s 2 1.2 5600", "SetInt32s 2 1.5 20000", "SetInt8s 2 1.8 1",
                               "SetInt8s 2 4.4 0", "SetDoubles 2 8.0 0,0,0,0", "SetDoubles 2 8.1 0,0,0,0",
                               "SetDoubles 2 8.2 1,1,1,1", "SetDoubles 2 8.3 0,0,0,0", "SetDoubles 2 8.4 0.5,1",
                               "SetDoubles 2 8.5 1", "SetDoubles 2 8.6 0,1"}),
                  empty.sends);
        // Drops the writes of setDefaults so that the next comparison sees the periodic flush
        // calls alone.
        empty.sends.clear();
        w.setPeriodicFlush(2, false);
        // Thirteen pairs, one fewer than the defaults: focus, 0.0, is left out. The last number of
        // each line is the flag, here 0 for off.
        EXPECT_EQ((QStringList{"Periodic 2 0.3 0", "Periodic 2 1.1 0", "Periodic 2 1.2 0", "Periodic 2 1.5 0",
                               "Periodic 2 1.8 0", "Periodic 2 4.4 0", "Periodic 2 8.0 0", "Periodic 2 8.1 0",
                               "Periodic 2 8.2 0", "Periodic 2 8.3 0", "Periodic 2 8.4 0", "Periodic 2 8.5 0",
                               "Periodic 2 8.6 0"}),
                  empty.sends);
    }
}

class CameraSimTest : public SimTest {};

// A changed value comes back as its one typed signal on the GUI thread; the
// flush covers its fourteen pairs per camera in order.
TEST_F(CameraSimTest, ChangesAndFlushEmitTheTypedSignals)
{
    auto control = switcher.query<IQMXSwitcherCameraControl>();
    ASSERT_TRUE(control);
    // Owned by a pointer because the wrapper is destroyed before the end of the test, while the
    // log and the simulator remain.
    std::unique_ptr<APICameraControl> w(new APICameraControl(control.get()));
    QueuedSignalLog log(w.get());
    EXPECT_TRUE(log.unqueueable.isEmpty()) << log.unqueueable.join(' ').toStdString();

    // A value set on the simulated camera and the one signal it must cause. The first argument of
    // the signal is the camera number.
    struct Change {
        std::uint32_t category, parameter;
        std::vector<double> values;
        const char* expect;
    };
    // All 17 typed signals appear once, with values inside their ranges so that clamping does not
    // alter them. The values stay in the simulator, and the flush check further down relies on the
    // gain set here.
    const Change changes[] = {
        {0, 0, {0.25}, "focusChanged(2,0.25)"},
        {0, 3, {0.75}, "apertureNormChanged(2,0.75)"},
        {0, 8, {0.5}, "zoomNormChanged(2,0.5)"},
        {0, 9, {-0.5}, "continuousZoomSpeedChanged(2,-0.5)"},
        {1, 1, {8}, "sensorGainChanged(2,8)"},
        {1, 2, {3200}, "manualWhiteBalanceChanged(2,3200)"},
        {1, 5, {16000}, "exposureChanged(2,16000)"},
        {1, 8, {3}, "detailLevelChanged(2,3)"},
        {3, 1, {1}, "testPatternChanged(2,1)"},
        {4, 4, {12}, "colourBarsDisplayTimeChanged(2,12)"},
        {8, 0, {0.1, 0.2, 0.3, 0.4}, "liftAdjustChanged(2,0.1,0.2,0.3,0.4)"},
        {8, 1, {1, 2, 3, -1}, "gammaAdjustChanged(2,1,2,3,-1)"},
        {8, 2, {2, 3, 4, 5}, "gainAdjustChanged(2,2,3,4,5)"},
        {8, 3, {-1, 1, -2, 2}, "offsetAdjustChanged(2,-1,1,-2,2)"},
        {8, 4, {0.3, 1.7}, "contrastAdjustChanged(2,0.3,1.7)"},
        {8, 5, {0.6}, "lumaContribChanged(2,0.6)"},
        {8, 6, {-0.2, 1.4}, "colourAdjustChanged(2,-0.2,1.4)"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.expect);
        log.clear();
        ASSERT_EQ(S_OK, sim().device().setCameraValues(2, c.category, c.parameter, c.values));
        settle();
        // Compares the whole log, so a second signal for the same change would fail as well.
        EXPECT_EQ(QStringList{c.expect}, log.entries);
    }

    // Pairs outside the table, and the triggers, are ignored.
    log.clear();
    // 8.7 and 0.1 are the pairs behind resetToDefaultCorrections and triggerAutoFocus; they start
    // an action and have no value to report. 7.7 is a category the wrapper has no signal for. The
    // flush with an empty camera list must be silent too.
    w->notify(2, 8, 7);
    w->notify(2, 0, 1);
    w->notify(2, 7, 7);
    w->flush({});
    settle();
    EXPECT_TRUE(log.entries.isEmpty());

    // The cameras are passed in descending order to show that the flush follows the list as given
    // and does not sort it: 14 entries for camera 2, then 14 for camera 1.
    w->flush({2, 1});
    settle();
    ASSERT_EQ(28, log.entries.size()) << log.entries.join(' ').toStdString();
    // The flush leaves out three of the 17 signals above: zoom position, zoom speed and colour
    // bars time. The remaining ones keep the ascending order of category and parameter.
    const char* order[] = {"focus", "apertureNorm", "sensorGain", "manualWhiteBalance", "exposure", "detailLevel",
                           "testPattern", "liftAdjust", "gammaAdjust", "gainAdjust", "offsetAdjust",
                           "contrastAdjust", "lumaContrib", "colourAdjust"};
    for (int i = 0; i < 14; ++i) {
        // Cuts the entry after its first comma, so "focusChanged(2,0.25)" is compared as
        // "focusChanged(2,". That fixes the signal and the camera and leaves the value open.
        EXPECT_EQ(QString(order[i]) + "Changed(2,", log.entries[i].left(log.entries[i].indexOf(',') + 1));
        EXPECT_TRUE(log.entries[14 + i].startsWith(QString(order[i]) + "Changed(1,"));
    }
    // Entry 9 is the gain of camera 2 and shows that the flush reads the current value, the one
    // set in the table above.
    EXPECT_EQ("gainAdjustChanged(2,2,3,4,5)", log.entries[9]);

    // A camera that has forgotten its values flushes nothing; defaults restore them.
    log.clear();
    // From here on the reads for camera 3 fail, which is also what makes setDefaults write its
    // values below.
    sim().device().forgetCameraValues(3);
    w->flush({3});
    settle();
    EXPECT_TRUE(log.entries.isEmpty());
    w->setDefaults(3);
    settle();
    double gain[4] = {};
    ASSERT_TRUE(w->getGainAdjust(3, gain, gain + 1, gain + 2, gain + 3));
    // Reads the defaults back through the wrapper, so they have gone to the simulated camera and
    // returned, once as a group of doubles and once as a single integer.
    EXPECT_EQ("1,1,1,1", join(gain, 4));
    int16_t kelvin = 0;
    ASSERT_TRUE(w->getManualWhiteBalance(3, &kelvin));
    EXPECT_EQ(5600, kelvin);

    // Deleting the wrapper detaches it: later changes reach no one.
    w.reset();
    // Raises a notice with the wrapper already destroyed; settle() then delivers whatever is
    // queued, and none of it may reach the deleted object.
    ASSERT_EQ(S_OK, sim().device().setCameraValues(2, 0, 3, {0.1}));
    settle();
}
