// "seconds:frames" text to frame counts and back at the current frame rate,
// and the one instance the rate fields read.
#include "SwitcherFrameRate.h"

#include <algorithm>

namespace {
SwitcherFrameRate* s_instance = nullptr;
}

SwitcherFrameRate::SwitcherFrameRate(QObject* parent) : QObject(parent)
{
    s_instance = this;
}

SwitcherFrameRate::~SwitcherFrameRate()
{
    if (s_instance == this)
        s_instance = nullptr;
}

SwitcherFrameRate* SwitcherFrameRate::instance() { return s_instance; }

QString SwitcherFrameRate::framesToString(int frames, int rate)
{
    if (rate <= 0)
        return QStringLiteral("0:%1").arg(frames, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(frames / rate).arg(frames % rate, 2, 10, QLatin1Char('0'));
}

int SwitcherFrameRate::stringToFrames(const QString& input, int rate)
{
    QString text = input;
    text.replace(QLatin1Char(':'), QLatin1Char('.'));
    long long value = 0;
    bool ok = false;
    if (!text.contains(QLatin1Char('.'))) {
        value = text.toLongLong(&ok, 10);
        if (!ok)
            value = 0;
    } else {
        double d = text.toDouble(&ok);
        // A value far outside the clamp range only needs to stay out of it.
        d = ok ? std::max(-1.0e9, std::min(1.0e9, d)) : 0.0;
        value = static_cast<long long>(d * 100.0 + 0.5);
    }
    value = std::max(-1000000000LL, std::min(1000000000LL, value));
    long long frames = (rate > 0 ? rate : 0) * (value / 100) + value % 100;
    return static_cast<int>(std::clamp(frames, 0LL, 250LL));
}

void SwitcherFrameRate::applyFrameRate(int rate)
{
    if (rate == m_frameRate)
        return;
    m_frameRate = rate;
    Q_EMIT frameRateChanged(rate);
}
