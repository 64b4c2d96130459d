// The SDK's value types as Qt meta types, so that they can travel in queued
// signals. Enumerations are registered as types of their own; input ids as
// typedefs of qlonglong.
#pragma once

#include "COMPtr.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QMetaType>

Q_DECLARE_METATYPE(QMXSwitcherVideoMode)
Q_DECLARE_METATYPE(QMXSwitcherDownConversionMethod)
Q_DECLARE_METATYPE(QMXSwitcherConnectToFailure)
Q_DECLARE_METATYPE(QMXSwitcherTransitionStyle)
Q_DECLARE_METATYPE(QMXSwitcherTransitionSelection)
Q_DECLARE_METATYPE(QMXSwitcherPatternStyle)
Q_DECLARE_METATYPE(QMXSwitcherDVETransitionStyle)
Q_DECLARE_METATYPE(QMXSwitcherStingerTransitionSource)
Q_DECLARE_METATYPE(QMXSwitcherKeyType)
Q_DECLARE_METATYPE(QMXSwitcherBorderBevelOption)
Q_DECLARE_METATYPE(QMXSwitcherFlyKeyFrame)
Q_DECLARE_METATYPE(QMXSwitcherSuperSourceArtOption)
Q_DECLARE_METATYPE(QMXSwitcherMultiViewLayout)
Q_DECLARE_METATYPE(QMXSwitcherAudioMixOption)
Q_DECLARE_METATYPE(QMXSwitcherMediaPlayerSourceType)
Q_DECLARE_METATYPE(QMXSwitcherMediaPoolEventType)
Q_DECLARE_METATYPE(QMXSwitcherMacroPoolEventType)
Q_DECLARE_METATYPE(QMXSwitcherMacroRunStatus)
Q_DECLARE_METATYPE(QMXSwitcherMacroRecordStatus)
Q_DECLARE_METATYPE(QMXSwitcherHash)
Q_DECLARE_METATYPE(COMPtr<IQMXSwitcherFrame>)
Q_DECLARE_METATYPE(COMPtr<IQMXSwitcherAudio>)
Q_DECLARE_METATYPE(COMPtr<IQMXSwitcherTransferMacro>)

namespace api {

// Registers the name "QMXSwitcherInputId" (and "QMXSwitcherAudioInputId")
// as qlonglong. Harmless when repeated.
void registerInputIdMetaType();

// Registers one enumeration under its own name. Harmless when repeated.
template <class E> void registerEnumMetaType(const char* name) { qRegisterMetaType<E>(name); }

// "QMXSwitcherHash", "QMXSwitcherMediaPoolEventType" and the frame holder:
// what the stills and clip wrappers carry.
void registerMediaPoolMetaTypes();
// "QList<uint32_t>" as Qt's list of unsigned ints (a new type when Qt does
// not know that list).
void registerUintListMetaType();

// Every SDK type a wrapper signal carries, plus "uint32_t" and "int32_t":
// called once at start, before the first switcher is handed out.
void registerAllMetaTypes();

} // namespace api
