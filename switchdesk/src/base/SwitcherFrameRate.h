// The frame-rate converter of the rate fields ("seconds:frames" text).
#pragma once

#include <QObject>
#include <QString>

// Turns durations counted in frames (transition and keyer rates) into the
// "seconds:frames" text of rate fields and back, at the frame rate of the
// switcher's video mode. One instance exists, owned by the main window.
class SwitcherFrameRate : public QObject {
    Q_OBJECT
public:
    explicit SwitcherFrameRate(QObject* parent = nullptr);
    ~SwitcherFrameRate() override;

    static SwitcherFrameRate* instance();

    int frameRate() const { return m_frameRate; }
    QString framesToString(int frames) const { return framesToString(frames, m_frameRate); }
    int stringToFrames(const QString& text) const { return stringToFrames(text, m_frameRate); }

    // The conversions at a given rate. Before a video mode is known the rate
    // is -1: text then reads as frames only and frames as "0:frames", since
    // rate fields are disabled until a switcher is connected.
    static QString framesToString(int frames, int rate);
    static int stringToFrames(const QString& text, int rate);

Q_SIGNALS:
    void frameRateChanged(int frameRate);

protected:
    // Stores the rate of a newly reported video mode; emits only on change.
    void applyFrameRate(int rate);

private:
    int m_frameRate = -1;
};
