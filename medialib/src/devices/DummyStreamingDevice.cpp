// The placeholder listed when no device is connected: SDK-shaped objects
// that answer fixed values and refuse to encode.
#include "StreamingDevices.h"

#include "medialib/FourCC.h"

namespace MediaLib {

namespace {

// The single input mode the placeholder knows. Support queries, mode setting and the preset
// iterator all compare against it, so they change together.
constexpr uint32_t kOnlyMode = fourCC("hp50");
const char* const kDeviceName = "No Device is Connected";

// T is the concrete class, so the delete runs the right destructor without the SDK interfaces
// needing a virtual one. The count is copied first because refs lies inside the object being
// deleted.
template <class T> ULONG releaseObject(T* self, com::RefCount& refs)
{
    ULONG n = refs.release();
    if (n == 0) delete self;
    return n;
}

// Holds no settings, only a reference count, so any two instances answer alike and callers can be
// given a new one each time.
class DummyIQMXStreamingVideoEncodingMode final : public IQMXStreamingVideoEncodingMode {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingVideoEncodingMode) {
            *ppv = static_cast<IQMXStreamingVideoEncodingMode*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override { return releaseObject(this, m_refs); }
    HRESULT GetName(BSTR* name) override
    {
        // The string is newly allocated for each call and belongs to the caller, who has to free
        // it.
        if (!name) return 1;
        *name = com::allocBstrUtf8("Native (Progressive)");
        return 0;
    }
    uint32_t GetPresetID() override { return 1; }
    uint32_t GetSourcePositionX() override { return 0; }
    uint32_t GetSourcePositionY() override { return 0; }
    // Source and destination are both 1280 by 720 with the source at 0,0, so the mode describes
    // the full picture without cropping or scaling.
    uint32_t GetSourceWidth() override { return 1280; }
    uint32_t GetSourceHeight() override { return 720; }
    uint32_t GetDestWidth() override { return 1280; }
    uint32_t GetDestHeight() override { return 720; }
    HRESULT GetFlag(uint32_t id, BOOL* value) override
    {
        // Only this one flag is known. Another id, or a null target, gives 1 and writes nothing.
        if (id != fourCC("hBfr") || !value) return 1;
        *value = 1;
        return 0;
    }
    // Answers are either plain numbers or FourCC codes widened to 64 bits, depending on the id. An
    // unknown id returns 1 and leaves the target untouched, so a caller has to check the result
    // before reading it.
    HRESULT GetInt(uint32_t id, int64_t* value) override
    {
        if (!value) return 1;
        switch (id) {
        case fourCC("abrt"): *value = 256; return 0;
        case fourCC("acdc"): *value = fourCC("AAC "); return 0;
        case fourCC("achc"): *value = 2; return 0;
        case fourCC("asrt"): *value = 48000; return 0;
        case fourCC("hent"): *value = fourCC("EBAC"); return 0;
        case fourCC("hlvl"): *value = 40; return 0;
        case fourCC("hprf"): *value = fourCC("high"); return 0;
        case fourCC("vbrt"): *value = 5500; return 0;
        case fourCC("vfrt"): *value = fourCC("e50p"); return 0;
        default: return 1;
        }
    }
    // Float and string settings do not exist here, and a changeable copy is refused, which keeps
    // the mode fixed.
    HRESULT GetFloat(uint32_t, double*) override { return 1; }
    HRESULT GetString(uint32_t, BSTR*) override { return 1; }
    HRESULT CreateMutableVideoEncodingMode(IQMXStreamingMutableVideoEncodingMode**) override { return 1; }

private:
    com::RefCount m_refs;
};

class DummyIQMXStreamingVideoEncodingModePresetIterator final : public IQMXStreamingVideoEncodingModePresetIterator {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IQMXStreamingVideoEncodingModePresetIterator) {
            *ppv = static_cast<IQMXStreamingVideoEncodingModePresetIterator*>(this);
            AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override { return releaseObject(this, m_refs); }
    // Yields one preset, then 1 on each later call with the target left alone, which ends a
    // caller's loop. The caller owns the returned object. There is no rewind; a new pass needs a
    // new iterator.
    HRESULT Next(IQMXStreamingVideoEncodingMode** mode) override
    {
        if (!mode || m_handedOut >= 1) return 1;
        ++m_handedOut;
        *mode = new DummyIQMXStreamingVideoEncodingMode();
        return 0;
    }

private:
    com::RefCount m_refs;
    int m_handedOut = 0;
};

// Stands in for a real encoder in the device list: questions about names and modes are answered,
// while starting a capture fails. Both interfaces share one object and one reference count.
class DummyPortavioStreamingDevice final : public IPortavio, public IQMXStreamingDeviceInput {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        // IUnknown is reached through the IPortavio base, since a direct cast would be ambiguous
        // with two bases. The same choice each time keeps the object's COM identity stable.
        if (riid == IID_IUnknown || riid == IID_IPortavio)
            *ppv = static_cast<IPortavio*>(this);
        else if (riid == IID_IQMXStreamingDeviceInput)
            *ppv = static_cast<IQMXStreamingDeviceInput*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_refs.addRef(); }
    ULONG Release() override { return releaseObject(this, m_refs); }

