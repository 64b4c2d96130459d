// Reading scenario files and making the simulated devices they describe.
#include "app/Scenario.h"

#include "model/Device.h"
#include "model/Panel.h"
#include "model/Switcher.h"
#include "portavio/sim.h"
#include "usbdrv/sim.h"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace setupwell {

using namespace QMX::SwitcherConfig;
namespace sim = usbdrv::sim;

std::string SimDeviceEntry::value(const std::string& key, const std::string& fallback) const
{
    for (const auto& [k, v] : settings)
        if (k == key)
            return v;
    return fallback;
}

long SimDeviceEntry::number(const std::string& key, long fallback) const
{
    const std::string v = value(key, "");
    if (v.empty())
        return fallback;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 0);
    return end && !*end ? n : fallback;
}

namespace {

// The families of simulated devices, for the keys each of them reads.
enum Family : unsigned { UsbSwitcher = 1, XmegaSwitcher = 2, Panel = 4, GpiTally = 8, AnyDevice = 15 };

Family familyOf(std::uint16_t productId)
{
    if (sim::makeXmegaDevice(productId))
        return XmegaSwitcher;
    if (switcherModelName(productId))
        return UsbSwitcher;
    return productId == 0xBD50 ? GpiTally : Panel;
}

enum class ValueKind { Number, Address };

struct KeyRule {
    const char* key;
    ValueKind kind;
    long long min, max; // numbers only
    unsigned families;  // the devices that read it
};

constexpr unsigned kSwitchers = UsbSwitcher | XmegaSwitcher;
constexpr unsigned kAtmel = Panel | GpiTally;
constexpr long long kU32 = 0xFFFFFFFFll;
constexpr long long kDayMs = 24ll * 3600 * 1000;

// clang-format off
const KeyRule kKeys[] = {
    {"fpga",                   ValueKind::Number,  0, 0xFFFF,  kSwitchers | kAtmel},
    {"cpu",                    ValueKind::Number,  0, 0xFF,    kSwitchers},
    {"checksum",               ValueKind::Number,  0, kU32,    AnyDevice},
    {"fs",                     ValueKind::Number,  0, 0xFF,    kSwitchers},
    {"avr",                    ValueKind::Number,  0, 0xFF,    kAtmel},
    {"crc",                    ValueKind::Number,  0, kU32,    XmegaSwitcher},
    {"mode",                   ValueKind::Number,  0, 1,       XmegaSwitcher},
    {"pagesize",               ValueKind::Number,  1, 0xFFFF,  XmegaSwitcher},
    {"ready",                  ValueKind::Number,  0, 1,       AnyDevice},
    {"powered",                ValueKind::Number,  0, 0xFF,    GpiTally},
    {"switchermode",           ValueKind::Number,  0, 0xFF,    GpiTally},
    {"bank",                   ValueKind::Number,  0, 0xFF,    GpiTally},
    {"dhcp",                   ValueKind::Number,  0, 1,       kSwitchers | GpiTally},
    {"ip",                     ValueKind::Address, 0, 0,       kSwitchers | GpiTally},
    {"mask",                   ValueKind::Address, 0, 0,       kSwitchers | GpiTally},
    {"gateway",                ValueKind::Address, 0, 0,       kSwitchers | GpiTally},
    {"leased",                 ValueKind::Address, 0, 0,       GpiTally},
    {"switcher",               ValueKind::Address, 0, 0,       GpiTally},
    {"needsfirmware",          ValueKind::Number,  0, 1,       UsbSwitcher | kAtmel},
    {"latency-us",             ValueKind::Number,  0, 1000000, AnyDevice},
    {"plug-after-ms",          ValueKind::Number,  0, kDayMs,  AnyDevice},
    {"unplug-after-ms",        ValueKind::Number,  0, kDayMs,  AnyDevice},
    {"unplug-after-transfers", ValueKind::Number,  0, 1000000000, AnyDevice},
    {"save-reads",             ValueKind::Number,  0, 1000000, kSwitchers},
    {"portavio",               ValueKind::Number,  0, 1,       UsbSwitcher},
};
// clang-format on

// The switchers the capture-card SDK presents: 0xBD48 and 0xBD5C found by
// its iterator, 0xBD52 announced.
bool portavioPresents(std::uint16_t productId)
{
    return productId == 0xBD48 || productId == 0xBD5C || productId == 0xBD52;
}

// Why `key=value` cannot describe a device of `family`; empty when it can.
std::string settingProblem(const std::string& key, const std::string& value, Family family, const std::string& pid)
{
    const KeyRule* rule = nullptr;
    for (const KeyRule& r : kKeys)
        if (key == r.key)
            rule = &r;
    if (!rule)
        return "unknown key \"" + key + "\"";
    if (!(rule->families & family) ||
        (key == "portavio" && !portavioPresents(std::uint16_t(std::stoul(pid, nullptr, 0)))))
        return "key \"" + key + "\" does not apply to device " + pid;
    const std::string setting = key + "=" + value;
    if (rule->kind == ValueKind::Address) {
        std::uint32_t address = 0;
        return parseDottedQuad(value, &address) ? std::string() : setting + ": not a dotted address (a.b.c.d)";
    }
    // Read as SimDeviceEntry::number reads it (decimal, 0x hex, 0 octal).
    char* end = nullptr;
    errno = 0;
    const long long n = value.empty() ? 0 : std::strtoll(value.c_str(), &end, 0);
    if (value.empty() || !end || *end || errno == ERANGE)
        return setting + ": not a number";
    if (n < rule->min || n > rule->max)
        return setting + ": out of range " + std::to_string(rule->min) + ".." + std::to_string(rule->max);
    return {};
}

} // namespace

