// Every wrapper's event table and flush order against the simulated
// switcher: each event reaches the GUI thread as exactly the named signal
// carrying the value the switcher holds; flush emits its list in order; a
// failed read emits nothing (some reads count only when exactly S_OK).
#include "APIAudio.h"
#include "APIInput.h"
#include "APIMediaPool.h"
#include "APIKey.h"
#include "APIMixEffectBlock.h"
#include "APIMultiView.h"
#include "APISwitcher.h"
#include "APITransition.h"
#include "APIBstr.h"
#include "TestSupport.h"

#include <QMetaObject>

#include <functional>
#include <memory>
#include <optional>

using namespace testsupport;
using qmxsim::Value;

namespace {

constexpr std::uint32_t C(const char (&c)[5]) { return qmxFourCC(c); }

struct Row {
    std::uint32_t code;
    std::optional<Value> value; // written by another client; none: the notification is sent directly
    const char* expect;
};

using Maker = std::function<QObject*(SimTest&)>;
using Notifier = std::function<void(QObject*, std::uint32_t)>;

struct WrapperCase {
    const char* name;
    std::string path;
    Maker make;
    Notifier notify;
    std::vector<const char*> flush;
    std::vector<Row> events;
    std::vector<std::uint32_t> ignored; // codes of other objects, meaning nothing here
};

template <class W, class E> Notifier plain()
{
    return [](QObject* o, std::uint32_t code) { static_cast<W*>(o)->handleNotify(static_cast<E>(code)); };
}

template <class W, class E> Notifier templ()
{
    return [](QObject* o, std::uint32_t code) { static_cast<W*>(o)->Notify(static_cast<E>(code)); };
}

Value I(std::int64_t v) { return Value::ofInt(v); }
Value F(double v) { return Value::ofFloat(v); }
Value S(std::u16string v) { return Value::ofString(std::move(v)); }
const std::nullopt_t N = std::nullopt;

const std::vector<WrapperCase>& cases()
{
    static const std::vector<WrapperCase> table = {
        {"program/preview", "me/0",
         [](SimTest& t) { return new APIMixEffectBlockProgramPreviewCallback(t.block(0).get()); },
         plain<APIMixEffectBlockCallbackBase, QMXSwitcherMixEffectBlockPropertyId>(),
         {"previewLiveChanged({pvlv})", "previewInputChanged({pvip})", "programInputChanged({pgip})"},
         {{C("pgip"), I(4), "programInputChanged(4)"},
          {C("pvip"), I(5), "previewInputChanged(5)"},
          {C("pvlv"), N, "previewLiveChanged({pvlv})"}},
         {C("ftbr"), C("iits")}},
        {"fade to black", "me/0", [](SimTest& t) { return new APIFadeToBlackCallback(t.block(0).get()); },
         plain<APIMixEffectBlockCallbackBase, QMXSwitcherMixEffectBlockPropertyId>(),
         {"rateChanged({ftbr})", "framesRemainingChanged({ffrm})", "fullyBlackChanged({ftbb})",
          "inTransitionChanged({ftbt})"},
         {{C("ftbr"), I(40), "rateChanged(40);framesRemainingChanged(40)"},
          {C("ffrm"), N, "framesRemainingChanged({ffrm})"},
          {C("ftbb"), N, "fullyBlackChanged({ftbb})"},
          {C("ftbt"), N, "inTransitionChanged({ftbt})"}},
         {C("pgip"), C("tfrm")}},
        {"transition", "me/0", [](SimTest& t) { return new APITransitionCallback(t.block(0).get()); },
         plain<APIMixEffectBlockCallbackBase, QMXSwitcherMixEffectBlockPropertyId>(),
         {"inTransitionChanged({iits})", "positionChanged({tsps})", "framesRemainingChanged({tfrm})",
          "previewTransitionChanged({pvts})"},
         {{C("iits"), N, "inTransitionChanged({iits})"},
          {C("tsps"), N, "positionChanged({tsps})"},
          {C("tfrm"), N, "framesRemainingChanged({tfrm})"},
          {C("pvts"), I(1), "previewTransitionChanged(1)"}},
         {C("ffrm"), C("pvip")}},
        {"downstream key", "dsk/0", [](SimTest& t) { return new APIDownstreamKeyCallback(t.downstreamKey(0).get(), 0); },
         plain<APIDownstreamKeyCallback, QMXSwitcherDownstreamKeyEventType>(),
         {"tieChanged({tieC})", "onAirChanged({onaC})", "autoChanged({iatC})", "rateChanged({rteC})",
          "inputCutChanged({ipcC})", "inputFillChanged({ipfC})", "inverseChanged({invC})", "maskedChanged({mskC})",
          "maskRectChanged({mklC},{mktC},{mkrC},{mkbC})", "premultipliedChanged({pmlC})", "clipChanged({clpC})",
          "gainChanged({gneC})"},
         {{C("tieC"), I(1), "tieChanged(1)"},
          {C("onaC"), I(1), "onAirChanged(1)"},
          {C("iatC"), N, "autoChanged({iatC})"},
          {C("rteC"), I(33), "rateChanged(33);framesRemainingChanged(33)"},
          {C("frmC"), N, "framesRemainingChanged({frmC})"},
          {C("ipfC"), I(3), "inputFillChanged(3)"},
          {C("ipcC"), I(4), "inputCutChanged(4)"},
          {C("invC"), I(1), "inverseChanged(1)"},
          {C("mskC"), I(1), "maskedChanged(1)"},
          {C("mktC"), F(4.5), "maskRectChanged({mklC},4.5,{mkrC},{mkbC})"},
          {C("mkbC"), F(-2.25), "maskRectChanged({mklC},{mktC},{mkrC},-2.25)"},
          {C("mklC"), F(-7), "maskRectChanged(-7,{mktC},{mkrC},{mkbC})"},
          {C("mkrC"), F(8.5), "maskRectChanged({mklC},{mktC},8.5,{mkbC})"},
          {C("pmlC"), I(0), "premultipliedChanged(0)"},
          {C("clpC"), F(0.37), "clipChanged(0.37)"},
          {C("gneC"), F(0.62), "gainChanged(0.62)"}},
         {C("mkeC"), C("typC")}},
        {"transition parameters", "me/0/transition",
         [](SimTest& t) {
             return new APITransitionParametersCallback(t.block(0).query<IQMXSwitcherTransitionParameters>().get());
         },
         plain<APITransitionParametersCallback, QMXSwitcherTransitionParametersEventType>(),
         {"styleChanged({styC})", "nextStyleChanged({nstC})", "selectionChanged({sltC})",
          "nextSelectionChanged({nslC})"},
         {{C("styC"), N, "styleChanged({styC})"},
          {C("nstC"), I(qmxTransitionStyleWipe), "nextStyleChanged({nstC})"},
          {C("sltC"), N, "selectionChanged({sltC})"},
          {C("nslC"), I(3), "nextSelectionChanged(3)"}},
         {C("rteC")}},
        {"mix", "me/0/transition/mix",
         [](SimTest& t) {
             return new APITransitionMixParametersCallback(
                 t.block(0).query<IQMXSwitcherTransitionMixParameters>().get());
         },
         plain<APITransitionMixParametersCallback, QMXSwitcherTransitionMixParametersEventType>(),
         {"rateChanged({rteC})"},
         {{C("rteC"), I(12), "rateChanged(12)"}},
         {C("ipdC"), C("patC"), C("lrtC"), C("styC")}},
        {"dip", "me/0/transition/dip",
         [](SimTest& t) {
             return new APITransitionDipParametersCallback(
                 t.block(0).query<IQMXSwitcherTransitionDipParameters>().get());
         },
         plain<APITransitionDipParametersCallback, QMXSwitcherTransitionDipParametersEventType>(),
         {"rateChanged({rteC})", "dipInputChanged({ipdC})"},
         {{C("rteC"), I(13), "rateChanged(13)"}, {C("ipdC"), I(2), "dipInputChanged(2)"}},
         {C("patC")}},
        {"wipe", "me/0/transition/wipe",
         [](SimTest& t) {
             return new APITransitionWipeParametersCallback(
                 t.block(0).query<IQMXSwitcherTransitionWipeParameters>().get());
         },
         plain<APITransitionWipeParametersCallback, QMXSwitcherTransitionWipeParametersEventType>(),
         {"rateChanged({rteC})", "patternChanged({patC})", "borderSizeChanged({bdsC})",
          "borderInputChanged({ipbC})", "symmetryChanged({symC})", "softnessChanged({sftC})",
          "offsetChanged({hofC},{vofC})", "reverseChanged({revC})", "flipFlopChanged({ffpC})"},
         {{C("rteC"), I(14), "rateChanged(14)"},
          {C("patC"), I(C("ciri")), "patternChanged({patC})"},
          {C("bdsC"), F(0.25), "borderSizeChanged(0.25)"},
          {C("ipbC"), I(3), "borderInputChanged(3)"},
          {C("symC"), F(0.3), "symmetryChanged(0.3)"},
          {C("sftC"), F(0.4), "softnessChanged(0.4)"},
          {C("hofC"), F(0.1), "offsetChanged(0.1,{vofC})"},
          {C("vofC"), F(0.9), "offsetChanged({hofC},0.9)"},
          {C("revC"), I(1), "reverseChanged(1)"},
          {C("ffpC"), I(1), "flipFlopChanged(1)"}},
         {C("hzoC")}},
        {"stinger", "me/0/transition/stinger",
         [](SimTest& t) {
             return new APITransitionStingerParametersCallback(
                 t.block(0).query<IQMXSwitcherTransitionStingerParameters>().get());
         },
         plain<APITransitionStingerParametersCallback, QMXSwitcherTransitionStingerParametersEventType>(),
         {"sourceChanged({srcC})", "premultipliedChanged({pmuC})", "clipChanged({clpC})", "gainChanged({gneC})",
          "inverseChanged({invC})", "prerollChanged({prlC})", "durationChanged({cdrC})",
          "triggerPointChanged({tgpC})", "mixRateChanged({mxrC})"},
         {{C("srcC"), I(C("smp2")), "sourceChanged({srcC})"},
          {C("pmuC"), I(0), "premultipliedChanged(0)"},
          {C("clpC"), F(0.11), "clipChanged(0.11)"},
          {C("gneC"), F(0.22), "gainChanged(0.22)"},
          {C("invC"), I(1), "inverseChanged(1)"},
          {C("prlC"), I(7), "prerollChanged(7)"},
          {C("cdrC"), I(80), "durationChanged(80)"},
          {C("tgpC"), I(30), "triggerPointChanged(30)"},
          {C("mxrC"), I(15), "mixRateChanged(15)"}},
         {C("rteC")}},
        {"DVE transition", "me/0/transition/dve",
         [](SimTest& t) {
             return new APITransitionDVEParametersCallback(
                 t.block(0).query<IQMXSwitcherTransitionDVEParameters>().get());
         },
         plain<APITransitionDVEParametersCallback, QMXSwitcherTransitionDVEParametersEventType>(),
         {"rateChanged({rteC})", "logoRateChanged({lrtC})", "reverseChanged({revC})", "flipFlopChanged({ffpC})",
          "styleChanged({styC})", "fillSourceChanged({ipfC})", "cutSourceChanged({ipcC})",
          "keyEnabledChanged({enkC})", "premultipliedEnabledChanged({pmuC})", "clipChanged({clpC})",
          "gainChanged({gneC})", "inverseChanged({invC})"},
         {{C("rteC"), I(16), "rateChanged(16)"},
          {C("lrtC"), I(17), "logoRateChanged(17)"},
          {C("revC"), I(1), "reverseChanged(1)"},
          {C("ffpC"), I(1), "flipFlopChanged(1)"},
          {C("styC"), I(C("sgcw")), "styleChanged({styC})"},
          {C("ipfC"), I(5), "fillSourceChanged(5)"},
          {C("ipcC"), I(6), "cutSourceChanged(6)"},
          {C("enkC"), I(1), "keyEnabledChanged(1)"},
          {C("pmuC"), I(1), "premultipliedEnabledChanged(1)"},
          {C("clpC"), F(0.31), "clipChanged(0.31)"},
          {C("gneC"), F(0.41), "gainChanged(0.41)"},
          {C("invC"), I(1), "inverseChanged(1)"}},
         {C("srcC")}},
        {"key", "me/0/key/0", [](SimTest& t) { return new APIKeyCallback(t.key(0, 0).get(), 0); },
         plain<APIKeyCallback, QMXSwitcherKeyEventType>(),
         {"keyTypeChanged({typC})", "inputCutChanged({ipcC})", "inputFillChanged({ipfC})", "onAirChanged({onaC})",
          "canBeDVEKeyChanged({cbdC})", "maskedChanged({mkeC})", "maskRectChanged({mklC},{mktC},{mkrC},{mkbC})"},
         {{C("typC"), I(C("chrm")), "keyTypeChanged({typC})"},
          {C("ipcC"), I(7), "inputCutChanged(7)"},
          {C("ipfC"), I(8), "inputFillChanged(8)"},
          {C("onaC"), I(1), "onAirChanged(1)"},
          {C("cbdC"), N, "canBeDVEKeyChanged({cbdC})"},
          {C("mkeC"), I(1), "maskedChanged(1)"},
          {C("mktC"), F(3), "maskRectChanged({mklC},3,{mkrC},{mkbC})"},
          {C("mkbC"), F(-3), "maskRectChanged({mklC},{mktC},{mkrC},-3)"},
          {C("mklC"), F(-5), "maskRectChanged(-5,{mktC},{mkrC},{mkbC})"},
          {C("mkrC"), F(5), "maskRectChanged({mklC},{mktC},5,{mkbC})"}},
         {C("mskC"), C("tieC")}},
        {"fly key", "me/0/key/0/fly",
         [](SimTest& t) { return new APIKeyFlyKeyParametersCallback(t.key(0, 0).query<IQMXSwitcherKeyFlyParameters>().get()); },
         [](QObject* o, std::uint32_t code) {
             static_cast<APIKeyFlyKeyParametersCallback*>(o)->handleNotify(
                 static_cast<QMXSwitcherKeyFlyParametersEventType>(code), qmxFlyKeyFrameB);
         },
         {"flyChanged({flyC})", "canFlyChanged({cflC})", "rateChanged({rteC})", "sizeChanged({szxC},{szyC})",
          "positionChanged({psxC},{psyC})", "rotationChanged({rotC})",
          "isKeyFrameStoredChanged(2048,{me/0/key/0/fly/a|stor})",
          "isKeyFrameStoredChanged(4096,{me/0/key/0/fly/b|stor})", "isAtKeyFramesChanged({akfC})",
          "isRunningChanged({rngC},{rngD})"},
         {{C("flyC"), I(1), "flyChanged(1)"},
          {C("cflC"), N, "canFlyChanged({cflC})"},
          {C("rteC"), I(18), "rateChanged(18)"},
          {C("szxC"), F(0.7), "sizeChanged(0.7,{szyC})"},
          {C("szyC"), F(0.8), "sizeChanged({szxC},0.8)"},
          {C("psxC"), F(-2.5), "positionChanged(-2.5,{psyC})"},
          {C("psyC"), F(1.5), "positionChanged({psxC},1.5)"},
          {C("rotC"), F(45), "rotationChanged(45)"},
          {C("kfsC"), N, "isKeyFrameStoredChanged(4096,{me/0/key/0/fly/b|stor})"},
          {C("akfC"), N, "isAtKeyFramesChanged({akfC})"},
          {C("rngC"), N, "isRunningChanged({rngC},{rngD})"}},
         {C("typC")}},
        {"luma key", "me/0/key/0/luma",
         [](SimTest& t) { return new APIKeyLumaParametersCallback(t.key(0, 0).query<IQMXSwitcherKeyLumaParameters>().get()); },
         plain<APIKeyLumaParametersCallback, QMXSwitcherKeyLumaParametersEventType>(),
         {"preMultipliedChanged({pmlC})", "clipChanged({clpC})", "gainChanged({gneC})", "inverseChanged({invC})"},
         {{C("pmlC"), I(0), "preMultipliedChanged(0)"},
          {C("clpC"), F(0.45), "clipChanged(0.45)"},
          {C("gneC"), F(0.55), "gainChanged(0.55)"},
          {C("invC"), I(1), "inverseChanged(1)"}},
         {C("hueC")}},
        {"chroma key", "me/0/key/0/chroma",
         [](SimTest& t) {
             return new APIKeyChromaParametersCallback(t.key(0, 0).query<IQMXSwitcherKeyChromaParameters>().get());
         },
         plain<APIKeyChromaParametersCallback, QMXSwitcherKeyChromaParametersEventType>(),
         {"hueChanged({hueC})", "gainChanged({gneC})", "ySuppressChanged({yspC})", "liftChanged({lftC})",
          "narrowChanged({nrwC})"},
         {{C("hueC"), F(200), "hueChanged(200)"},
          {C("gneC"), F(0.65), "gainChanged(0.65)"},
          {C("yspC"), F(0.75), "ySuppressChanged(0.75)"},
          {C("lftC"), F(0.2), "liftChanged(0.2)"},
          {C("nrwC"), I(1), "narrowChanged(1)"}},
         {C("clpC")}},
        {"pattern key", "me/0/key/0/pattern",
         [](SimTest& t) {
             return new APIKeyPatternParametersCallback(t.key(0, 0).query<IQMXSwitcherKeyPatternParameters>().get());
         },
         plain<APIKeyPatternParametersCallback, QMXSwitcherKeyPatternParametersEventType>(),
         {"patternChanged({patC})", "sizeChanged({szeC})", "symmetryChanged({symC})", "softnessChanged({sftC})",
          "offsetChanged({hzoC},{vtoC})", "offsetChanged({hzoC},{vtoC})", "inverseChanged({invC})"},
         {{C("patC"), I(C("diai")), "patternChanged({patC})"},
          {C("szeC"), F(0.35), "sizeChanged(0.35)"},
          {C("symC"), F(0.65), "symmetryChanged(0.65)"},
          {C("sftC"), F(0.15), "softnessChanged(0.15)"},
          {C("hzoC"), F(-0.5), "offsetChanged(-0.5,{vtoC})"},
          {C("vtoC"), F(0.25), "offsetChanged({hzoC},0.25)"},
          {C("invC"), I(1), "inverseChanged(1)"}},
         {C("hofC")}},
        {"DVE key", "me/0/key/0/dve",
         [](SimTest& t) { return new APIKeyDVEParametersCallback(t.key(0, 0).query<IQMXSwitcherKeyDVEParameters>().get()); },
         plain<APIKeyDVEParametersCallback, QMXSwitcherKeyDVEParametersEventType>(),
         {"shadowChanged({shdC})", "lightSourceChanged({ltdC},{ltaC})", "borderEnabledChanged({benC})",
          "borderBevelChanged({bbvC})", "borderWidthInChanged({bwiC})", "borderWidthOutChanged({bwoC})",
          "borderSoftnessInChanged({bsiC})", "borderSoftnessOutChanged({bsoC})",
          "borderBevelSoftnessChanged({bbsC})", "borderBevelPositionChanged({bbpC})",
          "borderOpacityChanged({bopC})", "borderColourChanged({bhuC},{bstC},{blmC})", "maskEnabledChanged({mskC})",
          "maskRectChanged({mlfC},{mtpC},{mrtC},{mbtC})"},
         {{C("shdC"), I(1), "shadowChanged(1)"},
          {C("ltdC"), F(90), "lightSourceChanged(90,{ltaC})"},
          {C("ltaC"), F(0.5), "lightSourceChanged({ltdC},0.5)"},
          {C("benC"), I(1), "borderEnabledChanged(1)"},
          {C("bbvC"), I(qmxBevelIn), "borderBevelChanged({bbvC})"},
          {C("bwiC"), F(1.5), "borderWidthInChanged(1.5)"},
          {C("bwoC"), F(2.5), "borderWidthOutChanged(2.5)"},
          {C("bsiC"), F(0.3), "borderSoftnessInChanged(0.3)"},
          {C("bsoC"), F(0.4), "borderSoftnessOutChanged(0.4)"},
          {C("bbsC"), F(0.5), "borderBevelSoftnessChanged(0.5)"},
          {C("bbpC"), F(0.6), "borderBevelPositionChanged(0.6)"},
          {C("bopC"), F(0.7), "borderOpacityChanged(0.7)"},
          {C("bhuC"), F(120), "borderColourChanged(120,{bstC},{blmC})"},
          {C("bstC"), F(0.8), "borderColourChanged({bhuC},0.8,{blmC})"},
          {C("blmC"), F(0.9), "borderColourChanged({bhuC},{bstC},0.9)"},
          {C("mskC"), I(1), "maskEnabledChanged(1)"},
          {C("mtpC"), F(2), "maskRectChanged({mlfC},2,{mrtC},{mbtC})"},
          {C("mbtC"), F(3), "maskRectChanged({mlfC},{mtpC},{mrtC},3)"},
          {C("mlfC"), F(40), "maskRectChanged(40,{mtpC},{mrtC},{mbtC})"},
          {C("mrtC"), F(4), "maskRectChanged({mlfC},{mtpC},4,{mbtC})"}},
         {C("mktC")}},
        {"input", "input/1",
         [](SimTest& t) { return new APIInput(t.input(1).get(), nullptr); },
         templ<APIInputCallback, QMXSwitcherInputPropertyId>(),
         {"availableInputPortTypesChanged({aept})", "currentInputPortTypeChanged({cept})",
          "previewTalliedChanged({iprt})", "programTalliedChanged({ipgt})", "shortNameChanged({shnm})",
          "longNameChanged({lgnm})"},
         {{C("ipgt"), N, "programTalliedChanged({ipgt})"},
          {C("iprt"), N, "previewTalliedChanged({iprt})"},
          {C("aept"), N, "availableInputPortTypesChanged({aept})"},
          {C("cept"), I(qmxExternalPortHDMI), "currentInputPortTypeChanged({cept})"},
          {C("shnm"), S(u"CAM9"), "shortNameChanged(CAM9)"},
          {C("lgnm"), S(u"Left camera \U0001F3A5"), "longNameChanged(Left camera \U0001F3A5)"}},
         {C("prtp"), C("avlb")}},
        {"aux", "input/8001/aux",
         [](SimTest& t) { return new APIInputAuxCallback(t.input(8001).query<IQMXSwitcherInputAux>().get(), nullptr); },
         templ<APIInputAuxCallback, QMXSwitcherInputAuxEventType>(),
         {"inputSourceChanged({ipsC})"},
         {{C("ipsC"), I(3), "inputSourceChanged(3)"}},
         {C("ipgt")}},
        {"colour generator", "input/2001/color",
         [](SimTest& t) { return new APIInputColorCallback(t.input(2001).query<IQMXSwitcherInputColor>().get()); },
         plain<APIInputColorCallback, QMXSwitcherInputColorEventType>(),
         {"hueChanged({HueC})", "saturationChanged({SatC})", "lumaChanged({LumC})"},
         {{C("HueC"), F(33), "hueChanged(33)"},
          {C("SatC"), F(0.44), "saturationChanged(0.44)"},
          {C("LumC"), F(0.55), "lumaChanged(0.55)"}},
         {C("hueC"), C("satC"), C("lumC")}},
        {"super source", "input/6000/supersource",
         [](SimTest& t) {
             return new APIInputSuperSourceCallback(t.input(6000).query<IQMXSwitcherInputSuperSource>().get());
         },
         plain<APIInputSuperSourceCallback, QMXSwitcherInputSuperSourceEventType>(),
         {"fillChanged({ipfC})", "cutChanged({ipcC})", "artOptionChanged({atoC})", "premultipliedChanged({shpC})",
          "clipChanged({clpC})", "gainChanged({ganC})", "inverseChanged({invC})", "borderEnabledChanged({enbC})",
          "borderBevelOptionChanged({bvlC})", "borderWidthChanged({wdiC},{wdoC})",
          "borderSoftnessChanged({sfiC},{sfoC})", "borderBevelSoftnessChanged({bvsC})",
          "borderBevelPositionChanged({bvpC})", "borderColorChanged({hueC},{satC},{lumC})",
          "borderLightSourceChanged({lsdC},{lsaC})"},
         {{C("ipfC"), I(2), "fillChanged(2)"},
          {C("ipcC"), I(3), "cutChanged(3)"},
          {C("atoC"), I(qmxSuperSourceArtForeground), "artOptionChanged({atoC})"},
          {C("shpC"), I(1), "premultipliedChanged(1)"},
          {C("clpC"), F(0.12), "clipChanged(0.12)"},
          {C("ganC"), F(0.23), "gainChanged(0.23)"},
          {C("invC"), I(1), "inverseChanged(1)"},
          {C("enbC"), I(0), "borderEnabledChanged(0)"},
          {C("hueC"), F(10), "borderColorChanged(10,{satC},{lumC})"},
          {C("satC"), F(0.2), "borderColorChanged({hueC},0.2,{lumC})"},
          {C("lumC"), F(0.3), "borderColorChanged({hueC},{satC},0.3)"},
          {C("bvlC"), I(qmxBevelOut), "borderBevelOptionChanged({bvlC})"},
          {C("wdiC"), F(1), "borderWidthChanged(1,{wdoC})"},
          {C("wdoC"), F(2), "borderWidthChanged({wdiC},2)"},
          {C("sfiC"), F(0.1), "borderSoftnessChanged(0.1,{sfoC})"},
          {C("sfoC"), F(0.2), "borderSoftnessChanged({sfiC},0.2)"},
          {C("bvsC"), F(0.3), "borderBevelSoftnessChanged(0.3)"},
          {C("bvpC"), F(0.4), "borderBevelPositionChanged(0.4)"},
          {C("lsdC"), F(100), "borderLightSourceChanged(100,{lsaC})"},
          {C("lsaC"), F(0.5), "borderLightSourceChanged({lsdC},0.5)"}},
         {C("SatC"), C("HueC"), C("sizC")}},
        {"super source box", "input/6000/supersource/box/0",
         [](SimTest& t) {
             auto ss = t.input(6000).query<IQMXSwitcherInputSuperSource>();
             COMPtr<IQMXSwitcherSuperSourceBoxIterator> it;
             ss->CreateIterator(IID_IQMXSwitcherSuperSourceBoxIterator, it.releaseAndGetVoidAddressOf());
             COMPtr<IQMXSwitcherSuperSourceBox> box;
             it->Next(box.releaseAndGetAddressOf());
             return new APISuperSourceBoxCallback(box.get());
         },
         plain<APISuperSourceBoxCallback, QMXSwitcherSuperSourceBoxEventType>(),
         {"enabledChanged({enbC})", "sourceChanged({ipsC})", "positionChanged({psxC},{psyC})", "sizeChanged({sizC})",
          "cropEnabledChanged({crpC})", "cropChanged({cplC},{cptC},{cprC},{cpbC})"},
         {{C("enbC"), I(0), "enabledChanged(0)"},
          {C("ipsC"), I(4), "sourceChanged(4)"},
          {C("psxC"), F(-3), "positionChanged(-3,{psyC})"},
          {C("psyC"), F(2), "positionChanged({psxC},2)"},
          {C("sizC"), F(0.3), "sizeChanged(0.3)"},
          {C("crpC"), I(1), "cropEnabledChanged(1)"},
          {C("cptC"), F(1), "cropChanged({cplC},1,{cprC},{cpbC})"},
          {C("cpbC"), F(2), "cropChanged({cplC},{cptC},{cprC},2)"},
          {C("cplC"), F(3), "cropChanged(3,{cptC},{cprC},{cpbC})"},
          {C("cprC"), F(4), "cropChanged({cplC},{cptC},4,{cpbC})"}},
         {C("ipfC")}},
        {"multiview", "multiview/0",
         [](SimTest& t) {
             COMPtr<IQMXSwitcherMultiViewIterator> it;
             t.switcher->CreateIterator(IID_IQMXSwitcherMultiViewIterator, it.releaseAndGetVoidAddressOf());
             COMPtr<IQMXSwitcherMultiView> mv;
             it->Next(mv.releaseAndGetAddressOf());
             return new APIMultiViewCallback(mv.get());
         },
         [](QObject* o, std::uint32_t code) {
             static_cast<APIMultiViewCallback*>(o)->handleNotify(static_cast<QMXSwitcherMultiViewEventType>(code), 3);
         },
         {"layoutChanged({lotC})", "windowChanged(0,{wd00})", "windowChanged(1,{wd01})", "windowChanged(2,{wd02})",
          "windowChanged(3,{wd03})", "windowChanged(4,{wd04})", "windowChanged(5,{wd05})", "windowChanged(6,{wd06})",
          "windowChanged(7,{wd07})", "windowChanged(8,{wd08})", "windowChanged(9,{wd09})"},
         {{C("lotC"), I(qmxMultiViewLayoutProgramLeft), "layoutChanged({lotC})"},
          {C("wdwC"), N, "windowChanged(3,{wd03})"}},
         {C("wd03")}},
        {"audio input", "audio/input/1",
         [](SimTest& t) {
             auto* w = new APIAudioInput;
             w->setObject(t.audioInput(1).get());
             return w;
         },
         templ<APIAudioInput, QMXSwitcherAudioInputEventType>(),
         {"mixOptionChanged({mxoC})", "gainChanged({ignC})", "balanceChanged({balC})", "mixedInChanged({imiC})"},
         {{C("mxoC"), I(qmxAudioMixOptionOn), "mixOptionChanged({mxoC})"},
          {C("ignC"), F(-6.5), "gainChanged(-6.5)"},
          {C("balC"), F(0.25), "balanceChanged(0.25)"},
          {C("imiC"), N, "mixedInChanged({imiC})"}},
         {C("mgnC"), C("pgnC")}},
        {"audio monitor", "audio/monitor/0",
         [](SimTest& t) { return new APIAudioMonitorOutputCallback(t.monitor(0).get(), nullptr); },
         templ<APIAudioMonitorOutputCallback, QMXSwitcherAudioMonitorOutputEventType>(),
         {"monitorEnabledChanged({mneC})", "gainChanged({mgnC})", "muteChanged({mteC})", "soloChanged({solC})",
          "soloInputChanged({sliC})", "dimChanged({dimC})", "dimLevelChanged({dmlC})"},
         {{C("mneC"), I(0), "monitorEnabledChanged(0)"},
          {C("mgnC"), F(-3), "gainChanged(-3)"},
          {C("mteC"), I(1), "muteChanged(1)"},
          {C("solC"), I(1), "soloChanged(1)"},
          {C("sliC"), I(5), "soloInputChanged(5)"},
          {C("dimC"), I(1), "dimChanged(1)"},
          {C("dmlC"), F(0.4), "dimLevelChanged(0.4)"}},
         {C("ignC"), C("balC")}},
        {"audio mixer", "audio",
         [](SimTest& t) { return new APIAudioMixerCallback(t.mixer().get(), nullptr); },
         templ<APIAudioMixerCallback, QMXSwitcherAudioMixerEventType>(),
         {"gainChanged({pgnC})", "balanceChanged({balC})", "followFadeToBlackChanged({ffbC})"},
         {{C("pgnC"), F(-2), "gainChanged(-2)"},
          {C("balC"), F(-0.5), "balanceChanged(-0.5)"},
          {C("ffbC"), I(1), "followFadeToBlackChanged(1)"}},
         {C("ignC"), C("mgnC")}},
        {"media player", "mediaplayer/0",
         [](SimTest& t) { return new APIMediaPlayerCallback(t.player(0).get()); },
         [](QObject* o, std::uint32_t code) {
             auto* p = static_cast<APIMediaPlayerCallback*>(o);
             switch (code) {
             case qmxFourCC("srcC"): p->emitSource(); break;
             case qmxFourCC("plyC"): p->emitPlaying(); break;
             case qmxFourCC("lopC"): p->emitLoop(); break;
             case qmxFourCC("abgC"): p->emitAtBeginning(); break;
             case qmxFourCC("cfrC"): p->emitClipFrame(); break;
             default: break;
             }
         },
         {"sourceChanged({srcT},{srcI})", "playingChanged({plyC})", "loopChanged({lopC})",
          "atBeginningChanged({abgC})", "clipFrameChanged({cfrC})"},
         {{C("plyC"), I(1), "playingChanged(1)"},
          {C("lopC"), I(1), "loopChanged(1)"},
          {C("srcC"), N, "sourceChanged({srcT},{srcI})"},
          {C("abgC"), N, "atBeginningChanged({abgC})"},
          {C("cfrC"), N, "clipFrameChanged({cfrC})"}},
         {}},
    };
    return table;
}

QStringList expandAll(const std::string& path, const std::vector<const char*>& patterns)
{
    QStringList out;
    for (const char* p : patterns)
        out.append(expand(path, QString::fromUtf8(p)));
    return out;
}

class WrapperTest : public SimTest {};

} // namespace

