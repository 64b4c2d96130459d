// Conversions between a control's value and its on-screen position.
#pragma once

#include <QColor>
#include <QString>

// Maps between a value range and a position range in both directions and
// remembers the last value and position it was given. Nothing clamps unless
// the kind of conversion says so.
class Conversion {
public:
    Conversion() = default;
    virtual ~Conversion();
    virtual double toValue(double position) const = 0;
    virtual double toPosition(double value) const = 0;
    virtual void setRange(double minimum, double maximum, double minimumPosition, double maximumPosition);

    void setValue(double v);
    void setPosition(double p);
    double value() const { return m_value; }
    double position() const { return m_position; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double minimumPosition() const { return m_minimumPosition; }
    double maximumPosition() const { return m_maximumPosition; }

private:
    double m_value = 0;
    double m_position = 0;
    double m_minimum = 0;
    double m_maximum = 1;
    double m_minimumPosition = 0;
    double m_maximumPosition = 1;
};

class LinearConversion : public Conversion {
public:
    LinearConversion();
    LinearConversion(double minimum, double maximum, double minimumPosition, double maximumPosition);
    double toValue(double position) const override;
    double toPosition(double value) const override;
    void setRange(double minimum, double maximum, double minimumPosition, double maximumPosition) override;

private:
    double m_valueSlope = 1;
    double m_valueOffset = 0;
    double m_positionSlope = 1;
    double m_positionOffset = 0;
};

// A logarithmic curve built from two linear stages; clamps in both directions.
class ExponentialConversion : public Conversion {
public:
    ExponentialConversion();
    double toValue(double position) const override;
    double toPosition(double value) const override;
    void setRange(double minimum, double maximum, double minimumPosition, double maximumPosition) override;

private:
    LinearConversion m_valueStage;
    LinearConversion m_curveStage;
    double m_valueLow = 0, m_valueHigh = 1;
    double m_positionLow = 0, m_positionHigh = 1;
};

// "#rrggbb" in lower case, for style sheets.
QString colourToHexString(const QColor& colour);
