// The switcher SDK as the program sees it: the interfaces, value types,
// enumerations and identifiers of the switcher's COM server. Behind them
// sits the simulated switcher of this layer (see QMXSwitcherSim.h); no
// network is ever used.
//
// Conventions: every call returns an HRESULT (>= 0 is success); flags
// travel as BOOL (non-zero true); input ids are 64-bit; enumerations are
// 32-bit four-character codes, most significant byte first; strings are
// BSTR and a BSTR handed out belongs to the receiver. Objects handed out
// carry one reference for the receiver. Callbacks arrive on the SDK's own
// thread, never inside the caller's call; AddCallback keeps a reference to
// the sink until RemoveCallback.
#pragma once

#include "com/com.h"
#include "com/fourcc.h"

#include <cstdint>

// Four-character codes of the SDK: 'pgip' == qmxFourCC("pgip").
constexpr std::uint32_t qmxFourCC(const char (&c)[5]) { return com::fourcc(c); }

using QMXSwitcherInputId = std::int64_t;
using QMXSwitcherAudioInputId = std::int64_t;

// Content hash of a media pool item: 16 raw bytes, compared byte for byte.
struct QMXSwitcherHash {
    std::uint8_t data[16];
};

// Calls on an object whose connection has ended fail with this result.
constexpr HRESULT QMXSWITCHER_E_DISCONNECTED = static_cast<HRESULT>(0x8004A001u);
// A request the switcher cannot carry out in its present state (for
// example a DVE key while the DVE is in use elsewhere).
constexpr HRESULT QMXSWITCHER_E_BUSY = static_cast<HRESULT>(0x8004A002u);

// ---------------------------------------------------------------- enumerations

enum QMXSwitcherConnectToFailure : std::uint32_t {
    qmxConnectToFailureNone = 0,
    qmxConnectToFailureNoResponse = qmxFourCC("cfnr"),
    qmxConnectToFailureIncompatibleFirmware = qmxFourCC("cfif"),
    qmxConnectToFailureCorruptData = qmxFourCC("cfcd"),
    qmxConnectToFailureStateSync = qmxFourCC("cfss"),
};

enum QMXSwitcherVideoMode : std::uint32_t {
    qmxVideoModeNTSC = qmxFourCC("ntsc"),
    qmxVideoModePAL = qmxFourCC("pall"),
    qmxVideoModeNTSCAnamorphic = qmxFourCC("ntsA"),
    qmxVideoModePALAnamorphic = qmxFourCC("palA"),
    qmxVideoMode720p50 = qmxFourCC("72p0"),
    qmxVideoMode720p5994 = qmxFourCC("72p9"),
    qmxVideoMode1080i50 = qmxFourCC("10i0"),
    qmxVideoMode1080i5994 = qmxFourCC("10i9"),
    qmxVideoMode1080p2398 = qmxFourCC("10p3"),
    qmxVideoMode1080p24 = qmxFourCC("10p4"),
    qmxVideoMode1080p25 = qmxFourCC("10p5"),
    qmxVideoMode1080p2997 = qmxFourCC("10p7"),
    qmxVideoMode1080p50 = qmxFourCC("10p0"),
    qmxVideoMode1080p5994 = qmxFourCC("10p9"),
    qmxVideoMode4K2398 = qmxFourCC("4H23"),
    qmxVideoMode4K24 = qmxFourCC("4H24"),
    qmxVideoMode4K25 = qmxFourCC("4H25"),
    qmxVideoMode4K2997 = qmxFourCC("4H29"),
    qmxVideoMode4K50 = qmxFourCC("4H50"),
    qmxVideoMode4K5994 = qmxFourCC("4H59"),
};

enum QMXSwitcherDownConversionMethod : std::uint32_t {
    qmxDownConversionMethodCentreCut = qmxFourCC("dmcc"),
    qmxDownConversionMethodLetterbox = qmxFourCC("dmlb"),
    qmxDownConversionMethodAnamorphic = qmxFourCC("dmam"),
};

// Events of IQMXSwitcherCallback; the video mode argument is the core mode
// for the multiview and down-converted HD events.
enum QMXSwitcherEventType : std::uint32_t {
    qmxSwitcherEventVideoModeChanged = qmxFourCC("sevd"),
    qmxSwitcherEventMethodForDownConvertedSDChanged = qmxFourCC("semd"),
    qmxSwitcherEventMultiViewVideoModeChanged = qmxFourCC("semv"),
    qmxSwitcherEventDownConvertedHDVideoModeChanged = qmxFourCC("sedV"),
    qmxSwitcherEventDisconnected = qmxFourCC("sedi"),
};

// Product codes of the models.
enum QMXSwitcherProductCode : std::uint32_t {
    qmxProductCorrin = qmxFourCC("a1ru"),
    qmxProductHalden1 = qmxFourCC("a2ru"),
    qmxProductHalden2 = qmxFourCC("a3ru"),
    qmxProductWendraS = qmxFourCC("a4k0"),
    qmxProductWendra1 = qmxFourCC("a4k1"),
    qmxProductWendra2 = qmxFourCC("a4k2"),
    qmxProductLorvic2 = qmxFourCC("a4k3"),
};

enum QMXSwitcherStartupStateMode : std::uint32_t {
    qmxStartupStateSwitcherState = qmxFourCC("srss"),
};

// Mix-effect block properties; a notification's event code is the id of the
// property that changed.
enum QMXSwitcherMixEffectBlockPropertyId : std::uint32_t {
    qmxMEProgramInput = qmxFourCC("pgip"),          // int64 input id, writable
    qmxMEPreviewInput = qmxFourCC("pvip"),          // int64 input id, writable
    qmxMEPreviewLive = qmxFourCC("pvlv"),           // flag
    qmxMEFadeToBlackRate = qmxFourCC("ftbr"),       // int frames, writable
    qmxMEFadeToBlackFramesRemaining = qmxFourCC("ffrm"), // int frames
    qmxMEFadeToBlackFullyBlack = qmxFourCC("ftbb"), // flag
    qmxMEFadeToBlackInTransition = qmxFourCC("ftbt"), // flag
    qmxMEInTransition = qmxFourCC("iits"),          // flag
    qmxMETransitionPosition = qmxFourCC("tsps"),    // float 0..1, writable (T-bar)
    qmxMETransitionFramesRemaining = qmxFourCC("tfrm"), // int frames
    qmxMEPreviewTransition = qmxFourCC("pvts"),     // flag, writable
    qmxMEInputAvailabilityMask = qmxFourCC("iavm"), // int, the availability bit of this block
};

enum QMXSwitcherInputPropertyId : std::uint32_t {
    qmxInputProgramTallied = qmxFourCC("ipgt"),      // flag
    qmxInputPreviewTallied = qmxFourCC("iprt"),      // flag
    qmxInputAvailableExternalPortTypes = qmxFourCC("aept"), // int mask
    qmxInputCurrentExternalPortType = qmxFourCC("cept"),    // int, one bit of 'aept', writable
    qmxInputPortType = qmxFourCC("prtp"),            // int, QMXSwitcherPortType
    qmxInputAvailability = qmxFourCC("avlb"),        // int mask, see QMXSwitcherInputAvailability
    qmxInputShortName = qmxFourCC("shnm"),           // string, at most 4 ASCII characters, writable
    qmxInputLongName = qmxFourCC("lgnm"),            // string, at most 20 UTF-8 bytes, writable
};

enum QMXSwitcherPortType : std::uint32_t {
    qmxPortTypeExternal = qmxFourCC("extn"),
    qmxPortTypeBlack = qmxFourCC("blak"),
    qmxPortTypeMixEffectBlockOutput = qmxFourCC("mebo"),
    qmxPortTypeColorGenerator = qmxFourCC("colg"),
    qmxPortTypeSuperSource = qmxFourCC("ssrc"),
    qmxPortTypeColorBars = qmxFourCC("colb"),
    qmxPortTypeMediaPlayerFill = qmxFourCC("mplf"),
    qmxPortTypeMediaPlayerCut = qmxFourCC("mpct"),
    qmxPortTypeAuxOutput = qmxFourCC("auxo"),
};

// Bits of 'aept' and 'cept'.
enum QMXSwitcherExternalPortType : std::uint32_t {
    qmxExternalPortSDI = 1,
    qmxExternalPortHDMI = 2,
    qmxExternalPortComponent = 4,
    qmxExternalPortComposite = 8,
    qmxExternalPortSVideo = 16,
    qmxExternalPortInternal = 32,
};

// Bits of an input's 'avlb'. The availability-mask getters of the objects
// that take an input give the bit(s) an input must carry to be accepted.
enum QMXSwitcherInputAvailability : std::uint32_t {
    qmxAvailabilityMixEffectBlock1 = 1 << 0,
    qmxAvailabilityMixEffectBlock2 = 1 << 1,
    qmxAvailabilityAuxOutputs = 1 << 2,
    qmxAvailabilityMultiView = 1 << 3,
    qmxAvailabilitySuperSourceArt = 1 << 4,
    qmxAvailabilitySuperSourceBox = 1 << 5,
    qmxAvailabilityKeySourcesFill = 1 << 6,
    qmxAvailabilityKeySourcesCut = 1 << 7,
};

enum QMXSwitcherTransitionStyle : std::uint32_t {
    qmxTransitionStyleMix = qmxFourCC("mixx"),
    qmxTransitionStyleDip = qmxFourCC("dipp"),
    qmxTransitionStyleWipe = qmxFourCC("wipe"),
    qmxTransitionStyleStinger = qmxFourCC("stng"),
    qmxTransitionStyleDVE = qmxFourCC("dvee"),
};

// A bit set: background and up to four keys.
enum QMXSwitcherTransitionSelection : std::uint32_t {
    qmxTransitionSelectionBackground = 1,
    qmxTransitionSelectionKey1 = 2,
    qmxTransitionSelectionKey2 = 4,
    qmxTransitionSelectionKey3 = 8,
    qmxTransitionSelectionKey4 = 16,
};

enum QMXSwitcherPatternStyle : std::uint32_t {
    qmxPatternLeftToRightBar = qmxFourCC("ltrb"),
    qmxPatternTopToBottomBar = qmxFourCC("ttbb"),
    qmxPatternHorizontalBarnDoor = qmxFourCC("hbnd"),
    qmxPatternVerticalBarnDoor = qmxFourCC("vbnd"),
    qmxPatternCornersInFourBox = qmxFourCC("cifb"),
    qmxPatternRectangleIris = qmxFourCC("reci"),
    qmxPatternDiamondIris = qmxFourCC("diai"),
    qmxPatternCircleIris = qmxFourCC("ciri"),
    qmxPatternTopLeftBox = qmxFourCC("tlbx"),
    qmxPatternTopRightBox = qmxFourCC("trbx"),
    qmxPatternBottomRightBox = qmxFourCC("brbx"),
    qmxPatternBottomLeftBox = qmxFourCC("blbx"),
    qmxPatternTopCentreBox = qmxFourCC("tcbx"),
    qmxPatternRightCentreBox = qmxFourCC("rcbx"),
    qmxPatternBottomCentreBox = qmxFourCC("bcbx"),
    qmxPatternLeftCentreBox = qmxFourCC("lcbx"),
    qmxPatternTopLeftDiagonal = qmxFourCC("tldg"),
    qmxPatternTopRightDiagonal = qmxFourCC("trdg"),
};

enum QMXSwitcherDVETransitionStyle : std::uint32_t {
    qmxDVESwooshTopLeft = qmxFourCC("swtl"),
    qmxDVESwooshTop = qmxFourCC("swtc"),
    qmxDVESwooshTopRight = qmxFourCC("swtr"),
    qmxDVESwooshLeft = qmxFourCC("swlc"),
    qmxDVESwooshRight = qmxFourCC("swrc"),
    qmxDVESwooshBottomLeft = qmxFourCC("swbl"),
    qmxDVESwooshBottom = qmxFourCC("swbc"),
    qmxDVESwooshBottomRight = qmxFourCC("swbr"),
    qmxDVESpinCWTopLeft = qmxFourCC("sptl"),
    qmxDVESpinCWTopRight = qmxFourCC("sptr"),
    qmxDVESpinCWBottomLeft = qmxFourCC("spbl"),
    qmxDVESpinCWBottomRight = qmxFourCC("spbr"),
    qmxDVESpinCCWTopLeft = qmxFourCC("sctl"),
    qmxDVESpinCCWTopRight = qmxFourCC("sctr"),
    qmxDVESpinCCWBottomLeft = qmxFourCC("scbl"),
    qmxDVESpinCCWBottomRight = qmxFourCC("scbr"),
    qmxDVESqueezeTopLeft = qmxFourCC("sqtl"),
    qmxDVESqueezeTop = qmxFourCC("sqtc"),
    qmxDVESqueezeTopRight = qmxFourCC("sqtr"),
    qmxDVESqueezeLeft = qmxFourCC("sqlc"),
    qmxDVESqueezeRight = qmxFourCC("sqrc"),
    qmxDVESqueezeBottomLeft = qmxFourCC("sqbl"),
    qmxDVESqueezeBottom = qmxFourCC("sqbc"),
    qmxDVESqueezeBottomRight = qmxFourCC("sqbr"),
    qmxDVEPushTopLeft = qmxFourCC("sutl"),
    qmxDVEPushTop = qmxFourCC("sutc"),
    qmxDVEPushTopRight = qmxFourCC("sutr"),
    qmxDVEPushLeft = qmxFourCC("sulc"),
    qmxDVEPushRight = qmxFourCC("surc"),
    qmxDVEPushBottomLeft = qmxFourCC("subl"),
    qmxDVEPushBottom = qmxFourCC("subc"),
    qmxDVEPushBottomRight = qmxFourCC("subr"),
    qmxDVEGraphicCWSpin = qmxFourCC("sgcw"),
    qmxDVEGraphicCCWSpin = qmxFourCC("sgcc"),
    qmxDVEGraphicLogoWipe = qmxFourCC("sglw"),
};

enum QMXSwitcherStingerTransitionSource : std::uint32_t {
    qmxStingerSourceMediaPlayer1 = qmxFourCC("smp1"),
    qmxStingerSourceMediaPlayer2 = qmxFourCC("smp2"),
    qmxStingerSourceMediaPlayer3 = qmxFourCC("smp3"),
    qmxStingerSourceMediaPlayer4 = qmxFourCC("smp4"),
    qmxStingerSourceNone = qmxFourCC("snon"),
};

enum QMXSwitcherKeyType : std::uint32_t {
    qmxKeyTypeLuma = qmxFourCC("luma"),
    qmxKeyTypeChroma = qmxFourCC("chrm"),
    qmxKeyTypePattern = qmxFourCC("ptrn"),
    qmxKeyTypeDVE = qmxFourCC("dvee"),
};

