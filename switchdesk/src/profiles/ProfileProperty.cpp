// The typed profile properties (unsigned, enum, bit field, index, signed,
// float, text), each reading and writing its value as one XML attribute;
// an unset property writes nothing.
#include "ProfileProperty.h"

#include "ProfileNode.h"

#include <QRegularExpression>
#include <QXmlStreamAttribute>
#include <QXmlStreamWriter>

#include <cmath>

ProfileProperty::ProfileProperty(const QString& name) : m_name(name) {}

ProfileProperty::~ProfileProperty() = default;

HRESULT ProfileProperty::readAttribute(const QXmlStreamAttribute& attribute)
{
    return fromString(attribute.value().toString()) ? S_OK : E_FAIL;
}

bool ProfileProperty::writeAttribute(QXmlStreamWriter& writer)
{
    if (!m_isSet)
        return true;
    QString text;
    if (!toString(text))
        return false;
    writer.writeAttribute(m_name, text);
    return true;
}

bool ProfileProperty::getFromApi(const QString&) { return true; }

bool ProfileProperty::restoreToApi(const QString&) { return true; }

bool ProfileProperty::getValue(QVariant& out) const
{
    if (!m_isSet)
        return false;
    out = m_value;
    return true;
}

bool ProfileProperty::setValue(const QVariant& value)
{
    m_value = value;
    m_isSet = true;
    return true;
}

bool ProfileProperty::equals(const ProfileProperty& other) const
{
    QString a, b;
    const bool okA = toString(a);
    const bool okB = other.toString(b);
    if (okA != okB)
        return false;
    return !okA || a == b;
}

// ---------------------------------------------------------------- U32

bool ProfilePropertyU32::fromString(const QString& text)
{
    bool ok = false;
    const uint v = text.toUInt(&ok, 10);
    return ok && setU32(v);
}

bool ProfilePropertyU32::toString(QString& out) const
{
    uint v = 0;
    if (!getU32(v))
        return false;
    out = QString::number(v, 10);
    return true;
}

bool ProfilePropertyU32::setU32(uint value) { return setValue(QVariant(value)); }

bool ProfilePropertyU32::getU32(uint& out) const
{
    if (!m_isSet)
        return false;
    bool ok = false;
    const uint v = m_value.toUInt(&ok);
    if (!ok)
        return false;
    out = v;
    return true;
}

// ---------------------------------------------------------------- Enum

ProfilePropertyEnum::ProfilePropertyEnum(const QString& name, const ProfilePropertyEnumEntry* entries, uint count)
    : ProfilePropertyU32(name), m_entries(entries), m_count(count)
{}

void ProfilePropertyEnum::setTable(const ProfilePropertyEnumEntry* entries, uint count)
{
    m_entries = entries;
    m_count = count;
}

bool ProfilePropertyEnum::fromString(const QString& text)
{
    if (!m_entries)
        return false;
    for (uint i = 0; i < m_count; ++i)
        if (QString::fromLatin1(m_entries[i].name) == text)
            return setU32(m_entries[i].value);
    return false;
}

bool ProfilePropertyEnum::toString(QString& out) const
{
    uint v = 0;
    if (!m_entries || !getU32(v))
        return false;
    for (uint i = 0; i < m_count; ++i)
        if (m_entries[i].value == v) {
            out = QString::fromLatin1(m_entries[i].name);
            return true;
        }
    return false;
}

namespace {
const ProfilePropertyEnumEntry kBoolTable[] = {{1, "True"}, {0, "False"}};
}

ProfilePropertyBool::ProfilePropertyBool(const QString& name) : ProfilePropertyEnum(name, kBoolTable, 2) {}

bool ProfilePropertyBool::getBool(BOOL& out) const
{
    uint v = 0;
    if (!getU32(v))
        return false;
    out = v != 0 ? 1 : 0;
    return true;
}

// ---------------------------------------------------------------- BitField

ProfilePropertyBitField::ProfilePropertyBitField(const QString& name, const ProfilePropertyEnumEntry* entries,
                                                 uint count)
    : ProfilePropertyU32(name), m_entries(entries), m_count(count)
{}

void ProfilePropertyBitField::setTable(const ProfilePropertyEnumEntry* entries, uint count)
{
    m_entries = entries;
    m_count = count;
}

bool ProfilePropertyBitField::fromString(const QString& text)
{
    static const QRegularExpression separator(QStringLiteral("\\s*,\\s*"));
    uint bits = 0;
    const QStringList parts = text.split(separator, Qt::SkipEmptyParts);
    for (const QString& part : parts)
        for (uint i = 0; m_entries && i < m_count; ++i)
            if (QString::fromLatin1(m_entries[i].name) == part)
                bits |= m_entries[i].value;
    return setU32(bits);
}

