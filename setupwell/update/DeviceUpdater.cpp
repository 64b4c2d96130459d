// The update thread: package check, sections, weights and the writes.
#include "update/DeviceUpdater.h"
#include "update/PackageWriter.h"

namespace QMX::SwitcherConfig {

using namespace QMX::Firmware;

DeviceUpdater::DeviceUpdater(QObject* parent) : QThread(parent)
{
    qRegisterMetaType<DeviceUpdater::UpdateResult>("DeviceUpdater::UpdateResult");
    qRegisterMetaType<DeviceUpdater::UpdateResult>("QMX::SwitcherConfig::DeviceUpdater::UpdateResult");
}

DeviceUpdater::~DeviceUpdater() { wait(); }

void DeviceUpdater::setDevice(IDevice* device)
{
    if (device != m_device)
        m_packageCheck.reset();
    m_device = device;
}

bool DeviceUpdater::waitAndClear()
{
    const bool ok = wait();
    m_device = nullptr;
    m_packageCheck.reset();
    return ok;
}

bool DeviceUpdater::deviceNeedsRestart(bool* restart) { return m_device && m_device->checkRestartRequired(restart); }

namespace {
// Why a package that was read is not whole, from the reader's status.
DeviceUpdater::PackageFault loadFault(const FirmwarePackage& package, int status)
{
    switch (status) {
    case QMX::Firmware::PackageTooShort:
        return DeviceUpdater::PackageFault::CutShort;
    case QMX::Firmware::PackageDigestMismatch:
        // A file that stops inside a record is not whole, whatever its sum.
        return package.cutShort() ? DeviceUpdater::PackageFault::CutShort
                                  : DeviceUpdater::PackageFault::SumMismatch;
    case QMX::Firmware::PackageTooLarge:
        return DeviceUpdater::PackageFault::TooLarge;
    default:
        return DeviceUpdater::PackageFault::BadLayout;
    }
}

// Notes what is wrong with the package where the caller wants it.
DeviceUpdater::PackageCheck told(DeviceUpdater::PackageProblem* problem, DeviceUpdater::PackageCheck check,
                                 DeviceUpdater::PackageFault why, const std::string& where)
{
    if (problem)
        *problem = {where, 0, why};
    return check;
}
} // namespace

bool DeviceUpdater::loadFirmwareSections(const std::string& path, std::uint32_t deviceId, SectionList* list)
{
    FirmwarePackage package;
    const int loaded = package.load(path);
    const int found = loaded == PackageOk ? package.findSections(1, deviceId, list) : loaded;
    if (loaded != PackageOk || found != PackageOk || list->empty()) {
        list->clear();
        return false;
    }
    return true;
}

DeviceUpdater::PackageCheck DeviceUpdater::checkPackage(std::uint16_t productId, PackageProblem* problem)
{
    return checkPackageFor(productId, nullptr, problem);
}

DeviceUpdater::PackageCheck DeviceUpdater::readSections(std::uint16_t productId, const std::string& path,
                                                        SectionList* list, PackageProblem* problem)
{
    list->clear();
    auto fault = [problem](PackageCheck check, PackageFault why, const std::string& where) {
        return told(problem, check, why, where);
    };
    if (path.empty())
        return fault(PackageMissing, PackageFault::NotFound, firmwareFolder() + "/" + firmwareFileName(productId));
    FirmwarePackage package;
    const int loaded = package.load(path);
    if (loaded == QMX::Firmware::PackageUnreadable) {
        // There, or perhaps there, but not to be read: the user is told why.
        if (problem)
            *problem = {path, package.systemError()};
        return PackageUnreadable;
    }
    if (loaded != PackageOk)
        return fault(PackageDamaged, loadFault(package, loaded), path);
    const int found = package.findSections(1, packageDeviceId(productId), list);
    if (found != PackageOk)
        return fault(PackageDamaged, loadFault(package, found), path);
    if (list->empty())
        return fault(PackageDamaged, PackageFault::NoSoftwareForDevice, path);
    return PackageReady;
}

DeviceUpdater::PackageCheck DeviceUpdater::checkPackageFor(std::uint16_t productId, IDevice* device,
                                                           PackageProblem* problem, bool* settled)
{
    if (settled)
        *settled = true;
    if (!firmwareFileName(productId))
        return PackageReady;
    const std::string path = locateFirmwareFile(productId);
    auto fault = [problem](PackageCheck check, PackageFault why, const std::string& where) {
        return told(problem, check, why, where);
    };
    SectionList list;
    const PackageCheck read = readSections(productId, path, &list, problem);
    if (read != PackageReady)
        return read;
    std::vector<std::vector<std::uint8_t>> payloads;
    if (!encodeSections(list, &payloads))
        return fault(PackageDamaged, PackageFault::SectionUnpackable, path);
    // A whole package whose sections the device cannot take, or which do
    // not fit its flash, is as unusable as a damaged one. A device that
    // cannot tell yet is asked again when the update begins.
    if (!device)
        return PackageReady;
    if (!deviceTakesSections(device, list))
        return fault(PackageDamaged, PackageFault::SectionsRefused, path);
    const SectionFit fit = device->fitsSectionsAsItIs(placements(list, payloads));
    if (settled)
        *settled = fit != SectionFit::Unknown;
    if (fit == SectionFit::DoesNotFit)
        return fault(PackageDamaged, PackageFault::DoesNotFit, path);
    return PackageReady;
}

std::vector<SectionPlacement> DeviceUpdater::placements(const SectionList& sections,
                                                        const std::vector<std::vector<std::uint8_t>>& payloads)
{
    std::vector<SectionPlacement> out;
    for (std::size_t i = 0; i < sections.size() && i < payloads.size(); ++i)
        out.push_back(
            {sections[i]->kind, sections[i]->target, sections[i]->address, std::uint32_t(payloads[i].size())});
    return out;
}

DeviceUpdater::PackageCheck DeviceUpdater::checkDevicePackage(PackageProblem* problem)
{
    std::uint16_t pid = 0;
    if (!m_device || !m_device->getProductId(&pid))
        return PackageReady;
    // Stamped before it is read: a file changed during the read is read
    // again next time.
    const std::string path = firmwareFileName(pid) ? locateFirmwareFile(pid) : std::string();
    FileStamp stamp;
    const bool stamped = !path.empty() && stableFileStamp(path, &stamp);
    const std::uint64_t updatesRun = m_updatesRun;
    if (stamped && m_packageCheck && m_packageCheck->device == m_device && m_packageCheck->productId == pid &&
        m_packageCheck->path == path && m_packageCheck->stamp == stamp && m_packageCheck->updatesRun == updatesRun) {
        if (problem)
            *problem = m_packageCheck->problem;
        return m_packageCheck->result;
    }
    bool settled = false;
    PackageProblem found;
    const PackageCheck result = checkPackageFor(pid, m_device, &found, &settled);
    if (stamped && settled)
        m_packageCheck = PackageCheckMemo{m_device, pid, path, stamp, updatesRun, result, found};
    else
        m_packageCheck.reset();
    if (problem)
        *problem = found;
    return result;
}

bool DeviceUpdater::deviceTakesSections(const IDevice* device, const SectionList& sections)
{
    for (const auto& s : sections)
        if (!device->takesSection(s->kind, s->target, s->address))
            return false;
    return true;
}

bool DeviceUpdater::encodeSection(const std::uint8_t* data, std::uint32_t size, std::uint8_t kind,
                                  std::vector<std::uint8_t>* out)
{
    out->clear();
    if (!data && size)
        return false;
    switch (kind) {
    case 0:
    case 2:
    case 3:
        out->assign(data, data + size);
        return true;
    case 1: {
        if (size > 0xFFFFFFFFu - 5)
            return false;
        out->reserve(std::size_t(size) + 5);
        for (int i = 3; i >= 0; --i)
            out->push_back(std::uint8_t(size >> (8 * i)));
        std::uint8_t sum = 0;
        for (std::uint32_t i = 0; i < size; ++i)
            sum = std::uint8_t(sum + data[i]);
        out->insert(out->end(), data, data + size);
        out->push_back(sum);
        return true;
    }
    default:
        return false;
    }
}

bool DeviceUpdater::encodeSections(SectionList& sections, std::vector<std::vector<std::uint8_t>>* payloads)
{
    payloads->clear();
    payloads->reserve(sections.size());
    for (auto& s : sections) {
        // A compressed payload that does not inflate to its stated size, or
        // a kind no device takes, makes the whole package unusable.
        const std::uint8_t* data = s->data();
        std::vector<std::uint8_t> payload;
        if ((!data && s->uncompressedSize != 0) || !encodeSection(data, s->size(), s->kind, &payload)) {
            payloads->clear();
            return false;
        }
        payloads->push_back(std::move(payload));
    }
    return true;
}

void DeviceUpdater::reportSectionProgress(void* context, float fraction)
{
    auto* self = static_cast<DeviceUpdater*>(context);
    if (fraction < 0) {
        Q_EMIT self->progressed(-1.0f);
        return;
    }
    Q_EMIT self->progressed(self->m_rangeStart + (self->m_rangeEnd - self->m_rangeStart) * fraction);
}

DeviceUpdater::UpdateResult DeviceUpdater::update()
{
    auto failAt = [this](FailedStep step, int section = 0, int sections = 0) {
        m_failure = {step, section, sections};
        return UpdateFailed;
    };
    std::uint16_t pid = 0;
    if (!m_device || !m_device->getProductId(&pid))
        return failAt(FailedStep::NoProductId);
    if (!firmwareFileName(pid))
        return failAt(FailedStep::UnknownProduct);
    SectionList sections;
    const std::string path = locateFirmwareFile(pid);
    // Found only now (the file went or changed after the offer): the user
    // is told which file and what is wrong with it, as before an offer.
    PackageProblem missing;
    if (readSections(pid, path, &sections, &missing) != PackageReady) {
        m_packageRefusal = missing;
        return UpdateFilesMissing;
    }
    auto refuse = [&](PackageFault fault) {
        m_packageRefusal = {path, 0, fault};
        m_packageRefused = true;
        return UpdateFailed;
    };
    // Every section is inflated and encoded before the device is touched:
    // a package that fails in its last section must not leave the first
    // ones written.
    std::vector<std::vector<std::uint8_t>> payloads;
    if (!encodeSections(sections, &payloads))
        return refuse(PackageFault::SectionUnpackable);
    if (!deviceTakesSections(m_device, sections))
        return refuse(PackageFault::SectionsRefused);
    // The device's own flash rules (boundaries, end of flash, sections that
    // would erase each other, what its loader can number) are asked before
    // the first write too.
    const SectionFit fit = m_device->fitsSections(placements(sections, payloads));
    if (fit == SectionFit::DoesNotFit)
        return refuse(PackageFault::DoesNotFit);
    if (fit != SectionFit::Fits)
        return failAt(FailedStep::FitUnknown);
    std::uint64_t total = 0;
    for (auto& s : sections)
        total += std::uint64_t(s->size()) * (s->kind == 2 ? kAvr32Weight : 1);
    if (!m_device->beginUpdate())
        return failAt(FailedStep::BeginRefused);
    std::uint64_t done = 0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const FirmwareSection& s = *sections[i];
        const std::vector<std::uint8_t>& payload = payloads[i];
        const std::uint64_t weight = std::uint64_t(sections[i]->size()) * (s.kind == 2 ? kAvr32Weight : 1);
        m_rangeStart = total ? float(double(done) / double(total)) : 0.0f;
        done += weight;
        m_rangeEnd = total ? float(double(done) / double(total)) : 1.0f;
        if (!m_device->writeFirmware(s.kind, s.target, s.address, payload.data(), std::uint32_t(payload.size()),
                                     &DeviceUpdater::reportSectionProgress, this))
            return failAt(FailedStep::SectionRefused, int(i) + 1, int(sections.size()));
    }
    return m_device->endUpdate() ? UpdateSucceeded : failAt(FailedStep::EndRefused);
}

void DeviceUpdater::run()
{
    m_busy = true;
    m_packageRefused = false;
    m_packageRefusal = {};
    m_failure = {};
    const UpdateResult result = update();
    // The device has been written (or tried): what it said of the package
    // before may no longer hold.
    ++m_updatesRun;
    Q_EMIT complete(result);
    m_busy = false;
}

} // namespace QMX::SwitcherConfig