enum QMXSwitcherBorderBevelOption : std::uint32_t {
    qmxBevelNone = qmxFourCC("none"),
    qmxBevelInOut = qmxFourCC("inot"),
    qmxBevelIn = qmxFourCC("inin"),
    qmxBevelOut = qmxFourCC("otot"),
};

// A single bit: the full frame, the nine infinite positions, and the two
// stored key frames A and B. "At key frames" reports a bit set of these.
enum QMXSwitcherFlyKeyFrame : std::uint32_t {
    qmxFlyKeyFrameNone = 0,
    qmxFlyKeyFrameFull = 1,
    qmxFlyKeyFrameInfinityCentre = 2,
    qmxFlyKeyFrameInfinityTopLeft = 4,
    qmxFlyKeyFrameInfinityTop = 8,
    qmxFlyKeyFrameInfinityTopRight = 16,
    qmxFlyKeyFrameInfinityLeft = 32,
    qmxFlyKeyFrameInfinityRight = 64,
    qmxFlyKeyFrameInfinityBottomLeft = 128,
    qmxFlyKeyFrameInfinityBottom = 256,
    qmxFlyKeyFrameInfinityBottomRight = 512,
    qmxFlyKeyFrameInfinityBottomCentre = 1024,
    qmxFlyKeyFrameA = 2048,
    qmxFlyKeyFrameB = 4096,
};

enum QMXSwitcherSuperSourceArtOption : std::uint32_t {
    qmxSuperSourceArtForeground = qmxFourCC("frgd"),
    qmxSuperSourceArtBackground = qmxFourCC("bkgd"),
};

enum QMXSwitcherMultiViewLayout : std::uint32_t {
    qmxMultiViewLayoutProgramTop = qmxFourCC("mvpt"),
    qmxMultiViewLayoutProgramBottom = qmxFourCC("mvpb"),
    qmxMultiViewLayoutProgramLeft = qmxFourCC("mvpl"),
    qmxMultiViewLayoutProgramRight = qmxFourCC("mvpr"),
};

// ---- event codes of the parameter objects (each object has its own table;
// one code can mean different properties on different objects)

enum QMXSwitcherTransitionParametersEventType : std::uint32_t {
    qmxTransitionParametersStyleChanged = qmxFourCC("styC"),
    qmxTransitionParametersNextStyleChanged = qmxFourCC("nstC"),
    qmxTransitionParametersSelectionChanged = qmxFourCC("sltC"),
    qmxTransitionParametersNextSelectionChanged = qmxFourCC("nslC"),
};

enum QMXSwitcherTransitionMixParametersEventType : std::uint32_t {
    qmxTransitionMixRateChanged = qmxFourCC("rteC"),
};

enum QMXSwitcherTransitionDipParametersEventType : std::uint32_t {
    qmxTransitionDipRateChanged = qmxFourCC("rteC"),
    qmxTransitionDipInputChanged = qmxFourCC("ipdC"),
};

enum QMXSwitcherTransitionWipeParametersEventType : std::uint32_t {
    qmxTransitionWipeRateChanged = qmxFourCC("rteC"),
    qmxTransitionWipePatternChanged = qmxFourCC("patC"),
    qmxTransitionWipeBorderSizeChanged = qmxFourCC("bdsC"),
    qmxTransitionWipeInputBorderChanged = qmxFourCC("ipbC"),
    qmxTransitionWipeSymmetryChanged = qmxFourCC("symC"),
    qmxTransitionWipeSoftnessChanged = qmxFourCC("sftC"),
    qmxTransitionWipeHorizontalOffsetChanged = qmxFourCC("hofC"),
    qmxTransitionWipeVerticalOffsetChanged = qmxFourCC("vofC"),
    qmxTransitionWipeReverseChanged = qmxFourCC("revC"),
    qmxTransitionWipeFlipFlopChanged = qmxFourCC("ffpC"),
};

enum QMXSwitcherTransitionStingerParametersEventType : std::uint32_t {
    qmxTransitionStingerSourceChanged = qmxFourCC("srcC"),
    qmxTransitionStingerPreMultipliedChanged = qmxFourCC("pmuC"),
    qmxTransitionStingerClipChanged = qmxFourCC("clpC"),
    qmxTransitionStingerGainChanged = qmxFourCC("gneC"),
    qmxTransitionStingerInverseChanged = qmxFourCC("invC"),
    qmxTransitionStingerPrerollChanged = qmxFourCC("prlC"),
    qmxTransitionStingerClipDurationChanged = qmxFourCC("cdrC"),
    qmxTransitionStingerTriggerPointChanged = qmxFourCC("tgpC"),
    qmxTransitionStingerMixRateChanged = qmxFourCC("mxrC"),
};

enum QMXSwitcherTransitionDVEParametersEventType : std::uint32_t {
    qmxTransitionDVERateChanged = qmxFourCC("rteC"),
    qmxTransitionDVELogoRateChanged = qmxFourCC("lrtC"),
    qmxTransitionDVEReverseChanged = qmxFourCC("revC"),
    qmxTransitionDVEFlipFlopChanged = qmxFourCC("ffpC"),
    qmxTransitionDVEStyleChanged = qmxFourCC("styC"),
    qmxTransitionDVEInputFillChanged = qmxFourCC("ipfC"),
    qmxTransitionDVEInputCutChanged = qmxFourCC("ipcC"),
    qmxTransitionDVEEnableKeyChanged = qmxFourCC("enkC"),
    qmxTransitionDVEPreMultipliedChanged = qmxFourCC("pmuC"),
    qmxTransitionDVEClipChanged = qmxFourCC("clpC"),
    qmxTransitionDVEGainChanged = qmxFourCC("gneC"),
    qmxTransitionDVEInverseChanged = qmxFourCC("invC"),
};

enum QMXSwitcherKeyEventType : std::uint32_t {
    qmxKeyTypeChanged = qmxFourCC("typC"),
    qmxKeyInputCutChanged = qmxFourCC("ipcC"),
    qmxKeyInputFillChanged = qmxFourCC("ipfC"),
    qmxKeyOnAirChanged = qmxFourCC("onaC"),
    qmxKeyCanBeDVEKeyChanged = qmxFourCC("cbdC"),
    qmxKeyMaskedChanged = qmxFourCC("mkeC"),
    qmxKeyMaskTopChanged = qmxFourCC("mktC"),
    qmxKeyMaskBottomChanged = qmxFourCC("mkbC"),
    qmxKeyMaskLeftChanged = qmxFourCC("mklC"),
    qmxKeyMaskRightChanged = qmxFourCC("mkrC"),
};

enum QMXSwitcherKeyLumaParametersEventType : std::uint32_t {
    qmxKeyLumaPreMultipliedChanged = qmxFourCC("pmlC"),
    qmxKeyLumaClipChanged = qmxFourCC("clpC"),
    qmxKeyLumaGainChanged = qmxFourCC("gneC"),
    qmxKeyLumaInverseChanged = qmxFourCC("invC"),
};

enum QMXSwitcherKeyChromaParametersEventType : std::uint32_t {
    qmxKeyChromaHueChanged = qmxFourCC("hueC"),
    qmxKeyChromaGainChanged = qmxFourCC("gneC"),
    qmxKeyChromaYSuppressChanged = qmxFourCC("yspC"),
    qmxKeyChromaLiftChanged = qmxFourCC("lftC"),
    qmxKeyChromaNarrowChanged = qmxFourCC("nrwC"),
};

enum QMXSwitcherKeyPatternParametersEventType : std::uint32_t {
    qmxKeyPatternPatternChanged = qmxFourCC("patC"),
    qmxKeyPatternSizeChanged = qmxFourCC("szeC"),
    qmxKeyPatternSymmetryChanged = qmxFourCC("symC"),
    qmxKeyPatternSoftnessChanged = qmxFourCC("sftC"),
    qmxKeyPatternHorizontalOffsetChanged = qmxFourCC("hzoC"),
    qmxKeyPatternVerticalOffsetChanged = qmxFourCC("vtoC"),
    qmxKeyPatternInverseChanged = qmxFourCC("invC"),
};

enum QMXSwitcherKeyDVEParametersEventType : std::uint32_t {
    qmxKeyDVEShadowChanged = qmxFourCC("shdC"),
    qmxKeyDVELightSourceDirectionChanged = qmxFourCC("ltdC"),
    qmxKeyDVELightSourceAltitudeChanged = qmxFourCC("ltaC"),
    qmxKeyDVEBorderEnabledChanged = qmxFourCC("benC"),
    qmxKeyDVEBorderBevelChanged = qmxFourCC("bbvC"),
    qmxKeyDVEBorderWidthInChanged = qmxFourCC("bwiC"),
    qmxKeyDVEBorderWidthOutChanged = qmxFourCC("bwoC"),
    qmxKeyDVEBorderSoftnessInChanged = qmxFourCC("bsiC"),
    qmxKeyDVEBorderSoftnessOutChanged = qmxFourCC("bsoC"),
    qmxKeyDVEBorderBevelSoftnessChanged = qmxFourCC("bbsC"),
    qmxKeyDVEBorderBevelPositionChanged = qmxFourCC("bbpC"),
    qmxKeyDVEBorderOpacityChanged = qmxFourCC("bopC"),
    qmxKeyDVEBorderHueChanged = qmxFourCC("bhuC"),
    qmxKeyDVEBorderSaturationChanged = qmxFourCC("bstC"),
    qmxKeyDVEBorderLumaChanged = qmxFourCC("blmC"),
    qmxKeyDVEMaskedChanged = qmxFourCC("mskC"),
    qmxKeyDVEMaskTopChanged = qmxFourCC("mtpC"),
    qmxKeyDVEMaskBottomChanged = qmxFourCC("mbtC"),
    qmxKeyDVEMaskLeftChanged = qmxFourCC("mlfC"),
    qmxKeyDVEMaskRightChanged = qmxFourCC("mrtC"),
};

enum QMXSwitcherKeyFlyParametersEventType : std::uint32_t {
    qmxKeyFlyFlyChanged = qmxFourCC("flyC"),
    qmxKeyFlyCanFlyChanged = qmxFourCC("cflC"),
    qmxKeyFlyRateChanged = qmxFourCC("rteC"),
    qmxKeyFlySizeXChanged = qmxFourCC("szxC"),
    qmxKeyFlySizeYChanged = qmxFourCC("szyC"),
    qmxKeyFlyPositionXChanged = qmxFourCC("psxC"),
    qmxKeyFlyPositionYChanged = qmxFourCC("psyC"),
    qmxKeyFlyRotationChanged = qmxFourCC("rotC"),
    qmxKeyFlyKeyFrameStoredChanged = qmxFourCC("kfsC"), // carries the key frame
    qmxKeyFlyAtKeyFramesChanged = qmxFourCC("akfC"),
    qmxKeyFlyRunningChanged = qmxFourCC("rngC"),
};

enum QMXSwitcherDownstreamKeyEventType : std::uint32_t {
    qmxDSKTieChanged = qmxFourCC("tieC"),
    qmxDSKOnAirChanged = qmxFourCC("onaC"),
    qmxDSKIsAutoTransitioningChanged = qmxFourCC("iatC"),
    qmxDSKRateChanged = qmxFourCC("rteC"),
    qmxDSKFramesRemainingChanged = qmxFourCC("frmC"),
    qmxDSKInputFillChanged = qmxFourCC("ipfC"),
    qmxDSKInputCutChanged = qmxFourCC("ipcC"),
    qmxDSKInverseChanged = qmxFourCC("invC"),
    qmxDSKMaskedChanged = qmxFourCC("mskC"),
    qmxDSKMaskTopChanged = qmxFourCC("mktC"),
    qmxDSKMaskBottomChanged = qmxFourCC("mkbC"),
    qmxDSKMaskLeftChanged = qmxFourCC("mklC"),
    qmxDSKMaskRightChanged = qmxFourCC("mkrC"),
    qmxDSKPreMultipliedChanged = qmxFourCC("pmlC"),
    qmxDSKClipChanged = qmxFourCC("clpC"),
    qmxDSKGainChanged = qmxFourCC("gneC"),
};

enum QMXSwitcherInputAuxEventType : std::uint32_t {
    qmxInputAuxInputSourceChanged = qmxFourCC("ipsC"),
};

// The colour generator's codes begin with a capital letter, unlike the super
// source's border colour codes.
enum QMXSwitcherInputColorEventType : std::uint32_t {
    qmxInputColorHueChanged = qmxFourCC("HueC"),
    qmxInputColorSaturationChanged = qmxFourCC("SatC"),
    qmxInputColorLumaChanged = qmxFourCC("LumC"),
};

enum QMXSwitcherInputSuperSourceEventType : std::uint32_t {
    qmxSuperSourceInputFillChanged = qmxFourCC("ipfC"),
    qmxSuperSourceInputCutChanged = qmxFourCC("ipcC"),
    qmxSuperSourceArtOptionChanged = qmxFourCC("atoC"),
    qmxSuperSourcePreMultipliedChanged = qmxFourCC("shpC"),
    qmxSuperSourceClipChanged = qmxFourCC("clpC"),
    qmxSuperSourceGainChanged = qmxFourCC("ganC"),
    qmxSuperSourceInverseChanged = qmxFourCC("invC"),
    qmxSuperSourceBorderEnabledChanged = qmxFourCC("enbC"),
    qmxSuperSourceBorderHueChanged = qmxFourCC("hueC"),
    qmxSuperSourceBorderSaturationChanged = qmxFourCC("satC"),
    qmxSuperSourceBorderLumaChanged = qmxFourCC("lumC"),
    qmxSuperSourceBorderBevelChanged = qmxFourCC("bvlC"),
    qmxSuperSourceBorderWidthInChanged = qmxFourCC("wdiC"),
    qmxSuperSourceBorderWidthOutChanged = qmxFourCC("wdoC"),
    qmxSuperSourceBorderSoftnessInChanged = qmxFourCC("sfiC"),
    qmxSuperSourceBorderSoftnessOutChanged = qmxFourCC("sfoC"),
    qmxSuperSourceBorderBevelSoftnessChanged = qmxFourCC("bvsC"),
    qmxSuperSourceBorderBevelPositionChanged = qmxFourCC("bvpC"),
    qmxSuperSourceBorderLightSourceDirectionChanged = qmxFourCC("lsdC"),
    qmxSuperSourceBorderLightSourceAltitudeChanged = qmxFourCC("lsaC"),
};

