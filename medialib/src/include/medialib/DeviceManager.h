#pragma once
// The library's single view of the capture hardware: discovery of capture
// cards and streaming encoders, one device handler per device, and the
// installation check of the capture SDK.
#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <vector>

#include "medialib/Device.h"

namespace MediaLib {

class DeviceHandler;

class DeviceManager {
public:
    boost::signals2::signal<void(DeviceInfo)> deviceArrived;
    boost::signals2::signal<void(DeviceInfo)> deviceRemoved;

    virtual ~DeviceManager() = default;
    // 0 ready; 10 the SDK is older than 10.4.2 or its version unreadable; 30 no SDK.
    virtual int32_t status() = 0;
    // Every listed device (removed ones included) by name in byte order; true when not empty.
    virtual bool listDevices(std::vector<DeviceInfo>& out) = 0;
    virtual int32_t deviceHandler(int32_t id, std::shared_ptr<DeviceHandler>& out) = 0;
    virtual int32_t createDefaultDevice(std::shared_ptr<DeviceHandler>& out) = 0;
    virtual void disableAllDevices() = 0;
    virtual void purgeRemovedDevices(int32_t keepId) = 0;

    // The process's manager, made on first use; with release the process
    // lets go of it and every later call answers an empty pointer.
    static std::shared_ptr<DeviceManager> instance(bool release);
};

std::shared_ptr<DeviceManager> createDeviceManager();

// Device diagnostics: one process-wide hook receives finished lines.
using DeviceLogHook = void (*)(const char* line);
void setDeviceLogHook(DeviceLogHook hook);
DeviceLogHook deviceLogHook();

} // namespace MediaLib
