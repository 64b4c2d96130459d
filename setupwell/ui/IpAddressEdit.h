// Address entry fields: line edits that accept only dotted IPv4 addresses
// while typing and show an error background while their text is not a
// complete address.
#pragma once

#include <QLineEdit>
#include <QRegExp>
#include <QRegExpValidator>

class CustomLineEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CustomLineEdit(QWidget* parent = nullptr);
    virtual void updateValidityStyle(bool valid);

Q_SIGNALS:
    void editingDiscarded();

public Q_SLOTS:
    bool checkValid();

protected:
    void focusOutEvent(QFocusEvent* event) override;
    // A field the user cannot edit (no device, a panel's fields) is never
    // flagged: nothing there is for the user to correct.
    void changeEvent(QEvent* event) override;

private:
    QString m_validStyle;
    QString m_errorStyle = QStringLiteral("QLineEdit { border-image: url(:/TextBgError) }");
    int m_lastValidity = -1;
};

class IpAddressValidator : public QRegExpValidator {
    Q_OBJECT
public:
    IpAddressValidator();
    State validate(QString& text, int& position) const override;
    // The one validator every address field shares.
    static IpAddressValidator* shared();

private:
    QRegExp m_partialPattern;
};

class IpAddressEdit : public CustomLineEdit {
    Q_OBJECT
public:
    explicit IpAddressEdit(QWidget* parent = nullptr);
};