enum QMXSwitcherSuperSourceBoxEventType : std::uint32_t {
    qmxSuperSourceBoxEnabledChanged = qmxFourCC("enbC"),
    qmxSuperSourceBoxInputSourceChanged = qmxFourCC("ipsC"),
    qmxSuperSourceBoxPositionXChanged = qmxFourCC("psxC"),
    qmxSuperSourceBoxPositionYChanged = qmxFourCC("psyC"),
    qmxSuperSourceBoxSizeChanged = qmxFourCC("sizC"),
    qmxSuperSourceBoxCroppedChanged = qmxFourCC("crpC"),
    qmxSuperSourceBoxCropTopChanged = qmxFourCC("cptC"),
    qmxSuperSourceBoxCropBottomChanged = qmxFourCC("cpbC"),
    qmxSuperSourceBoxCropLeftChanged = qmxFourCC("cplC"),
    qmxSuperSourceBoxCropRightChanged = qmxFourCC("cprC"),
};

enum QMXSwitcherMultiViewEventType : std::uint32_t {
    qmxMultiViewLayoutChanged = qmxFourCC("lotC"),
    qmxMultiViewWindowChanged = qmxFourCC("wdwC"), // carries the window
};

// ---------------------------------------------------------------- interfaces
//
// Parameter objects are described as property lists: X(Name, type, code)
// declares Get<Name>(type*) and Set<Name>(type); the code is the event the
// object's callback reports when that property changes. GET-only lists
// declare the getter alone.

#define QMX_DECLARE_PROPERTY(Name, T, code)                                                        \
    virtual HRESULT Get##Name(T* value) = 0;                                                       \
    virtual HRESULT Set##Name(T value) = 0;
#define QMX_DECLARE_GETTER(Name, T, code) virtual HRESULT Get##Name(T* value) = 0;

struct IQMXSwitcher;
struct IQMXSwitcherMixEffectBlock;
struct IQMXSwitcherInput;

struct IQMXSwitcherDiscovery : IUnknown {
    // Blocks until the switcher at the address answers or the attempt fails.
    // Success: *switcher non-null. Failure: *switcher null and *reason set.
    virtual HRESULT ConnectTo(BSTR address, IQMXSwitcher** switcher, QMXSwitcherConnectToFailure* reason) = 0;
};

struct IQMXSwitcherCallback : IUnknown {
    virtual HRESULT Notify(QMXSwitcherEventType eventType, QMXSwitcherVideoMode coreVideoMode) = 0;
};

struct IQMXSwitcher : IUnknown {
    virtual HRESULT GetProductName(BSTR* name) = 0;
    virtual HRESULT GetVideoMode(QMXSwitcherVideoMode* mode) = 0;
    virtual HRESULT SetVideoMode(QMXSwitcherVideoMode mode) = 0;
    virtual HRESULT DoesSupportVideoMode(QMXSwitcherVideoMode mode, BOOL* supported) = 0;
    // E_NOTIMPL on models that down-convert to HD instead.
    virtual HRESULT GetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod* method) = 0;
    virtual HRESULT SetMethodForDownConvertedSD(QMXSwitcherDownConversionMethod method) = 0;
    // Fail for core modes that have no down-converted HD output.
    virtual HRESULT GetDownConvertedHDVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode* mode) = 0;
    virtual HRESULT SetDownConvertedHDVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode mode) = 0;
    virtual HRESULT DoesSupportDownConvertedHDVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode mode,
                                                        BOOL* supported) = 0;
    virtual HRESULT GetMultiViewVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode* mode) = 0;
    virtual HRESULT SetMultiViewVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode mode) = 0;
    virtual HRESULT DoesSupportMultiViewVideoMode(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode mode,
                                                  BOOL* supported) = 0;
    // Iterators: mix-effect blocks, inputs, downstream keys, multiviews and
    // media players. The media pool, audio mixer, camera control, macro pool
    // and macro control are interface queries on the switcher.
    virtual HRESULT CreateIterator(REFIID iid, void** iterator) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherCallback* callback) = 0;
};

struct IQMXSwitcherProductId : IUnknown {
    virtual HRESULT GetProductId(std::uint32_t* productCode) = 0;
};

struct IQMXSwitcherStartupState : IUnknown {
    virtual HRESULT Save(QMXSwitcherStartupStateMode mode) = 0;
    virtual HRESULT Clear(QMXSwitcherStartupStateMode mode) = 0;
};

// ---- mix-effect blocks

struct IQMXSwitcherMixEffectBlockCallback : IUnknown {
    virtual HRESULT Notify(QMXSwitcherMixEffectBlockPropertyId eventType) = 0;
};

struct IQMXSwitcherMixEffectBlock : IUnknown {
    virtual HRESULT GetFlag(QMXSwitcherMixEffectBlockPropertyId property, BOOL* value) = 0;
    virtual HRESULT GetInt(QMXSwitcherMixEffectBlockPropertyId property, std::int64_t* value) = 0;
    virtual HRESULT GetFloat(QMXSwitcherMixEffectBlockPropertyId property, double* value) = 0;
    virtual HRESULT SetFlag(QMXSwitcherMixEffectBlockPropertyId property, BOOL value) = 0;
    virtual HRESULT SetInt(QMXSwitcherMixEffectBlockPropertyId property, std::int64_t value) = 0;
    virtual HRESULT SetFloat(QMXSwitcherMixEffectBlockPropertyId property, double value) = 0;
    virtual HRESULT PerformCut() = 0;
    virtual HRESULT PerformAutoTransition() = 0;
    virtual HRESULT PerformFadeToBlack() = 0;
    // The block's upstream keys (IID_IQMXSwitcherKeyIterator).
    virtual HRESULT CreateIterator(REFIID iid, void** iterator) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherMixEffectBlockCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherMixEffectBlockCallback* callback) = 0;
};

struct IQMXSwitcherMixEffectBlockIterator : IUnknown {
    // S_OK with a block while blocks remain, S_FALSE and null at the end.
    virtual HRESULT Next(IQMXSwitcherMixEffectBlock** block) = 0;
};

// ---- transitions (interface queries on the block)

struct IQMXSwitcherTransitionParametersCallback : IUnknown {
    virtual HRESULT Notify(QMXSwitcherTransitionParametersEventType eventType) = 0;
};

struct IQMXSwitcherTransitionParameters : IUnknown {
    virtual HRESULT GetTransitionStyle(QMXSwitcherTransitionStyle* style) = 0;
    virtual HRESULT GetNextTransitionStyle(QMXSwitcherTransitionStyle* style) = 0;
    virtual HRESULT SetNextTransitionStyle(QMXSwitcherTransitionStyle style) = 0;
    virtual HRESULT GetTransitionSelection(QMXSwitcherTransitionSelection* selection) = 0;
    virtual HRESULT GetNextTransitionSelection(QMXSwitcherTransitionSelection* selection) = 0;
    virtual HRESULT SetNextTransitionSelection(QMXSwitcherTransitionSelection selection) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherTransitionParametersCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherTransitionParametersCallback* callback) = 0;
};

#define QMX_TRANSITION_MIX_PROPERTIES(X) X(Rate, std::uint32_t, "rteC")

#define QMX_TRANSITION_DIP_PROPERTIES(X)                                                           \
    X(Rate, std::uint32_t, "rteC")                                                                  \
    X(InputDip, QMXSwitcherInputId, "ipdC")

#define QMX_TRANSITION_WIPE_PROPERTIES(X)                                                          \
    X(Rate, std::uint32_t, "rteC")                                                                  \
    X(Pattern, QMXSwitcherPatternStyle, "patC")                                                     \
    X(BorderSize, double, "bdsC")                                                                   \
    X(InputBorder, QMXSwitcherInputId, "ipbC")                                                      \
    X(Symmetry, double, "symC")                                                                     \
    X(Softness, double, "sftC")                                                                     \
    X(HorizontalOffset, double, "hofC")                                                             \
    X(VerticalOffset, double, "vofC")                                                               \
    X(Reverse, BOOL, "revC")                                                                        \
    X(FlipFlop, BOOL, "ffpC")

#define QMX_TRANSITION_STINGER_PROPERTIES(X)                                                       \
    X(Source, QMXSwitcherStingerTransitionSource, "srcC")                                           \
    X(PreMultiplied, BOOL, "pmuC")                                                                  \
    X(Clip, double, "clpC")                                                                         \
    X(Gain, double, "gneC")                                                                         \
    X(Inverse, BOOL, "invC")                                                                        \
    X(Preroll, std::uint32_t, "prlC")                                                               \
    X(ClipDuration, std::uint32_t, "cdrC")                                                          \
    X(TriggerPoint, std::uint32_t, "tgpC")                                                          \
    X(MixRate, std::uint32_t, "mxrC")

#define QMX_TRANSITION_DVE_PROPERTIES(X)                                                           \
    X(Rate, std::uint32_t, "rteC")                                                                  \
    X(LogoRate, std::uint32_t, "lrtC")                                                              \
    X(Reverse, BOOL, "revC")                                                                        \
    X(FlipFlop, BOOL, "ffpC")                                                                       \
    X(Style, QMXSwitcherDVETransitionStyle, "styC")                                                 \
    X(InputFill, QMXSwitcherInputId, "ipfC")                                                        \
    X(InputCut, QMXSwitcherInputId, "ipcC")                                                         \
    X(EnableKey, BOOL, "enkC")                                                                      \
    X(PreMultiplied, BOOL, "pmuC")                                                                  \
    X(Clip, double, "clpC")                                                                         \
    X(Gain, double, "gneC")                                                                         \
    X(Inverse, BOOL, "invC")

#define QMX_DECLARE_NOTIFY_CALLBACK(Interface, EventType)                                          \
    struct Interface##Callback : IUnknown {                                                         \
        virtual HRESULT Notify(EventType eventType) = 0;                                            \
    };
#define QMX_DECLARE_CALLBACK_PAIR(Interface)                                                       \
    virtual HRESULT AddCallback(Interface##Callback* callback) = 0;                                 \
    virtual HRESULT RemoveCallback(Interface##Callback* callback) = 0;

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherTransitionMixParameters, QMXSwitcherTransitionMixParametersEventType)
struct IQMXSwitcherTransitionMixParameters : IUnknown {
    QMX_TRANSITION_MIX_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherTransitionMixParameters)
};

// Answers a query for IQMXSwitcherMixEffectBlock with its block, whose
// 'iavm' gives the availability bit of the dip and border sources.
QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherTransitionDipParameters, QMXSwitcherTransitionDipParametersEventType)
struct IQMXSwitcherTransitionDipParameters : IUnknown {
    QMX_TRANSITION_DIP_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherTransitionDipParameters)
};

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherTransitionWipeParameters, QMXSwitcherTransitionWipeParametersEventType)
struct IQMXSwitcherTransitionWipeParameters : IUnknown {
    QMX_TRANSITION_WIPE_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherTransitionWipeParameters)
};

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherTransitionStingerParameters,
                            QMXSwitcherTransitionStingerParametersEventType)
struct IQMXSwitcherTransitionStingerParameters : IUnknown {
    QMX_TRANSITION_STINGER_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherTransitionStingerParameters)
};

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherTransitionDVEParameters, QMXSwitcherTransitionDVEParametersEventType)
struct IQMXSwitcherTransitionDVEParameters : IUnknown {
    QMX_TRANSITION_DVE_PROPERTIES(QMX_DECLARE_PROPERTY)
    virtual HRESULT GetFillInputAvailabilityMask(std::int32_t* mask) = 0;
    virtual HRESULT GetCutInputAvailabilityMask(std::int32_t* mask) = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherTransitionDVEParameters)
};

// ---- upstream keys (iterator on the block; parameter sets by interface query)

#define QMX_KEY_PROPERTIES(X)                                                                      \
    X(Type, QMXSwitcherKeyType, "typC")                                                             \
    X(InputCut, QMXSwitcherInputId, "ipcC")                                                         \
    X(InputFill, QMXSwitcherInputId, "ipfC")                                                        \
    X(OnAir, BOOL, "onaC")                                                                          \
    X(Masked, BOOL, "mkeC")                                                                         \
    X(MaskTop, double, "mktC")                                                                      \
    X(MaskBottom, double, "mkbC")                                                                   \
    X(MaskLeft, double, "mklC")                                                                     \
    X(MaskRight, double, "mkrC")
#define QMX_KEY_GETTERS(X) X(CanBeDVEKey, BOOL, "cbdC")

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherKey, QMXSwitcherKeyEventType)
struct IQMXSwitcherKey : IUnknown {
    QMX_KEY_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_KEY_GETTERS(QMX_DECLARE_GETTER)
    virtual HRESULT ResetMask() = 0;
    virtual HRESULT GetCutInputAvailabilityMask(std::int32_t* mask) = 0;
    virtual HRESULT GetFillInputAvailabilityMask(std::int32_t* mask) = 0;
    // This key's bit in a transition selection (2 for the first key).
    virtual HRESULT GetTransitionSelectionMask(QMXSwitcherTransitionSelection* mask) = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherKey)
};

struct IQMXSwitcherKeyIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherKey** key) = 0;
};

#define QMX_KEY_LUMA_PROPERTIES(X)                                                                 \
    X(PreMultiplied, BOOL, "pmlC")                                                                  \
    X(Clip, double, "clpC")                                                                         \
    X(Gain, double, "gneC")                                                                         \
    X(Inverse, BOOL, "invC")

#define QMX_KEY_CHROMA_PROPERTIES(X)                                                               \
    X(Hue, double, "hueC")                                                                          \
    X(Gain, double, "gneC")                                                                         \
    X(YSuppress, double, "yspC")                                                                    \
    X(Lift, double, "lftC")                                                                         \
    X(Narrow, BOOL, "nrwC")

#define QMX_KEY_PATTERN_PROPERTIES(X)                                                              \
    X(Pattern, QMXSwitcherPatternStyle, "patC")                                                     \
    X(Size, double, "szeC")                                                                         \
    X(Symmetry, double, "symC")                                                                     \
    X(Softness, double, "sftC")                                                                     \
    X(HorizontalOffset, double, "hzoC")                                                             \
    X(VerticalOffset, double, "vtoC")                                                               \
    X(Inverse, BOOL, "invC")

