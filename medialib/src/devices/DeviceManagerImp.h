#pragma once
// The device manager behind DeviceManager: both discovery sinks, the device list.
#include "medialib/DeviceHandler.h"
#include "medialib/DeviceManager.h"

#include "portavio/streaming.h"

#include <condition_variable>
#include <map>
#include <mutex>

namespace MediaLib {

class PortavioDevice;
class StreamingDevice;

class DeviceManagerImp final : public DeviceManager,
                               public IQMXStreamingDeviceNotificationCallback,
                               public IPortavioDeviceNotificationCallback {
public:
    DeviceManagerImp();

    // Binds the SDK: card discovery, version check, streaming discovery,
    // the placeholder when nothing was found.
    void start();
    // Stops the notifications and drops every device; the manager then goes
    // with its last COM reference.
    void shutdown();

    int32_t status() override { return m_status; }
    bool listDevices(std::vector<DeviceInfo>& out) override;
    int32_t deviceHandler(int32_t id, std::shared_ptr<DeviceHandler>& out) override;
    int32_t createDefaultDevice(std::shared_ptr<DeviceHandler>& out) override;
    void disableAllDevices() override;
    void purgeRemovedDevices(int32_t keepId) override;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override;
    HRESULT PortavioDeviceArrived(IPortavio* device) override;
    HRESULT PortavioDeviceRemoved(IPortavio* device) override;
    HRESULT StreamingDeviceArrived(IPortavio* device) override;
    HRESULT StreamingDeviceRemoved(IPortavio* device) override;
    HRESULT StreamingDeviceModeChanged(IPortavio* device, uint32_t mode) override;

private:
    struct Entry {
        std::shared_ptr<DeviceHandler> handler;
        PortavioDevice* card = nullptr;       // owned by the handler
        StreamingDevice* streaming = nullptr; // owned by the handler
    };
    ~DeviceManagerImp() override;
    int32_t openCaptureSdk();
    void openStreamingSdk();
    void waitForQuiet(std::unique_lock<std::mutex>& lock);
    int32_t addPortavioDevice(IPortavio* device, Entry& out);
    int32_t addStreamingDevice(IPortavio* device, Entry& out);
    HRESULT arrived(IPortavio* device, bool streaming);
    HRESULT removed(IPortavio* device, bool streaming);

    com::RefCount m_refs;
    IQMXStreamingDiscovery* m_streamingDiscovery = nullptr;
    IPortavioDiscovery* m_cardDiscovery = nullptr;
    std::map<int32_t, Entry> m_devices;
    int32_t m_status = 0;
    std::mutex m_mutex;
    std::condition_variable m_arrival;
    uint64_t m_arrivals = 0;
    bool m_closed = false;
};

} // namespace MediaLib
