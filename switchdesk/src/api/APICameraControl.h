// Remote camera control: every (category, parameter) pair the camera page
// uses, read and written with its element type and count, held to its range
// both ways, and each change reported as one typed signal.
#pragma once

#include "APICallback.h"

#include <QList>

#include <cstdint>

class APICameraControl;

class APICameraControlPrivate : public api::OwnedSink<IQMXSwitcherCameraControlCallback, APICameraControl> {
public:
    HRESULT Notify(QMXSwitcherCameraControlEventType eventType, std::uint32_t camera, std::uint32_t category,
                   std::uint32_t parameter) override;
};

class APICameraControl : public QObject {
    Q_OBJECT
public:
    // No Qt parent: the camera page deletes it. The object is fixed for the
    // wrapper's life (null: every operation fails).
    explicit APICameraControl(IQMXSwitcherCameraControl* control);
    ~APICameraControl() override;

    // A changed value of one camera: re-read and reported.
    void notify(uint32_t device, uint32_t category, uint32_t parameter);

    // Stops the SDK's change reports (waiting for one in progress); reads and
    // writes still work. The camera page calls it before it drops the models
    // connected here, so no report is being emitted on the SDK's thread while
    // a receiver is destroyed.
    void detach();

Q_SIGNALS:
    void focusChanged(uint32_t device, double focus);
    void apertureNormChanged(uint32_t device, double norm);
    void zoomNormChanged(uint32_t device, double norm);
    void continuousZoomSpeedChanged(uint32_t device, double speed);
    void sensorGainChanged(uint32_t device, int8_t gain);
    void manualWhiteBalanceChanged(uint32_t device, int16_t whiteBalance);
    void exposureChanged(uint32_t device, int32_t microseconds);
    void detailLevelChanged(uint32_t device, int8_t level);
    void testPatternChanged(uint32_t device, bool on);
    void colourBarsDisplayTimeChanged(uint32_t device, int8_t seconds);
    void liftAdjustChanged(uint32_t device, double red, double green, double blue, double luma);
    void gammaAdjustChanged(uint32_t device, double red, double green, double blue, double luma);
    void gainAdjustChanged(uint32_t device, double red, double green, double blue, double luma);
    void offsetAdjustChanged(uint32_t device, double red, double green, double blue, double luma);
    void contrastAdjustChanged(uint32_t device, double pivot, double adjust);
    void lumaContribChanged(uint32_t device, double luma);
    void colourAdjustChanged(uint32_t device, double hue, double sat);

public Q_SLOTS:
    // Re-reads and reports every flushed pair of each camera, in list order.
    void flush(QList<uint32_t> devices);
    // Writes the default of every pair the camera has no value for.
    void setDefaults(uint32_t device);
    void setPeriodicFlush(uint32_t device, bool enabled);