#define QMX_KEY_DVE_PROPERTIES(X)                                                                  \
    X(Shadow, BOOL, "shdC")                                                                         \
    X(LightSourceDirection, double, "ltdC")                                                         \
    X(LightSourceAltitude, double, "ltaC")                                                          \
    X(BorderEnabled, BOOL, "benC")                                                                  \
    X(BorderBevel, QMXSwitcherBorderBevelOption, "bbvC")                                            \
    X(BorderWidthIn, double, "bwiC")                                                                \
    X(BorderWidthOut, double, "bwoC")                                                               \
    X(BorderSoftnessIn, double, "bsiC")                                                             \
    X(BorderSoftnessOut, double, "bsoC")                                                            \
    X(BorderBevelSoftness, double, "bbsC")                                                          \
    X(BorderBevelPosition, double, "bbpC")                                                          \
    X(BorderOpacity, double, "bopC")                                                                \
    X(BorderHue, double, "bhuC")                                                                    \
    X(BorderSaturation, double, "bstC")                                                             \
    X(BorderLuma, double, "blmC")                                                                   \
    X(Masked, BOOL, "mskC")                                                                         \
    X(MaskTop, double, "mtpC")                                                                      \
    X(MaskBottom, double, "mbtC")                                                                   \
    X(MaskLeft, double, "mlfC")                                                                     \
    X(MaskRight, double, "mrtC")

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherKeyLumaParameters, QMXSwitcherKeyLumaParametersEventType)
struct IQMXSwitcherKeyLumaParameters : IUnknown {
    QMX_KEY_LUMA_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherKeyLumaParameters)
};

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherKeyChromaParameters, QMXSwitcherKeyChromaParametersEventType)
struct IQMXSwitcherKeyChromaParameters : IUnknown {
    QMX_KEY_CHROMA_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherKeyChromaParameters)
};

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherKeyPatternParameters, QMXSwitcherKeyPatternParametersEventType)
struct IQMXSwitcherKeyPatternParameters : IUnknown {
    QMX_KEY_PATTERN_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherKeyPatternParameters)
};

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherKeyDVEParameters, QMXSwitcherKeyDVEParametersEventType)
struct IQMXSwitcherKeyDVEParameters : IUnknown {
    QMX_KEY_DVE_PROPERTIES(QMX_DECLARE_PROPERTY)
    virtual HRESULT ResetMask() = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherKeyDVEParameters)
};

// The contents of a stored key frame (A or B).
#define QMX_KEY_FLY_KEY_FRAME_PROPERTIES(X)                                                        \
    X(SizeX, double, "szxC")                                                                        \
    X(SizeY, double, "szyC")                                                                        \
    X(PositionX, double, "psxC")                                                                    \
    X(PositionY, double, "psyC")                                                                    \
    X(Rotation, double, "rotC")                                                                     \
    X(BorderWidthOut, double, "bwoC")                                                               \
    X(BorderWidthIn, double, "bwiC")                                                                \
    X(BorderSoftnessOut, double, "bsoC")                                                            \
    X(BorderSoftnessIn, double, "bsiC")                                                             \
    X(BorderBevelSoftness, double, "bbsC")                                                          \
    X(BorderBevelPosition, double, "bbpC")                                                          \
    X(BorderOpacity, double, "bopC")                                                                \
    X(BorderHue, double, "bhuC")                                                                    \
    X(BorderSaturation, double, "bstC")                                                             \
    X(BorderLuma, double, "blmC")                                                                   \
    X(BorderLightSourceDirection, double, "ltdC")                                                   \
    X(BorderLightSourceAltitude, double, "ltaC")                                                    \
    X(MaskTop, double, "mtpC")                                                                      \
    X(MaskBottom, double, "mbtC")                                                                   \
    X(MaskLeft, double, "mlfC")                                                                     \
    X(MaskRight, double, "mrtC")

struct IQMXSwitcherKeyFlyKeyFrameParameters : IUnknown {
    QMX_KEY_FLY_KEY_FRAME_PROPERTIES(QMX_DECLARE_PROPERTY)
};

#define QMX_KEY_FLY_PROPERTIES(X)                                                                  \
    X(Fly, BOOL, "flyC")                                                                            \
    X(Rate, std::uint32_t, "rteC")                                                                  \
    X(SizeX, double, "szxC")                                                                        \
    X(SizeY, double, "szyC")                                                                        \
    X(PositionX, double, "psxC")                                                                    \
    X(PositionY, double, "psyC")                                                                    \
    X(Rotation, double, "rotC")
#define QMX_KEY_FLY_GETTERS(X) X(CanFly, BOOL, "cflC")

struct IQMXSwitcherKeyFlyParametersCallback : IUnknown {
    // keyFrame is meaningful for 'kfsC' (the key frame whose stored state changed).
    virtual HRESULT Notify(QMXSwitcherKeyFlyParametersEventType eventType, QMXSwitcherFlyKeyFrame keyFrame) = 0;
};

struct IQMXSwitcherKeyFlyParameters : IUnknown {
    QMX_KEY_FLY_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_KEY_FLY_GETTERS(QMX_DECLARE_GETTER)
    virtual HRESULT IsKeyFrameStored(QMXSwitcherFlyKeyFrame keyFrame, BOOL* stored) = 0;
    // The key frames (a bit set) whose position the key is at now.
    virtual HRESULT IsAtKeyFrames(QMXSwitcherFlyKeyFrame* keyFrames) = 0;
    virtual HRESULT IsRunning(BOOL* running, QMXSwitcherFlyKeyFrame* destination) = 0;
    virtual HRESULT StoreAsKeyFrame(QMXSwitcherFlyKeyFrame keyFrame) = 0;
    virtual HRESULT ClearKeyFrame(QMXSwitcherFlyKeyFrame keyFrame) = 0;
    virtual HRESULT RunToKeyFrame(QMXSwitcherFlyKeyFrame destination) = 0;
    virtual HRESULT GetKeyFrameParameters(QMXSwitcherFlyKeyFrame keyFrame,
                                          IQMXSwitcherKeyFlyKeyFrameParameters** parameters) = 0;
    virtual HRESULT ResetRotation() = 0;
    virtual HRESULT ResetDVE() = 0;
    virtual HRESULT ResetDVEFull() = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherKeyFlyParameters)
};

// ---- downstream keys

#define QMX_DOWNSTREAM_KEY_PROPERTIES(X)                                                           \
    X(Tie, BOOL, "tieC")                                                                            \
    X(OnAir, BOOL, "onaC")                                                                          \
    X(Rate, std::uint32_t, "rteC")                                                                  \
    X(InputFill, QMXSwitcherInputId, "ipfC")                                                        \
    X(InputCut, QMXSwitcherInputId, "ipcC")                                                         \
    X(Inverse, BOOL, "invC")                                                                        \
    X(Masked, BOOL, "mskC")                                                                         \
    X(MaskTop, double, "mktC")                                                                      \
    X(MaskBottom, double, "mkbC")                                                                   \
    X(MaskLeft, double, "mklC")                                                                     \
    X(MaskRight, double, "mkrC")                                                                    \
    X(PreMultiplied, BOOL, "pmlC")                                                                  \
    X(Clip, double, "clpC")                                                                         \
    X(Gain, double, "gneC")
#define QMX_DOWNSTREAM_KEY_GETTERS(X)                                                              \
    X(IsAutoTransitioning, BOOL, "iatC")                                                            \
    X(FramesRemaining, std::uint32_t, "frmC")

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherDownstreamKey, QMXSwitcherDownstreamKeyEventType)
struct IQMXSwitcherDownstreamKey : IUnknown {
    QMX_DOWNSTREAM_KEY_PROPERTIES(QMX_DECLARE_PROPERTY)
    QMX_DOWNSTREAM_KEY_GETTERS(QMX_DECLARE_GETTER)
    virtual HRESULT PerformAutoTransition() = 0;
    virtual HRESULT ResetMask() = 0;
    virtual HRESULT GetCutInputAvailabilityMask(std::int32_t* mask) = 0;
    virtual HRESULT GetFillInputAvailabilityMask(std::int32_t* mask) = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherDownstreamKey)
};

struct IQMXSwitcherDownstreamKeyIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherDownstreamKey** key) = 0;
};

// ---- inputs (and the aux outputs, colour generators and super source,
// which are inputs answering a further interface)

struct IQMXSwitcherInputCallback : IUnknown {
    virtual HRESULT Notify(QMXSwitcherInputPropertyId eventType) = 0;
};

struct IQMXSwitcherInput : IUnknown {
    virtual HRESULT GetInputId(QMXSwitcherInputId* id) = 0;
    virtual HRESULT GetFlag(QMXSwitcherInputPropertyId property, BOOL* value) = 0;
    virtual HRESULT GetInt(QMXSwitcherInputPropertyId property, std::int64_t* value) = 0;
    virtual HRESULT GetString(QMXSwitcherInputPropertyId property, BSTR* value) = 0;
    virtual HRESULT SetInt(QMXSwitcherInputPropertyId property, std::int64_t value) = 0;
    virtual HRESULT SetString(QMXSwitcherInputPropertyId property, BSTR value) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherInputCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherInputCallback* callback) = 0;
};

struct IQMXSwitcherInputIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherInput** input) = 0;
    virtual HRESULT GetById(QMXSwitcherInputId id, IQMXSwitcherInput** input) = 0;
};

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherInputAux, QMXSwitcherInputAuxEventType)
struct IQMXSwitcherInputAux : IUnknown {
    virtual HRESULT GetInputSource(QMXSwitcherInputId* input) = 0;
    virtual HRESULT SetInputSource(QMXSwitcherInputId input) = 0;
    virtual HRESULT GetInputAvailabilityMask(std::int32_t* mask) = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherInputAux)
};

#define QMX_INPUT_COLOR_PROPERTIES(X)                                                              \
    X(Hue, double, "HueC")                                                                          \
    X(Saturation, double, "SatC")                                                                   \
    X(Luma, double, "LumC")

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherInputColor, QMXSwitcherInputColorEventType)
struct IQMXSwitcherInputColor : IUnknown {
    QMX_INPUT_COLOR_PROPERTIES(QMX_DECLARE_PROPERTY) // hue in degrees 0..360, others 0..1
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherInputColor)
};

#define QMX_SUPER_SOURCE_PROPERTIES(X)                                                             \
    X(InputFill, QMXSwitcherInputId, "ipfC")                                                        \
    X(InputCut, QMXSwitcherInputId, "ipcC")                                                         \
    X(ArtOption, QMXSwitcherSuperSourceArtOption, "atoC")                                           \
    X(PreMultiplied, BOOL, "shpC")                                                                  \
    X(Clip, double, "clpC")                                                                         \
    X(Gain, double, "ganC")                                                                         \
    X(Inverse, BOOL, "invC")                                                                        \
    X(BorderEnabled, BOOL, "enbC")                                                                  \
    X(BorderHue, double, "hueC")                                                                    \
    X(BorderSaturation, double, "satC")                                                             \
    X(BorderLuma, double, "lumC")                                                                   \
    X(BorderBevel, QMXSwitcherBorderBevelOption, "bvlC")                                            \
    X(BorderWidthIn, double, "wdiC")                                                                \
    X(BorderWidthOut, double, "wdoC")                                                               \
    X(BorderSoftnessIn, double, "sfiC")                                                             \
    X(BorderSoftnessOut, double, "sfoC")                                                            \
    X(BorderBevelSoftness, double, "bvsC")                                                          \
    X(BorderBevelPosition, double, "bvpC")                                                          \
    X(BorderLightSourceDirection, double, "lsdC")                                                   \
    X(BorderLightSourceAltitude, double, "lsaC")

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherInputSuperSource, QMXSwitcherInputSuperSourceEventType)
struct IQMXSwitcherInputSuperSource : IUnknown {
    QMX_SUPER_SOURCE_PROPERTIES(QMX_DECLARE_PROPERTY)
    virtual HRESULT GetFillInputAvailabilityMask(std::int32_t* mask) = 0;
    virtual HRESULT GetCutInputAvailabilityMask(std::int32_t* mask) = 0;
    // The boxes (IID_IQMXSwitcherSuperSourceBoxIterator).
    virtual HRESULT CreateIterator(REFIID iid, void** iterator) = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherInputSuperSource)
};

#define QMX_SUPER_SOURCE_BOX_PROPERTIES(X)                                                         \
    X(Enabled, BOOL, "enbC")                                                                        \
    X(InputSource, QMXSwitcherInputId, "ipsC")                                                      \
    X(PositionX, double, "psxC")                                                                    \
    X(PositionY, double, "psyC")                                                                    \
    X(Size, double, "sizC")                                                                         \
    X(Cropped, BOOL, "crpC")                                                                        \
    X(CropTop, double, "cptC")                                                                      \
    X(CropBottom, double, "cpbC")                                                                   \
    X(CropLeft, double, "cplC")                                                                     \
    X(CropRight, double, "cprC")

QMX_DECLARE_NOTIFY_CALLBACK(IQMXSwitcherSuperSourceBox, QMXSwitcherSuperSourceBoxEventType)
struct IQMXSwitcherSuperSourceBox : IUnknown {
    QMX_SUPER_SOURCE_BOX_PROPERTIES(QMX_DECLARE_PROPERTY)
    virtual HRESULT ResetCrop() = 0;
    virtual HRESULT GetInputAvailabilityMask(std::int32_t* mask) = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherSuperSourceBox)
};

struct IQMXSwitcherSuperSourceBoxIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherSuperSourceBox** box) = 0;
};

// ---- multiviews

struct IQMXSwitcherMultiViewCallback : IUnknown {
    // window is meaningful for 'wdwC'.
    virtual HRESULT Notify(QMXSwitcherMultiViewEventType eventType, std::uint32_t window) = 0;
};

struct IQMXSwitcherMultiView : IUnknown {
    virtual HRESULT GetLayout(QMXSwitcherMultiViewLayout* layout) = 0;
    virtual HRESULT SetLayout(QMXSwitcherMultiViewLayout layout) = 0;
    virtual HRESULT GetWindowCount(std::uint32_t* count) = 0;
    // Windows 0 and 1 show preview and program and cannot be routed.
    virtual HRESULT GetWindowInput(std::uint32_t window, QMXSwitcherInputId* input) = 0;
    virtual HRESULT SetWindowInput(std::uint32_t window, QMXSwitcherInputId input) = 0;
    virtual HRESULT GetInputAvailabilityMask(std::int32_t* mask) = 0;
    virtual HRESULT CanRouteInputs(BOOL* canRoute) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherMultiViewCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherMultiViewCallback* callback) = 0;
};

struct IQMXSwitcherMultiViewIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherMultiView** multiView) = 0;
};

// ---------------------------------------------------------------- media pool, transfers and media players
//
// The media pool holds the still slots (one stills object for all of them)
// and the clips (frames and audio). A transfer on the stills or on a clip
// needs that area's lock: Lock or PriorityLock is answered later by
// LockObtained on the SDK's thread; Upload and Download then return at once
// and end in exactly one of 'cmpt', 'fail' or 'cncl'. A download's 'cmpt'
// carries the new frame or audio; an upload's 'cmpt' carries back the object
// that was uploaded, and the content hash is readable from that notice on.

