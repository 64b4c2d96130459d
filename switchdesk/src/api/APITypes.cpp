#include "APITypes.h"


#include <cstdint>


namespace api {

void registerInputIdMetaType()
{
    qRegisterMetaType<qlonglong>("QMXSwitcherInputId");
    qRegisterMetaType<qlonglong>("QMXSwitcherAudioInputId");
}

void registerAllMetaTypes()
{
    registerInputIdMetaType();
    qRegisterMetaType<uint>("uint32_t");
    qRegisterMetaType<int>("int32_t");
    registerEnumMetaType<QMXSwitcherVideoMode>("QMXSwitcherVideoMode");
    registerEnumMetaType<QMXSwitcherDownConversionMethod>("QMXSwitcherDownConversionMethod");
    registerEnumMetaType<QMXSwitcherConnectToFailure>("QMXSwitcherConnectToFailure");
    registerEnumMetaType<QMXSwitcherTransitionStyle>("QMXSwitcherTransitionStyle");
    registerEnumMetaType<QMXSwitcherTransitionSelection>("QMXSwitcherTransitionSelection");
    registerEnumMetaType<QMXSwitcherPatternStyle>("QMXSwitcherPatternStyle");
    registerEnumMetaType<QMXSwitcherDVETransitionStyle>("QMXSwitcherDVETransitionStyle");
    registerEnumMetaType<QMXSwitcherStingerTransitionSource>("QMXSwitcherStingerTransitionSource");
    registerEnumMetaType<QMXSwitcherKeyType>("QMXSwitcherKeyType");
    registerEnumMetaType<QMXSwitcherBorderBevelOption>("QMXSwitcherBorderBevelOption");
    registerEnumMetaType<QMXSwitcherFlyKeyFrame>("QMXSwitcherFlyKeyFrame");
    registerEnumMetaType<QMXSwitcherSuperSourceArtOption>("QMXSwitcherSuperSourceArtOption");
    registerEnumMetaType<QMXSwitcherMultiViewLayout>("QMXSwitcherMultiViewLayout");
    qRegisterMetaType<COMPtr<IQMXSwitcher>>("COMPtr<IQMXSwitcher>");
}

} // namespace api
