// The capture card device, its display-mode table and pixel-format choice.
#include "PortavioDevices.h"

#include "medialib/FourCC.h"

namespace MediaLib {

// These are the formats the mode table can report. Every format named in preferenceFor appears
// here; one added there alone would not be found by probing and so could not be chosen from such a
// table. The order sets only the order within a table row, not the choice.
const uint32_t kProbedPixelFormats[7] = {fourCC("2vuy"), fourCC("v210"), 32,           fourCC("BGRA"),
                                         fourCC("r210"), fourCC("R10l"), fourCC("R10b")};

namespace {

// Two lists of pixel formats for a codec, best first: one for when RGB is preferred, one for when
// it is not.
struct Preference {
    std::vector<uint32_t> rgb;
    std::vector<uint32_t> other;
};

// The preferences are static, so the returned pointer stays valid for the life of the process.
// Codecs with the same needs share an entry; rgb8 and argb8 hold the same formats and differ only
// in which RGB format comes first. A codec not listed gives null, which choosePixelFormat turns
// into 0.
const Preference* preferenceFor(uint32_t codec)
{
    static const uint32_t bgra = fourCC("BGRA"), v210 = fourCC("v210"), yuv8 = fourCC("2vuy"),
                          r210 = fourCC("r210"), r10l = fourCC("R10l"), r10b = fourCC("R10b");
    static const Preference rgb8{{bgra, 32}, {v210, yuv8}};
    static const Preference argb8{{32, bgra}, {v210, yuv8}};
    static const Preference eightBit{{bgra}, {yuv8}};
    static const Preference tenBit{{r210}, {v210, yuv8}};
    static const Preference r210Pref{{r210, r10b, 32}, {v210, yuv8}};
    static const Preference r10lPref{{r10l, r210, 32}, {v210, yuv8}};
    static const Preference r10bPref{{r10b, r210, 32}, {v210, yuv8}};
    switch (codec) {
    case 11: case 12: case 13: case 15: case 18: return &rgb8;
    case 14: return &argb8;
    case 16: case 101: case 102: case 107: return &eightBit;
    case 17: case 103: case 104: case 105: case 106: case 109: return &tenBit;
    case 19: return &r210Pref;
    case 20: return &r10lPref;
    case 21: return &r10bPref;
    default: return nullptr;
    }
}

uint32_t fieldOrderOf(uint32_t dominance)
{
    switch (dominance) {
    case fourCC("prog"): return 1;
    case fourCC("uppr"): return 2;
    case fourCC("lowr"): return 3;
    case fourCC("psf "): return 4;
    // An unknown dominance becomes 0, apart from the four known orders.
    default: return 0;
    }
}

// Clears the list first, which lets buildTable reuse one entry for the 2D and 3D rows without
// mixing their formats.
template <class Sdk> void probePixelFormats(Sdk* sdk, uint32_t mode, uint32_t flags, std::vector<uint32_t>& out)
{
    out.clear();
    for (uint32_t pf : kProbedPixelFormats) {
        uint32_t support = 0;
        // Only a support value of exactly 1 counts. A failed call or any other value leaves the
        // format out.
        if (sdk->DoesSupportVideoMode(mode, pf, flags, &support, nullptr) == 0 && support == 1) out.push_back(pf);
    }
}

// Builds one row per display mode, plus a second row for modes that can also run in 3D. Input and
// output share the template because both SDK interfaces offer the same calls. If no iterator can
// be had, the result is CardCallFailed and the table is empty.
template <class Sdk> int32_t buildTable(Sdk* sdk, std::vector<DisplayModeInfo>& out)
{
    out.clear();
    IPortavioDisplayModeIterator* it = nullptr;
    if (!sdk || sdk->GetDisplayModeIterator(&it) != 0 || !it) return Errors::CardCallFailed;
    IPortavioDisplayMode* mode = nullptr;
    while (it->Next(&mode) == 0 && mode) {
        DisplayModeInfo entry;
        entry.displayMode = mode->GetDisplayMode();
        entry.format.clear();
        // Set beforehand so the time scale has a value even when the frame rate query fails.
        entry.format.frameDurationScale = defaultTimeScale;
        int64_t duration = 0, scale = 0;
        if (mode->GetFrameRate(&duration, &scale) == 0) {
            // Duration over scale is the length of a frame in seconds: 1001 and 30000 describe
            // 30000 / 1001, about 29.97 frames a second. The casts keep the low 32 bits of each
            // value.
            entry.format.frameDuration = int64_t(uint32_t(duration));
            entry.format.frameDurationScale = int64_t(uint32_t(scale));
        }
        entry.format.image.width = uint32_t(mode->GetWidth());
        entry.format.image.height = uint32_t(mode->GetHeight());
        entry.format.image.fieldOrder = fieldOrderOf(mode->GetFieldDominance());
        BSTR name = nullptr;
        if (mode->GetName(&name) == 0) entry.name = takeBstr(name);
        probePixelFormats(sdk, entry.displayMode, 0, entry.pixelFormats);
        out.push_back(entry);
        // The 2D row is already stored as a copy, so the entry can be changed into the 3D row.
        // Size and rate carry over, while the formats are probed again because dual-stream support
        // can differ.
        if (mode->GetFlags() & qmxDisplayModeSupports3D) {
            entry.format.stereoMode = 1;
            entry.name += " 3D";
            probePixelFormats(sdk, entry.displayMode, qmxSupportedVideoModeDualStream3D, entry.pixelFormats);
            out.push_back(entry);
        }
        mode->Release();
        // Cleared so that the loop condition cannot mistake the released mode for a new one.
        mode = nullptr;
    }
    it->Release();
    return Errors::Success;
}

} // namespace

// Takes over the string and frees it, so the caller must not use it again. A null string becomes
// an empty one. The length comes from the BSTR itself and not from a search for a terminator.
std::string takeBstr(BSTR text)
{
    if (!text) return std::string();
    std::string s = com::toUtf8(text, SysStringLen(text));
    SysFreeString(text);
    return s;
}

int32_t buildDisplayModeTable(IPortavioInput* sdk, std::vector<DisplayModeInfo>& out) { return buildTable(sdk, out); }
int32_t buildDisplayModeTable(IPortavioOutput* sdk, std::vector<DisplayModeInfo>& out) { return buildTable(sdk, out); }

// The codec's preference decides, not the order offered: codec 17 without RGB gives v210 even if
// the card lists 2vuy first. There is no crossing between the two lists, so codec 16 with
// preferRgb and only 2vuy on offer gives 0, the value for no match.
uint32_t choosePixelFormat(uint32_t codec, const std::vector<uint32_t>& pixelFormats, bool preferRgb)
{
    const Preference* p = preferenceFor(codec);
    if (!p) return 0;
    for (uint32_t pf : preferRgb ? p->rgb : p->other)
        for (uint32_t offered : pixelFormats)
            if (offered == pf) return pf;
    return 0;
}

// ---- device

PortavioDevice::PortavioDevice()
{
    // Given once per object and not changed by attach, so the manager's map key stays valid when
    // another card takes over this entry.
    m_info.id = nextDeviceId();
    m_info.type = deviceTypeCard;
}

PortavioDevice::~PortavioDevice() { releaseSdkObjects(); }

// The pointer is lent without an added reference. The lock covers only the read, so the object can
// go as soon as releaseSdkObjects runs, for instance through a new attach. The same holds for
// output() and deckControl().
DeviceInput* PortavioDevice::input()
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    return m_input;
}