// Transfer or edit refused because the caller does not hold the area's lock.
constexpr HRESULT QMXSWITCHER_E_NOT_LOCKED = static_cast<HRESULT>(0x8004A003u);

enum QMXSwitcherPixelFormat : std::uint32_t {
    qmxPixelFormat8BitYUV = qmxFourCC("2vuy"),   // 4:2:2, 2 bytes a pixel
    qmxPixelFormat8BitARGB = qmxFourCC("argb"),  // words 0xAARRGGBB (B, G, R, A in memory)
    qmxPixelFormat8BitXRGB = qmxFourCC("xrgb"),  // as 'argb', alpha unused
    qmxPixelFormat10BitYUVA = qmxFourCC("yuva"), // 32-bit YUV with alpha, most significant byte first
};

enum QMXSwitcherMediaPoolEventType : std::uint32_t {
    qmxMediaPoolEventValidChanged = qmxFourCC("vlid"),
    qmxMediaPoolEventNameChanged = qmxFourCC("name"),
    qmxMediaPoolEventHashChanged = qmxFourCC("hash"),
    qmxMediaPoolEventAudioValidChanged = qmxFourCC("avld"),
    qmxMediaPoolEventAudioNameChanged = qmxFourCC("anme"),
    qmxMediaPoolEventAudioHashChanged = qmxFourCC("ahsh"),
    qmxMediaPoolEventLockBusy = qmxFourCC("lbsy"),
    qmxMediaPoolEventLockIdle = qmxFourCC("lidl"),
    qmxMediaPoolEventTransferCompleted = qmxFourCC("cmpt"),
    qmxMediaPoolEventTransferCancelled = qmxFourCC("cncl"),
    qmxMediaPoolEventTransferFailed = qmxFourCC("fail"),
};

enum QMXSwitcherMediaPlayerSourceType : std::uint32_t {
    qmxMediaPlayerSourceTypeStill = qmxFourCC("smps"),
    qmxMediaPlayerSourceTypeClip = qmxFourCC("smpc"),
};

// A picture in one of the switcher's pixel formats.
struct IQMXSwitcherFrame : IUnknown {
    virtual HRESULT GetWidth(std::uint32_t* width) = 0;
    virtual HRESULT GetHeight(std::uint32_t* height) = 0;
    virtual HRESULT GetRowBytes(std::uint32_t* rowBytes) = 0;
    virtual HRESULT GetPixelFormat(QMXSwitcherPixelFormat* format) = 0;
    // The pixels, writable, valid while the frame lives.
    virtual HRESULT GetBytes(void** bytes) = 0;
};

// Clip audio: 48 kHz, two channels, 24-bit signed big-endian samples (6 bytes a frame).
struct IQMXSwitcherAudio : IUnknown {
    virtual HRESULT GetSize(std::uint32_t* byteCount) = 0;
    virtual HRESULT GetBytes(void** bytes) = 0;
};

// Implemented by the program; the SDK never queries it for interfaces.
struct IQMXSwitcherLockCallback : IUnknown {
    virtual HRESULT LockObtained() = 0;
};

struct IQMXSwitcherStillsCallback : IUnknown {
    // frame: the transferred frame for 'cmpt', else null.
    virtual HRESULT Notify(QMXSwitcherMediaPoolEventType eventType, IQMXSwitcherFrame* frame, std::int32_t index) = 0;
};

struct IQMXSwitcherStills : IUnknown {
    virtual HRESULT GetCount(std::uint32_t* count) = 0;
    virtual HRESULT IsValid(std::uint32_t index, BOOL* valid) = 0;
    virtual HRESULT GetName(std::uint32_t index, BSTR* name) = 0;
    virtual HRESULT SetName(std::uint32_t index, BSTR name) = 0;
    // All zero for an empty slot.
    virtual HRESULT GetHash(std::uint32_t index, QMXSwitcherHash* hash) = 0;
    virtual HRESULT SetInvalid(std::uint32_t index) = 0;
    virtual HRESULT Lock(IQMXSwitcherLockCallback* callback) = 0;
    // Releases a held lock or withdraws a pending request.
    virtual HRESULT Unlock(IQMXSwitcherLockCallback* callback) = 0;
    virtual HRESULT Upload(std::uint32_t index, BSTR name, IQMXSwitcherFrame* frame) = 0;
    virtual HRESULT Download(std::uint32_t index) = 0;
    virtual HRESULT CancelTransfer() = 0;
    virtual HRESULT GetProgress(double* progress) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherStillsCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherStillsCallback* callback) = 0;
};

// Answered by the stills object: a lock request that goes ahead of plain ones.
struct IQMXSwitcherStillsPriorityLock : IQMXSwitcherStills {
    virtual HRESULT PriorityLock(IQMXSwitcherLockCallback* callback, std::uint32_t stillIndex) = 0;
};

struct IQMXSwitcherClipCallback : IUnknown {
    // frameIndex >= 0: the event concerns that frame (frame carried by a
    // frame's 'cmpt'); frameIndex < 0: the whole clip or its audio (audio
    // carried by the audio's 'cmpt'). The last argument is unused (0).
    virtual HRESULT Notify(QMXSwitcherMediaPoolEventType eventType, IQMXSwitcherFrame* frame, std::int32_t frameIndex,
                           IQMXSwitcherAudio* audio, std::int32_t unused) = 0;
};

struct IQMXSwitcherClip : IUnknown {
    virtual HRESULT GetIndex(std::uint32_t* index) = 0;
    virtual HRESULT IsValid(BOOL* valid) = 0;
    virtual HRESULT GetName(BSTR* name) = 0;
    virtual HRESULT SetName(BSTR name) = 0;
    // Marks the clip valid with the frames uploaded so far as its first frameCount frames.
    virtual HRESULT SetValid(BSTR name, std::uint32_t frameCount) = 0;
    // Empties the clip's frames (its audio stays).
    virtual HRESULT SetInvalid() = 0;
    virtual HRESULT GetFrameCount(std::uint32_t* count) = 0;
    virtual HRESULT IsFrameValid(std::uint32_t frameIndex, BOOL* valid) = 0;
    virtual HRESULT GetMaxFrameCount(std::uint32_t* count) = 0;
    virtual HRESULT GetFrameHash(std::uint32_t frameIndex, QMXSwitcherHash* hash) = 0;
    virtual HRESULT IsAudioValid(BOOL* valid) = 0;
    virtual HRESULT GetAudioName(BSTR* name) = 0;
    virtual HRESULT SetAudioName(BSTR name) = 0;
    virtual HRESULT GetAudioHash(QMXSwitcherHash* hash) = 0;
    virtual HRESULT SetAudioInvalid() = 0;
    virtual HRESULT Lock(IQMXSwitcherLockCallback* callback) = 0;
    virtual HRESULT Unlock(IQMXSwitcherLockCallback* callback) = 0;
    virtual HRESULT Upload(std::uint32_t frameIndex, IQMXSwitcherFrame* frame) = 0;
    virtual HRESULT Download(std::uint32_t frameIndex) = 0;
    virtual HRESULT UploadAudio(BSTR name, IQMXSwitcherAudio* audio) = 0;
    virtual HRESULT DownloadAudio() = 0;
    virtual HRESULT CancelTransfer() = 0;
    virtual HRESULT GetProgress(double* progress) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherClipCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherClipCallback* callback) = 0;
};

struct IQMXSwitcherClipPriorityLock : IQMXSwitcherClip {
    virtual HRESULT PriorityLock(IQMXSwitcherLockCallback* callback, std::uint8_t isAudio) = 0;
};

struct IQMXSwitcherMediaPoolCallback : IUnknown {
    virtual HRESULT ClipFrameMaxCountsChanged() = 0;
    virtual HRESULT FrameTotalForClipChanged() = 0;
};

struct IQMXSwitcherMediaPool : IUnknown {
    virtual HRESULT GetStills(IQMXSwitcherStills** stills) = 0;
    virtual HRESULT GetClipCount(std::uint32_t* count) = 0;
    virtual HRESULT GetClip(std::uint32_t index, IQMXSwitcherClip** clip) = 0;
    // Width and height of at least 1 and at most 8192; rows are not padded.
    virtual HRESULT CreateFrame(QMXSwitcherPixelFormat pixelFormat, std::uint32_t width, std::uint32_t height,
                                IQMXSwitcherFrame** frame) = 0;
    // Audio of byteCount bytes (a multiple of 6), zeroed.
    virtual HRESULT CreateAudio(std::uint32_t byteCount, IQMXSwitcherAudio** audio) = 0;
    // Empties every still and clip; running transfers end in 'cncl'.
    virtual HRESULT Clear() = 0;
    // count must equal the clip count.
    virtual HRESULT GetClipMaxFrameCounts(std::uint32_t count, std::uint32_t* maxFrameCounts) = 0;
    // The sum may not exceed the total; running clip transfers end in 'cncl'.
    virtual HRESULT SetClipMaxFrameCounts(std::uint32_t count, const std::uint32_t* maxFrameCounts) = 0;
    virtual HRESULT GetFrameTotalForClips(std::uint32_t* total) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherMediaPoolCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherMediaPoolCallback* callback) = 0;
};

struct IQMXSwitcherMediaPlayerCallback : IUnknown {
    virtual HRESULT SourceChanged() = 0;
    virtual HRESULT PlayingChanged() = 0;
    virtual HRESULT LoopChanged() = 0;
    virtual HRESULT AtBeginningChanged() = 0;
    virtual HRESULT ClipFrameChanged() = 0;
};

struct IQMXSwitcherMediaPlayer : IUnknown {
    virtual HRESULT GetSource(QMXSwitcherMediaPlayerSourceType* type, std::uint32_t* index) = 0;
    virtual HRESULT SetSource(QMXSwitcherMediaPlayerSourceType type, std::uint32_t index) = 0;
    virtual HRESULT GetPlaying(BOOL* playing) = 0;
    virtual HRESULT SetPlaying(BOOL playing) = 0;
    virtual HRESULT GetLoop(BOOL* loop) = 0;
    virtual HRESULT SetLoop(BOOL loop) = 0;
    virtual HRESULT GetAtBeginning(BOOL* atBeginning) = 0;
    // Moves the player to the clip's first frame.
    virtual HRESULT SetAtBeginning() = 0;
    virtual HRESULT GetClipFrame(std::uint32_t* frameIndex) = 0;
    virtual HRESULT SetClipFrame(std::uint32_t frameIndex) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherMediaPlayerCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherMediaPlayerCallback* callback) = 0;
};

struct IQMXSwitcherMediaPlayerIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherMediaPlayer** player) = 0;
};

// ---------------------------------------------------------------- audio mixer
//
// Gains are in dB (-infinity allowed for silence, at most +6), balances from
// -1 to +1. While a connection has enabled level notifications, every audio
// input, monitor output and the mixer report LevelNotification (left, right,
// peak left, peak right, in dB, at most 0) once a frame of the switcher's clock.

enum QMXSwitcherAudioMixOption : std::uint32_t {
    qmxAudioMixOptionOn = qmxFourCC("onon"),
    qmxAudioMixOptionOff = qmxFourCC("offf"),
    qmxAudioMixOptionAudioFollowVideo = qmxFourCC("afvv"),
};

enum QMXSwitcherAudioInputType : std::uint32_t {
    qmxAudioInputTypeEmbeddedWithVideo = qmxFourCC("ewvd"),
    qmxAudioInputTypeMediaPlayer = qmxFourCC("mdpy"),
    qmxAudioInputTypeExternalAudio = qmxFourCC("adin"),
};

// Connector of an external audio input.
enum QMXSwitcherAudioExternalPortType : std::uint32_t {
    qmxAudioExternalPortNone = 0,
    qmxAudioExternalPortXLR = 64,
    qmxAudioExternalPortAESEBU = 128,
    qmxAudioExternalPortRCA = 256,
};

enum QMXSwitcherAudioMixerEventType : std::uint32_t {
    qmxAudioMixerProgramOutGainChanged = qmxFourCC("pgnC"),
    qmxAudioMixerProgramOutBalanceChanged = qmxFourCC("balC"),
    qmxAudioMixerProgramOutFollowFadeToBlackChanged = qmxFourCC("ffbC"),
};

enum QMXSwitcherAudioInputEventType : std::uint32_t {
    qmxAudioInputMixOptionChanged = qmxFourCC("mxoC"),
    qmxAudioInputGainChanged = qmxFourCC("ignC"),
    qmxAudioInputBalanceChanged = qmxFourCC("balC"),
    qmxAudioInputIsMixedInChanged = qmxFourCC("imiC"),
};

enum QMXSwitcherAudioMonitorOutputEventType : std::uint32_t {
    qmxAudioMonitorOutputMonitorEnableChanged = qmxFourCC("mneC"),
    qmxAudioMonitorOutputGainChanged = qmxFourCC("mgnC"),
    qmxAudioMonitorOutputMuteChanged = qmxFourCC("mteC"),
    qmxAudioMonitorOutputSoloChanged = qmxFourCC("solC"),
    qmxAudioMonitorOutputSoloInputChanged = qmxFourCC("sliC"),
    qmxAudioMonitorOutputDimChanged = qmxFourCC("dimC"),
    qmxAudioMonitorOutputDimLevelChanged = qmxFourCC("dmlC"),
};

#define QMX_DECLARE_LEVEL_CALLBACK(Interface, EventType)                                           \
    struct Interface##Callback : IUnknown {                                                         \
        virtual HRESULT Notify(EventType eventType) = 0;                                            \
        virtual HRESULT LevelNotification(double left, double right, double peakLeft, double peakRight) = 0; \
    };

QMX_DECLARE_LEVEL_CALLBACK(IQMXSwitcherAudioInput, QMXSwitcherAudioInputEventType)
struct IQMXSwitcherAudioInput : IUnknown {
    virtual HRESULT GetType(QMXSwitcherAudioInputType* type) = 0;
    virtual HRESULT GetAudioInputId(QMXSwitcherAudioInputId* id) = 0;
    // qmxAudioExternalPortNone for inputs that are not external audio.
    virtual HRESULT GetExternalPortType(QMXSwitcherAudioExternalPortType* portType) = 0;
    virtual HRESULT GetMixOption(QMXSwitcherAudioMixOption* mixOption) = 0;
    virtual HRESULT SetMixOption(QMXSwitcherAudioMixOption mixOption) = 0;
    virtual HRESULT GetGain(double* gain) = 0;
    virtual HRESULT SetGain(double gain) = 0;
    virtual HRESULT GetBalance(double* balance) = 0;
    virtual HRESULT SetBalance(double balance) = 0;
    virtual HRESULT IsMixedIn(BOOL* mixedIn) = 0;
    virtual HRESULT ResetLevelNotificationPeaks() = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherAudioInput)
};

struct IQMXSwitcherAudioInputIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherAudioInput** input) = 0;
    virtual HRESULT GetById(QMXSwitcherAudioInputId id, IQMXSwitcherAudioInput** input) = 0;
};

QMX_DECLARE_LEVEL_CALLBACK(IQMXSwitcherAudioMonitorOutput, QMXSwitcherAudioMonitorOutputEventType)
struct IQMXSwitcherAudioMonitorOutput : IUnknown {
    virtual HRESULT GetMonitorEnable(BOOL* enable) = 0;
    virtual HRESULT SetMonitorEnable(BOOL enable) = 0;
    virtual HRESULT GetGain(double* gain) = 0;
    virtual HRESULT SetGain(double gain) = 0;
    virtual HRESULT GetMute(BOOL* mute) = 0;
    virtual HRESULT SetMute(BOOL mute) = 0;
    virtual HRESULT GetSolo(BOOL* solo) = 0;
    virtual HRESULT SetSolo(BOOL solo) = 0;
    virtual HRESULT GetSoloInput(QMXSwitcherAudioInputId* input) = 0;
    virtual HRESULT SetSoloInput(QMXSwitcherAudioInputId input) = 0;
    virtual HRESULT GetDim(BOOL* dim) = 0;
    virtual HRESULT SetDim(BOOL dim) = 0;
    virtual HRESULT GetDimLevel(double* level) = 0; // 0..1
    virtual HRESULT SetDimLevel(double level) = 0;
    virtual HRESULT ResetLevelNotificationPeaks() = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherAudioMonitorOutput)
};

struct IQMXSwitcherAudioMonitorOutputIterator : IUnknown {
    virtual HRESULT Next(IQMXSwitcherAudioMonitorOutput** output) = 0;
};

QMX_DECLARE_LEVEL_CALLBACK(IQMXSwitcherAudioMixer, QMXSwitcherAudioMixerEventType)
struct IQMXSwitcherAudioMixer : IUnknown {
    virtual HRESULT GetProgramOutGain(double* gain) = 0;
    virtual HRESULT SetProgramOutGain(double gain) = 0;
    virtual HRESULT GetProgramOutBalance(double* balance) = 0;
    virtual HRESULT SetProgramOutBalance(double balance) = 0;
    virtual HRESULT GetProgramOutFollowFadeToBlack(BOOL* follow) = 0;
    virtual HRESULT SetProgramOutFollowFadeToBlack(BOOL follow) = 0;
    // For this connection: level notifications on the mixer and on every input and monitor output.
    virtual HRESULT SetAllLevelNotificationsEnable(BOOL enable) = 0;
    virtual HRESULT ResetAllLevelNotificationPeaks() = 0;
    virtual HRESULT ResetProgramOutLevelNotificationPeaks() = 0;
    // IID_IQMXSwitcherAudioInputIterator or IID_IQMXSwitcherAudioMonitorOutputIterator.
    virtual HRESULT CreateIterator(REFIID iid, void** iterator) = 0;
    QMX_DECLARE_CALLBACK_PAIR(IQMXSwitcherAudioMixer)
};

#undef QMX_DECLARE_LEVEL_CALLBACK

// ---------------------------------------------------------------- camera control
//
// Cameras sit on the external inputs and are numbered from 1 (the first
// external input). A value is addressed by (camera, category, parameter)
// and is an array of one element type. Reads pass the count by address:
// the SDK answers at most as many elements as asked and writes back how many.

enum QMXSwitcherCameraControlEventType : std::uint32_t {
    qmxCameraControlParameterValueChanged = qmxFourCC("pmvc"),
};

enum QMXSwitcherCameraControlParameterType : std::uint32_t {
    qmxCameraControlTypeFlags = qmxFourCC("ccvb"), // 32-bit BOOLs
    qmxCameraControlTypeInt8 = qmxFourCC("ccs8"),
    qmxCameraControlTypeInt16 = qmxFourCC("ccs1"),
    qmxCameraControlTypeInt32 = qmxFourCC("ccs3"),
    qmxCameraControlTypeInt64 = qmxFourCC("ccs6"),
    qmxCameraControlTypeDouble = qmxFourCC("ccfp"),
};

struct IQMXSwitcherCameraControlCallback : IUnknown {
    virtual HRESULT Notify(QMXSwitcherCameraControlEventType eventType, std::uint32_t camera, std::uint32_t category,
                           std::uint32_t parameter) = 0;
};

struct IQMXSwitcherCameraControlParameterIterator : IUnknown {
    // S_OK with a triple while triples remain, S_FALSE at the end.
    virtual HRESULT Next(std::uint32_t* camera, std::uint32_t* category, std::uint32_t* parameter) = 0;
};

struct IQMXSwitcherCameraControl : IUnknown {
    // IID_IQMXSwitcherCameraControlParameterIterator: every value the cameras hold.
    virtual HRESULT CreateIterator(REFIID iid, void** iterator) = 0;
    virtual HRESULT GetParameterInfo(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                     QMXSwitcherCameraControlParameterType* type, std::uint32_t* count) = 0;
    virtual HRESULT GetPeriodicFlushEnabled(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                            BOOL* enabled) = 0;
    // While enabled the value is reported ('pmvc') once a second.
    virtual HRESULT SetPeriodicFlushEnabled(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                            std::uint8_t enabled) = 0;
    // count 0 with no values: a trigger (auto focus, auto aperture, white balance).
    virtual HRESULT SetFlags(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                             std::uint32_t count, const std::int32_t* values) = 0;
    // count 0 with no values on 8.7: every colour correction back to its default.
    virtual HRESULT OffsetFlags(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                std::uint32_t count, const std::int32_t* values) = 0;
    virtual HRESULT GetFlags(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                             std::uint32_t* count, std::int32_t* values) = 0;
    virtual HRESULT SetInt8s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                             std::uint32_t count, const std::int8_t* values) = 0;
    virtual HRESULT OffsetInt8s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                std::uint32_t count, const std::int8_t* values) = 0;
    virtual HRESULT GetInt8s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                             std::uint32_t* count, std::int8_t* values) = 0;
    virtual HRESULT SetInt16s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                              std::uint32_t count, const std::int16_t* values) = 0;
    virtual HRESULT OffsetInt16s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                 std::uint32_t count, const std::int16_t* values) = 0;
    virtual HRESULT GetInt16s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                              std::uint32_t* count, std::int16_t* values) = 0;
    virtual HRESULT SetInt32s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                              std::uint32_t count, const std::int32_t* values) = 0;
    virtual HRESULT OffsetInt32s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                 std::uint32_t count, const std::int32_t* values) = 0;
    virtual HRESULT GetInt32s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                              std::uint32_t* count, std::int32_t* values) = 0;
    virtual HRESULT SetInt64s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                              std::uint32_t count, const std::int64_t* values) = 0;
    virtual HRESULT OffsetInt64s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                 std::uint32_t count, const std::int64_t* values) = 0;
    virtual HRESULT GetInt64s(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                              std::uint32_t* count, std::int64_t* values) = 0;
    virtual HRESULT OffsetDoubles(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                                  std::uint32_t count, const double* values) = 0;
    virtual HRESULT SetDoubles(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                               std::uint32_t count, const double* values) = 0;
    virtual HRESULT GetDoubles(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter,
                               std::uint32_t* count, double* values) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherCameraControlCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherCameraControlCallback* callback) = 0;

    // The 'ccfp' values under their other name.
    HRESULT SetFloats(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter, std::uint32_t count,
                      const double* values)
    {
        return SetDoubles(camera, category, parameter, count, values);
    }
    HRESULT GetFloats(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter, std::uint32_t* count,
                      double* values)
    {
        return GetDoubles(camera, category, parameter, count, values);
    }
};

// ---------------------------------------------------------------- macros
//
// A macro is a block of raw operation records, each {u16 byte length, u16
// operation id, fields}, little-endian, back to back. Downloads and uploads
// return a transfer object at once and end with a macro pool notice that
// carries it: 'mats' on success, 'matf' when it failed, 'matc' when cancelled.

enum QMXSwitcherMacroPoolEventType : std::uint32_t {
    qmxMacroPoolEventValidChanged = qmxFourCC("mava"),
    qmxMacroPoolEventHasUnsupportedOpsChanged = qmxFourCC("maop"),
    qmxMacroPoolEventNameChanged = qmxFourCC("mana"),
    qmxMacroPoolEventDescriptionChanged = qmxFourCC("made"),
    qmxMacroPoolEventTransferCompleted = qmxFourCC("mats"),
    qmxMacroPoolEventTransferFailed = qmxFourCC("matf"),
    qmxMacroPoolEventTransferCancelled = qmxFourCC("matc"),
};

enum QMXSwitcherMacroControlEventType : std::uint32_t {
    qmxMacroControlEventRunStatusChanged = qmxFourCC("marn"),
    qmxMacroControlEventRecordStatusChanged = qmxFourCC("marc"),
};

enum QMXSwitcherMacroRunStatus : std::uint32_t {
    qmxMacroRunStatusIdle = 0,
    qmxMacroRunStatusRunning = 1,
    qmxMacroRunStatusWaitingForUser = 2,
};

enum QMXSwitcherMacroRecordStatus : std::uint32_t {
    qmxMacroRecordStatusIdle = 0,
    qmxMacroRecordStatusRecording = 1,
};

struct IQMXSwitcherMacro : IUnknown {
    virtual std::uint32_t GetSize() = 0; // bytes of the block
    virtual HRESULT GetBytes(void** bytes) = 0;
};

struct IQMXSwitcherTransferMacro : IUnknown {
    // The block of a finished download (or of the macro uploaded).
    virtual HRESULT GetMacro(IQMXSwitcherMacro** macro) = 0;
    virtual HRESULT Cancel() = 0;
};

struct IQMXSwitcherMacroPoolCallback : IUnknown {
    virtual HRESULT Notify(QMXSwitcherMacroPoolEventType eventType, std::uint32_t index,
                           IQMXSwitcherTransferMacro* transfer) = 0;
};

struct IQMXSwitcherMacroPool : IUnknown {
    virtual HRESULT GetMaxCount(std::uint32_t* count) = 0;
    virtual HRESULT IsValid(std::uint32_t index, BOOL* valid) = 0;
    virtual HRESULT HasUnsupportedOps(std::uint32_t index, BOOL* hasUnsupportedOps) = 0;
    virtual HRESULT GetName(std::uint32_t index, BSTR* name) = 0;
    virtual HRESULT SetName(std::uint32_t index, BSTR name) = 0;
    virtual HRESULT GetDescription(std::uint32_t index, BSTR* description) = 0;
    virtual HRESULT SetDescription(std::uint32_t index, BSTR description) = 0;
    virtual HRESULT Delete(std::uint32_t index) = 0;
    virtual HRESULT Download(std::uint32_t index, IQMXSwitcherTransferMacro** transfer) = 0;
    // A zeroed block of size bytes (at most 65535).
    virtual HRESULT NewMacro(std::uint32_t size, IQMXSwitcherMacro** macro) = 0;
    virtual HRESULT Upload(std::uint32_t index, BSTR name, BSTR description, IQMXSwitcherMacro* macro,
                           IQMXSwitcherTransferMacro** transfer) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherMacroPoolCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherMacroPoolCallback* callback) = 0;
};

struct IQMXSwitcherMacroControlCallback : IUnknown {
    virtual HRESULT Notify(QMXSwitcherMacroControlEventType eventType) = 0;
};

struct IQMXSwitcherMacroControl : IUnknown {
    virtual HRESULT Run(std::uint32_t index) = 0;
    // Continues a macro waiting for the user.
    virtual HRESULT ResumeRunning() = 0;
    virtual HRESULT StopRunning() = 0;
    virtual HRESULT Record(std::uint32_t index, BSTR name, BSTR description) = 0;
    virtual HRESULT StopRecording() = 0;
    virtual HRESULT SetLoop(BOOL loop) = 0;
    // Into the macro being recorded: a wait for the user, a pause of some frames.
    virtual HRESULT RecordUserWait() = 0;
    virtual HRESULT RecordPause(std::uint32_t frames) = 0;
    virtual HRESULT GetLoop(BOOL* loop) = 0;
    virtual HRESULT GetRunStatus(QMXSwitcherMacroRunStatus* status, BOOL* loop, std::uint32_t* index) = 0;
    virtual HRESULT GetRecordStatus(QMXSwitcherMacroRecordStatus* status, std::uint32_t* index) = 0;
    virtual HRESULT AddCallback(IQMXSwitcherMacroControlCallback* callback) = 0;
    virtual HRESULT RemoveCallback(IQMXSwitcherMacroControlCallback* callback) = 0;
};

#undef QMX_DECLARE_NOTIFY_CALLBACK
#undef QMX_DECLARE_CALLBACK_PAIR

// ---------------------------------------------------------------- identifiers