TEST_F(WrapperTest, EveryEventAndFlushEmitsTheNamedSignalsOnTheGuiThread)
{
    for (const WrapperCase& c : cases()) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QObject> wrapper(c.make(*this));
        ASSERT_TRUE(wrapper);
        QueuedSignalLog log(wrapper.get());
        EXPECT_TRUE(log.unqueueable.isEmpty()) << log.unqueueable.join(' ').toStdString();

        ASSERT_TRUE(QMetaObject::invokeMethod(wrapper.get(), "flush", Qt::DirectConnection));
        settle();
        EXPECT_EQ(expandAll(c.path, c.flush), log.entries);

        for (const Row& r : c.events) {
            SCOPED_TRACE(fourccText(r.code));
            log.clear();
            if (r.value)
                ASSERT_EQ(S_OK, sim().device().set(c.path, r.code, *r.value));
            else
                c.notify(wrapper.get(), r.code);
            settle();
            QStringList expected;
            for (const QString& e : QString::fromUtf8(r.expect).split(';'))
                expected.append(expand(c.path, e));
            EXPECT_EQ(expected, log.entries);
        }

        std::vector<std::uint32_t> ignored = c.ignored;
        ignored.push_back(qmxFourCC("zzzz"));
        for (std::uint32_t code : ignored) {
            SCOPED_TRACE("ignored " + fourccText(code));
            log.clear();
            c.notify(wrapper.get(), code);
            settle();
            EXPECT_TRUE(log.entries.isEmpty()) << log.entries.join(' ').toStdString();
        }
        EXPECT_FALSE(log.offThread);
        wrapper.reset();
        settle();
    }
}

