// The camera page's data: the process-wide camera model, one submodel (lens
// and exposure) per camera, and the monitor model that routes the selected
// camera to the preview aux output and reports tally and names.
#pragma once

#include "APISwitcher.h"
#include "COMPtr.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>

#include <cstdint>

class APICameraControl;
class APIInput;
class APIInputAuxCallback;
class CameraControlColourModel;

// Follows one aux output of the switcher and the external inputs it can show. Camera indexes in
// its signals and slots are positions in m_cameraInputIds, counted from 0.
class CameraControlMonitorModel : public QObject {
    Q_OBJECT
public:
    CameraControlMonitorModel(IQMXSwitcher* switcher, QObject* parent);
    ~CameraControlMonitorModel() override;

    // -1 when no aux was chosen or the chosen one wasn't found.
    int auxIndex() const { return m_auxIndex; }
    QVector<qint64> cameraInputIds() const { return m_cameraInputIds; }

Q_SIGNALS:
    void previewOutputAuxChanged(int auxIndex);
    // Carries -1 when the aux shows something other than a listed camera.
    void previewCameraChanged(int cameraIndex);
    void cameraOnAirChanged(int cameraIndex, bool isOnAir);
    void cameraNameChanged(int cameraIndex, QString name);

public Q_SLOTS:
    void flush();
    void setPreviewCamera(int cameraIndex);

protected Q_SLOTS:
    void setPreviewOutputAux(int auxIndex);
    void onAUXInputSourceChanged(QMXSwitcherInputId inputId);
    void onInputShortNameChanged(QString shortName);
    void onInputProgramTalliedChanged(bool isTallied);

private:
    // For use inside slots started by an input wrapper's signal; gives -1 when the sender can't be
    // placed.
    int positionOfSender() const;

    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherInputAux> m_previewAux;
    // Counts aux inputs only, from 0, not positions among all inputs.
    int m_auxIndex = -1;
    QSharedPointer<APIInputAuxCallback> m_auxSourceWatcher;
    // Runs parallel to m_cameraInputs; the two must be filled and cleared together, or tally and
    // names would go to the wrong camera.
    QVector<qint64> m_cameraInputIds;
    QList<QSharedPointer<APIInput>> m_cameraInputs;
};

// Stands between one camera's controls and the shared camera wrapper. User changes go out with
// this camera's id, and reports come back through slots that drop other cameras' ids. Coarse
// aperture and preview lock are kept here and not sent to the camera.
class CameraControlSubmodel : public QObject {
    Q_OBJECT
public:
    CameraControlSubmodel(int cameraIndex, QSharedPointer<APICameraControl> cameraControl,
                          QObject* parent = nullptr);
    ~CameraControlSubmodel() override;

    int cameraIndex() const { return m_cameraIndex; }
    // Index plus one, the number the camera wrapper expects: the first camera has index 0 and id
    // 1.
    uint32_t cameraId() const { return m_cameraId; }

    // Safe from any thread (profile tasks read and restore them).
    void setApertureCoarse(double value);
    double apertureCoarse() const;
    bool isPreviewLocked() const;

    static QVector<int> sensorGainValues();
    static QVector<int> manualWhiteBalanceValues();
    static QVector<qreal> sensorExposureValues();

Q_SIGNALS:
    void monitorFlushRequest();
    void setPreviewCameraRequest(int index);
    // Sent when the model drops this camera. A holder's shared pointer keeps the object alive
    // afterwards, so this signal is the cue to let go of it.
    void cameraRemoved();
    void nameChanged(QString name);
    void sensorGainValuesChanged(QVector<int> gainValues);
    void sensorGainChanged(int gainValue);
    void manualWhiteBalanceValuesChanged(QVector<int> values);
    void manualWhiteBalanceChanged(int value);
    void sensorExposureValuesChanged(QVector<qreal> shutterValues);
    void sensorExposureChanged(int exposureValue);
    void focusChanged(double focus);
    // One minus the wrapper's normalised aperture.
    void apertureChanged(double aperture);
    void zoomNormChanged(double zoom);
    void continuousZoomSpeedChanged(double speed);
    void apertureCoarseChanged(double coarse);
    void framesPerSecondChanged(int fps);
    void previewOnAirChanged(bool onAir);
    void previewLockChanged(bool lock);

public Q_SLOTS:
    void flush();
    void flushUISetup();
    void userChangeSensorGain(int value);
    void userChangeManualWhiteBalance(int value);
    void userChangeExposure(int value);
    void userChangeFocus(double adjustment);
    void userChangeAperture(double value);
    void userChangeZoom(double value);
    void userChangeContinuousZoomSpeed(double value);
    // Sends no apertureCoarseChanged, unlike setApertureCoarse.
    void userChangeApertureCoarse(double coarse);
    void userTriggerAutoFocus();
    void userTriggerAutoAperture();
    void userChangePreviewLock(bool lock);
    void onNameChanged(int index, QString name);
    void onMonitorOnAirChanged(int index, bool onAir);
    void userSetPreviewCamera();

protected Q_SLOTS:
    void onSensorGainChanged(uint32_t device, int8_t gain);
    void onManualWhiteBalanceChanged(uint32_t device, int16_t temperature);
    void onSensorExposureChanged(uint32_t device, int32_t exposure);
    void onFocusChanged(uint32_t device, double focus);
    void onApertureNormChanged(uint32_t device, double norm);
    void onZoomNormChanged(uint32_t device, double norm);
    void onContinuousZoomSpeedChanged(uint32_t device, double speed);

private:
    int m_cameraIndex;
    uint32_t m_cameraId;
    // Guards the coarse aperture and the preview lock, which task threads also use. The other
    // members are set in the constructor and not changed later.
    mutable QMutex m_mutex;
    double m_apertureCoarse = 1.0;
    // A flag kept as a double: 0 is unlocked, anything else locked.
    double m_previewLock = 0.0;
    // May be null; the user slots then do nothing.
    QSharedPointer<APICameraControl> m_cameraControl;
};

