// The key store, each test in its own directory: value types and sizes,
// subkey order, access rights, deletion, atomic writes and the location.
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace reg;

namespace {

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = fs::temp_directory_path() / ("regtest-" + std::to_string(::getpid()) + "-"
                                           + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        setStoreDirectory(dir.string());
    }
    void TearDown() override
    {
        setStoreDirectory("");
        fs::remove_all(dir);
    }
    static std::string slurp(const fs::path& p)
    {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    fs::path dir;
};

TEST_F(RegistryTest, ValuesRoundTripWithTheirTypes)
{
    Key k;
    DWORD disp = 0;
    ASSERT_EQ(Key(Hive::CurrentUser).createSubKey("Software\\Vantrel Design\\Lumivane", KEY_ALL_ACCESS, k, &disp),
              ERROR_SUCCESS);
    EXPECT_EQ(disp, REG_CREATED_NEW_KEY);

    const std::string binary("\x00\x01\xff\n [x]%@", 10);
    const std::string unterminated = "abc"; // stored without its zero
    ASSERT_EQ(k.setDword("WindowLayout", 3), ERROR_SUCCESS);
    ASSERT_EQ(k.setString("ActiveProfileName", "EBU R103 %@ [a]\tb"), ERROR_SUCCESS);
    ASSERT_EQ(k.setString("", "default text"), ERROR_SUCCESS);
    ASSERT_EQ(k.setString("Empty", ""), ERROR_SUCCESS);
    ASSERT_EQ(k.setValue("Blob", REG_BINARY, binary.data(), DWORD(binary.size())), ERROR_SUCCESS);
    ASSERT_EQ(k.setValue("Raw", REG_SZ, unterminated.data(), 3), ERROR_SUCCESS);
    ASSERT_EQ(k.setValue("odd name @ [1]\n", REG_DWORD, "\x01\x02\x03\x04", 4), ERROR_SUCCESS);

    // Fresh handles read the store back from the file.
    Key r;
    ASSERT_EQ(Key(Hive::CurrentUser).openSubKey("software\\VANTREL DESIGN\\lumivane", KEY_READ, r), ERROR_SUCCESS);
    EXPECT_EQ(r.path(), "Software\\Vantrel Design\\Lumivane");

    struct Case {
        const char* name;
        DWORD type;
        std::string data;
    };
    const Case cases[] = {
        {"windowlayout", REG_DWORD, std::string("\x03\0\0\0", 4)},
        {"ActiveProfileName", REG_SZ, std::string("EBU R103 %@ [a]\tb\0", 18)},
        {"", REG_SZ, std::string("default text\0", 13)},
        {"Empty", REG_SZ, std::string("\0", 1)},
        {"Blob", REG_BINARY, binary},
        {"Raw", REG_SZ, unterminated},
        {"odd name @ [1]\n", REG_DWORD, "\x01\x02\x03\x04"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD type = 99, size = 0;
        ASSERT_EQ(r.queryValue(c.name, &type, nullptr, &size), ERROR_SUCCESS);
        EXPECT_EQ(type, c.type);
        ASSERT_EQ(size, c.data.size());
        std::string buf(size, '?');
        ASSERT_EQ(r.queryValue(c.name, &type, buf.data(), &size), ERROR_SUCCESS);
        EXPECT_EQ(buf, c.data);
    }

    std::string s;
    EXPECT_EQ(r.queryString("Raw", s), ERROR_SUCCESS);
    EXPECT_EQ(s, "abc");
    DWORD d = 0;
    EXPECT_EQ(r.queryDword("WindowLayout", d), ERROR_SUCCESS);
    EXPECT_EQ(d, 3u);
    EXPECT_EQ(r.queryDword("ActiveProfileName", d), ERROR_UNSUPPORTED_TYPE);
    EXPECT_EQ(r.queryString("WindowLayout", s), ERROR_UNSUPPORTED_TYPE);
}

TEST_F(RegistryTest, QueryFollowsTheSystemsSizeRules)
{
    Key k;
    ASSERT_EQ(Key(Hive::LocalMachine).createSubKey("A", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    ASSERT_EQ(k.setString("Path", "0123456789"), ERROR_SUCCESS); // 11 bytes with the zero

    char buf[16] = {};
    DWORD type = 0, size = 4;
    EXPECT_EQ(k.queryValue("Path", &type, buf, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 11u);
    EXPECT_EQ(buf[0], 0) << "a refused query writes nothing";
    size = 11;
    EXPECT_EQ(k.queryValue("Path", &type, buf, &size), ERROR_SUCCESS);
    EXPECT_STREQ(buf, "0123456789");

    std::string s;
    EXPECT_EQ(k.queryString("Path", s, 10), ERROR_MORE_DATA);
    EXPECT_EQ(k.queryString("Path", s, 11), ERROR_SUCCESS);
    EXPECT_EQ(s, "0123456789");

    EXPECT_EQ(k.queryValue("Missing", &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    Key none;
    EXPECT_EQ(Key(Hive::LocalMachine).openSubKey("A\\B", KEY_READ, none), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(none.isOpen());
    EXPECT_EQ(none.queryValue("x", &type, nullptr, &size), ERROR_INVALID_HANDLE);

    const std::string bad[] = {"A\\\\B", "\\A", "A\\", std::string(256, 'x')};
    for (const auto& b : bad) {
        Key out;
        EXPECT_EQ(Key(Hive::LocalMachine).createSubKey(b, KEY_ALL_ACCESS, out), ERROR_INVALID_PARAMETER) << b;
    }
}

TEST_F(RegistryTest, SubkeysEnumerateInNameOrderAndOnlyOneLevel)
{
    Key root(Hive::LocalMachine), k;
    for (const char* p : {"Soft\\Editor\\12.0\\PluginPath", "Soft\\Editor\\11.0", "Soft\\Editor\\CS3",
                          "Soft\\Editor\\a0", "Soft\\Other"})
        ASSERT_EQ(root.createSubKey(p, KEY_ALL_ACCESS, k), ERROR_SUCCESS) << p;
    Key ed;
    ASSERT_EQ(root.openSubKey("Soft\\Editor", KEY_READ, ed), ERROR_SUCCESS);
    std::vector<std::string> names;
    std::string name;
    DWORD i = 0;
    LONG rc;
    while ((rc = ed.enumSubKey(i++, name)) == ERROR_SUCCESS)
        names.push_back(name);
    EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(names, (std::vector<std::string>{"11.0", "12.0", "a0", "CS3"}));
    EXPECT_EQ(ed.enumSubKey(0, name, 3), ERROR_MORE_DATA);

    // A multi-level relative path opens below the key, as "%s\PluginPath" does.
    Key pp;
    EXPECT_EQ(ed.openSubKey("12.0\\PluginPath", KEY_READ, pp), ERROR_SUCCESS);
    EXPECT_EQ(ed.openSubKey("11.0\\PluginPath", KEY_READ, pp), ERROR_FILE_NOT_FOUND);
    // Hives are separate.
    EXPECT_EQ(Key(Hive::CurrentUser).openSubKey("Soft", KEY_READ, pp), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreHonoured)
{
    Key k, r;
    ASSERT_EQ(Key(Hive::CurrentUser).createSubKey("K", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    ASSERT_EQ(Key(Hive::CurrentUser).openSubKey("K", KEY_READ, r), ERROR_SUCCESS);
    EXPECT_EQ(r.setDword("x", 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.deleteValue("x"), ERROR_ACCESS_DENIED);
    Key w;
    ASSERT_EQ(Key(Hive::CurrentUser).openSubKey("K", KEY_WRITE, w), ERROR_SUCCESS);
    EXPECT_EQ(w.setDword("x", 1), ERROR_SUCCESS);
    DWORD d;
    EXPECT_EQ(w.queryDword("x", d), ERROR_ACCESS_DENIED);
    std::string n;
    EXPECT_EQ(w.enumSubKey(0, n), ERROR_ACCESS_DENIED);
    Key sub;
    EXPECT_EQ(r.createSubKey("New", KEY_READ, sub), ERROR_ACCESS_DENIED);
    EXPECT_EQ(r.createSubKey("", KEY_READ, sub), ERROR_SUCCESS) << "opening an existing key needs no create right";
}

TEST_F(RegistryTest, DeletingKeysAndValues)
{
    Key root(Hive::CurrentUser), a, b;
    ASSERT_EQ(root.createSubKey("A\\B", KEY_ALL_ACCESS, b), ERROR_SUCCESS);
    ASSERT_EQ(root.openSubKey("A", KEY_ALL_ACCESS, a), ERROR_SUCCESS);
    ASSERT_EQ(b.setDword("v", 7), ERROR_SUCCESS);
    EXPECT_EQ(b.deleteValue("V"), ERROR_SUCCESS);
    EXPECT_EQ(b.deleteValue("v"), ERROR_FILE_NOT_FOUND);

    EXPECT_EQ(root.deleteSubKey("A"), ERROR_ACCESS_DENIED) << "a key with subkeys stays";
    EXPECT_EQ(root.deleteSubKey("A\\B"), ERROR_SUCCESS);
    EXPECT_EQ(b.setDword("v", 1), ERROR_KEY_DELETED);
    ASSERT_EQ(a.createSubKey("C\\D", KEY_ALL_ACCESS, b), ERROR_SUCCESS);
    EXPECT_EQ(root.deleteTree("a"), ERROR_SUCCESS);
    std::string n;
    EXPECT_EQ(root.enumSubKey(0, n), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, WritesAreAtomicAndAnUnreadableStoreIsNeverOverwritten)
{
    Key k;
    ASSERT_EQ(Key(Hive::LocalMachine).createSubKey("Software\\Vantrel Design", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(k.setDword("n", DWORD(i)), ERROR_SUCCESS);
    // Only the store and its lock are left: no temporary files.
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(dir))
        files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"machine.reg", "machine.reg.lock"}));

    // A damaged store is reported, not replaced by an empty one.
    const fs::path file = dir / "machine.reg";
    const std::string good = slurp(file);
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << good.substr(0, good.size() / 2) << "\ngarbage line";
    }
    const std::string damaged = slurp(file);
    EXPECT_EQ(k.setDword("n", 9), ERROR_REGISTRY_IO_FAILED);
    DWORD d;
    EXPECT_EQ(k.queryDword("n", d), ERROR_REGISTRY_IO_FAILED);
    EXPECT_EQ(slurp(file), damaged);
}

// A store that is not whole as the writer made it is refused, never read in
// part: a line cut short would give a value its first digits, a sign would
// turn a negative number into another one, and of a line given twice one
// would be lost. Every read and write then fails and the file stays as it is.
TEST_F(RegistryTest, ADamagedStoreIsRefusedWhole)
{
    Key k;
    ASSERT_EQ(Key(Hive::CurrentUser).createSubKey("Software\\Kept", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    ASSERT_EQ(k.setString("Address", "10.0.0.1"), ERROR_SUCCESS);
    ASSERT_EQ(k.setDword("Index", 12), ERROR_SUCCESS);
    const fs::path file = dir / "user.reg";
    const std::string good = slurp(file);
    ASSERT_EQ(good, "SDREG 1\n[]\n[Software]\n[Software\\Kept]\nAddress sz :10.0.0.1\nIndex dword 12\n");
    const std::string values = "Address sz :10.0.0.1\nIndex dword 12\n";
    auto with = [&](const std::string& replacement) {
        std::string text = good;
        return text.replace(text.find(values), values.size(), replacement);
    };
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"cut inside the last line", good.substr(0, good.size() - 2)},
        {"cut before the last line feed", good.substr(0, good.size() - 1)},
        {"cut to nothing", ""},
        {"a negative number", with("Address sz :10.0.0.1\nIndex dword -18446744073709551604\n")},
        {"minus zero", with("Address sz :10.0.0.1\nIndex dword -0\n")},
        {"a plus sign", with("Address sz :10.0.0.1\nIndex dword +12\n")},
        {"a space before the number", with("Address sz :10.0.0.1\nIndex dword  12\n")},
        {"past 32 bits", with("Address sz :10.0.0.1\nIndex dword 4294967308\n")},
        {"a negative type", with("Address hex:-18446744073709551615 :3132\nIndex dword 12\n")},
        {"a value twice", with("Address sz :10.0.0.1\nIndex dword 12\nIndex dword 13\n")},
        {"a value twice in other case", with("Address sz :10.0.0.1\naddress sz :10.0.0.2\nIndex dword 12\n")},
        {"a key twice", good + "[software\\kept]\nOther dword 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        DWORD d = 0;
        std::string text;
        EXPECT_EQ(k.queryDword("Index", d), ERROR_REGISTRY_IO_FAILED);
        EXPECT_EQ(k.queryString("Address", text), ERROR_REGISTRY_IO_FAILED);
        EXPECT_EQ(k.setDword("Index", 7), ERROR_REGISTRY_IO_FAILED);
        EXPECT_EQ(slurp(file), c.text);
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << good;
    }
    DWORD d = 0;
    EXPECT_EQ(k.queryDword("Index", d), ERROR_SUCCESS);
    EXPECT_EQ(d, 12u);
}

TEST_F(RegistryTest, LocationComesFromTheEnvironment)
{
    setStoreDirectory("");
    const fs::path envDir = dir / "env";
    ::setenv("SD_REGISTRY_DIR", envDir.c_str(), 1);
    EXPECT_EQ(storeDirectory(), envDir.string());
    Key k;
    EXPECT_EQ(Key(Hive::CurrentUser).createSubKey("X", KEY_ALL_ACCESS, k), ERROR_SUCCESS);
    EXPECT_TRUE(fs::exists(envDir / "user.reg"));
    ::unsetenv("SD_REGISTRY_DIR");
}

} // namespace