namespace {
struct FaultCase {
    const char* wrapper;  // name of the case above
    const char* method;   // SDK getter that answers hr
    std::uint32_t code;   // its property code (0: any)
    HRESULT hr;
    std::uint32_t event;  // the event that reads it
    const char* signal;   // signal that reads it (or the start of one entry)
    bool emits;           // whether the signal still comes
};

const FaultCase kFaults[] = {
    // Reads succeed with any non-negative result...
    {"program/preview", "GetInt", C("pvip"), S_FALSE, C("pvip"), "previewInputChanged", true},
    {"program/preview", "GetInt", C("pvip"), E_FAIL, C("pvip"), "previewInputChanged", false},
    {"transition", "GetFloat", C("tsps"), E_FAIL, C("tsps"), "positionChanged", false},
    {"key", "GetMasked", 0, S_FALSE, C("mkeC"), "maskedChanged", true},
    {"wipe", "GetVerticalOffset", 0, S_FALSE, C("hofC"), "offsetChanged", true},
    {"wipe", "GetVerticalOffset", 0, E_FAIL, C("hofC"), "offsetChanged", false},
    {"stinger", "GetClip", 0, E_FAIL, C("clpC"), "clipChanged", false},
    {"input", "GetString", C("lgnm"), E_FAIL, C("lgnm"), "longNameChanged", false},
    {"input", "GetString", C("shnm"), S_FALSE, C("shnm"), "shortNameChanged", true},
    {"aux", "GetInputSource", 0, E_FAIL, C("ipsC"), "inputSourceChanged", false},
    {"super source", "GetBorderSaturation", 0, E_FAIL, C("hueC"), "borderColorChanged", false},
    {"super source box", "GetCropRight", 0, E_FAIL, C("cptC"), "cropChanged", false},
    {"fly key", "GetSizeY", 0, E_FAIL, C("szxC"), "sizeChanged", false},
    {"DVE transition", "GetStyle", 0, E_FAIL, C("styC"), "styleChanged", false},
    {"multiview", "GetWindowInput", qmxFourCC("wd03"), E_FAIL, C("wdwC"), "windowChanged(3,", false},
    // ...except fade to black, downstream keys and the keyers' mask edges,
    // which need exactly S_OK.
    {"fade to black", "GetInt", C("ffrm"), S_FALSE, C("ffrm"), "framesRemainingChanged", false},
    {"fade to black", "GetFlag", C("ftbb"), S_FALSE, C("ftbb"), "fullyBlackChanged", false},
    {"fade to black", "GetInt", C("ftbr"), S_FALSE, C("ftbr"), "rateChanged", false},
    {"downstream key", "GetClip", 0, S_FALSE, C("clpC"), "clipChanged", false},
    {"downstream key", "GetTie", 0, S_FALSE, C("tieC"), "tieChanged", false},
    {"downstream key", "GetMaskRight", 0, S_FALSE, C("mktC"), "maskRectChanged", false},
    {"key", "GetMaskTop", 0, S_FALSE, C("mkrC"), "maskRectChanged", false},
    {"DVE key", "GetMaskBottom", 0, S_FALSE, C("mlfC"), "maskRectChanged", false},
    {"DVE key", "GetBorderLuma", 0, S_FALSE, C("bhuC"), "borderColourChanged", true},
    {"audio input", "GetGain", 0, E_FAIL, C("ignC"), "gainChanged", false},
    {"audio input", "IsMixedIn", 0, S_FALSE, C("imiC"), "mixedInChanged", true},
    {"audio monitor", "GetSoloInput", 0, E_FAIL, C("sliC"), "soloInputChanged", false},
    {"audio monitor", "GetMute", 0, S_FALSE, C("mteC"), "muteChanged", true},
    {"audio mixer", "GetProgramOutBalance", 0, E_FAIL, C("balC"), "balanceChanged", false},
    {"media player", "GetSource", 0, E_FAIL, C("srcC"), "sourceChanged", false},
    {"media player", "GetClipFrame", 0, S_FALSE, C("cfrC"), "clipFrameChanged", true},
};

const WrapperCase& caseNamed(const char* name)
{
    for (const WrapperCase& c : cases())
        if (std::string(c.name) == name)
            return c;
    throw std::runtime_error(name);
}
} // namespace

