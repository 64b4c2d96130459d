// The simulated devices a run of Setupwell starts with, chosen by
// SETUPWELL_SIM_SCENARIO: a built-in name ("switcher", "switcher-outdated",
// "switcher-unready", "xmega", "panel", "gpi", "gpi-routers", "two",
// "none") or the path of a scenario file, one device per line:
//
//   # comment
//   device 0xBD48 fpga=44 ip=192.168.10.240 mask=255.255.255.0 gateway=192.168.10.1
//   device 0xBD50 powered=1 switchermode=1 bank=8 dhcp=0 latency-us=300
//   device 0xBD4A plug-after-ms=3000
//
// Keys: fpga, cpu, checksum, fs (file-system id), avr (AVR32 version),
// crc (XMEGA CRC), mode (an XMEGA switcher's; 1 is its loader), pagesize
// (the XMEGA loader's page size), ready, powered, switchermode, bank, dhcp,
// ip, mask, gateway, switcher (the GPI/tally box's switcher address), leased (the
// address a GPI/tally box with dhcp=1 was given), needsfirmware,
// latency-us (per transfer), plug-after-ms, unplug-after-ms,
// unplug-after-transfers (the plug is pulled once the device has answered
// that many transfers: a step cut short at a known point, whatever the
// timing), save-reads (a switcher confirms applied settings after that many
// save checks), portavio (1: a switcher 0xBD48, 0xBD5C or 0xBD52 that the
// capture-card SDK presents instead of the USB driver; the plug and latency
// keys do not apply to it).
#pragma once

#include <QObject>

#include <memory>
#include <string>
#include <vector>

namespace usbdrv::sim {
class Device;
}

namespace setupwell {

struct SimDeviceEntry {
    std::uint16_t productId = 0;
    std::vector<std::pair<std::string, std::string>> settings;
    std::string value(const std::string& key, const std::string& fallback) const;
    long number(const std::string& key, long fallback) const;
};

// Parses scenario text; false with a message that names the line and the
// setting and says why: an unknown product or key, a key the device does
// not read, a key given twice, a value that is not a number or address or
// is out of the key's range.
bool parseScenario(const std::string& text, std::vector<SimDeviceEntry>* out, std::string* error);
// Reads and parses a scenario file; false with a message (also when it
// cannot be opened or is not a file).
bool readScenarioFile(const std::string& path, std::vector<SimDeviceEntry>* out, std::string* error);
// The built-in scenarios by name; false for unknown names.
bool builtInScenario(const std::string& name, std::vector<SimDeviceEntry>* out);
// A simulated device in the state an entry describes (not plugged yet).
std::shared_ptr<usbdrv::sim::Device> makeSimDevice(const SimDeviceEntry& entry);
// Pulls the device's plug once it has answered `count` more transfers,
// counted from now on whichever thread makes them.
void unplugAfterTransfers(usbdrv::sim::Device& device, long count);

// Plugs the scenario's devices (now or after their delays) and keeps them
// for the program's life.
class SimScenario : public QObject {
    Q_OBJECT
public:
    explicit SimScenario(QObject* parent = nullptr);
    // From SETUPWELL_SIM_SCENARIO, else the built-in "switcher". Messages
    // go to stderr; an unusable scenario falls back to the default.
    void loadFromEnvironment();
    void start(const std::vector<SimDeviceEntry>& entries);

private:
    std::vector<std::shared_ptr<usbdrv::sim::Device>> m_devices;
};

} // namespace setupwell