inline constexpr IID IID_IQMXSwitcherDiscovery = {0xEB3FEF99, 0x8561, 0x4836, {0x97, 0xB7, 0xE5, 0xC7, 0x68, 0x88, 0x0D, 0x2A}};
inline constexpr IID IID_IQMXSwitcher = {0x668A30CB, 0x0B85, 0x49A7, {0xBA, 0x75, 0x4E, 0x30, 0x62, 0xAB, 0x3C, 0x21}};
inline constexpr IID IID_IQMXSwitcherCallback = {0x50418CA3, 0x49BA, 0x4550, {0xA4, 0x6F, 0x75, 0xBC, 0x7E, 0xF8, 0x0A, 0x1B}};
inline constexpr IID IID_IQMXSwitcherProductId = {0xFCEB3945, 0x97BC, 0x4BBA, {0xB0, 0x94, 0x8A, 0x6B, 0x0A, 0xF6, 0x67, 0x6F}};
inline constexpr IID IID_IQMXSwitcherMixEffectBlockCallback = {0xAC427B7B, 0x9C35, 0x48AF, {0x85, 0x14, 0xB9, 0x89, 0x08, 0x1F, 0x6A, 0x3C}};
inline constexpr IID IID_IQMXSwitcherKeyIterator = {0x191523B6, 0xD404, 0x491B, {0x83, 0x76, 0x7B, 0xE5, 0x1A, 0x0D, 0x72, 0xD8}};
inline constexpr IID IID_IQMXSwitcherTransitionParameters = {0x8A9F3002, 0x2139, 0x4F3C, {0xB6, 0x9F, 0x96, 0x1F, 0xB7, 0xA5, 0xD6, 0x74}};
inline constexpr IID IID_IQMXSwitcherTransitionParametersCallback = {0x897F3963, 0xB992, 0x4819, {0x8B, 0x47, 0x47, 0x89, 0xE3, 0x64, 0xA3, 0x9D}};
inline constexpr IID IID_IQMXSwitcherTransitionMixParametersCallback = {0xBDD0BF02, 0xFDE6, 0x41B5, {0xB6, 0xBA, 0xEF, 0xF0, 0x07, 0x93, 0xC9, 0x54}};
inline constexpr IID IID_IQMXSwitcherTransitionDipParametersCallback = {0xA4E2B2F2, 0x50A7, 0x4ED2, {0xA5, 0x08, 0xC1, 0x06, 0xF3, 0x00, 0x69, 0x5E}};
inline constexpr IID IID_IQMXSwitcherTransitionWipeParametersCallback = {0xC71116DE, 0xF50F, 0x46B9, {0x8E, 0xA7, 0x9E, 0x37, 0xBD, 0xB8, 0x32, 0x6B}};
inline constexpr IID IID_IQMXSwitcherTransitionStingerParametersCallback = {0x7BA557F7, 0xF27A, 0x4F06, {0x91, 0xCF, 0xEE, 0x8E, 0xE0, 0x4E, 0x15, 0x56}};
inline constexpr IID IID_IQMXSwitcherTransitionDVEParametersCallback = {0x4F9E0ECE, 0xF39B, 0x48CA, {0xBD, 0x83, 0x91, 0xB8, 0x72, 0xDF, 0x58, 0xC6}};
inline constexpr IID IID_IQMXSwitcherKey = {0x5EF5D366, 0xCD6B, 0x416D, {0xB0, 0x70, 0x60, 0xED, 0xFF, 0xC6, 0x57, 0xE5}};
inline constexpr IID IID_IQMXSwitcherKeyCallback = {0x577D306B, 0xA9E6, 0x47C6, {0xB8, 0x65, 0xF3, 0x08, 0x29, 0xCC, 0x04, 0x4E}};
inline constexpr IID IID_IQMXSwitcherKeyLumaParameters = {0x9F0D5B79, 0x1959, 0x40A7, {0xB9, 0x92, 0xFA, 0x38, 0xF3, 0x5B, 0x6F, 0xD2}};
inline constexpr IID IID_IQMXSwitcherKeyLumaParametersCallback = {0xCB2A9EA3, 0x449A, 0x4E6E, {0x9E, 0x8E, 0x20, 0xEB, 0x44, 0x48, 0x91, 0x48}};
inline constexpr IID IID_IQMXSwitcherKeyChromaParameters = {0x9DD00596, 0xBDA1, 0x49BB, {0x94, 0x95, 0x1E, 0xB1, 0x24, 0xC1, 0x5D, 0x68}};
inline constexpr IID IID_IQMXSwitcherKeyChromaParametersCallback = {0xFAC55AAD, 0xEC6A, 0x47F2, {0x80, 0x88, 0x37, 0x62, 0x72, 0xE5, 0xE5, 0xC6}};
inline constexpr IID IID_IQMXSwitcherKeyPatternParameters = {0x2D9052E9, 0x33B9, 0x43E1, {0xB5, 0x88, 0x10, 0xA8, 0xE0, 0xCF, 0x52, 0xBB}};
inline constexpr IID IID_IQMXSwitcherKeyPatternParametersCallback = {0xA115AA0F, 0xAC01, 0x4063, {0xAE, 0x37, 0x94, 0x4C, 0x32, 0xFB, 0x46, 0x7D}};
inline constexpr IID IID_IQMXSwitcherKeyDVEParameters = {0xBE8E81E9, 0x5233, 0x4516, {0x9C, 0x84, 0x3F, 0x14, 0xE1, 0xBD, 0x43, 0xAE}};
inline constexpr IID IID_IQMXSwitcherKeyDVEParametersCallback = {0xFC2B77D2, 0x2CD6, 0x43D5, {0xB7, 0x48, 0x19, 0xC2, 0x89, 0x00, 0x87, 0x77}};
inline constexpr IID IID_IQMXSwitcherKeyFlyParameters = {0x16401E18, 0xF4B9, 0x4D53, {0xA1, 0xDC, 0x00, 0xB6, 0x99, 0xB7, 0x28, 0x85}};
inline constexpr IID IID_IQMXSwitcherKeyFlyParametersCallback = {0x0393D443, 0x265C, 0x4C6E, {0xBD, 0x4A, 0x27, 0xA1, 0xA1, 0xB4, 0x16, 0x35}};
inline constexpr IID IID_IQMXSwitcherKeyFlyKeyFrameParameters = {0x551B418F, 0x24FA, 0x489E, {0xB3, 0x57, 0x75, 0x4B, 0xC8, 0x30, 0x5F, 0xCC}};
inline constexpr IID IID_IQMXSwitcherDownstreamKey = {0x1AE85080, 0x8476, 0x4AC2, {0x94, 0x2C, 0x50, 0xC4, 0x3D, 0x79, 0x3A, 0x38}};
inline constexpr IID IID_IQMXSwitcherDownstreamKeyCallback = {0xD4BEF04E, 0xCE1E, 0x40E2, {0xBC, 0x58, 0x0E, 0x2E, 0x8E, 0x0A, 0xED, 0x2B}};
inline constexpr IID IID_IQMXSwitcherInput = {0x398A5080, 0x229D, 0x40ED, {0x8D, 0x45, 0xFA, 0x8A, 0xB7, 0xB6, 0x0C, 0x43}};
inline constexpr IID IID_IQMXSwitcherInputCallback = {0xD7CC814F, 0xD9EB, 0x4DE0, {0x82, 0xAA, 0x8C, 0x01, 0xAC, 0x5F, 0x33, 0x74}};
inline constexpr IID IID_IQMXSwitcherInputAux = {0x3725B8E0, 0x90D0, 0x4D73, {0xB4, 0x07, 0xB6, 0x34, 0x79, 0xC1, 0x47, 0xCD}};
inline constexpr IID IID_IQMXSwitcherInputAuxCallback = {0x89F5D688, 0x5E1C, 0x467E, {0xB9, 0x15, 0xB9, 0x7D, 0xFC, 0xE8, 0xA5, 0x3E}};
inline constexpr IID IID_IQMXSwitcherInputColorCallback = {0xC67E15BA, 0xAA91, 0x4BF4, {0x9E, 0xD8, 0x50, 0x9B, 0x6A, 0x74, 0x65, 0xCE}};
inline constexpr IID IID_IQMXSwitcherInputSuperSource = {0x0B23BBAB, 0x0A5B, 0x4961, {0xA5, 0x30, 0xA0, 0x23, 0x50, 0x04, 0x38, 0xA0}};
inline constexpr IID IID_IQMXSwitcherInputSuperSourceCallback = {0xFFAE977C, 0x05BD, 0x40FC, {0x89, 0x7F, 0xAF, 0xF9, 0x13, 0x90, 0x73, 0xE8}};
inline constexpr IID IID_IQMXSwitcherSuperSourceBox = {0x8710F3DF, 0xE93B, 0x4451, {0x9C, 0x62, 0x5F, 0x56, 0x71, 0x6F, 0xE9, 0x9D}};
inline constexpr IID IID_IQMXSwitcherSuperSourceBoxCallback = {0x23DAF6BE, 0xB1A9, 0x4093, {0xA9, 0x15, 0x10, 0x24, 0xAB, 0xF6, 0x8D, 0x5B}};
inline constexpr IID IID_IQMXSwitcherMultiView = {0xB8F53B36, 0x9187, 0x47F6, {0x90, 0x2C, 0x88, 0x33, 0xF3, 0x7E, 0x7C, 0xFA}};
inline constexpr IID IID_IQMXSwitcherMultiViewCallback = {0x1B254CE7, 0x4DD2, 0x4BA0, {0x94, 0x6A, 0xA1, 0xBC, 0x21, 0xFA, 0x6A, 0x4E}};
inline constexpr IID IID_IQMXSwitcherMultiViewIterator = {0x00EEF59B, 0x5CF3, 0x4369, {0x9B, 0x9A, 0x0F, 0xFB, 0xC6, 0x19, 0x64, 0x41}};
inline constexpr CLSID CLSID_QMXSwitcherDiscovery = {0x49895038, 0xFB6D, 0x4AF7, {0xA6, 0x37, 0x7A, 0x92, 0xF0, 0x9F, 0x86, 0x55}};
inline constexpr IID IID_IQMXSwitcherInputIterator = {0x92AB7A73, 0xC6F6, 0x47FC, {0x92, 0xA7, 0xC8, 0xEE, 0xAD, 0xC9, 0xEA, 0xAC}};
inline constexpr IID IID_IQMXSwitcherMixEffectBlockIterator = {0x930BDE3B, 0x4A78, 0x43D0, {0x8F, 0xD3, 0x6E, 0x82, 0xAB, 0xA0, 0xE1, 0x17}};
inline constexpr IID IID_IQMXSwitcherDownstreamKeyIterator = {0xF2968750, 0x709B, 0x42C8, {0xB4, 0x50, 0x92, 0xCA, 0x2B, 0x06, 0x5D, 0x14}};
inline constexpr IID IID_IQMXSwitcherMediaPlayerIterator = {0xE910816F, 0x59CB, 0x4224, {0xA7, 0x7F, 0x06, 0xDE, 0x3D, 0x23, 0x22, 0x75}};
inline constexpr IID IID_IQMXSwitcherSuperSourceBoxIterator = {0x96153CDA, 0xC894, 0x42EA, {0xBA, 0x90, 0xC3, 0x87, 0x01, 0x8C, 0xC3, 0x34}};
inline constexpr IID IID_IQMXSwitcherStartupState = {0x7C8B477A, 0x6BE3, 0x4E85, {0xB8, 0xEE, 0xBE, 0x58, 0xBE, 0xC2, 0x89, 0x58}};
inline constexpr IID IID_IQMXSwitcherMediaPool = {0x59A3056E, 0x7B62, 0x46F0, {0x8B, 0x78, 0x1F, 0xB1, 0x49, 0xF7, 0x37, 0x2C}};
inline constexpr IID IID_IQMXSwitcherAudioMixer = {0xCD3AD708, 0x6F82, 0x41EB, {0xB8, 0xB2, 0x64, 0x60, 0x5D, 0x40, 0x40, 0xF2}};
inline constexpr IID IID_IQMXSwitcherInputColor = {0xA0AF18D9, 0xCBE6, 0x49F3, {0xB5, 0x48, 0xA4, 0x4E, 0x85, 0x60, 0x54, 0xD1}};
inline constexpr IID IID_IQMXSwitcherTransitionMixParameters = {0x4C5D18C9, 0x0955, 0x4525, {0x99, 0x47, 0x52, 0x7E, 0xA0, 0x67, 0x91, 0x40}};
inline constexpr IID IID_IQMXSwitcherTransitionDipParameters = {0xDACC2FF3, 0x6B54, 0x4459, {0xAA, 0xA6, 0x2B, 0x1E, 0xA2, 0xD6, 0x88, 0x7A}};
inline constexpr IID IID_IQMXSwitcherTransitionWipeParameters = {0xFAC84D37, 0x11A2, 0x4152, {0x8E, 0x5E, 0xD9, 0xEB, 0x0D, 0xC4, 0x86, 0x19}};
inline constexpr IID IID_IQMXSwitcherTransitionStingerParameters = {0x0F449A50, 0x4083, 0x49E8, {0xBB, 0xF5, 0xC3, 0xD9, 0x5B, 0xFA, 0x19, 0x08}};
inline constexpr IID IID_IQMXSwitcherTransitionDVEParameters = {0xCAA10B02, 0xF7CB, 0x47A6, {0x97, 0xDA, 0xC7, 0x1D, 0xEF, 0x17, 0x27, 0x12}};
inline constexpr IID IID_IQMXSwitcherMixEffectBlock = {0x11974D55, 0x45E0, 0x49D8, {0xAE, 0x06, 0xEE, 0xF4, 0xD5, 0xF8, 0x1D, 0xF6}};
inline constexpr IID IID_IQMXSwitcherStillsPriorityLock = {0x21FE68D2, 0x295A, 0x41EA, {0xA2, 0x4C, 0x9C, 0xC4, 0xCD, 0x16, 0x1F, 0x35}};
inline constexpr IID IID_IQMXSwitcherClipPriorityLock = {0xE3ADAF72, 0x4084, 0x4E74, {0x95, 0x1F, 0x90, 0x22, 0xC1, 0x84, 0x2D, 0x29}};