// A read that does not succeed emits nothing for its property (a signal of
// several values stops at the first failed read); the rest of a flush still
// comes, in order.
TEST_F(WrapperTest, AFailedReadEmitsNothingAndTheFlushGoesOn)
{
    for (const FaultCase& f : kFaults) {
        const WrapperCase& c = caseNamed(f.wrapper);
        SCOPED_TRACE(std::string(f.wrapper) + " " + f.method + " " + fourccText(f.code) + " -> " +
                     std::to_string(f.hr));
        std::unique_ptr<QObject> wrapper(c.make(*this));
        QueuedSignalLog log(wrapper.get());
        QStringList expectedFlush;
        QString prefix = QString::fromLatin1(f.signal);
        if (!prefix.contains('('))
            prefix += '(';
        for (const QString& e : expandAll(c.path, c.flush))
            if (f.emits || !e.startsWith(prefix))
                expectedFlush.append(e);

        sim().injectFault(c.path, f.method, f.hr, -1, f.code);
        QMetaObject::invokeMethod(wrapper.get(), "flush", Qt::DirectConnection);
        settle();
        EXPECT_EQ(expectedFlush, log.entries);

        log.clear();
        c.notify(wrapper.get(), f.event);
        settle();
        EXPECT_EQ(f.emits ? 1 : 0, log.entries.size()) << log.entries.join(' ').toStdString();
        if (f.emits && !log.entries.isEmpty()) {
            EXPECT_TRUE(log.entries[0].startsWith(prefix));
        }
        sim().clearFaults();
        wrapper.reset();
        settle();
    }
}