    HRESULT GetModelName(BSTR* name) override { return giveName(name); }
    HRESULT GetDisplayName(BSTR* name) override { return giveName(name); }

    HRESULT DoesSupportVideoInputMode(uint32_t mode, BOOL* result) override
    {
        // An unsupported mode is still a successful query: the call returns 0 and the answer is in
        // the result. SetVideoInputMode instead reports the refusal as its return value.
        if (!result) return 1;
        *result = mode == kOnlyMode ? 1 : 0;
        return 0;
    }
    HRESULT GetVideoInputModeFrameRate(uint32_t, int64_t*, int64_t*) override { return 1; }
    HRESULT SetVideoInputMode(uint32_t mode) override { return mode == kOnlyMode ? 0 : 1; }
    // Fails because no input signal is ever detected here.
    HRESULT GetCurrentDetectedVideoInputMode(uint32_t*) override { return 1; }
    HRESULT GetCurrentVideoEncodingMode(IQMXStreamingVideoEncodingMode** mode) override
    {
        if (!mode) return 1;
        *mode = new DummyIQMXStreamingVideoEncodingMode();
        return 0;
    }
    HRESULT GetVideoEncodingModePresetIterator(uint32_t mode,
                                               IQMXStreamingVideoEncodingModePresetIterator** it) override
    {
        // Presets exist for the one input mode only. On refusal the iterator pointer is not
        // written.
        if (!it || mode != kOnlyMode) return 1;
        *it = new DummyIQMXStreamingVideoEncodingModePresetIterator();
        return 0;
    }
    // The answer depends on the input mode alone. The encoding mode is not examined, and no
    // adjusted mode is handed back.
    HRESULT DoesSupportVideoEncodingMode(uint32_t mode, IQMXStreamingVideoEncodingMode*, BOOL* result,
                                         IQMXStreamingVideoEncodingMode**) override
    {
        if (!result) return 1;
        *result = mode == kOnlyMode ? 1 : 0;
        return 0;
    }
    // Accepted but not stored: GetCurrentVideoEncodingMode goes on returning the fixed mode.
    HRESULT SetVideoEncodingMode(IQMXStreamingVideoEncodingMode*) override { return 0; }
    HRESULT StartCapture() override { return 1; }
    HRESULT StopCapture() override { return 1; }
    // The callback is neither kept nor called, so no reference is taken that would have to be
    // released later.
    HRESULT SetCallback(IQMXStreamingH264InputCallback*) override { return 0; }

private:
    // A null target still counts as success; the allocated text is then freed here, as nobody else
    // could do it.
    static HRESULT giveName(BSTR* name)
    {
        BSTR text = com::allocBstrUtf8(kDeviceName);
        if (name)
            *name = text;
        else
            SysFreeString(text);
        return 0;
    }
    com::RefCount m_refs;
};

} // namespace

// The caller receives the first reference and has to release it, as openStreamingSdk does once the
// entry is made.
IPortavio* createDummyPortavioStreamingDevice() { return new DummyPortavioStreamingDevice(); }

} // namespace MediaLib
