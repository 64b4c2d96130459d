// The balance knob of the input strips and the monitor level knob of the
// master strip: a dial with a coloured ring up to its angle and a read-out.
#pragma once

#include "AudioLevels.h"
#include "SwitcherPainter.h"

#include <QWidget>

class SwitcherDial;

class AudioBalance : public QWidget {
    Q_OBJECT
public:
    explicit AudioBalance(QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    SwitcherDial* dial() const { return m_dial; }
    QString readoutText() const { return m_readout; }

Q_SIGNALS:
    void valueChanged(int value); // declared for the integer slot's callers; never emitted
    void valueChanged(double value);

public Q_SLOTS:
    void setValue(int value);
    void setValue(double value);

private Q_SLOTS:
    void onDialMoved(int value);
    void onDialPressedOrReleased();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateReadout();
    QRect readoutRect() const;

    bool m_active = false;
    SwitcherPixmap m_housing, m_emptyRing, m_fullRing[2];
    SwitcherDial* m_dial;
    QString m_readout;
};

class AudioMonitorFader : public QWidget {
    Q_OBJECT
public:
    explicit AudioMonitorFader(QWidget* parent = nullptr);
    SwitcherDial* dial() const { return m_dial; }
    QString readoutText() const { return m_readout; }

Q_SIGNALS:
    void valueChanged(double value);

public Q_SLOTS:
    void setValue(double value);

private Q_SLOTS:
    void onDialMoved(int value);
    void onDialPressedOrReleased();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void updateReadout(double level);
    QRect readoutRect() const;

    VUFaderConversion m_conversion;
    SwitcherPixmap m_headphone, m_headphoneDisabled, m_emptyRing, m_fullRingEnabled, m_fullRingDisabled, m_plate;
    SwitcherDial* m_dial;
    QString m_readout;
};

// Sets a text colour of a widget for every colour group.
void setTextColour(QWidget* widget, const QColor& colour, QPalette::ColorRole role = QPalette::WindowText);

// A picture of the control artwork, by resource path.
SwitcherPixmap audioPixmap(const char* name);

// "+1.50", "-12.40", "+0.00" or "-inf": levels below -60 dB are silence,
// levels above +6 dB are +6.
QString audioGainText(double level);
// Rounds halves away from zero to a multiple of 0.2 dB; silence stays.
double roundToFifthDb(double level);
