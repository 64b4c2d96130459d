// Switchers with an XMEGA controller: its vendor protocol on one USB
// interface (configuration memory in 64 KB banks, update targets erased and
// written through the bulk-out pipe, an image written page by page in
// mode 1, restarts between the modes) and the discovery of the two products.
#pragma once

#include "usb/UsbDriver.h"
#include "usb/UsbNotification.h"

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace QMX::USB {

using XmegaDeviceKey = std::array<std::uint8_t, 16>;

class XmegaUSBDevice {
public:
    class ProgressCallback {
    public:
        virtual void call(std::uint32_t index, std::uint32_t count) = 0;

    protected:
        ~ProgressCallback() = default;
    };

    explicit XmegaUSBDevice(CUSBDevice* device); // takes a device reference

    std::uint32_t AddRef();
    std::uint32_t Release();

    bool open();
    bool openInterface();
    CUSBDevice* device() const { return m_device; }

    bool readMode(bool* mode1);
    bool readDeviceId(XmegaDeviceKey* id);
    bool readXmegaCrc(std::uint32_t* a, std::uint32_t* b);
    bool restart(std::uint8_t mode);
    bool readMemory(std::uint32_t address, std::uint32_t length, std::uint8_t* out);
    bool writeMemory(std::uint32_t address, std::uint32_t length, const std::uint8_t* data);
    bool ensureIdle();
    bool isBusy(bool* busy);
    bool endUpdate();
    bool erase(std::uint32_t firstUnit, std::uint32_t unitCount);
    struct EraseProgress {
        std::uint32_t start = 0, total = 0, position = 0;
        std::uint16_t state = 0;
        std::uint8_t busy = 0;
    };
    bool readProgress(EraseProgress* out);
    struct Geometry {
        std::uint64_t capacity = 0;
        std::uint32_t writeUnit = 0;
        std::uint32_t eraseBlock = 0;
    };
    bool readGeometry(Geometry* out);
    bool readTargetCount(std::uint16_t* out);
    bool selectTarget(std::uint16_t target);
    bool startBulkWrite(std::uint32_t firstBlock);
    // Whether erase blocks of this size can go through the bulk-out pipe:
    // whole packets, and at least one block to a chunk.
    bool takesEraseBlock(std::uint32_t eraseBlock);
    // The bulk transfer of `length` bytes in chunks of whole erase blocks.
    bool writeBlocks(std::uint32_t eraseBlock, std::uint32_t length, const std::uint8_t* data,
                     ProgressCallback* progress);
    bool writeZeroLength();
    bool readStatus(std::uint8_t status[6]);
    // Mode 1: the loader's page size, and the image page by page. An image
    // the loader cannot number is refused before the start, which gives up
    // the program the device holds.
    bool readPageSize(std::uint32_t* out);
    bool writeImage(std::uint32_t length, const std::uint8_t* data);
    // The loader numbers an image's pages with 16 bits and sends at least
    // one page in each chunk of at most kImageChunk bytes.
    static constexpr std::uint64_t kImagePages = 0x10000;
    static constexpr std::uint32_t kImageChunk = 2048;
    // Whether a non-empty image of `length` bytes can be written in pages of
    // `pageSize` bytes.
    static bool imageFitsPages(std::uint32_t length, std::uint32_t pageSize);

    std::uint16_t bulkOutPacketSize() const { return m_outPacket; }

private:
    ~XmegaUSBDevice();
    bool request(bool in, std::uint8_t code, std::uint16_t value, std::uint8_t* data, std::uint16_t length,
                 std::uint8_t requestType = 0);
    void dropInterface();
    bool forEachPiece(std::uint32_t address, std::uint32_t length,
                      const std::function<bool(std::uint16_t offset, std::uint32_t at, std::uint16_t n)>& io);

    std::atomic<std::uint32_t> m_refCount{1};
    std::recursive_mutex m_mutex; // the selected bank and request sequences
    CUSBDevice* m_device;
    IUSBInterface* m_interface = nullptr;
    std::uint8_t m_interfaceNumber = 0;
    std::uint32_t m_outPipe = 0, m_inPipe = 0;
    std::uint16_t m_outPacket = 0, m_inPacket = 0;
    std::uint32_t m_bank = 0xFFFFFFFF;
};

// Discovery of XMEGA devices by (vendor, product); the created devices are
// opened and handed to the delegate on the thread that delivers the
// device-change messages.
class XmegaUSBNotifierBase {
public:
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void deviceArrived(XmegaUSBDevice* device) = 0;
        virtual void deviceRemoved(XmegaUSBDevice* device) = 0;
    };
    using Factory = XmegaUSBDevice* (*)(CUSBDevice* device);
    struct Entry {
        std::uint16_t vendorId;
        std::uint16_t productId;
        Factory factory;
    };

    XmegaUSBNotifierBase(HWND recipient, std::uint32_t flags);
    virtual ~XmegaUSBNotifierBase();

    void setDelegate(Delegate* delegate) { m_delegate = delegate; }
    bool start(int checkMode = 0);
    bool handleDeviceChange(std::uintptr_t wParam, std::intptr_t lParam);
    std::size_t deviceCount() const { return m_devices.size(); }

protected:
    std::vector<Entry> m_entries;

private:
    static void arrived(CUSBDevice* device, void* context);
    static void removed(CUSBDevice* device, void* context);

    std::map<CUSBDevice*, XmegaUSBDevice*> m_devices;
    QMXUsbNotification* m_notification = nullptr;
    HWND m_recipient;
    std::uint32_t m_flags;
    int m_checkMode = 0;
    Delegate* m_delegate = nullptr;
};

// 0xBD87 and 0xBDA0 of the maker's vendor id.
class OvikSwitcherXmegaUSBNotifier : public XmegaUSBNotifierBase {
public:
    OvikSwitcherXmegaUSBNotifier(HWND recipient, std::uint32_t flags);
    void addProductBD86();
    static XmegaUSBDevice* create(CUSBDevice* device);
};

} // namespace QMX::USB
