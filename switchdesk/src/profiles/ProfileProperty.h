// One named, typed value of the switcher's state: at the same time one XML
// attribute of its node's element in a profile file. Node classes derive one
// small class per setting and override only getFromApi and restoreToApi.
#pragma once

#include "com/com.h"

#include <QString>
#include <QVariant>

#include <cstdint>

class QXmlStreamAttribute;
class QXmlStreamWriter;
class ProfileNode;
class ProfileTree;

struct ProfilePropertyEnumEntry {
    std::uint32_t value;
    const char* name;
};

class ProfileProperty {
public:
    explicit ProfileProperty(const QString& name);
    virtual ~ProfileProperty();
    ProfileProperty(const ProfileProperty&) = delete;
    ProfileProperty& operator=(const ProfileProperty&) = delete;

    virtual HRESULT readAttribute(const QXmlStreamAttribute& attribute);
    virtual bool writeAttribute(QXmlStreamWriter& writer);
    virtual bool fromString(const QString& text) = 0;
    virtual bool toString(QString& out) const = 0;
    virtual bool getFromApi(const QString& path);
    virtual bool restoreToApi(const QString& path);
    // When the switcher refused the value because a smaller model does not
    // offer it: the value in the user's words ("the stinger transition").
    // Empty when a refusal is a failure.
    virtual QString lackedValueWords() const { return QString(); }

    const QString& name() const { return m_name; }
    bool isSet() const { return m_isSet; }
    bool getValue(QVariant& out) const;
    bool setValue(const QVariant& value);
    void unset() { m_isSet = false; }
    int restorePass() const { return m_restorePass; }
    void setRestorePass(int pass) { m_restorePass = pass; }
    ProfileTree* tree() const { return m_tree; }
    void setTree(ProfileTree* tree) { m_tree = tree; }
    // Two properties are equal when both fail to format, or both format to
    // the same text.
    bool equals(const ProfileProperty& other) const;

protected:
    QString m_name;
    QVariant m_value;
    bool m_isSet = false;
    int m_restorePass = 0;
    ProfileTree* m_tree = nullptr;
};

class ProfilePropertyU32 : public ProfileProperty {
public:
    using ProfileProperty::ProfileProperty;
    bool fromString(const QString& text) override;
    bool toString(QString& out) const override;
    virtual bool setU32(uint value);
    bool getU32(uint& out) const;
};

class ProfilePropertyEnum : public ProfilePropertyU32 {
public:
    ProfilePropertyEnum(const QString& name, const ProfilePropertyEnumEntry* entries, uint count);
    bool fromString(const QString& text) override;
    bool toString(QString& out) const override;
    void setTable(const ProfilePropertyEnumEntry* entries, uint count);

protected:
    const ProfilePropertyEnumEntry* m_entries;
    uint m_count;
};

class ProfilePropertyBool : public ProfilePropertyEnum {
public:
    explicit ProfilePropertyBool(const QString& name);
    bool getBool(BOOL& out) const;
};

class ProfilePropertyBitField : public ProfilePropertyU32 {
public:
    ProfilePropertyBitField(const QString& name, const ProfilePropertyEnumEntry* entries, uint count);
    bool fromString(const QString& text) override;
    bool toString(QString& out) const override;
    void setTable(const ProfilePropertyEnumEntry* entries, uint count);

private:
    const ProfilePropertyEnumEntry* m_entries;
    uint m_count;
};

// The "index" attribute of a repeated element. With a node and an item
// prefix it also names the node "<prefix> <index + 1>" for the parts dialog.
class ProfilePropertyIndex : public ProfilePropertyU32 {
public:
    ProfilePropertyIndex(ProfileNode* node, const QString& itemPrefix);
    HRESULT readAttribute(const QXmlStreamAttribute& attribute) override;
    bool getFromApi(const QString& path) override;

private:
    bool rename();
    ProfileNode* m_node;
    QString m_itemPrefix;
};

class ProfilePropertyS64 : public ProfileProperty {
public:
    using ProfileProperty::ProfileProperty;
    bool fromString(const QString& text) override;
    bool toString(QString& out) const override;
    bool setS64(qint64 value);
    bool getS64(qint64& out) const;
};

// An input id. As the key of its element ("id") an unreadable value drops
// the element; as a source ("input") it is only an error.
class ProfilePropertyInput : public ProfilePropertyS64 {
public:
    ProfilePropertyInput(const QString& name, bool isKey);
    HRESULT readAttribute(const QXmlStreamAttribute& attribute) override;

private:
    bool m_isKey;
};

class ProfilePropertyAudioInput : public ProfilePropertyS64 {
public:
    using ProfilePropertyS64::ProfilePropertyS64;
};

// A double written as value × scale with at most `decimals` digits after
// the point, trailing zeros dropped.
class ProfilePropertyFloat : public ProfileProperty {
public:
    ProfilePropertyFloat(const QString& name, uint decimals, uint scale);
    bool fromString(const QString& text) override;
    bool toString(QString& out) const override;
    bool setDouble(double value);
    bool getDouble(double& out) const;

private:
    uint m_decimals;
    uint m_scale;
};

class ProfilePropertyQString : public ProfileProperty {
public:
    explicit ProfilePropertyQString(const QString& name);
    ProfilePropertyQString(const QString& name, const QString& initial);
    bool fromString(const QString& text) override;
    bool toString(QString& out) const override;
    bool setString(const QString& value);
    bool getString(QString& out) const;
};
