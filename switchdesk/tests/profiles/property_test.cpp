#include "ProfileNode.h"
#include "ProfileProperty.h"

#include <QBuffer>
#include <QXmlStreamAttribute>
#include <QXmlStreamWriter>

#include <gtest/gtest.h>

namespace {

const ProfilePropertyEnumEntry kABC[] = {{1, "A"}, {2, "B"}, {4, "C"}};

QString text(const ProfileProperty& p)
{
    QString out;
    return p.toString(out) ? out : QStringLiteral("<fail>");
}

QString written(ProfileProperty& p)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.writeStartElement(QStringLiteral("E"));
    EXPECT_TRUE(p.writeAttribute(writer));
    writer.writeEndElement();
    return QString::fromUtf8(buffer.data());
}

} // namespace

TEST(ProfileProperty, FloatFormatsWithScaleAndDropsTrailingZeros)
{
    struct Case {
        double value;
        uint decimals, scale;
        const char* text;
    } cases[] = {{0.5, 2, 100, "50"},
                 {0.125, 2, 100, "12.5"},
                 {0.3333, 2, 100, "33.33"},
                 {1.0, 2, 100, "100"},
                 {100.0, 0, 1, "100"},
                 {0.0, 2, 100, "0"},
                 {-0.25, 1, 1000, "-250"},
                 {123.44, 1, 1, "123.4"},
                 // Rounded to zero from below: no minus sign.
                 {-0.002, 2, 1, "0"},
                 {-0.4, 0, 1, "0"}};
    for (const Case& c : cases) {
        ProfilePropertyFloat p(QStringLiteral("f"), c.decimals, c.scale);
        p.setDouble(c.value);
        EXPECT_EQ(QString::fromLatin1(c.text), text(p)) << c.value;
    }
    ProfilePropertyFloat read(QStringLiteral("f"), 2, 100);
    ASSERT_TRUE(read.fromString(QStringLiteral("100")));
    double v = 0;
    ASSERT_TRUE(read.getDouble(v));
    EXPECT_DOUBLE_EQ(1.0, v);
    EXPECT_FALSE(read.fromString(QStringLiteral("abc")));
    ASSERT_TRUE(read.getDouble(v));
    EXPECT_DOUBLE_EQ(1.0, v) << "a rejected text keeps the value";
}

// Only finite numbers are read: the text conversion's "nan" and "inf" would
// otherwise go on to the switcher, a camera or the page as values.
TEST(ProfileProperty, FloatReadsOnlyFiniteNumbers)
{
    struct Case {
        const char* text;
        bool accepted;
        double value;
    } cases[] = {{"12.5", true, 0.125}, {"-250", true, -2.5}, {"1e3", true, 10.0}, {"nan", false, 0},
                 {"NaN", false, 0},     {"inf", false, 0},    {"-inf", false, 0},  {"1e400", false, 0},
                 {"", false, 0},        {"1,5", false, 0}};
    for (const Case& c : cases) {
        ProfilePropertyFloat p(QStringLiteral("f"), 2, 100);
        EXPECT_EQ(c.accepted, p.fromString(QString::fromLatin1(c.text))) << c.text;
        EXPECT_EQ(c.accepted, p.isSet()) << c.text;
        double v = 0;
        if (c.accepted && p.getDouble(v)) {
            EXPECT_DOUBLE_EQ(c.value, v) << c.text;
        }
    }
}

TEST(ProfileProperty, UnsignedAndSignedParsing)
{
    struct Case {
        const char* text;
        bool accepted;
    } cases[] = {{"0", true}, {"4294967295", true}, {"-1", false}, {"4294967296", false}, {"12a", false}, {"", false}};
    for (const Case& c : cases) {
        ProfilePropertyU32 p(QStringLiteral("u"));
        EXPECT_EQ(c.accepted, p.fromString(QString::fromLatin1(c.text))) << c.text;
        EXPECT_EQ(c.accepted, p.isSet()) << c.text;
    }
    ProfilePropertyS64 s(QStringLiteral("s"));
    ASSERT_TRUE(s.fromString(QStringLiteral("-9000000000")));
    EXPECT_EQ(QStringLiteral("-9000000000"), text(s));
    EXPECT_FALSE(ProfilePropertyS64(QStringLiteral("s")).fromString(QStringLiteral("1.5")));
}