bool parseScenario(const std::string& text, std::vector<SimDeviceEntry>* out, std::string* error)
{
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        const auto hash = line.find('#');
        if (hash != std::string::npos)
            line.resize(hash);
        std::istringstream words(line);
        std::string word;
        if (!(words >> word))
            continue;
        auto fail = [&](const std::string& what) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (word != "device")
            return fail("expected \"device\"");
        std::string pid;
        if (!(words >> pid))
            return fail("a product id is missing");
        // Digits first: the conversion takes a minus sign as a count down
        // from 2^64, so "-18446744073709503160" would be 0xBD48.
        char* end = nullptr;
        const bool digits = !pid.empty() && pid[0] >= '0' && pid[0] <= '9';
        const unsigned long id = std::strtoul(pid.c_str(), &end, 0);
        SimDeviceEntry entry;
        entry.productId = std::uint16_t(id);
        if (!digits || !end || *end || id > 0xFFFF || !makeSimDevice(entry))
            return fail("unknown product " + pid);
        const Family family = familyOf(entry.productId);
        while (words >> word) {
            const auto eq = word.find('=');
            if (eq == std::string::npos || eq == 0)
                return fail("expected key=value, got " + word);
            const std::string key = word.substr(0, eq), value = word.substr(eq + 1);
            if (const std::string problem = settingProblem(key, value, family, pid); !problem.empty())
                return fail(problem);
            // A second value would be ignored: the first one is read.
            if (std::any_of(entry.settings.begin(), entry.settings.end(),
                            [&](const auto& kv) { return kv.first == key; }))
                return fail("key \"" + key + "\" given twice");
            entry.settings.emplace_back(key, value);
        }
        out->push_back(std::move(entry));
    }
    return true;
}

bool builtInScenario(const std::string& name, std::vector<SimDeviceEntry>* out)
{
    const std::pair<const char*, const char*> table[] = {
        {"switcher", "device 0xBD48"},
        {"switcher-outdated", "device 0xBD48 fpga=40 latency-us=150"},
        {"switcher-unready", "device 0xBD48 ready=0 latency-us=150"},
        {"xmega", "device 0xBD87 latency-us=300"},
        {"panel", "device 0xBD4A"},
        {"gpi", "device 0xBD50 bank=8"},
        {"gpi-routers", "device 0xBD50 switchermode=0 latency-us=100"},
        {"two", "device 0xBD48\ndevice 0xBD50"},
        {"none", ""},
    };
    for (const auto& [n, text] : table) {
        if (name == n) {
            std::string error;
            return parseScenario(text, out, &error);
        }
    }
    return false;
}

