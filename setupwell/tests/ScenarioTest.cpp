// Scenario files of simulated devices: what is read, and for every line that
// cannot be used, which line and setting it is and why.
#include "app/Scenario.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using setupwell::SimDeviceEntry;

TEST(ScenarioTest, GoodLinesAreRead)
{
    std::vector<SimDeviceEntry> entries;
    std::string error;
    ASSERT_TRUE(setupwell::parseScenario("# two devices\n\n"
                                         "device 0xBD48 fpga=40 ip=192.168.10.240 # out of date\n"
                                         "device 0xBD50 dhcp=1 leased=10.0.0.7 plug-after-ms=3000\n",
                                         &entries, &error))
        << error;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].productId, 0xBD48);
    EXPECT_EQ(entries[0].number("fpga", 0), 40);
    EXPECT_EQ(entries[0].value("ip", ""), "192.168.10.240");
    EXPECT_EQ(entries[1].productId, 0xBD50);
    EXPECT_EQ(entries[1].value("leased", ""), "10.0.0.7");
    EXPECT_EQ(entries[1].number("plug-after-ms", 0), 3000);
}

TEST(ScenarioTest, ABadLineIsNamedWithItsReason)
{
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"devise 0xBD48", "line 1: expected \"device\""},
        {"device", "line 1: a product id is missing"},
        {"device 0x1234", "line 1: unknown product 0x1234"},
        {"device -18446744073709503160", "line 1: unknown product -18446744073709503160"}, // 0xBD48 below 2^64
        {"device -0xFFFFFFFFFFFF42B8", "line 1: unknown product -0xFFFFFFFFFFFF42B8"},
        {"device 0xBD48 fpga", "line 1: expected key=value, got fpga"},
        {"device 0xBD48 fgpa=40", "line 1: unknown key \"fgpa\""},
        {"# first\ndevice 0xBD48 fpga=forty", "line 2: fpga=forty: not a number"},
        {"device 0xBD48 fpga=08", "line 1: fpga=08: not a number"}, // a leading 0 reads as octal
        {"device 0xBD48 latency-us=", "line 1: latency-us=: not a number"},
        {"device 0xBD48 fpga=70000", "line 1: fpga=70000: out of range 0..65535"},
        {"device 0xBD48 checksum=-1", "line 1: checksum=-1: out of range 0..4294967295"},
        {"device 0xBD48 ready=2", "line 1: ready=2: out of range 0..1"},
        {"device 0xBD50 ip=192.168.1", "line 1: ip=192.168.1: not a dotted address (a.b.c.d)"},
        {"device 0xBD50 switcher=192.168.1.300", "line 1: switcher=192.168.1.300: not a dotted address (a.b.c.d)"},
        {"device 0xBD48 powered=1", "line 1: key \"powered\" does not apply to device 0xBD48"},
        {"device 0xBD4A crc=5", "line 1: key \"crc\" does not apply to device 0xBD4A"},
        {"device 0xBD87 needsfirmware=1", "line 1: key \"needsfirmware\" does not apply to device 0xBD87"},
        {"device 0xBD48 pagesize=256", "line 1: key \"pagesize\" does not apply to device 0xBD48"},
        {"device 0xBD87 pagesize=0", "line 1: pagesize=0: out of range 1..65535"},
        {"device 0xBDA0 mode=2", "line 1: mode=2: out of range 0..1"},
        {"device 0xBD6E portavio=1", "line 1: key \"portavio\" does not apply to device 0xBD6E"},
        {"device 0xBD48\ndevice 0xBD48 fpga=40 fpga=41", "line 2: key \"fpga\" given twice"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<SimDeviceEntry> entries;
        std::string error;
        EXPECT_FALSE(setupwell::parseScenario(c.text, &entries, &error));
        EXPECT_EQ(error, c.error);
    }
}

TEST(ScenarioTest, AFileThatCannotBeReadSaysWhy)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString bad = dir.filePath("bad.txt");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("device 0xBD48\ndevice 0xBD50 bank=300\n");
    f.close();
    struct Case {
        QString path;
        const char* error;
    };
    const Case cases[] = {
        {dir.filePath("missing.txt"), "cannot open the file: No such file or directory"},
        {dir.path(), "not a file"},
        {bad, "line 2: bank=300: out of range 0..255"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::vector<SimDeviceEntry> entries;
        std::string error;
        EXPECT_FALSE(setupwell::readScenarioFile(c.path.toStdString(), &entries, &error));
        EXPECT_EQ(error, c.error);
    }
}