TEST(ProfileProperty, BoolAndEnumAreExactAndCaseSensitive)
{
    ProfilePropertyBool b(QStringLiteral("on"));
    EXPECT_FALSE(b.fromString(QStringLiteral("true")));
    EXPECT_FALSE(b.isSet());
    ASSERT_TRUE(b.fromString(QStringLiteral("True")));
    BOOL flag = 0;
    ASSERT_TRUE(b.getBool(flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(QStringLiteral("True"), text(b));
    b.setU32(7);
    ASSERT_TRUE(b.getBool(flag));
    EXPECT_EQ(1, flag);
    EXPECT_EQ(QStringLiteral("<fail>"), text(b)) << "a value without a row cannot be written";

    ProfilePropertyEnum e(QStringLiteral("e"), kABC, 3);
    EXPECT_TRUE(e.fromString(QStringLiteral("B")));
    EXPECT_EQ(QStringLiteral("B"), text(e));
    EXPECT_FALSE(e.fromString(QStringLiteral("b")));
    EXPECT_EQ(QStringLiteral("B"), text(e));
    ProfilePropertyEnum none(QStringLiteral("e"), nullptr, 0);
    EXPECT_FALSE(none.fromString(QStringLiteral("A")));
}

TEST(ProfileProperty, BitFieldBlanksOnlyAroundCommas)
{
    struct Case {
        const char* text;
        uint bits;
    } cases[] = {{"A,B ,  C", 7}, {" A, B, C", 6}, {"", 0}, {"C, Z, A", 5}, {"A,,C", 5}};
    for (const Case& c : cases) {
        ProfilePropertyBitField p(QStringLiteral("bits"), kABC, 3);
        ASSERT_TRUE(p.fromString(QString::fromLatin1(c.text)));
        uint v = 99;
        ASSERT_TRUE(p.getU32(v));
        EXPECT_EQ(c.bits, v) << c.text;
    }
    ProfilePropertyBitField p(QStringLiteral("bits"), kABC, 3);
    p.setU32(4 | 1 | 8);
    EXPECT_EQ(QStringLiteral("A, C"), text(p)) << "table order; uncovered bits dropped";
    p.setU32(0);
    EXPECT_EQ(QStringLiteral("<E bits=\"\"/>"), written(p));
}

TEST(ProfileProperty, IndexReadsWithoutPrefixAndRenamesWithOne)
{
    ProfileNode node(QStringLiteral("DownstreamKey"), QStringLiteral("Downstream Key"), QStringLiteral("x"));
    ProfilePropertyIndex named(&node, QStringLiteral("Downstream Key"));
    EXPECT_EQ(S_OK, named.readAttribute(QXmlStreamAttribute(QStringLiteral("index"), QStringLiteral("0"))));
    EXPECT_EQ(QStringLiteral("Downstream Key 1"), node.itemName());

    // Stills, clips, macros and windows carry an index without a prefix: it
    // is read, and only an unreadable index drops the element.
    ProfilePropertyIndex plain(nullptr, QString());
    EXPECT_EQ(S_OK, plain.readAttribute(QXmlStreamAttribute(QStringLiteral("index"), QStringLiteral("7"))));
    uint v = 0;
    ASSERT_TRUE(plain.getU32(v));
    EXPECT_EQ(7u, v);
    ProfilePropertyIndex bad(nullptr, QString());
    EXPECT_EQ(E_ABORT, bad.readAttribute(QXmlStreamAttribute(QStringLiteral("index"), QStringLiteral("x"))));
    EXPECT_FALSE(bad.getFromApi(QString())) << "an index never set cannot name its node";
}

TEST(ProfileProperty, InputKeyDropsNonKeyReports)
{
    ProfilePropertyInput key(QStringLiteral("id"), true);
    ProfilePropertyInput source(QStringLiteral("input"), false);
    const QXmlStreamAttribute junk(QStringLiteral("id"), QStringLiteral("x1"));
    EXPECT_EQ(E_ABORT, key.readAttribute(junk));
    EXPECT_EQ(E_FAIL, source.readAttribute(junk));
    EXPECT_EQ(S_OK, key.readAttribute(QXmlStreamAttribute(QStringLiteral("id"), QStringLiteral("3010"))));
}

TEST(ProfileProperty, StringAndUnsetWriting)
{
    ProfilePropertyQString initial(QStringLiteral("name"), QStringLiteral("Cam & <1>"));
    EXPECT_TRUE(initial.isSet());
    EXPECT_EQ(QStringLiteral("<E name=\"Cam &amp; &lt;1&gt;\"/>"), written(initial));
    ProfilePropertyQString unset(QStringLiteral("name"));
    EXPECT_EQ(QStringLiteral("<E/>"), written(unset));
    ASSERT_TRUE(unset.fromString(QString()));
    EXPECT_EQ(QStringLiteral("<E name=\"\"/>"), written(unset));
}
