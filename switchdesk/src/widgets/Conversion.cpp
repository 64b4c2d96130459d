// The value/position conversions of sliders and faders: the shared range,
// the linear kind (an empty range maps everything to its start) and the
// exponential kind.
#include "Conversion.h"

#include <algorithm>
#include <cmath>

// Turns a control's value into a position and back. The derived setRange overrides precompute
// slopes and limits, which the const toValue and toPosition then only read. setValue and
// setPosition go through those virtuals to keep the remembered pair matched. ExponentialConversion
// chains two LinearConversion stages with a logarithm between them.
Conversion::~Conversion() = default;

// Leaves the remembered value and position alone; they match the new range only after the next
// setValue or setPosition.
void Conversion::setRange(double minimum, double maximum, double minimumPosition, double maximumPosition)
{
    m_minimum = minimum;
    m_maximum = maximum;
    m_minimumPosition = minimumPosition;
    m_maximumPosition = maximumPosition;
}

// Keeps v as given even where toPosition clamps, so value() can lie outside the range.
void Conversion::setValue(double v)
{
    m_value = v;
    m_position = toPosition(v);
}

void Conversion::setPosition(double p)
{
    m_value = toValue(p);
    m_position = p;
}

LinearConversion::LinearConversion() : LinearConversion(0, 1, 0, 1) {}

LinearConversion::LinearConversion(double minimum, double maximum, double minimumPosition, double maximumPosition)
{
    LinearConversion::setRange(minimum, maximum, minimumPosition, maximumPosition);
}

void LinearConversion::setRange(double minimum, double maximum, double minimumPosition, double maximumPosition)
{
    Conversion::setRange(minimum, maximum, minimumPosition, maximumPosition);
    const double positionSpan = maximumPosition - minimumPosition;
    const double valueSpan = maximum - minimum;
    // An empty range has no slope: everything maps onto the range's start.
    m_valueSlope = positionSpan != 0 ? valueSpan / positionSpan : 0;
    // The offset pins minimumPosition to minimum. Values 0 to 100 over positions 20 to 220 give
    // slope 0.5 and offset -10, so position 120 is value 50.
    m_valueOffset = minimum - m_valueSlope * minimumPosition;
    m_positionSlope = valueSpan != 0 ? positionSpan / valueSpan : 0;
    m_positionOffset = minimumPosition - m_positionSlope * minimum;
}

double LinearConversion::toValue(double position) const { return m_valueSlope * position + m_valueOffset; }
double LinearConversion::toPosition(double value) const { return m_positionSlope * value + m_positionOffset; }

namespace {
double clampTo(double x, double low, double high)
{
    x = std::min(x, high);
    return std::max(x, low);
}
} // namespace

ExponentialConversion::ExponentialConversion()
{
    ExponentialConversion::setRange(0, 1, 0, 1);
}

void ExponentialConversion::setRange(double minimum, double maximum, double minimumPosition, double maximumPosition)
{
    Conversion::setRange(minimum, maximum, minimumPosition, maximumPosition);
    const double span = std::fabs(maximum - minimum);
    // Runs backwards, from span at minimum to 1 at maximum. For 0 to 100 over positions 0 to 1,
    // value 50 becomes 50.5 and lands near position 0.305.
    m_valueStage.setRange(minimum, maximum, span, 1.0);
    m_curveStage.setRange(std::log(span + 20.0), std::log(21.0), minimumPosition, maximumPosition);
    // Either range may be descending, while clampTo needs low before high.
    m_valueLow = std::min(minimum, maximum);
    m_valueHigh = std::max(minimum, maximum);
    m_positionLow = std::min(minimumPosition, maximumPosition);
    m_positionHigh = std::max(minimumPosition, maximumPosition);
}

double ExponentialConversion::toPosition(double value) const
{
    // Clamping first keeps the logarithm's argument positive.
    const double v = clampTo(value, m_valueLow, m_valueHigh);
    const double u = m_valueStage.toPosition(v);
    const double p = m_curveStage.toPosition(std::log(u + 20.0));
    return clampTo(p, m_positionLow, m_positionHigh);
}

// Undoes toPosition's steps in reverse order.
double ExponentialConversion::toValue(double position) const
{
    const double p = clampTo(position, m_positionLow, m_positionHigh);
    const double w = m_curveStage.toValue(p);
    const double v = m_valueStage.toValue(std::exp(w) - 20.0);
    return clampTo(v, m_valueLow, m_valueHigh);
}

// Alpha is dropped. Zero padding keeps two digits per channel: 255, 10, 0 gives "#ff0a00".
QString colourToHexString(const QColor& colour)
{
    return QStringLiteral("#%1%2%3")
        .arg(colour.red(), 2, 16, QLatin1Char('0'))
        .arg(colour.green(), 2, 16, QLatin1Char('0'))
        .arg(colour.blue(), 2, 16, QLatin1Char('0'));
}