// Owns the cameras of the current switcher and decides which of them the page shows. Pages follow
// cameraListChanged, fetch the submodels by index and hold them as shared pointers, so a rebuild
// can't delete one that is in use.
class CameraControlModel : public QObject {
    Q_OBJECT
public:
    static CameraControlModel* instance();
    ~CameraControlModel() override;

    // GUI thread: rebuilds the cameras for the switcher (null drops them).
    void setSwitcher(IQMXSwitcher* switcher);

    // Any thread: a counted copy, null for an index outside the list.
    QSharedPointer<CameraControlSubmodel> submodel(int cameraIndex) const;
    QSharedPointer<CameraControlColourModel> colourModel(int cameraIndex) const;
    // Counts the switcher's cameras, which can be more than cameraList() holds.
    int cameraCount() const;
    // This and the getters below read without the lock, while setSwitcher replaces the members on
    // the GUI thread, so they are to be called there.
    QSharedPointer<CameraControlMonitorModel> monitorModel() const { return m_monitorModel; }
    QSharedPointer<APICameraControl> cameraControl() const { return m_cameraControl; }
    bool hasCopyBufferContent() const { return m_copyBufferValid; }
    // Zero-based camera indexes in button order, without repeats.
    QList<int> cameraList() const { return m_cameraList; }
    QTimer* cameraListTimer() { return &m_cameraListTimer; }

Q_SIGNALS:
    void cameraListChanged(QList<int> list);
    void copyBufferHasContentChanged(bool hasContent);

public Q_SLOTS:
    void flush();
    void copySettings(int srcIndex);
    void pasteSettings(int destIndex);
    void pasteSettingsToAll();
    void updateCameraList();

private Q_SLOTS:
    void onSettingsChanged();

private:
    CameraControlModel();
    void removeCameras();
    QSharedPointer<CameraControlSubmodel> createSubmodel(int cameraIndex);

    // One camera's sensor and colour values, as read by copySettings. The contents count only
    // while m_copyBufferValid is true.
    struct CopyBuffer {
        int8_t sensorGain = 0;
        int16_t whiteBalance = 0;
        int32_t exposure = 0;
        double lift[4] = {}, gamma[4] = {}, gain[4] = {}, offset[4] = {};
        double contrastPivot = 0, contrastAdjust = 0, lumaContrib = 0, hue = 0, saturation = 0;
    };

    COMPtr<IQMXSwitcher> m_switcher;
    QSharedPointer<APICameraControl> m_cameraControl;
    QSharedPointer<CameraControlMonitorModel> m_monitorModel;
    // The lists are replaced on the GUI thread and read from task threads too.
    mutable QMutex m_listMutex;
    QList<QSharedPointer<CameraControlSubmodel>> m_submodels;
    QList<QSharedPointer<CameraControlColourModel>> m_colourModels;
    // The list last announced; updateCameraList compares with it to stay silent when nothing
    // changed, and pasteSettingsToAll walks it.
    QList<int> m_cameraList;
    // False from a hand-over until the list of the new submodels is out.
    bool m_listAnnounced = false;
    QTimer m_cameraListTimer;
    bool m_copyBufferValid = false;
    CopyBuffer m_copyBuffer;
};