TEST_F(WrapperTest, DownstreamKeyKeepsItsIndexAndAutoTransitionRunsThroughIt)
{
    APIDownstreamKeyCallback dsk(downstreamKey(1).get(), 1);
    EXPECT_EQ(1, dsk.index());
    QueuedSignalLog log(&dsk);
    ASSERT_EQ(S_OK, sim().device().set("dsk/1", C("rteC"), I(2)));
    settle();
    log.clear();
    ASSERT_EQ(S_OK, sim().device().performDownstreamKeyAuto(1));
    ASSERT_TRUE(sim().advanceFrames(3));
    settle();
    // The auto transition is observed frame by frame; frames remaining ends
    // at the rate again.
    ASSERT_FALSE(log.entries.isEmpty());
    EXPECT_TRUE(log.entries.contains("onAirChanged(1)")) << log.entries.join(' ').toStdString();
    EXPECT_EQ("autoChanged(0)", log.entries.filter("autoChanged").last());
    EXPECT_EQ("framesRemainingChanged(2)", log.entries.filter("framesRemaining").last());
}

TEST_F(WrapperTest, SwitcherReportsVideoModesAndItsLookups)
{
    APISwitcher sw;
    QueuedSignalLog log(&sw);
    EXPECT_TRUE(log.unqueueable.isEmpty());
    QString name = "unchanged";
    std::uint32_t code = 0;
    QMXSwitcherVideoMode mode{};
    IQMXSwitcherMixEffectBlock* me = nullptr;
    // Detached: every operation fails and nothing is called or emitted.
    sim().clearCallLog();
    sw.flush();
    EXPECT_FALSE(sw.getProductName(name));
    EXPECT_EQ("unchanged", name);
    EXPECT_FALSE(sw.getVideoMode(mode));
    EXPECT_FALSE(sw.setVideoMode(qmxVideoMode1080i50));
    EXPECT_FALSE(sw.getMixEffectBlock(0, &me));
    settle();
    EXPECT_TRUE(log.entries.isEmpty());
    EXPECT_TRUE(sim().callLog().empty());

    sw.setObject(switcher.get());
    ASSERT_TRUE(sw.getProductName(name));
    ScopedBstr productName;
    ASSERT_EQ(S_OK, switcher->GetProductName(productName.receive()));
    EXPECT_EQ(productName.toQString(), name);
    ASSERT_TRUE(sw.getProductId(code));
    EXPECT_EQ(sim().device().productCode(), code);
    ASSERT_TRUE(sw.getVideoMode(mode));

    sw.flush();
    settle();
    QStringList expected{QString("videoModeChanged(%1)").arg(uint(mode))};
    QMXSwitcherDownConversionMethod method{};
    if (switcher->GetMethodForDownConvertedSD(&method) >= 0)
        expected.append(QString("methodForDownConvertedSDChanged(%1)").arg(uint(method)));
    EXPECT_EQ(expected, log.entries);

    // Setters only ask; the change comes back as a notification.
    log.clear();
    QMXSwitcherVideoMode other = mode == qmxVideoMode1080i50 ? qmxVideoMode720p50 : qmxVideoMode1080i50;
    BOOL supported = 0;
    ASSERT_EQ(S_OK, switcher->DoesSupportVideoMode(other, &supported));
    ASSERT_TRUE(supported);
    ASSERT_TRUE(sw.setVideoMode(other));
    EXPECT_TRUE(log.entries.isEmpty());
    settle();
    EXPECT_TRUE(log.entries.contains(QString("videoModeChanged(%1)").arg(uint(other))))
        << log.entries.join(' ').toStdString();

    // Mix-effect blocks by position.
    int blocks = 0;
    for (; blocks < 8; ++blocks) {
        IQMXSwitcherMixEffectBlock* b = nullptr;
        if (!sw.getMixEffectBlock(blocks, &b))
            break;
        ASSERT_TRUE(b);
        b->Release();
    }
    EXPECT_EQ(1, blocks); // the default model has one block; index 1 is past the end
    ASSERT_TRUE(sw.getMixEffectBlock(0, &me));
    COMPtr<IQMXSwitcherMixEffectBlock> first = block(0);
    std::int64_t a = 0, b = 0;
    me->GetInt(qmxMEProgramInput, &a);
    first->GetInt(qmxMEProgramInput, &b);
    EXPECT_EQ(a, b);
    me->Release();

    // A failed read emits nothing.
    log.clear();
    sim().injectFault("switcher", "GetVideoMode", E_FAIL);
    sw.flush();
    settle();
    EXPECT_TRUE(log.entries.filter("videoModeChanged").isEmpty());
    sim().clearFaults();

    // Modes that depend on a core mode carry it and what the switcher answers for it.
    for (auto event : {qmxSwitcherEventMultiViewVideoModeChanged, qmxSwitcherEventDownConvertedHDVideoModeChanged}) {
        SCOPED_TRACE(fourccText(event));
        log.clear();
        QMXSwitcherVideoMode dependent{};
        const bool readable = event == qmxSwitcherEventMultiViewVideoModeChanged
                                  ? sw.getMultiViewVideoMode(mode, dependent)
                                  : sw.getDownConvertedHDVideoMode(mode, dependent);
        sw.Notify(event, mode);
        settle();
        const char* name = event == qmxSwitcherEventMultiViewVideoModeChanged ? "multiViewVideoModeChanged"
                                                                               : "downConvertedHDVideoModeChanged";
        QStringList expected;
        if (readable)
            expected.append(QString("%1(%2,%3)").arg(name).arg(uint(mode)).arg(uint(dependent)));
        EXPECT_EQ(expected, log.entries);
    }
    ASSERT_TRUE(sw.getVideoMode(mode));
    sim().injectFault("switcher", "GetMultiViewVideoMode", E_FAIL);
    log.clear();
    sw.Notify(qmxSwitcherEventMultiViewVideoModeChanged, mode);
    settle();
    EXPECT_TRUE(log.entries.isEmpty());
    sim().clearFaults();

    // The disconnect is forwarded, and a late notification after detach is harmless.
    log.clear();
    sw.Notify(qmxSwitcherEventDisconnected, QMXSwitcherVideoMode(0));
    settle();
    EXPECT_EQ(QStringList{"disconnected()"}, log.entries);
    sw.setObject(nullptr);
    EXPECT_FALSE(sw.object());
}