DeviceOutput* PortavioDevice::output()
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    return m_output;
}

DeckControl* PortavioDevice::deckControl()
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    return m_deckControl;
}

// The order of tests matters: removal outranks everything, and use through this object is reported
// as in use before the SDK's busy state is asked. Where the SDK gives no answer, the card counts
// as available.
int32_t PortavioDevice::state()
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    if (!m_present) return stateRemoved;
    if (isInUse()) return stateInUse;
    if (!m_sdkDevice) return stateAvailable;
    auto* attributes = queryInterface<IPortavioAttributes>(m_sdkDevice);
    if (!attributes) return stateAvailable;
    int32_t result = stateAvailable;
    int64_t busy = 0;
    if (attributes->GetInt(qmxAttributeDeviceBusyState, &busy) == 0) {
        BOOL fullDuplex = 0;
        // A failed query counts as no full duplex, the stricter reading.
        if (attributes->GetFlag(qmxAttributeSupportsFullDuplex, &fullDuplex) != 0) fullDuplex = 0;
        const int64_t both = qmxDeviceCaptureBusy | qmxDevicePlaybackBusy;
        // With only capture busy, a full-duplex card is still available and any other card is
        // busy. With capture and playback both busy, either kind is busy.
        if ((busy & both) && (!fullDuplex || (busy & both) == both)) result = stateBusy;
    }
    attributes->Release();
    return result;
}

bool PortavioDevice::isFormatSupported(const MediaFormat& format, bool output)
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    if (output) return m_output && m_output->isFormatSupported(format);
    return m_input && m_input->isFormatSupported(format);
}

// Input and output are not run together: whatever is on is switched off before the requested side
// starts. This happens even if that side is missing and the call ends in Refused.
int32_t PortavioDevice::enable(const MediaFormat& format, bool output)
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    if (m_input && m_input->isEnabled()) m_input->disable();
    if (m_output && m_output->isEnabled()) m_output->disable();
    if (output) return m_output ? m_output->enable(format) : Errors::Refused;
    return m_input ? m_input->enable(format) : Errors::Refused;
}

bool PortavioDevice::isInUse()
{
    // state() calls this with the lock already held, which works because the mutex is recursive.
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    return (m_input && m_input->isEnabled()) || (m_output && m_output->isEnabled());
}

