// The IP address validator for the connection dialog: whole dotted quads are
// acceptable, a prefix of one still being typed is intermediate.
#include "ConnectionPreferences.h"

#include "Settings.h"
#include "UiColours.h"

#include <QCoreApplication>

namespace {
// One number from 0 to 255, with leading zeros allowed: "7", "07" and "007" all match. "256"
// fails, as the last branch takes at most two digits after an optional 0 or 1.
const QString kOctet = QStringLiteral("(25[0-5]|2[0-4][0-9]|[01]?[0-9]?[0-9])");
}

IPAddressValidator::IPAddressValidator(QObject* parent)
    : QRegExpValidator(QRegExp(kOctet + QStringLiteral("\\.") + kOctet + QStringLiteral("\\.") + kOctet
                                   + QStringLiteral("\\.") + kOctet,
                               Qt::CaseSensitive, QRegExp::RegExp),
                       parent),
      m_partial(kOctet + QStringLiteral("?(\\.") + kOctet + QStringLiteral("?){,3}"), Qt::CaseSensitive,
                QRegExp::RegExp)
{
}

// The base class judges first; only text it calls invalid is tried against m_partial, where each
// number may be missing. "10..5" is no prefix of a full address, so the base class refuses it, yet
// it passes here and the user can fill the gap.
QValidator::State IPAddressValidator::validate(QString& text, int& position) const
{
    const int entryPosition = position;
    const State state = QRegExpValidator::validate(text, position);
    if (state != Invalid)
        return state;
    if (m_partial.exactMatch(text)) {
        // The base class moves the cursor to the end of text it rejects; put it back, since this
        // text is kept.
        position = entryPosition;
        return Intermediate;
    }
    return Invalid;
}

IPAddressValidator* IPAddressValidator::instance()
{
    // Parented to the application so it goes when the program ends.
    static IPAddressValidator* validator = new IPAddressValidator(QCoreApplication::instance());
    return validator;
}

IPAddressEdit::IPAddressEdit(QWidget* parent) : StyledLineEdit(parent)
{
    setValidator(IPAddressValidator::instance());
    // textChanged also fires for setText, so an address put in by load() is coloured too.
    connect(this, &QLineEdit::textChanged, this, &IPAddressEdit::onTextChanged);
}

void IPAddressEdit::onTextChanged(const QString& text)
{
    // validate() takes its arguments by reference and may change them, so it gets copies.
    QString copy = text;
    int position = 0;
    const bool acceptable = validator()->validate(copy, position) == QValidator::Acceptable;
    QPalette p = palette();
    p.setColor(QPalette::Text, acceptable ? UiColours::textLight : UiColours::alertRed);
    setPalette(p);
}

ConnectionPreferences::ConnectionPreferences(QWidget* dialog) : QObject(dialog)
{
    m_edit = new IPAddressEdit(dialog);
    m_edit->setGeometry(285, 68, 116, 25);
    m_label = new StyledLabel(tr("IP Address:"), dialog);
    m_label->setFixedHeight(25);
    m_label->move(m_edit->x() - m_label->sizeHint().width() - 10, m_edit->y());
}

bool ConnectionPreferences::addressChanged() const { return m_edit->text() != Settings::instance()->ipAddress(); }

void ConnectionPreferences::store() { Settings::instance()->setIpAddress(m_edit->text()); }

void ConnectionPreferences::load() { m_edit->setText(Settings::instance()->ipAddress()); }

void ConnectionPreferences::focus() { m_edit->setFocus(Qt::OtherFocusReason); }
