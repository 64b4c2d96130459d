// Writes new firmware into one device on a thread of its own: the sections
// of the product's package, one after another, with progress over the whole
// update weighted by section size.
#pragma once

#include "model/Device.h"
#include "update/FirmwarePackage.h"

#include <QThread>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace QMX::SwitcherConfig {

class DeviceUpdater : public QThread {
    Q_OBJECT
public:
    enum UpdateResult { UpdateSucceeded = 0, UpdateFailed = 1, UpdateFilesMissing = 2 };
    Q_ENUM(UpdateResult)

    // AVR32 sections are written word by word and take this much longer per
    // byte than the others.
    static constexpr std::uint64_t kAvr32Weight = 145;

    explicit DeviceUpdater(QObject* parent = nullptr);
    ~DeviceUpdater() override;

    void setDevice(IDevice* device);
    IDevice* device() const { return m_device; }
    bool waitAndClear();
    bool isBusy() const { return m_busy; }
    // Whether the last run ended (UpdateFailed) because the package cannot
    // be written to the device as it stands, found before anything was
    // written: the package is damaged, and no power cycle would help.
    bool packageRefused() const { return m_packageRefused; }
    bool deviceNeedsRestart(bool* restart);

    static bool loadFirmwareSections(const std::string& path, std::uint32_t deviceId, QMX::Firmware::SectionList* list);

    // The product's package read as an update would read it, so that a
    // missing or damaged one is reported before an update is offered. An
    // unknown product counts as ready: the update itself then fails.
    // A package that is there but cannot be read is PackageUnreadable,
    // with its path and the system's errno in the problem when asked for.
    enum PackageCheck { PackageReady, PackageMissing, PackageDamaged, PackageUnreadable };
    // What is wrong with a missing or damaged package, for the user.
    enum class PackageFault {
        None,
        NotFound,            // no file of the product's name in the folder
        CutShort,            // shorter than its own records say
        SumMismatch,         // its contents do not match its check sum
        BadLayout,           // descriptors or records not laid out as a package's
        TooLarge,            // larger than any package of whole sections can be
        NoSoftwareForDevice, // no section for the product's device
        SectionUnpackable,   // a section cannot be inflated or encoded
        SectionsRefused,     // the device does not take a section's kind, target or address
        DoesNotFit,          // the sections do not fit the device's flash
    };
    struct PackageProblem {
        std::string path; // the package's file, or where it was looked for
        int error = 0;
        PackageFault fault = PackageFault::None;
    };
    // Why the last run found the package refused (packageRefused), or
    // missing or damaged (UpdateFilesMissing); read once the run has ended.
    PackageProblem packageRefusal() const { return m_packageRefusal; }
    // Where a run that ended UpdateFailed for another reason than its
    // package stopped, so the user can be told what the device was left
    // with; read once the run has ended.
    enum class FailedStep {
        None,
        NoProductId,    // the device did not tell its product id
        UnknownProduct, // no package is known for its product id
        FitUnknown,     // the device could not tell whether the sections fit
        BeginRefused,   // the device did not begin the update
        SectionRefused, // a section's write failed (section of sections)
        EndRefused,     // everything written; the device did not end the update
    };
    struct UpdateFailure {
        FailedStep step = FailedStep::None;
        int section = 0; // numbered from 1
        int sections = 0;
    };
    UpdateFailure updateFailure() const { return m_failure; }
    static PackageCheck checkPackage(std::uint16_t productId, PackageProblem* problem = nullptr);
    // The same for the current device (ready without one). Asked several
    // times for one offer, it reads the package once: the answer is kept
    // until the device, or the file, changes, or an update has run (and not
    // at all while the device cannot tell whether the sections fit).
    PackageCheck checkDevicePackage(PackageProblem* problem = nullptr);
    // Kinds 0, 2 and 3 as they are; kind 1 with its byte count in front and
    // a sum byte behind. False for other kinds.
    static bool encodeSection(const std::uint8_t* data, std::uint32_t size, std::uint8_t kind,
                              std::vector<std::uint8_t>* out);

    // Inflates and encodes every section, in order; false (and nothing
    // kept) when any of them cannot be written as it stands.
    static bool encodeSections(QMX::Firmware::SectionList& sections, std::vector<std::vector<std::uint8_t>>* payloads);

    // The package check, and with a device also whether it takes every
    // section and, as far as it can tell as it is, whether they fit its flash.
    // `settled` (when given) is false when the device could not tell yet.
    static PackageCheck checkPackageFor(std::uint16_t productId, IDevice* device, PackageProblem* problem = nullptr,
                                        bool* settled = nullptr);
    // Where each section goes and how many bytes of its payload it writes.
    static std::vector<SectionPlacement> placements(const QMX::Firmware::SectionList& sections,
                                                    const std::vector<std::vector<std::uint8_t>>& payloads);

    // Whether the device takes every section's kind, target and address.
    static bool deviceTakesSections(const IDevice* device, const QMX::Firmware::SectionList& sections);

Q_SIGNALS:
    void progressed(float progress);
    void complete(QMX::SwitcherConfig::DeviceUpdater::UpdateResult result);

protected:
    void run() override;

private:
    static void reportSectionProgress(void* context, float fraction);
    // The product's package read and its sections for the device found, as
    // an update reads them; PackageReady (with at least one section) or why not.
    static PackageCheck readSections(std::uint16_t productId, const std::string& path,
                                     QMX::Firmware::SectionList* list, PackageProblem* problem);
    UpdateResult update();

    // The last answer of checkDevicePackage and what it was given for
    // (touched on the window's thread only).
    struct PackageCheckMemo {
        IDevice* device = nullptr;
        std::uint16_t productId = 0;
        std::string path;
        QMX::Firmware::FileStamp stamp;
        std::uint64_t updatesRun = 0;
        PackageCheck result = PackageReady;
        PackageProblem problem;
    };
    std::optional<PackageCheckMemo> m_packageCheck;
    std::atomic<std::uint64_t> m_updatesRun{0};

    IDevice* m_device = nullptr;
    std::atomic<bool> m_busy{false};
    std::atomic<bool> m_packageRefused{false};
    PackageProblem m_packageRefusal; // written by the run before it ends
    UpdateFailure m_failure;         // the same
    float m_rangeStart = 0.0f;
    float m_rangeEnd = 1.0f;
};

} // namespace QMX::SwitcherConfig

Q_DECLARE_METATYPE(QMX::SwitcherConfig::DeviceUpdater::UpdateResult)