TEST_F(WrapperTest, DetachedTemplateWrappersStayQuietAndMakeNoCalls)
{
    APIInput input;
    APIInputAuxCallback aux;
    QueuedSignalLog inputLog(&input), auxLog(&aux);
    sim().clearCallLog();
    input.flush();
    aux.flush();
    QString name = "kept";
    QMXSwitcherInputId id = -7;
    EXPECT_FALSE(input.getLongName(name));
    EXPECT_FALSE(input.getShortName(name));
    EXPECT_FALSE(input.getInputId(id));
    EXPECT_EQ("kept", name);
    EXPECT_EQ(-7, id);
    settle();
    EXPECT_TRUE(inputLog.entries.isEmpty());
    EXPECT_TRUE(auxLog.entries.isEmpty());
    EXPECT_TRUE(sim().callLog().empty());

    // Attach, re-attach to another input, detach.
    input.setObject(this->input(1).get());
    ASSERT_TRUE(input.getShortName(name));
    EXPECT_EQ(expand("input/1", "{shnm}"), name);
    input.setObject(this->input(2).get());
    ASSERT_TRUE(input.getInputId(id));
    EXPECT_EQ(2, id);
    input.setObject(input.object().get()); // the same object again keeps it
    ASSERT_TRUE(input.getInputId(id));
    EXPECT_EQ(2, id);
    sim().injectFault("input/2", "GetString", E_FAIL, -1, C("lgnm"));
    name = "kept";
    EXPECT_FALSE(input.getLongName(name));
    EXPECT_EQ("kept", name);
    sim().clearFaults();

    input.setObject(nullptr);
    ASSERT_EQ(S_OK, sim().device().set("input/2", C("shnm"), S(u"NEW")));
    settle();
    EXPECT_TRUE(inputLog.entries.isEmpty());
}
