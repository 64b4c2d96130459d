// The layout settings: defaults without a key, clamping on load, saving.
#include "test_helpers.h"

#include "LayoutSettings.h"

namespace {
class Layout : public lvtest::Sandbox {
protected:
    reg::Key key()
    {
        reg::Key k;
        reg::Key(reg::Hive::CurrentUser).createSubKey("Software\\Vantrel Design\\Lumivane", reg::KEY_ALL_ACCESS, k);
        return k;
    }
    // The values a start-up without stored values runs with.
    static void expectDefaults()
    {
        const LayoutSettingValues& s = LayoutSettings;
        EXPECT_EQ(s.WindowLayout, 0u);
        EXPECT_EQ(s.LeftScopeType, 2u);
        EXPECT_EQ(s.RightScopeType, 6u);
        EXPECT_TRUE(s.ShowErrorLoggingInFullscreen);
        EXPECT_EQ(s.AudioMeterType, 1u);
        EXPECT_EQ(s.AudioChannelSelection, 0u);
        EXPECT_EQ(s.LastVideoInputMode, 0x6E747363u);
        EXPECT_EQ(activeProfileName(), "EBU-R103");
    }
};
} // namespace

TEST_F(Layout, NoKeyGivesDefaultsAndExitWritesAllValues)
{
    LayoutSettings.LeftScopeType = 5;
    resetLayoutSettings();
    loadLayoutSettings();
    EXPECT_TRUE(sawDebug("Failed to open Lumivane registry key for reading!"));
    expectDefaults();

    saveLayoutSettings();
    reg::Key k = key();
    int values = 0;
    for (const char* name :
         {"WindowLayout", "LeftScopeType", "RightScopeType", "DrawAntiAliased", "DrawPerformanceInfo", "ParadeMode",
          "ParadeDrawColoured", "ParadeDrawGamutWarnings", "WaveformDrawGamutWarnings", "VectorscopeScaleMode",
          "HistogramDisplayMode", "ShowErrorLoggingInFullscreen", "AudioMeterType", "AudioChannelSelection",
          "VideoPreviewType", "VideoInputConnection", "WaveformMode", "LastVideoInputMode"}) {
        reg::DWORD v = 99;
        values += k.queryDword(name, v) == reg::ERROR_SUCCESS;
    }
    std::string name;
    values += k.queryString("ActiveProfileName", name) == reg::ERROR_SUCCESS;
    EXPECT_EQ(values, 19);
    EXPECT_EQ(name, "EBU-R103");
}

TEST_F(Layout, StoredValuesAreClampedNotRejected)
{
    struct Case {
        const char* name;
        std::int32_t stored;
        std::uint32_t LayoutSettingValues::*number;
        std::uint32_t loaded;
    };
    const Case cases[] = {
        {"LeftScopeType", 12, &LayoutSettingValues::LeftScopeType, 7},
        {"RightScopeType", -3, &LayoutSettingValues::RightScopeType, 0},
        {"WindowLayout", 3, &LayoutSettingValues::WindowLayout, 3},
        {"ParadeMode", 9, &LayoutSettingValues::ParadeMode, 2},
        {"LastVideoInputMode", 0x48693530, &LayoutSettingValues::LastVideoInputMode, 0x48693530},
    };
    reg::Key k = key();
    for (const Case& c : cases)
        k.setDword(c.name, static_cast<reg::DWORD>(c.stored));
    k.setDword("DrawAntiAliased", 2);
    k.setDword("DrawPerformanceInfo", 1);
    k.setString("ActiveProfileName", "Studio A");
    resetLayoutSettings();
    loadLayoutSettings();
    for (const Case& c : cases)
        EXPECT_EQ(LayoutSettings.*c.number, c.loaded) << c.name;
    EXPECT_FALSE(LayoutSettings.DrawAntiAliased);
    EXPECT_TRUE(LayoutSettings.DrawPerformanceInfo);
    EXPECT_EQ(activeProfileName(), "Studio A");
    EXPECT_EQ(LayoutSettings.AudioMeterType, 1u); // missing: default kept
    EXPECT_TRUE(sawDebug("RegQueryValueEx failed, rc=00000002"));

    LayoutSettings.DrawAntiAliased = true;
    saveLayoutSettings();
    reg::DWORD v = 0;
    k.queryDword("DrawAntiAliased", v);
    EXPECT_EQ(v, 1u);
    k.queryDword("LeftScopeType", v);
    EXPECT_EQ(v, 7u);
}

// A value of another type or size than the 32-bit number written is unreadable:
// its default stays, with the debug line, instead of a number made of its
// first bytes ("2" read as 50, clamped to 3, started the window in layout 3).
TEST_F(Layout, ValuesOfAnotherTypeKeepTheirDefaults)
{
    struct Case {
        const char* name;
        reg::DWORD type;
        std::string bytes;
    };
    const Case cases[] = {
        {"WindowLayout", reg::REG_SZ, std::string("2\0", 2)},
        {"LeftScopeType", reg::REG_BINARY, std::string("\x05", 1)},
        {"RightScopeType", reg::REG_DWORD, std::string("\x03\x00", 2)},
        {"ShowErrorLoggingInFullscreen", reg::REG_BINARY, std::string("\x00\x00\x00\x00", 4)},
        {"AudioMeterType", reg::REG_SZ, std::string("0", 1)},
        {"LastVideoInputMode", reg::REG_BINARY, std::string("\x30\x35\x69\x48", 4)},
        {"ActiveProfileName", reg::REG_DWORD, std::string("\x41\x00\x00\x00", 4)},
    };
    reg::Key k = key();
    for (const Case& c : cases)
        ASSERT_EQ(k.setValue(c.name, c.type, c.bytes.data(), reg::DWORD(c.bytes.size())), reg::ERROR_SUCCESS) << c.name;
    k.setDword("ParadeMode", 1); // a good value beside them still loads
    resetLayoutSettings();
    loadLayoutSettings();
    expectDefaults();
    EXPECT_EQ(LayoutSettings.ParadeMode, 1u);
    EXPECT_TRUE(sawDebug("RegQueryValueEx failed, rc=0000065e"));
}

// The profile name has 259 characters and its zero in 260 bytes. A longer
// one, with or without its zero, keeps the name already held: cut short it
// would make another profile active.
TEST_F(Layout, ProfileNamesTooLongKeepTheNameHeld)
{
    struct Case {
        std::string stored;
        std::string loaded;
    };
    const std::string longest(259, 'p');
    const Case cases[] = {
        {longest + '\0', longest},           // as written
        {longest, longest},                  // its zero left out
        {longest + 'q', "EBU-R103"},         // no room for a zero
        {longest + "q" + '\0', "EBU-R103"},  // too long with its zero
        {std::string(300, 'p'), "EBU-R103"}, // past the 260 bytes read
    };
    reg::Key k = key();
    for (const Case& c : cases) {
        ASSERT_EQ(k.setValue("ActiveProfileName", reg::REG_SZ, c.stored.data(), reg::DWORD(c.stored.size())),
                  reg::ERROR_SUCCESS);
        resetLayoutSettings();
        loadLayoutSettings();
        EXPECT_EQ(activeProfileName(), c.loaded) << c.stored.size() << " bytes";
    }
    EXPECT_TRUE(sawDebug("RegQueryValueEx failed, rc=000000ea"));
}
