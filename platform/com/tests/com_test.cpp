// The COM stand-in: GUID text, BSTR layout and UTF-16 round trips, per-thread
// initialisation, class creation through the registry and reference counts.
#include "com/com.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

constexpr IID IID_ITestThing = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr CLSID CLSID_TestThing = {0x87654321, 0x1111, 0x2222, {8, 7, 6, 5, 4, 3, 2, 1}};

// The interface id is tied to this type by COM_DECLARE_IID further down, outside the unnamed
// namespace; queryInterface<ITestThing> names only the type and passes no id itself.
struct ITestThing : IUnknown {
    virtual int value() = 0;
};

class TestThing final : public ITestThing {
public:
    // Objects constructed minus objects destroyed. A plain int is enough because the threaded test
    // creates and destroys its object on the main thread; the workers' Release calls never reach
    // zero.
    static int live;
    TestThing() { ++live; }
    ~TestThing() { --live; }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ITestThing) {
            *ppv = static_cast<ITestThing*>(this);
            // The caller receives a reference of its own, so a successful query must be matched by
            // one Release.
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return m_ref.addRef(); }
    ULONG Release() override
    {
        // The count is kept in a local because delete this destroys m_ref; nothing may touch the
        // object after that.
        ULONG n = m_ref.release();
        if (n == 0)
            delete this;
        return n;
    }
    int value() override { return 42; }

private:
    com::RefCount m_ref;
};
int TestThing::live = 0;

HRESULT createTestThing(REFIID riid, void** ppv)
{
    // A new object starts with one reference. A successful query raises it to 2 and the Release
    // below brings it to 1, which the caller owns. When the query fails, the same Release drops 1
    // to 0 and deletes the object.
    auto* t = new TestThing;
    HRESULT hr = t->QueryInterface(riid, ppv);
    t->Release();
    return hr;
}

} // namespace
COM_DECLARE_IID(ITestThing, IID_ITestThing)

TEST(Guid, ParsesAndFormatsBothWays)
{
    GUID g{};
    ASSERT_TRUE(com::guidFromString("{59A3056E-7B62-46F0-8B78-1FB149F7372C}", g));
    EXPECT_EQ(g.Data1, 0x59A3056Eu);
    EXPECT_EQ(g.Data2, 0x7B62);
    EXPECT_EQ(g.Data3, 0x46F0);
    EXPECT_EQ(g.Data4[0], 0x8B);
    // Data4 holds the last two text groups in reading order: 8B78 fills bytes 0 and 1, and
    // 1FB149F7372C fills bytes 2 to 7.
    EXPECT_EQ(g.Data4[7], 0x2C);
    EXPECT_EQ(com::guidToString(g), "{59A3056E-7B62-46F0-8B78-1FB149F7372C}");
    GUID h{};
    ASSERT_TRUE(com::guidFromString("59a3056e-7b62-46f0-8b78-1fb149f7372c", h));
    EXPECT_EQ(g, h);
    EXPECT_FALSE(g != h);
    h.Data4[7] ^= 1;
    EXPECT_NE(g, h);

    // In turn: empty text, a missing closing brace, missing hyphens, a digit outside hexadecimal,
    // and text after the closing brace. Each must fail and leave the output as it was.
    for (const char* bad : {"", "{59A3056E-7B62-46F0-8B78-1FB149F7372C", "59A3056E7B6246F08B781FB149F7372C",
                            "{59A3056E-7B62-46F0-8B78-1FB149F7372G}", "{59A3056E-7B62-46F0-8B78-1FB149F7372C}x"}) {
        GUID untouched = GUID_NULL;
        EXPECT_FALSE(com::guidFromString(bad, untouched)) << bad;
        EXPECT_EQ(untouched, GUID_NULL);
    }
}

TEST(Bstr, AllocatesLengthPrefixedUtf16)
{
    BSTR s = SysAllocString(u"Camera 1");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 8u);
    // Eight UTF-16 units of two bytes each give 16; the terminating zero at index 8 exists but is
    // not counted.
    EXPECT_EQ(SysStringByteLen(s), 16u);
    EXPECT_EQ(s[8], 0);
    EXPECT_EQ(com::bstrText(s), u"Camera 1");
    SysFreeString(s);

    // Embedded zeros survive because the length is stored, not searched.
    const char16_t withZero[] = {u'a', 0, u'b'};
    BSTR z = SysAllocStringLen(withZero, 3);
    EXPECT_EQ(SysStringLen(z), 3u);
    EXPECT_EQ(com::bstrText(z), std::u16string(withZero, 3));
    SysFreeString(z);

    // An empty string is a real allocation of length 0, distinct from the null result that a null
    // source gives below.
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    SysFreeString(empty);

    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr); // harmless
}

