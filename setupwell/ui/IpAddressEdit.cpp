// Address entry fields and their validator.
#include "ui/IpAddressEdit.h"

#include <QEvent>

namespace {
// The alternatives cover 250-255, 200-249 and 0-199; leading zeros as in "007" are accepted, while
// 256 matches none of them as a whole.
const QString kOctet = QStringLiteral("(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])");
}

CustomLineEdit::CustomLineEdit(QWidget* parent) : QLineEdit(parent)
{
    connect(this, &QLineEdit::textChanged, this, &CustomLineEdit::checkValid);
}

// The stored validity starts at -1, so the first check sets a style whatever its result. After
// that the style sheet is replaced only when the result changes, not on every keystroke.
bool CustomLineEdit::checkValid()
{
    const bool valid = hasAcceptableInput();
    if (int(valid) != m_lastValidity) {
        m_lastValidity = int(valid);
        updateValidityStyle(valid);
    }
    return valid;
}

void CustomLineEdit::updateValidityStyle(bool valid)
{
    setStyleSheet(valid || !isEnabled() ? m_validStyle : m_errorStyle);
}

void CustomLineEdit::changeEvent(QEvent* event)
{
    QLineEdit::changeEvent(event);
    // Disabling an invalid field removes its error background and enabling it brings that back,
    // from the stored result. Before the first check there is no result to show.
    if (event->type() == QEvent::EnabledChange && m_lastValidity >= 0)
        updateValidityStyle(m_lastValidity == 1);
}

void CustomLineEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    if (!hasAcceptableInput())
        Q_EMIT editingDiscarded();
}

IpAddressValidator::IpAddressValidator()
    : QRegExpValidator(
          QRegExp(kOctet + "\\." + kOctet + "\\." + kOctet + "\\." + kOctet, Qt::CaseSensitive, QRegExp::RegExp)),
      m_partialPattern(kOctet + "?(\\." + kOctet + "?){,3}", Qt::CaseSensitive, QRegExp::RegExp)
{}

// The base class calls text invalid once a middle octet is cleared, as in "10..30.40", and that
// would block the edit. The looser pattern lets each octet be empty and turns the verdict into
// Intermediate. The cursor is put back because the base class moves it to the end on invalid
// input.
QValidator::State IpAddressValidator::validate(QString& text, int& position) const
{
    const int remembered = position;
    const State state = QRegExpValidator::validate(text, position);
    if (state == Invalid && m_partialPattern.exactMatch(text)) {
        position = remembered;
        return Intermediate;
    }
    return state;
}

IpAddressValidator* IpAddressValidator::shared()
{
    // Created on first use and kept until the program ends.
    static IpAddressValidator* validator = new IpAddressValidator;
    return validator;
}

IpAddressEdit::IpAddressEdit(QWidget* parent) : CustomLineEdit(parent) { setValidator(IpAddressValidator::shared()); }
