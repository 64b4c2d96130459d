// The switcher address row of the preferences: an address field that takes
// dotted IPv4 text and shows an incomplete address in red.
#pragma once

#include "StyledControls.h"

#include <QObject>
#include <QRegExpValidator>

// Accepts a whole dotted address; a partial one (numbers still missing,
// empty numbers between dots) is Intermediate so it can be typed.
class IPAddressValidator : public QRegExpValidator {
    Q_OBJECT
public:
    explicit IPAddressValidator(QObject* parent = nullptr);
    State validate(QString& text, int& position) const override;
    // One for the process, created on first use.
    static IPAddressValidator* instance();

private:
    QRegExp m_partial;
};

class IPAddressEdit : public StyledLineEdit {
    Q_OBJECT
public:
    explicit IPAddressEdit(QWidget* parent = nullptr);

private Q_SLOTS:
    void onTextChanged(const QString& text);
};

class ConnectionPreferences : public QObject {
    Q_OBJECT
public:
    // The widgets are children of the dialog.
    explicit ConnectionPreferences(QWidget* dialog);
    bool addressChanged() const;
    void store();
    void load();
    void focus();
    IPAddressEdit* edit() const { return m_edit; }
    StyledLabel* label() const { return m_label; }

private:
    IPAddressEdit* m_edit;
    StyledLabel* m_label;
};