bool PortavioDevice::disableAll()
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    // Read before the switching off, as the result tells whether anything was running.
    bool wasOn = (m_output && m_output->isEnabled()) || (m_input && m_input->isEnabled());
    if (m_input) m_input->disable();
    if (m_output) m_output->disable();
    return wasOn;
}

bool PortavioDevice::isSame(IUnknown* sdkDevice)
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    return m_sdkDevice && static_cast<IUnknown*>(m_sdkDevice) == sdkDevice;
}

// Used by the destructor and by attach, also to undo a partly finished attach. The parts go before
// the card they were obtained from. Each pointer is cleared after its release, so a second call
// finds nothing to do.
void PortavioDevice::releaseSdkObjects()
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    if (m_input) {
        m_input->shutdown();
        m_input->Release();
        m_input = nullptr;
    }
    if (m_deckControl) {
        // The delegate is taken off before unbinding and release, so the deck control no longer
        // refers to it if someone else still holds a reference.
        m_deckControl->setDelegate(nullptr);
        m_deckControl->unbind();
        m_deckControl->Release();
        m_deckControl = nullptr;
    }
    if (m_output) {
        m_output->shutdown();
        m_output->Release();
        m_output = nullptr;
    }
    if (m_sdkDevice) {
        m_sdkDevice->Release();
        m_sdkDevice = nullptr;
    }
}

// Binds this object to a card and replaces any earlier one, while id and type stay. Each of input,
// output and deck control is optional and sets its capability bit when found. If one cannot be
// allocated, all SDK objects are released again and CannotMake is returned.
int32_t PortavioDevice::attach(IPortavio* device)
{
    std::lock_guard<std::recursive_mutex> lock(m_objectsLock);
    // A card taking a removed one's place (the same card plugged in again)
    // starts with what the entry's user set on the input, as the user
    // does not set it again.
    const com::Ref<PortavioDeviceInput> previous(m_input);
    // Has to follow the line that saves the old input, because the release clears m_input. A null
    // device is refused only after this, so attaching null still lets go of the old card.
    if (m_sdkDevice) releaseSdkObjects();
    if (!device) return Errors::Refused;
    m_sdkDevice = device;
    m_sdkDevice->AddRef();
    BSTR name = nullptr;
    if (m_sdkDevice->GetDisplayName(&name) == 0) m_info.name = takeBstr(name);
    // Reset so that abilities and ids of the earlier card do not show through where the new one
    // gives no answer.
    m_info.capabilities = 0;
    m_info.persistentId = 0;
    m_info.topologicalId = 0;

    bool detection = false;
    if (auto* attributes = queryInterface<IPortavioAttributes>(m_sdkDevice)) {
        int64_t value = 0;
        // Only the low 32 bits of the id are kept.
        if (attributes->GetInt(qmxAttributePersistentID, &value) == 0) m_info.persistentId = uint32_t(value);
        value = 0;
        if (attributes->GetInt(qmxAttributeTopologicalID, &value) == 0) m_info.topologicalId = uint32_t(value);
        BOOL flag = 0;
        if (attributes->GetFlag(qmxAttributeSupportsInputFormatDetection, &flag) == 0 && flag) {
            detection = true;
            m_info.capabilities |= capabilityFormatDetection;
        }
        attributes->Release();
    }
    if (auto* sdkInput = queryInterface<IPortavioInput>(m_sdkDevice)) {
        m_input = new (std::nothrow) PortavioDeviceInput(sdkInput, detection);
        sdkInput->Release(); // the input holds its own reference
        if (!m_input) {
            releaseSdkObjects();
            return Errors::CannotMake;
        }
        // Done before the method returns, so the new input already has the settings when the
        // manager announces the card.
        if (previous) previous->passSettingsTo(*m_input);
        m_info.capabilities |= capabilityInput;
    }
    if (auto* sdkOutput = queryInterface<IPortavioOutput>(m_sdkDevice)) {
        m_output = new (std::nothrow) PortavioDeviceOutput(sdkOutput);
        sdkOutput->Release();
        if (!m_output) {
            releaseSdkObjects();
            return Errors::CannotMake;
        }
        m_info.capabilities |= capabilityOutput;
    }
    if (auto* sdkDeck = queryInterface<IPortavioDeckControl>(m_sdkDevice)) {
        m_deckControl = new (std::nothrow) PortavioDeviceDeckControl(sdkDeck);
        sdkDeck->Release();
        if (!m_deckControl) {
            releaseSdkObjects();
            return Errors::CannotMake;
        }
        m_info.capabilities |= capabilityDeckControl;
    }
    // Reached only when every part was made. It ends the removed state, so arrived() no longer
    // treats this entry as free to reuse.
    m_present = true;
    return Errors::Success;
}

} // namespace MediaLib
