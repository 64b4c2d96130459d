// The host side of the export-module interface: a document with its merged
// channels behind the channel-ports suite, the handle procedures, the basic
// suite and the records, and the loader of a plug-in module. One host is
// active at a time (the suites carry no context of their own).
#pragma once

#include "editor_host/export_module.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace editorhost {

// One plane of samples (8-bit, or 16-bit in the editor's 0-32768 range).
struct ChannelPlane {
    std::string name;
    std::int32_t depth = 8;
    std::vector<std::uint16_t> samples; // rows x columns, row after row
};

// Keeps the records and suites a plug-in sees while it runs.
class ExportHost {
public:
    ExportHost();
    ~ExportHost();
    ExportHost(const ExportHost&) = delete;
    ExportHost& operator=(const ExportHost&) = delete;

    // The open document: red, green, blue and an optional transparency,
    // all of columns x rows samples of `depth` bits.
    void setDocument(std::int32_t columns, std::int32_t rows, std::int32_t depth, std::vector<ChannelPlane> rgb,
                     std::unique_ptr<ChannelPlane> transparency = nullptr,
                     std::unique_ptr<ChannelPlane> layerMask = nullptr);
    // 8-bit RGBA pixels (bytes r, g, b, a); the alpha plane only when withAlpha.
    void setDocumentRgba8(std::int32_t columns, std::int32_t rows, const std::uint8_t* rgba, bool withAlpha);
    void setFileName(const std::string& path);
    void setImageMode(std::int16_t mode) { m_export.imageMode = mode; }
    // Offer the handle procedures (default) or leave them out.
    void setHandleProcsAvailable(bool on);
    // Report a channel's bounds wrong (testing the plug-in's checks).
    void setBoundsOverride(int channel, const PortRect& bounds);

    ExportRecord& exportRecord() { return m_export; }
    AboutRecord& aboutRecord() { return m_about; }
    std::intptr_t& dataWord() { return m_data; }

    // Calls the entry with the selector and the right record; returns the
    // plug-in's result.
    std::int16_t call(ExportEntryProc entry, std::int16_t selector);
    // As an editor exports: prepare, start, continue while the plug-in asks
    // for an area, finish. Returns the first non-zero result, else 0.
    std::int16_t runExport(ExportEntryProc entry);

    // Bookkeeping the tests read.
    int liveHandles() const;
    int suitesAcquired() const;
    int suitesReleased() const;
    int pixelReads() const;

    struct Impl;

private:
    friend class ExportHostAccess;
    std::unique_ptr<Impl> m_impl;
    ExportRecord m_export{};
    AboutRecord m_about{};
    PlatformData m_platform{};
    std::intptr_t m_data = 0;
};

// Plug-in property list: build (for modules) and read (for the host).
struct PluginProperties {
    std::uint32_t kind = 0;
    std::string name;
    std::uint32_t version = 0;
    std::string entryName;
    std::vector<std::uint8_t> modes;
    std::string enableExpression;
};
std::vector<std::uint8_t> buildPropertyList(const PluginProperties& props);
bool parsePropertyList(const void* data, std::size_t size, PluginProperties& out, std::string& error);

// A plug-in module loaded by path. It must export the resource lookup and
// describe itself as an export module supporting RGB.
class ExportModule {
public:
    ExportModule() = default;
    ~ExportModule();
    ExportModule(const ExportModule&) = delete;
    ExportModule& operator=(const ExportModule&) = delete;

    bool load(const std::string& path, std::string& error);
    void unload();
    ExportEntryProc entry() const { return m_entry; }
    const PluginProperties& properties() const { return m_props; }

private:
    void* m_handle = nullptr;
    ExportEntryProc m_entry = nullptr;
    PluginProperties m_props;
};

} // namespace editorhost
