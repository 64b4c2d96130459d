// The rules for which switcher inputs an aux menu and an input list offer.
#pragma once

#include <QString>
#include <QtGlobal>

// Which inputs the switcher-backed lists offer. The two lists differ on
// purpose: an aux output takes any input that shares one bit with its mask,
// while the input combo box lists only inputs that have every bit of it.
// 32-bit masks are widened with their sign before they are compared with the
// inputs' 64-bit availability.

inline bool auxMenuOffersInput(qint64 availability, qint32 auxMask)
{
    return (availability & qint64(auxMask)) != 0;
}

inline bool inputComboOffersInput(qint64 availability, int mask)
{
    const qint64 wide = qint64(mask);
    return wide != 0 && (availability & wide) == wide;
}

// "Aux1" for the first aux output (index 0).
inline QString auxMenuTitle(int auxIndex)
{
    return QStringLiteral("Aux%1").arg(auxIndex + 1);
}
