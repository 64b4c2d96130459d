// The two-segment dB scale of faders and meters, and the peak hold and fall of
// each meter channel driven by one shared timer.
#include "AudioLevels.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>
#include <limits>

namespace {
constexpr double kSilence = -std::numeric_limits<double>::infinity();
}

VULevelConversion::VULevelConversion() = default;

void VULevelConversion::setRange(double, double, double, double)
{
    // Fixed by the constructors and setRanges.
}

void VULevelConversion::setRanges(double minValue, double splitValue, double maxValue, double minPosition,
                                  double splitPosition, double maxPosition)
{
    Conversion::setRange(minValue, maxValue, minPosition, maxPosition);
    m_splitValue = splitValue;
    m_splitPosition = splitPosition;
    m_upper.setRange(splitValue, maxValue, splitPosition, maxPosition);
    m_lower.setRange(std::trunc(minValue - 1.0), splitValue, minPosition, splitPosition);
    // The minimum value sits at the minimum position.
    setValue(minValue);
}

double VULevelConversion::toPosition(double value) const
{
    if (value >= m_splitValue)
        return m_upper.toPosition(value);
    if (value > minimum())
        return m_lower.toPosition(value);
    return minimumPosition();
}

double VULevelConversion::toValue(double position) const
{
    if (position >= m_splitPosition)
        return m_upper.toValue(position);
    if (position > minimumPosition())
        return m_lower.toValue(position);
    return kSilence;
}

VUFaderConversion::VUFaderConversion() { setRanges(-60, -20, 6, 0, 33, 100); }

VUMeterConversion::VUMeterConversion() { setRanges(-60, -20, 0, 0, 39.5, 100); }

const QVector<AudioScaleMark> audioScaleMarks = {
    {6, QStringLiteral("+6 -")},   {0, QStringLiteral("0 -")},    {-6, QStringLiteral("-6 -")},
    {-9, QStringLiteral("-9 -")},  {-20, QStringLiteral("-20 -")}, {-60, QStringLiteral("-60 -")},
};

const QColor meterRed(0xfe, 0x0a, 0x00);
const QColor meterGreen(0x1e, 0x5f, 0x09);
const QColor meterYellow(0xea, 0xd3, 0x00);

namespace {
QTimer* levelDecayTimer = nullptr;
}

QTimer* LevelDecay::timer()
{
    if (!levelDecayTimer) {
        levelDecayTimer = new QTimer(QCoreApplication::instance());
        levelDecayTimer->setInterval(25);
        levelDecayTimer->start();
    }
    return levelDecayTimer;
}

LevelDecay::LevelDecay() : level(kSilence), heldPeak(kSilence)
{
    connect(timer(), &QTimer::timeout, this, &LevelDecay::onTimeout);
}

void LevelDecay::onTimeout()
{
    const int interval = timer()->interval();
    const int hold = interval > 0 ? 500 / interval : 0;
    if (holdTicks < hold)
        ++holdTicks;
    if (holdTicks >= hold && level >= -60.0)
        level -= interval * 35.294117647058826 / 1000.0;
}
