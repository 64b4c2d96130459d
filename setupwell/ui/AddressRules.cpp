// The rules an address, mask and gateway must meet together.
#include "ui/AddressRules.h"

#include "model/Device.h"

#include <QCoreApplication>

namespace {

std::uint32_t parse(const QString& text)
{
    std::uint32_t v = 0;
    return QMX::SwitcherConfig::parseDottedQuad(text.toStdString(), &v) ? v : 0xFFFFFFFFu;
}

// The highest byte comes first: 0xC0A80114 gives 192.168.1.20.
QString dotted(std::uint32_t v)
{
    return QStringLiteral("%1.%2.%3.%4").arg(v >> 24).arg((v >> 16) & 0xFF).arg((v >> 8) & 0xFF).arg(v & 0xFF);
}

QString tr(const char* text) { return QCoreApplication::translate("SwitcherConfig", text); }

AddressVerdict refuse(const QString& text) { return {AddressVerdict::Refused, text}; }

} // namespace

AddressVerdict checkAddresses(const QString& ipText, const QString& maskText, const QString& gatewayText)
{
    const std::uint32_t ip = parse(ipText), mask = parse(maskText), gateway = parse(gatewayText);
    const std::uint32_t hostBits = ~mask;
    // Contiguous ones from the top: the inverted mask is of the form 0..01..1.
    if (mask == 0xFFFFFFFFu || (hostBits & (hostBits + 1)) != 0)
        return refuse(tr("The subnet mask %1 is invalid, and can't be used.").arg(maskText));
    const struct {
        std::uint32_t value;
        const char* name;
    } entries[] = {{ip, "IP address"}, {mask, "subnet mask"}, {gateway, "gateway address"}};
    for (const auto& e : entries) {
        const QString name = tr(e.name), value = dotted(e.value);
        // These values are refused whatever the mask: all zeros, all ones and the loopback range
        // 127.x.x.x.
        if (e.value == 0 || e.value == 0xFFFFFFFFu || (e.value >> 24) == 127)
            return refuse(tr("The %1 %2 can't be used.").arg(name, value));
        // The mask's own host part is zero by definition, so the tests below would call it a
        // network address. An IP address equal to the mask is skipped here as well, but the range
        // check after the loop refuses it.
        if (e.value == mask)
            continue;
        if ((e.value & hostBits) == hostBits)
            return refuse(tr("The %1 %2 is a broadcast address, and can't be used.").arg(name, value));
        if ((e.value & hostBits) == 0)
            return refuse(tr("The %1 %2 is the network address for the subnet, and can't be used.").arg(name, value));
    }
    const std::uint32_t network = ip & mask, broadcast = network | hostBits;
    if (!(ip > network && ip < broadcast))
        return refuse(
            tr("The IP address %1 is not within the valid network range for the given subnet mask.").arg(ipText));
    if (ip == gateway)
        return refuse(tr("The IP and gateway are the same address, please correct one of them."));
    if ((ip & mask) != (gateway & mask))
        return {AddressVerdict::NeedsConfirmation,
                tr("The IP address %1 and gateway %2 are not in the same subnet.").arg(ipText, gatewayText)};
    return {};
}

// Only the notation is checked; the mask and range rules of checkAddresses are not applied here.
AddressVerdict checkSwitcherAddress(const QString& text)
{
    std::uint32_t v = 0;
    if (!QMX::SwitcherConfig::parseDottedQuad(text.toStdString(), &v))
        return refuse(tr("The switcher address %1 is invalid, and can't be used.").arg(text));
    return {};
}