namespace {

void putBE(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v, int width)
{
    if (bytes.size() < at + width)
        bytes.resize(at + width, 0);
    for (int i = 0; i < width; ++i)
        bytes[at + i] = std::uint8_t(v >> (8 * (width - 1 - i)));
}

std::uint32_t ip(const SimDeviceEntry& s, const char* key, const char* fallback)
{
    std::uint32_t v = 0;
    parseDottedQuad(s.value(key, fallback), &v);
    return v;
}

// A switcher's configuration memory (the layout of the configuration model).
std::vector<std::uint8_t> switcherMemory(const SimDeviceEntry& s)
{
    const ExpectedSoftware* e = expectedSoftware(s.productId);
    std::vector<std::uint8_t> m(64, 0);
    putBE(m, 0, std::uint32_t(s.number("fpga", e ? e->fpgaVersion : 1)), 2);
    putBE(m, 2, std::uint32_t(s.number("cpu", e ? e->cpuVersion : 0)), 1);
    putBE(m, 4, std::uint32_t(s.number("checksum", e ? long(e->cpuChecksum) : 0)), 4);
    if (s.number("ready", 1))
        putBE(m, 8, (kMakerMacPrefix << 8) | 0x12, 4);
    putBE(m, 12, 0x3456, 2);
    putBE(m, 16, std::uint32_t(s.number("dhcp", 0)), 1);
    putBE(m, 20, ip(s, "ip", "192.168.10.240"), 4);
    putBE(m, 24, ip(s, "mask", "255.255.255.0"), 4);
    putBE(m, 28, ip(s, "gateway", "192.168.10.1"), 4);
    putBE(m, 32, ip(s, "ip", "192.168.10.240"), 4);
    putBE(m, 36, ip(s, "mask", "255.255.255.0"), 4);
    putBE(m, 40, ip(s, "gateway", "192.168.10.1"), 4);
    const int fs = (s.productId == 0xBD48 || s.productId == 0xBD5C) ? 1 : 0;
    putBE(m, 50, std::uint32_t(s.number("fs", fs)), 1);
    return m;
}

} // namespace

void unplugAfterTransfers(sim::Device& device, long count)
{
    auto left = std::make_shared<std::atomic<long>>(count);
    device.setUnplugHook([left](const sim::Transfer&) { return left->fetch_sub(1) == 1; });
}

namespace {

std::shared_ptr<sim::Device> makeSimDeviceUncounted(const SimDeviceEntry& s)
{
    const std::uint32_t latency = std::uint32_t(s.number("latency-us", 0));
    if (auto x = sim::makeXmegaDevice(s.productId)) {
        x->setMemory(0, switcherMemory(s));
        if (s.number("ready", 1))
            x->setMemory(60, {0x01, 0x23, 0x45, 0x67});
        const ExpectedSoftware* e = expectedSoftware(s.productId);
        const auto crc = std::uint32_t(s.number("crc", e ? long(e->xmegaCrc) : 0));
        x->setCrc(crc, crc);
        x->setMode(int(s.number("mode", 0)));
        if (const long pageSize = s.number("pagesize", 0); pageSize > 0)
            x->setPageSize(std::uint16_t(pageSize));
        x->setLatencyMicroseconds(latency);
        if (const long reads = s.number("save-reads", 0); reads > 0)
            x->setSaveRegister(44, int(reads));
        return x;
    }
    auto d = sim::makeDevice(s.productId);
    if (!d)
        return nullptr;
    d->setNeedsFirmware(s.number("needsfirmware", 0) != 0);
    d->setLatencyMicroseconds(latency);
    if (switcherModelName(s.productId)) {
        d->setRegisters(d->configBase(), switcherMemory(s));
        // How many save checks (about half a second each) the switcher takes
        // to confirm applied settings.
        if (const long reads = s.number("save-reads", 0); reads > 0)
            d->setSaveRegister(d->configBase() + 44, int(reads));
        return d;
    }
    const ExpectedPanelSoftware* e = expectedPanelSoftware(s.productId);
    std::vector<std::uint8_t> r(200, 0);
    putBE(r, 0, std::uint32_t(s.number("fpga", e->fpgaVersion)), 1);
    putBE(r, 1, std::uint32_t(s.number("avr", e->avr32Version)), 1);
    putBE(r, 2, s.number("ready", 1) ? 0x0A0B0C0D : 0xFFFFFFFF, 4);
    if (s.productId == 0xBD50) {
        const bool dhcp = s.number("dhcp", 0) != 0;
        putBE(r, 135, dhcp ? 1 : 0, 1);
        putBE(r, 136, ip(s, "ip", "192.168.10.50"), 4);
        putBE(r, 140, ip(s, "mask", "255.255.255.0"), 4);
        putBE(r, 144, ip(s, "gateway", "192.168.10.1"), 4);
        putBE(r, 148, dhcp ? ip(s, "leased", "192.168.10.77") : ip(s, "ip", "192.168.10.50"), 4);
        putBE(r, 152, ip(s, "mask", "255.255.255.0"), 4);
        putBE(r, 156, ip(s, "gateway", "192.168.10.1"), 4);
        putBE(r, 172, std::uint32_t(s.number("checksum", long(e->avr32Checksum))), 4);
        putBE(r, 176, ip(s, "switcher", "192.168.10.240"), 4);
        const int bank = int(s.number("bank", 0));
        for (int i = 0; i < 8; ++i)
            putBE(r, 182 + i, std::uint32_t(bank + i), 1);
        putBE(r, 192, std::uint32_t(s.number("switchermode", 1)), 1);
        d->setStatusE1(std::uint8_t(s.number("powered", 1)));
    } else {
        putBE(r, 169, std::uint32_t(s.number("checksum", long(e->avr32Checksum))), 4);
    }
    d->setRegisters(0, r);
    return d;
}

} // namespace