    // Getters: true when the read succeeded; only then are the values written.
    bool getFocus(uint32_t device, double* focus);
    bool offsetFocus(uint32_t device, double offset);
    bool triggerAutoFocus(uint32_t device);
    bool getApertureNorm(uint32_t device, double* norm);
    bool setApertureNorm(uint32_t device, double norm);
    bool getZoomNorm(uint32_t device, double* norm);
    bool setZoomNorm(uint32_t device, double norm);
    bool getContinuousZoomSpeed(uint32_t device, double* speed);
    bool setContinuousZoomSpeed(uint32_t device, double speed);
    bool triggerAutoAperture(uint32_t device);
    bool getSensorGain(uint32_t device, int8_t* gain);
    bool setSensorGain(uint32_t device, int8_t gain);
    bool getManualWhiteBalance(uint32_t device, int16_t* kelvin);
    bool setManualWhiteBalance(uint32_t device, int16_t kelvin);
    bool triggerAutoWhiteBalance(uint32_t device);
    bool restoreAutoWhiteBalance(uint32_t device);
    bool getExposure(uint32_t device, int32_t* microseconds);
    bool setExposure(uint32_t device, int32_t microseconds);
    bool getDetailLevel(uint32_t device, int8_t* level);
    bool setDetailLevel(uint32_t device, int8_t level);
    bool getTestPattern(uint32_t device, bool* on);
    bool setTestPattern(uint32_t device, bool on);
    bool getColourBarsDisplayTime(uint32_t device, int8_t* seconds);
    bool setColourBarsDisplayTime(uint32_t device, int8_t seconds);
    bool getLiftAdjust(uint32_t device, double* red, double* green, double* blue, double* luma);
    bool setLiftAdjust(uint32_t device, double red, double green, double blue, double luma);
    bool getGammaAdjust(uint32_t device, double* red, double* green, double* blue, double* luma);
    bool setGammaAdjust(uint32_t device, double red, double green, double blue, double luma);
    bool getGainAdjust(uint32_t device, double* red, double* green, double* blue, double* luma);
    bool setGainAdjust(uint32_t device, double red, double green, double blue, double luma);
    bool getOffsetAdjust(uint32_t device, double* red, double* green, double* blue, double* luma);
    bool setOffsetAdjust(uint32_t device, double red, double green, double blue, double luma);
    bool getContrastAdjust(uint32_t device, double* pivot, double* adjust);
    bool setContrastAdjust(uint32_t device, double pivot, double adjust);
    bool getLumaContrib(uint32_t device, double* luma);
    bool setLumaContrib(uint32_t device, double luma);
    bool getColourAdjust(uint32_t device, double* hue, double* sat);
    bool setColourAdjust(uint32_t device, double hue, double sat);
    bool resetToDefaultCorrections(uint32_t device);
    bool resetLiftAdjust(uint32_t device);
    bool resetGammaAdjust(uint32_t device);
    bool resetGainAdjust(uint32_t device);
    bool resetOffsetAdjust(uint32_t device);
    bool resetContrastAdjust(uint32_t device);
    bool resetLumaContrib(uint32_t device);
    bool resetColourAdjust(uint32_t device, bool resetHue, bool resetSat);
    bool setApertureNormPeriodicFlush(uint32_t device, bool enabled);
    bool setSensorGainPeriodicFlush(uint32_t device, bool enabled);
    bool setManualWhiteBalancePeriodicFlush(uint32_t device, bool enabled);
    bool setExposurePeriodicFlush(uint32_t device, bool enabled);
    bool setDetailLevelPeriodicFlush(uint32_t device, bool enabled);
    bool setColourBarsDisplayTimePeriodicFlush(uint32_t device, bool enabled);
    bool setLiftAdjustPeriodicFlush(uint32_t device, bool enabled);
    bool setGammaAdjustPeriodicFlush(uint32_t device, bool enabled);
    bool setGainAdjustPeriodicFlush(uint32_t device, bool enabled);
    bool setOffsetAdjustPeriodicFlush(uint32_t device, bool enabled);
    bool setContrastAdjustPeriodicFlush(uint32_t device, bool enabled);
    bool setLumaContribPeriodicFlush(uint32_t device, bool enabled);
    bool setColourAdjustPeriodicFlush(uint32_t device, bool enabled);

private:
    // The four-element colour groups: 0 lift, 1 gamma, 2 gain, 3 offset.
    bool getGroup(int group, uint32_t device, double* out[4]);
    bool setGroup(int group, uint32_t device, double red, double green, double blue, double luma);
    void emitGroup(int group, uint32_t device);
    // Reports the pair as the camera now holds it; returns written.
    bool reported(uint32_t device, uint32_t category, uint32_t parameter, bool written);
    bool periodic(uint32_t device, uint32_t category, uint32_t parameter, bool enabled);

    IQMXSwitcherCameraControl* m_control = nullptr;
    APICameraControlPrivate* m_sink = nullptr;
    bool m_attached = false;
};
