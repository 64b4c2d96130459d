// Audio level meters: a VU-style level from a second-order low-pass filter of
// the rectified signal.
#pragma once

#include <cmath>
#include <cstdlib>
#include <stdexcept>

// Turns a stream of samples into a meter reading behind a small abstract interface. Each sample is
// rectified, run through a recursive low-pass filter that remembers two earlier inputs and
// outputs, and read back as an integer level.
template <class T> class AudioMeter {
public:
    virtual ~AudioMeter() = default;
    virtual void reset() = 0;
    virtual void processSample(T sample) = 0;
    virtual int level() const = 0;
    virtual T heldValue() const = 0;
    virtual bool heldFlag() const = 0;
    virtual void clearHeldFlag() = 0;
};

template <class T> class VUMeter : public AudioMeter<T> {
public:
    static constexpr int kOrder = 3;

    void reset() override { throw std::logic_error("VUMeter::reset is not offered"); }
    void processSample(T s) override
    {
        // Older entries move first; the other order would copy the newest value over both.
        x[2] = x[1];
        x[1] = x[0];
        y[2] = y[1];
        y[1] = y[0];
        x[0] = std::fabs(double(s));
        y[0] = kB0 * x[0] + kB1 * x[1] + kB2 * x[2] - kA1 * y[1] - kA2 * y[2];
    }
    // A rectified sine averages 2/pi of its peak, so amplitude 1000 settles near 637 and reads
    // about 1000.
    int level() const override { return static_cast<int>(y[0] * M_PI / 2); }
    T heldValue() const override { return m_value; }
    bool heldFlag() const override { return m_flag; }
    void clearHeldFlag() override { m_flag = false; }

private:
    static constexpr double kB0 = 1.39098056463e-08;
    static constexpr double kB1 = 2.78196112926e-08;
    static constexpr double kB2 = 1.39098056463e-08;
    static constexpr double kA1 = -1.99966638794;
    static constexpr double kA2 = 0.99966644358;

    double x[kOrder] = {0, 0, 0};
    double y[kOrder] = {0, 0, 0};
    T m_value = 0;
    bool m_flag = false;
};