TEST(Bstr, Utf8RoundTripIncludingNonBmp)
{
    const std::string text = "Kamera \xC3\xA9 \xF0\x9F\x8E\xA5 end";
    BSTR b = com::allocBstrUtf8(text);
    std::u16string wide = com::bstrText(b);
    // Seven units for "Kamera ", one for the accented letter, one space, two for the emoji and
    // four for " end" make 15.
    EXPECT_EQ(wide.size(), 15u); // the emoji is a surrogate pair
    EXPECT_EQ(com::toUtf8(wide.data(), wide.size()), text);
    SysFreeString(b);

    // Malformed input becomes replacement characters, never a read past the end.
    std::u16string bad = com::fromUtf8(std::string("\xE2\x82", 2));
    // 0xE2 opens a three-byte sequence, but the string ends after two bytes.
    ASSERT_FALSE(bad.empty());
    EXPECT_EQ(bad[0], u'\uFFFD');
}

TEST(Runtime, CoInitializeCountsPerThread)
{
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as an initialisation and needs its own CoUninitialize.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    std::thread([] {
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    }).join();
    CoUninitialize();
    CoUninitialize();
    // S_OK rather than S_FALSE shows that the two calls above brought this thread's count back to
    // zero.
    EXPECT_EQ(CoInitialize(nullptr), S_OK);
    CoUninitialize();
}

TEST(Runtime, CoCreateInstanceUsesTheRegistry)
{
    com::registerClass(CLSID_TestThing, createTestThing);
    // A non-null start value makes the later checks for null meaningful: they pass only if the
    // call wrote to out.
    void* out = reinterpret_cast<void*>(1);
    ASSERT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, &out), S_OK);
    auto thing = com::Ref<ITestThing>::adopt(static_cast<ITestThing*>(out));
    EXPECT_EQ(thing->value(), 42);
    EXPECT_EQ(TestThing::live, 1);

    auto again = com::Ref<ITestThing>::adopt(queryInterface<ITestThing>(thing.get()));
    EXPECT_EQ(again.get(), thing.get());
    constexpr IID other = {1, 2, 3, {0, 0, 0, 0, 0, 0, 0, 0}};
    out = reinterpret_cast<void*>(1);
    // The factory does build an object here, and its own Release must destroy it again; the check
    // for zero live objects below would catch a leak.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, other, &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    thing.reset();
    again.reset();
    EXPECT_EQ(TestThing::live, 0);

    {
        // The class is hidden only for this block; the check after it expects the registration to
        // be back.
        com::ScopedClassRemoval notInstalled(CLSID_TestThing);
        out = reinterpret_cast<void*>(1);
        EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, &out), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_TRUE(com::isClassRegistered(CLSID_TestThing));
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, nullptr, CLSCTX_ALL, IID_ITestThing, nullptr), E_POINTER);
    // The outer pointer is merely some non-null address, not a COM object, so the call has to
    // refuse it without using it.
    EXPECT_EQ(CoCreateInstance(CLSID_TestThing, reinterpret_cast<IUnknown*>(&out), CLSCTX_ALL, IID_ITestThing, &out),
              CLASS_E_NOAGGREGATION);
    com::unregisterClass(CLSID_TestThing);
    EXPECT_FALSE(com::isClassRegistered(CLSID_TestThing));
}

TEST(RefCount, AtomicAcrossThreads)
{
    auto* t = new TestThing;
    std::vector<std::thread> threads;
    // The reference from new is held throughout, so the count stays at 1 or more during the 80000
    // pairs. A lost update would leave a final Release that does not return 0.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([t] {
            for (int k = 0; k < 10000; ++k) {
                t->AddRef();
                t->Release();
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(TestThing::live, 1);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(TestThing::live, 0);
}

TEST(Ref, CopyAssignAndSelfAssign)
{
    auto* raw = new TestThing;
    {
        // The count goes from 1 to 2 with the copy into b, stays at 2 through b = a, and stays at
        // 2 when the move hands b's reference to c. Leaving the block releases a and c, which
        // deletes the object.
        com::Ref<ITestThing> a = com::Ref<ITestThing>::adopt(raw);
        com::Ref<ITestThing> b(a);
        b = a; // same pointer: no release
        com::Ref<ITestThing> c;
        c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(c.get(), raw);
        EXPECT_EQ(TestThing::live, 1);
    }
    EXPECT_EQ(TestThing::live, 0);
}