COM_DECLARE_IID(IQMXSwitcherDiscovery, IID_IQMXSwitcherDiscovery)
COM_DECLARE_IID(IQMXSwitcher, IID_IQMXSwitcher)
COM_DECLARE_IID(IQMXSwitcherCallback, IID_IQMXSwitcherCallback)
COM_DECLARE_IID(IQMXSwitcherProductId, IID_IQMXSwitcherProductId)
COM_DECLARE_IID(IQMXSwitcherMixEffectBlockCallback, IID_IQMXSwitcherMixEffectBlockCallback)
COM_DECLARE_IID(IQMXSwitcherKeyIterator, IID_IQMXSwitcherKeyIterator)
COM_DECLARE_IID(IQMXSwitcherTransitionParameters, IID_IQMXSwitcherTransitionParameters)
COM_DECLARE_IID(IQMXSwitcherTransitionParametersCallback, IID_IQMXSwitcherTransitionParametersCallback)
COM_DECLARE_IID(IQMXSwitcherTransitionMixParametersCallback, IID_IQMXSwitcherTransitionMixParametersCallback)
COM_DECLARE_IID(IQMXSwitcherTransitionDipParametersCallback, IID_IQMXSwitcherTransitionDipParametersCallback)
COM_DECLARE_IID(IQMXSwitcherTransitionWipeParametersCallback, IID_IQMXSwitcherTransitionWipeParametersCallback)
COM_DECLARE_IID(IQMXSwitcherTransitionStingerParametersCallback, IID_IQMXSwitcherTransitionStingerParametersCallback)
COM_DECLARE_IID(IQMXSwitcherTransitionDVEParametersCallback, IID_IQMXSwitcherTransitionDVEParametersCallback)
COM_DECLARE_IID(IQMXSwitcherKey, IID_IQMXSwitcherKey)
COM_DECLARE_IID(IQMXSwitcherKeyCallback, IID_IQMXSwitcherKeyCallback)
COM_DECLARE_IID(IQMXSwitcherKeyLumaParameters, IID_IQMXSwitcherKeyLumaParameters)
COM_DECLARE_IID(IQMXSwitcherKeyLumaParametersCallback, IID_IQMXSwitcherKeyLumaParametersCallback)
COM_DECLARE_IID(IQMXSwitcherKeyChromaParameters, IID_IQMXSwitcherKeyChromaParameters)
COM_DECLARE_IID(IQMXSwitcherKeyChromaParametersCallback, IID_IQMXSwitcherKeyChromaParametersCallback)
COM_DECLARE_IID(IQMXSwitcherKeyPatternParameters, IID_IQMXSwitcherKeyPatternParameters)
COM_DECLARE_IID(IQMXSwitcherKeyPatternParametersCallback, IID_IQMXSwitcherKeyPatternParametersCallback)
COM_DECLARE_IID(IQMXSwitcherKeyDVEParameters, IID_IQMXSwitcherKeyDVEParameters)
COM_DECLARE_IID(IQMXSwitcherKeyDVEParametersCallback, IID_IQMXSwitcherKeyDVEParametersCallback)
COM_DECLARE_IID(IQMXSwitcherKeyFlyParameters, IID_IQMXSwitcherKeyFlyParameters)
COM_DECLARE_IID(IQMXSwitcherKeyFlyParametersCallback, IID_IQMXSwitcherKeyFlyParametersCallback)
COM_DECLARE_IID(IQMXSwitcherKeyFlyKeyFrameParameters, IID_IQMXSwitcherKeyFlyKeyFrameParameters)
COM_DECLARE_IID(IQMXSwitcherDownstreamKey, IID_IQMXSwitcherDownstreamKey)
COM_DECLARE_IID(IQMXSwitcherDownstreamKeyCallback, IID_IQMXSwitcherDownstreamKeyCallback)
COM_DECLARE_IID(IQMXSwitcherInput, IID_IQMXSwitcherInput)
COM_DECLARE_IID(IQMXSwitcherInputCallback, IID_IQMXSwitcherInputCallback)
COM_DECLARE_IID(IQMXSwitcherInputAux, IID_IQMXSwitcherInputAux)
COM_DECLARE_IID(IQMXSwitcherInputAuxCallback, IID_IQMXSwitcherInputAuxCallback)
COM_DECLARE_IID(IQMXSwitcherInputColorCallback, IID_IQMXSwitcherInputColorCallback)
COM_DECLARE_IID(IQMXSwitcherInputSuperSource, IID_IQMXSwitcherInputSuperSource)
COM_DECLARE_IID(IQMXSwitcherInputSuperSourceCallback, IID_IQMXSwitcherInputSuperSourceCallback)
COM_DECLARE_IID(IQMXSwitcherSuperSourceBox, IID_IQMXSwitcherSuperSourceBox)
COM_DECLARE_IID(IQMXSwitcherSuperSourceBoxCallback, IID_IQMXSwitcherSuperSourceBoxCallback)
COM_DECLARE_IID(IQMXSwitcherMultiView, IID_IQMXSwitcherMultiView)
COM_DECLARE_IID(IQMXSwitcherMultiViewCallback, IID_IQMXSwitcherMultiViewCallback)
COM_DECLARE_IID(IQMXSwitcherMultiViewIterator, IID_IQMXSwitcherMultiViewIterator)
COM_DECLARE_IID(IQMXSwitcherInputIterator, IID_IQMXSwitcherInputIterator)
COM_DECLARE_IID(IQMXSwitcherMixEffectBlockIterator, IID_IQMXSwitcherMixEffectBlockIterator)
COM_DECLARE_IID(IQMXSwitcherDownstreamKeyIterator, IID_IQMXSwitcherDownstreamKeyIterator)
COM_DECLARE_IID(IQMXSwitcherSuperSourceBoxIterator, IID_IQMXSwitcherSuperSourceBoxIterator)
COM_DECLARE_IID(IQMXSwitcherStartupState, IID_IQMXSwitcherStartupState)
COM_DECLARE_IID(IQMXSwitcherInputColor, IID_IQMXSwitcherInputColor)
COM_DECLARE_IID(IQMXSwitcherTransitionMixParameters, IID_IQMXSwitcherTransitionMixParameters)
COM_DECLARE_IID(IQMXSwitcherTransitionDipParameters, IID_IQMXSwitcherTransitionDipParameters)
COM_DECLARE_IID(IQMXSwitcherTransitionWipeParameters, IID_IQMXSwitcherTransitionWipeParameters)
COM_DECLARE_IID(IQMXSwitcherTransitionStingerParameters, IID_IQMXSwitcherTransitionStingerParameters)
COM_DECLARE_IID(IQMXSwitcherTransitionDVEParameters, IID_IQMXSwitcherTransitionDVEParameters)
COM_DECLARE_IID(IQMXSwitcherMixEffectBlock, IID_IQMXSwitcherMixEffectBlock)

// ---- media pool, media players, audio mixer, camera control and macros

inline constexpr IID IID_IQMXSwitcherFrame = {0x9883266F, 0xE1CD, 0x4C29, {0x94, 0x7F, 0x65, 0x78, 0xA9, 0x63, 0xB4, 0x08}};
inline constexpr IID IID_IQMXSwitcherAudio = {0x9F645016, 0xE05F, 0x4D02, {0x87, 0x67, 0x84, 0x9F, 0xD4, 0x30, 0x3F, 0xA8}};
inline constexpr IID IID_IQMXSwitcherLockCallback = {0xEF2491ED, 0x4A15, 0x4293, {0x86, 0x37, 0xD7, 0xB6, 0xAF, 0xC8, 0x50, 0x33}};
inline constexpr IID IID_IQMXSwitcherMediaPoolCallback = {0x8BBA2ECE, 0x1AD4, 0x4FE6, {0x8D, 0x9F, 0x1C, 0xB7, 0x1D, 0xC7, 0x7F, 0xB6}};
inline constexpr IID IID_IQMXSwitcherStills = {0xCF650700, 0xAE8E, 0x4697, {0x90, 0x2B, 0x61, 0x5C, 0xF8, 0xA4, 0x29, 0xBE}};
inline constexpr IID IID_IQMXSwitcherStillsCallback = {0x55081817, 0x969D, 0x40E0, {0xA6, 0xF6, 0xD0, 0xE0, 0x07, 0xF4, 0xD3, 0x70}};
inline constexpr IID IID_IQMXSwitcherClip = {0x1F538A57, 0x0542, 0x47C7, {0x87, 0x92, 0x4E, 0x2B, 0xC8, 0xAB, 0x13, 0x0E}};
inline constexpr IID IID_IQMXSwitcherClipCallback = {0xD17EB282, 0x2B5D, 0x44FE, {0x84, 0xD6, 0x1F, 0x7E, 0x86, 0xF5, 0x54, 0x81}};
inline constexpr IID IID_IQMXSwitcherMediaPlayer = {0xE516350D, 0xB1F6, 0x4D90, {0x9F, 0xDF, 0xFF, 0x51, 0x58, 0x91, 0xD6, 0x3A}};
inline constexpr IID IID_IQMXSwitcherMediaPlayerCallback = {0xFD1CA2CC, 0x067A, 0x452F, {0xA8, 0x82, 0x4E, 0x86, 0x1D, 0x7A, 0x2D, 0x3A}};
inline constexpr IID IID_IQMXSwitcherAudioMixerCallback = {0xB95D2E1E, 0x5C51, 0x417A, {0xA5, 0x21, 0x6F, 0x03, 0xFE, 0x55, 0x9F, 0x29}};
inline constexpr IID IID_IQMXSwitcherAudioInput = {0x351E076A, 0xE4E1, 0x4BEE, {0x9C, 0xC7, 0xF7, 0x3A, 0xC7, 0x0B, 0x8B, 0xEE}};
inline constexpr IID IID_IQMXSwitcherAudioInputCallback = {0x73937A8A, 0x0E15, 0x4039, {0x8E, 0xBB, 0xB2, 0x4E, 0x62, 0x0D, 0x05, 0x9A}};
inline constexpr IID IID_IQMXSwitcherAudioInputIterator = {0x235F82D6, 0x82AF, 0x4FFA, {0xB9, 0x56, 0x23, 0x57, 0x9A, 0xED, 0x0E, 0x27}};
inline constexpr IID IID_IQMXSwitcherAudioMonitorOutput = {0xC9C2F57A, 0x5C0A, 0x4A99, {0x93, 0x3E, 0x7D, 0xEE, 0x0B, 0x45, 0xA9, 0xB8}};
inline constexpr IID IID_IQMXSwitcherAudioMonitorOutputCallback = {0xB5A5E680, 0x3FE3, 0x4E94, {0x9A, 0xC5, 0xD1, 0x96, 0xB9, 0x2A, 0xCE, 0x59}};
inline constexpr IID IID_IQMXSwitcherAudioMonitorOutputIterator = {0x7C06D905, 0xAEB8, 0x4A6E, {0xAE, 0xB3, 0xE5, 0x09, 0x5F, 0x8B, 0xB1, 0x7B}};
inline constexpr IID IID_IQMXSwitcherCameraControl = {0x234C497B, 0xBA6D, 0x46AE, {0x99, 0x28, 0xA6, 0xDD, 0x5D, 0xB4, 0x96, 0x86}};
inline constexpr IID IID_IQMXSwitcherCameraControlCallback = {0x09CBE1F4, 0x3B36, 0x4F53, {0xB4, 0x3B, 0x54, 0xAA, 0xE7, 0xC2, 0x13, 0x24}};
inline constexpr IID IID_IQMXSwitcherCameraControlParameterIterator = {0xCF999B5A, 0x9870, 0x47BE, {0xBA, 0x5A, 0xF1, 0x33, 0x86, 0xE4, 0x6F, 0x50}};
inline constexpr IID IID_IQMXSwitcherMacroPool = {0x606B5B8C, 0xFEEA, 0x4B25, {0xB6, 0xC4, 0xE1, 0x15, 0x61, 0x7D, 0x1A, 0x63}};
inline constexpr IID IID_IQMXSwitcherMacroPoolCallback = {0xF0C09207, 0xE3B6, 0x4435, {0x96, 0x77, 0x1A, 0x55, 0xAB, 0x73, 0xBC, 0x85}};
inline constexpr IID IID_IQMXSwitcherMacroControl = {0x2E23E657, 0xA7F0, 0x4C4A, {0xBC, 0xBE, 0x4B, 0x8D, 0x3D, 0xD0, 0x61, 0xAC}};
inline constexpr IID IID_IQMXSwitcherMacroControlCallback = {0x873E58F8, 0xDEE7, 0x4257, {0xB6, 0x9D, 0x06, 0x9A, 0x48, 0xE3, 0x3A, 0x05}};
inline constexpr IID IID_IQMXSwitcherMacro = {0x9676AA0D, 0xCA55, 0x422E, {0xBE, 0x43, 0x76, 0x84, 0x0B, 0xC9, 0x6B, 0xC4}};
inline constexpr IID IID_IQMXSwitcherTransferMacro = {0x1D6C3F0E, 0x5B7A, 0x4E42, {0x9C, 0x1B, 0x6A, 0x2F, 0x8E, 0x4D, 0x3B, 0x10}};

COM_DECLARE_IID(IQMXSwitcherFrame, IID_IQMXSwitcherFrame)
COM_DECLARE_IID(IQMXSwitcherAudio, IID_IQMXSwitcherAudio)
COM_DECLARE_IID(IQMXSwitcherLockCallback, IID_IQMXSwitcherLockCallback)
COM_DECLARE_IID(IQMXSwitcherMediaPoolCallback, IID_IQMXSwitcherMediaPoolCallback)
COM_DECLARE_IID(IQMXSwitcherStills, IID_IQMXSwitcherStills)
COM_DECLARE_IID(IQMXSwitcherStillsCallback, IID_IQMXSwitcherStillsCallback)
COM_DECLARE_IID(IQMXSwitcherClip, IID_IQMXSwitcherClip)
COM_DECLARE_IID(IQMXSwitcherClipCallback, IID_IQMXSwitcherClipCallback)
COM_DECLARE_IID(IQMXSwitcherMediaPlayer, IID_IQMXSwitcherMediaPlayer)
COM_DECLARE_IID(IQMXSwitcherMediaPlayerCallback, IID_IQMXSwitcherMediaPlayerCallback)
COM_DECLARE_IID(IQMXSwitcherAudioMixerCallback, IID_IQMXSwitcherAudioMixerCallback)
COM_DECLARE_IID(IQMXSwitcherAudioInput, IID_IQMXSwitcherAudioInput)
COM_DECLARE_IID(IQMXSwitcherAudioInputCallback, IID_IQMXSwitcherAudioInputCallback)
COM_DECLARE_IID(IQMXSwitcherAudioInputIterator, IID_IQMXSwitcherAudioInputIterator)
COM_DECLARE_IID(IQMXSwitcherAudioMonitorOutput, IID_IQMXSwitcherAudioMonitorOutput)
COM_DECLARE_IID(IQMXSwitcherAudioMonitorOutputCallback, IID_IQMXSwitcherAudioMonitorOutputCallback)
COM_DECLARE_IID(IQMXSwitcherAudioMonitorOutputIterator, IID_IQMXSwitcherAudioMonitorOutputIterator)
COM_DECLARE_IID(IQMXSwitcherCameraControl, IID_IQMXSwitcherCameraControl)
COM_DECLARE_IID(IQMXSwitcherCameraControlCallback, IID_IQMXSwitcherCameraControlCallback)
COM_DECLARE_IID(IQMXSwitcherCameraControlParameterIterator, IID_IQMXSwitcherCameraControlParameterIterator)
COM_DECLARE_IID(IQMXSwitcherMacroPool, IID_IQMXSwitcherMacroPool)
COM_DECLARE_IID(IQMXSwitcherMacroPoolCallback, IID_IQMXSwitcherMacroPoolCallback)
COM_DECLARE_IID(IQMXSwitcherMacroControl, IID_IQMXSwitcherMacroControl)
COM_DECLARE_IID(IQMXSwitcherMacroControlCallback, IID_IQMXSwitcherMacroControlCallback)
COM_DECLARE_IID(IQMXSwitcherMacro, IID_IQMXSwitcherMacro)
COM_DECLARE_IID(IQMXSwitcherTransferMacro, IID_IQMXSwitcherTransferMacro)
COM_DECLARE_IID(IQMXSwitcherMediaPlayerIterator, IID_IQMXSwitcherMediaPlayerIterator)
COM_DECLARE_IID(IQMXSwitcherMediaPool, IID_IQMXSwitcherMediaPool)
COM_DECLARE_IID(IQMXSwitcherAudioMixer, IID_IQMXSwitcherAudioMixer)
COM_DECLARE_IID(IQMXSwitcherStillsPriorityLock, IID_IQMXSwitcherStillsPriorityLock)
COM_DECLARE_IID(IQMXSwitcherClipPriorityLock, IID_IQMXSwitcherClipPriorityLock)