std::shared_ptr<sim::Device> makeSimDevice(const SimDeviceEntry& s)
{
    auto device = makeSimDeviceUncounted(s);
    if (const long count = s.number("unplug-after-transfers", 0); device && count > 0)
        unplugAfterTransfers(*device, count);
    return device;
}

SimScenario::SimScenario(QObject* parent) : QObject(parent) {}

void SimScenario::loadFromEnvironment()
{
    std::vector<SimDeviceEntry> entries;
    const char* chosen = std::getenv("SETUPWELL_SIM_SCENARIO");
    const std::string name = chosen && *chosen ? chosen : "switcher";
    std::string error;
    if (!builtInScenario(name, &entries) && !readScenarioFile(name, &entries, &error)) {
        std::fprintf(stderr, "setupwell: scenario %s not used: %s\n", name.c_str(), error.c_str());
        entries.clear();
        builtInScenario("switcher", &entries);
    }
    start(entries);
}

bool readScenarioFile(const std::string& path, std::vector<SimDeviceEntry>* out, std::string* error)
{
    // A directory opens and reads as nothing: it would pass for a scenario
    // without devices.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        *error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        *error = "not a file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = std::string("cannot open the file: ") + std::strerror(errno);
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read the file";
        return false;
    }
    return parseScenario(text.str(), out, error);
}

namespace {

// A switcher the capture-card SDK presents instead of the USB driver.
void plugPortavioSwitcher(const SimDeviceEntry& entry)
{
    portavio::sim::install();
    portavio::sim::CardConfig card;
    card.modelName = switcherModelName(entry.productId);
    card.hasInput = card.hasOutput = false;
    card.announcedAsStreaming = entry.productId == 0xBD52;
    card.switcher.productId = entry.productId;
    card.switcher.memory = switcherMemory(entry);
    portavio::sim::plugCard(card);
}

} // namespace

void SimScenario::start(const std::vector<SimDeviceEntry>& entries)
{
    for (const auto& entry : entries) {
        if (entry.number("portavio", 0)) {
            plugPortavioSwitcher(entry);
            continue;
        }
        auto device = makeSimDevice(entry);
        if (!device)
            continue;
        m_devices.push_back(device);
        const long plugAfter = entry.number("plug-after-ms", 0);
        if (plugAfter > 0)
            QTimer::singleShot(int(plugAfter), this, [device] { sim::plug(device); });
        else
            sim::plug(device);
        const long unplugAfter = entry.number("unplug-after-ms", 0);
        if (unplugAfter > 0)
            QTimer::singleShot(int(plugAfter + unplugAfter), this, [device] { sim::unplug(device); });
    }
}

} // namespace setupwell
