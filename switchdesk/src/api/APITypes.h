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

namespace api {

// Registers the name "QMXSwitcherInputId" (and "QMXSwitcherAudioInputId")
// as qlonglong. Harmless when repeated.
void registerInputIdMetaType();

// Registers one enumeration under its own name. Harmless when repeated.
template <class E> void registerEnumMetaType(const char* name) { qRegisterMetaType<E>(name); }

// Every SDK type a wrapper signal carries, plus "uint32_t" and "int32_t":
// called once at start, before the first switcher is handed out.
void registerAllMetaTypes();

} // namespace api
