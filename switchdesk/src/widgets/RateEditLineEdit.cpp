// The rate box's field: accepts "seconds:frames" text, reports the typed
// rate and keeps showing the old one until its owner sets the new one.
#include "RateEditLineEdit.h"

#include "SwitcherFrameRate.h"

#include <QKeyEvent>
#include <QRegExpValidator>

namespace {
QRegExpValidator* rateValidator()
{
    static QRegExpValidator* validator =
        new QRegExpValidator(QRegExp(QStringLiteral("([0-9]{1,3})?([:.][0-9]{0,2})?"), Qt::CaseSensitive));
    return validator;
}

QString framesText(int frames)
{
    if (SwitcherFrameRate* rate = SwitcherFrameRate::instance())
        return rate->framesToString(frames);
    return SwitcherFrameRate::framesToString(frames, -1);
}

int textFrames(const QString& text)
{
    if (SwitcherFrameRate* rate = SwitcherFrameRate::instance())
        return rate->stringToFrames(text);
    return SwitcherFrameRate::stringToFrames(text, -1);
}
} // namespace

SwitcherControlRateEditLineEdit::SwitcherControlRateEditLineEdit(QWidget* parent) : StyledLineEdit(parent)
{
    setFixedSize(44, 29);
    setAlignment(Qt::AlignCenter);
    setFocusPolicy(Qt::ClickFocus);
    setValidator(rateValidator());
    connect(this, &QLineEdit::editingFinished, this, &SwitcherControlRateEditLineEdit::onTextChanged);
    if (SwitcherFrameRate* rate = SwitcherFrameRate::instance())
        connect(rate, &SwitcherFrameRate::frameRateChanged, this, &SwitcherControlRateEditLineEdit::onFrameRateChanged);
    showFrames();
}

void SwitcherControlRateEditLineEdit::showFrames()
{
    const bool was = blockSignals(true);
    setText(framesText(m_frames));
    blockSignals(was);
}

void SwitcherControlRateEditLineEdit::setFrames(int frames)
{
    m_frames = frames;
    showFrames();
}

void SwitcherControlRateEditLineEdit::onFrameRateChanged() { showFrames(); }

void SwitcherControlRateEditLineEdit::onTextChanged()
{
    // Editing also "finishes" when focus merely passes through: unless the
    // user typed or the text now means another rate, nothing is sent, so the
    // shown value never overwrites a newer one on the switcher.
    const int parsed = textFrames(text());
    const bool chosen = isModified() || parsed != m_frames;
    showFrames();
    if (chosen)
        Q_EMIT framesChanged(parsed);
}

void SwitcherControlRateEditLineEdit::userSetFrames(int frames) { Q_EMIT framesChanged(frames); }

void SwitcherControlRateEditLineEdit::keyPressEvent(QKeyEvent* event)
{
    StyledLineEdit::keyPressEvent(event);
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        event->accept();
}
