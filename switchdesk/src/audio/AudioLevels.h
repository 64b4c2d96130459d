// Levels in dB on the travel of a fader or a meter, and the peak memory of
// the meters. Silence is negative infinity: the bottom of every travel.
#pragma once

#include "Conversion.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QVector>

class QTimer;

// A linear upper segment above a split level and a curved lower one below
// it. The ranges are fixed once configured: setRange leaves them alone.
class VULevelConversion : public Conversion {
public:
    VULevelConversion();
    double toValue(double position) const override;
    double toPosition(double value) const override;
    void setRange(double minimum, double maximum, double minimumPosition, double maximumPosition) override;

    void setRanges(double minValue, double splitValue, double maxValue, double minPosition, double splitPosition,
                   double maxPosition);

    double splitValue() const { return m_splitValue; }
    double splitPosition() const { return m_splitPosition; }

private:
    double m_splitValue = 0;
    double m_splitPosition = 0;
    LinearConversion m_upper;
    ExponentialConversion m_lower;
};

// On-screen faders: -60..+6 dB over 0..100, -20 dB at 33.
class VUFaderConversion : public VULevelConversion {
public:
    VUFaderConversion();
};

// Meters: -60..0 dB over 0..100, -20 dB at 39.5.
class VUMeterConversion : public VULevelConversion {
public:
    VUMeterConversion();
};

struct AudioScaleMark {
    int level;
    QString label;
};
// The fader's scale, top to bottom.
extern const QVector<AudioScaleMark> audioScaleMarks;

extern const QColor meterRed;
extern const QColor meterGreen;
extern const QColor meterYellow;

// The peak of one meter channel: held for 500 ms after each rise, then
// falling at 600/17 dB a second until it is below -60 dB. Every peak follows
// one shared 25 ms timer.
class LevelDecay : public QObject {
    Q_OBJECT
public:
    LevelDecay();

    double level;
    double heldPeak;
    int holdTicks = 0;

    static QTimer* timer();

public Q_SLOTS:
    // Public so tests can step the ballistics without waiting on the clock.
    void onTimeout();
};
