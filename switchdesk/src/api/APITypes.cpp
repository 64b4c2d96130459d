// Registration of the SDK's types with Qt's meta-type system, so their values
// can cross threads in queued signals; registerAllMetaTypes() does them all.
#include "APITypes.h"

#include <QList>


#include <cstdint>


namespace api {

// Binds type names, as text, to Qt meta-type ids. Qt finds a queued argument's type by the
// spelling in the signal's signature and does not see through C++ typedefs, so an alias needs an
// entry of its own. Both input id names here resolve to the existing qlonglong id, while
// enumerations and COM holders get ids of their own. registerAllMetaTypes() runs the smaller
// helpers along with its own list.
void registerInputIdMetaType()
{
    qRegisterMetaType<qlonglong>("QMXSwitcherInputId");
    qRegisterMetaType<qlonglong>("QMXSwitcherAudioInputId");
}

void registerMediaPoolMetaTypes()
{
    qRegisterMetaType<QMXSwitcherHash>("QMXSwitcherHash");
    registerEnumMetaType<QMXSwitcherMediaPoolEventType>("QMXSwitcherMediaPoolEventType");
    // Queuing a signal copies the holder, and its copy constructor takes a reference, so the frame
    // outlives the sender's own holder until delivery.
    qRegisterMetaType<COMPtr<IQMXSwitcherFrame>>("COMPtr<IQMXSwitcherFrame>");
}

void registerUintListMetaType()
{
    // The lookup goes by name and yields UnknownType if nothing has registered this spelling yet.
    const int id = QMetaType::type("QList<uint>");
    if (id != QMetaType::UnknownType)
        QMetaType::registerTypedef("QList<uint32_t>", id);
    else
        qRegisterMetaType<QList<uint>>("QList<uint32_t>");
}

void registerAllMetaTypes()
{
    registerInputIdMetaType();
    // Qt knows uint by that name only; without this alias a parameter spelled uint32_t would not
    // resolve.
    qRegisterMetaType<uint>("uint32_t");
    qRegisterMetaType<int>("int32_t");
    // Each enumeration passed here also needs its Q_DECLARE_METATYPE in the header, or the
    // template does not compile.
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
    // The matching Q_DECLARE_METATYPE stands in COMPtr.h, unlike those of the other holders.
    qRegisterMetaType<COMPtr<IQMXSwitcher>>("COMPtr<IQMXSwitcher>");
    registerEnumMetaType<QMXSwitcherAudioMixOption>("QMXSwitcherAudioMixOption");
    registerEnumMetaType<QMXSwitcherMediaPlayerSourceType>("QMXSwitcherMediaPlayerSourceType");
    registerEnumMetaType<QMXSwitcherMacroPoolEventType>("QMXSwitcherMacroPoolEventType");
    registerEnumMetaType<QMXSwitcherMacroRunStatus>("QMXSwitcherMacroRunStatus");
    registerEnumMetaType<QMXSwitcherMacroRecordStatus>("QMXSwitcherMacroRecordStatus");
    registerMediaPoolMetaTypes();
    qRegisterMetaType<COMPtr<IQMXSwitcherAudio>>("COMPtr<IQMXSwitcherAudio>");
    qRegisterMetaType<COMPtr<IQMXSwitcherTransferMacro>>("COMPtr<IQMXSwitcherTransferMacro>");
    registerUintListMetaType();
}

} // namespace api