bool ProfilePropertyBitField::toString(QString& out) const
{
    uint v = 0;
    if (!getU32(v))
        return false;
    out.clear();
    for (uint i = 0; m_entries && i < m_count; ++i)
        if (v & m_entries[i].value)
            out += QStringLiteral("%1, ").arg(QString::fromLatin1(m_entries[i].name));
    out.chop(2);
    return true;
}

// ---------------------------------------------------------------- Index

ProfilePropertyIndex::ProfilePropertyIndex(ProfileNode* node, const QString& itemPrefix)
    : ProfilePropertyU32(QStringLiteral("index")), m_node(node), m_itemPrefix(itemPrefix)
{}

bool ProfilePropertyIndex::rename()
{
    uint v = 0;
    if (!getU32(v))
        return false;
    if (m_node && !m_itemPrefix.isNull())
        m_node->setItemName(QStringLiteral("%1 %2").arg(m_itemPrefix).arg(qulonglong(v) + 1));
    return true;
}

// Most repeated elements (stills, clips, macros, windows) carry an index
// without an item prefix: a readable index keeps them; only an unreadable one
// drops the element.
HRESULT ProfilePropertyIndex::readAttribute(const QXmlStreamAttribute& attribute)
{
    if (!fromString(attribute.value().toString()))
        return E_ABORT;
    return rename() ? S_OK : E_ABORT;
}

bool ProfilePropertyIndex::getFromApi(const QString&) { return rename(); }

// ---------------------------------------------------------------- S64

bool ProfilePropertyS64::fromString(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    return ok && setS64(v);
}

bool ProfilePropertyS64::toString(QString& out) const
{
    if (!m_isSet)
        return false;
    out = QString::number(m_value.toLongLong(), 10);
    return true;
}

bool ProfilePropertyS64::setS64(qint64 value) { return setValue(QVariant(qlonglong(value))); }

bool ProfilePropertyS64::getS64(qint64& out) const
{
    if (!m_isSet)
        return false;
    out = m_value.toLongLong();
    return true;
}

ProfilePropertyInput::ProfilePropertyInput(const QString& name, bool isKey) : ProfilePropertyS64(name), m_isKey(isKey)
{}

HRESULT ProfilePropertyInput::readAttribute(const QXmlStreamAttribute& attribute)
{
    if (fromString(attribute.value().toString()))
        return S_OK;
    return m_isKey ? E_ABORT : E_FAIL;
}

// ---------------------------------------------------------------- Float

ProfilePropertyFloat::ProfilePropertyFloat(const QString& name, uint decimals, uint scale)
    : ProfileProperty(name), m_decimals(decimals), m_scale(scale)
{}

// The text conversion also takes "nan" and "inf", which no setting of the
// switcher, a camera or the page has: they are refused like any other text
// that is not a number, so a hand-edited file cannot send them on.
bool ProfilePropertyFloat::fromString(const QString& text)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return false;
    return setDouble(v / double(m_scale));
}

bool ProfilePropertyFloat::toString(QString& out) const
{
    double v = 0.0;
    if (!getDouble(v))
        return false;
    out = QString::number(v * double(m_scale), 'f', int(m_decimals));
    if (m_decimals > 0) {
        static const QRegularExpression zeros(QStringLiteral("0*$"));
        static const QRegularExpression point(QStringLiteral("\\.$"));
        out.remove(zeros);
        out.remove(point);
    }
    // A small negative value rounds to zero: it is written 0, not -0.
    if (out == QLatin1String("-0"))
        out = QStringLiteral("0");
    return true;
}

bool ProfilePropertyFloat::setDouble(double value) { return setValue(QVariant(value)); }

bool ProfilePropertyFloat::getDouble(double& out) const
{
    if (!m_isSet)
        return false;
    bool ok = false;
    const double v = m_value.toDouble(&ok);
    if (!ok)
        return false;
    out = v;
    return true;
}

// ---------------------------------------------------------------- QString

ProfilePropertyQString::ProfilePropertyQString(const QString& name) : ProfileProperty(name) {}

ProfilePropertyQString::ProfilePropertyQString(const QString& name, const QString& initial) : ProfileProperty(name)
{
    setString(initial);
}

bool ProfilePropertyQString::fromString(const QString& text) { return setString(text); }

bool ProfilePropertyQString::toString(QString& out) const
{
    if (!m_isSet)
        return false;
    out = m_value.toString();
    return true;
}

bool ProfilePropertyQString::setString(const QString& value) { return setValue(QVariant(value)); }

bool ProfilePropertyQString::getString(QString& out) const
{
    if (!m_isSet)
        return false;
    out = m_value.toString();
    return true;
}
