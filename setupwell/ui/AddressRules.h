// The checks of an IP address, subnet mask and gateway taken together,
// before anything is written to a device.
#pragma once

#include <QString>

struct AddressVerdict {
    enum Kind { Accepted, Refused, NeedsConfirmation } kind = Accepted;
    QString text; // the message to show (refusal or question)
};

AddressVerdict checkAddresses(const QString& ip, const QString& mask, const QString& gateway);
// The switcher address a GPI/tally box follows: refused when it is not four
// dotted octets, which the box could not be sent.
AddressVerdict checkSwitcherAddress(const QString& address);
