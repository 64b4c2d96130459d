// The camera page's data: the monitor model (which camera feeds the preview
// aux, tally and names), one submodel per camera for lens and exposure, and
// the process-wide model that holds them.
#include "CameraControlModel.h"

#include "APICameraControl.h"
#include "APIInput.h"
#include "CameraControlColourModel.h"
#include "Settings.h"

#include <QMutexLocker>
#include <QThread>

#include <cmath>

namespace {
// The code is meaningful only when true is returned: a null switcher, one without the product
// interface and a failed read all give false, and callers then must not use their variable.
bool readProductCode(IQMXSwitcher* switcher, std::uint32_t* code)
{
    if (!switcher)
        return false;
    COMPtr<IQMXSwitcherProductId> product = COMPtr<IQMXSwitcher>(switcher).query<IQMXSwitcherProductId>();
    return product && product->GetProductId(code) >= 0;
}

// The deleter of the models the lists share: a task thread may drop the last
// reference, but the model lives on the GUI thread, where its signals are
// emitted and its slots run, so it is deleted there.
void deleteOnOwnThread(QObject* object)
{
    // Deleting through QObject is correct for both model types, because its destructor is virtual.
    // From another thread deleteLater posts the deletion to the event loop of the thread the
    // object lives on.
    if (object->thread() == QThread::currentThread())
        delete object;
    else
        object->deleteLater();
}

// Gives a null pointer both for a null switcher and for a failed call, so callers have one test to
// make before they walk the inputs.
COMPtr<IQMXSwitcherInputIterator> inputIterator(IQMXSwitcher* switcher)
{
    COMPtr<IQMXSwitcherInputIterator> it;
    if (switcher && switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0)
        it.release();
    return it;
}
} // namespace

// ---------------------------------------------------------------- monitor model

CameraControlMonitorModel::CameraControlMonitorModel(IQMXSwitcher* switcher, QObject* parent)
    : QObject(parent), m_switcher(switcher)
{
    // An unreadable product code gives -1, the value for no preview aux, since the stored choice
    // is kept per product.
    std::uint32_t product = 0;
    const int stored =
        readProductCode(switcher, &product) ? Settings::instance()->cameraPreviewOutputAux(qint32(product)) : -1;
    // Runs before any listener can be connected to this object, so what it emits here reaches
    // nobody. Pages learn the state through flush().
    setPreviewOutputAux(stored);
    connect(Settings::instance(), &Settings::cameraPreviewOutputAuxChanged, this,
            &CameraControlMonitorModel::setPreviewOutputAux);
}

CameraControlMonitorModel::~CameraControlMonitorModel() = default;

// Rebuilds the monitor state from nothing: it drops the old aux, watcher and camera inputs, finds
// the aux with the given index, then lists the external inputs that aux can show. A negative index
// means no aux, and then the external inputs are listed without the availability filter.
void CameraControlMonitorModel::setPreviewOutputAux(int auxIndex)
{
    // Everything is cleared before the first return below, so a failure leaves empty lists and
    // index -1, not a mixture of the old output and the new one.
    m_previewAux.release();
    m_auxIndex = -1;
    m_cameraInputIds.clear();
    m_auxSourceWatcher.reset();
    m_cameraInputs.clear();

    COMPtr<IQMXSwitcherInputIterator> it = inputIterator(m_switcher.get());
    if (!it)
        return;
    COMPtr<IQMXSwitcherInput> input;
    int count = 0;
    // The test is for S_OK and not for a non-negative result, because a COM iterator can end with
    // S_FALSE, which counts as success. A negative index skips the walk entirely.
    while (auxIndex >= 0 && it->Next(input.releaseAndGetAddressOf()) == S_OK) {
        COMPtr<IQMXSwitcherInputAux> aux = input.query<IQMXSwitcherInputAux>();
        if (!aux)
            continue;
        // The counter moves on for aux inputs alone, since others were skipped above. For index 1
        // the first aux compares 0 and goes by, the second compares 1 and is taken, wherever they
        // stand among the inputs.
        if (count++ == auxIndex) {
            m_previewAux = aux;
            m_auxIndex = auxIndex;
            break;
        }
    }
    // The mask stays 0 without an aux and is then never consulted. If an aux is there but its mask
    // can't be read, the camera list stays empty, as no input could be judged.
    std::int32_t mask = 0;
    if (m_previewAux && m_previewAux->GetInputAvailabilityMask(&mask) < 0)
        return;

    // A new iterator is needed because the first has stopped at the aux or at the end; going on
    // with it would miss the inputs before that point.
    it = inputIterator(m_switcher.get());
    if (!it)
        return;
    while (it->Next(input.releaseAndGetAddressOf()) == S_OK) {
        std::int64_t availability = 0, port = 0;
        QMXSwitcherInputId id = 0;
        if (input->GetInt(qmxInputAvailability, &availability) < 0)
            continue;
        // One shared bit is enough. Availability 6 with mask 4 gives 4 and the input stays;
        // availability 6 with mask 8 gives 0 and it is skipped.
        if (m_previewAux && (availability & std::int64_t(mask)) == 0)
            continue;
        if (input->GetInt(qmxInputPortType, &port) < 0 || port != std::int64_t(qmxPortTypeExternal))
            continue;
        // The id is read before anything is stored, so an input that can't name itself takes no
        // position in the lists.
        if (input->GetInputId(&id) < 0)
            continue;
        auto wrapper = QSharedPointer<APIInput>::create(input.get(), nullptr);
        connect(wrapper.data(), &APIInput::programTalliedChanged, this,
                &CameraControlMonitorModel::onInputProgramTalliedChanged);
        connect(wrapper.data(), &APIInput::shortNameChanged, this, &CameraControlMonitorModel::onInputShortNameChanged);
        // Wrapper and id are appended together, so a position means the same input in both lists.
        // That position is the camera index in this model's signals.
        m_cameraInputs.append(wrapper);
        m_cameraInputIds.append(id);
    }
    if (m_previewAux) {
        // The watcher is connected before its flush below, so what the flush reports gets to
        // onAUXInputSourceChanged. It is created after the id list is complete, because that slot
        // looks the source up there.
        m_auxSourceWatcher = QSharedPointer<APIInputAuxCallback>::create(m_previewAux.get(), nullptr);
        connect(m_auxSourceWatcher.data(), &APIInputAuxCallback::inputSourceChanged, this,
                &CameraControlMonitorModel::onAUXInputSourceChanged);
    }
    Q_EMIT previewOutputAuxChanged(auxIndex);
    if (m_auxSourceWatcher)
        m_auxSourceWatcher->flush();
}

// Emits the current state again for listeners that connected late: first the output, then its
// source, then what the input wrappers report. It changes nothing, so it can be repeated.
void CameraControlMonitorModel::flush()
{
    Q_EMIT previewOutputAuxChanged(m_auxIndex);
    if (m_auxSourceWatcher)
        m_auxSourceWatcher->flush();
    for (const auto& input : m_cameraInputs)
        input->flush();
}

// Asks the switcher to put a camera on the preview aux. No signal is sent from here; the page
// follows the aux watcher, so it shows the source the switcher reports and not the one requested.
// Without an aux, or with an index outside the list, nothing happens.
void CameraControlMonitorModel::setPreviewCamera(int cameraIndex)
{
    if (cameraIndex < 0 || cameraIndex >= m_cameraInputIds.size() || !m_previewAux)
        return;
    m_previewAux->SetInputSource(m_cameraInputIds[cameraIndex]);
}

void CameraControlMonitorModel::onAUXInputSourceChanged(QMXSwitcherInputId inputId)
{
    // indexOf gives -1 for a source that isn't in the camera list, and the -1 is passed on to say
    // that no listed camera is on the preview. With ids 1, 2 and 5 listed, source 5 becomes camera
    // 2.
    Q_EMIT previewCameraChanged(m_cameraInputIds.indexOf(qint64(inputId)));
}

// Finds which camera a report came from, since the wrappers' signals carry no index. It relies on
// sender(), so it works only while a slot runs because of a signal; in a plain call there is no
// sender and the result is -1.
int CameraControlMonitorModel::positionOfSender() const
{
    auto* input = qobject_cast<APIInput*>(sender());
    QMXSwitcherInputId id = 0;
    if (!input || !input->getInputId(id))
        return -1;
    return m_cameraInputIds.indexOf(qint64(id));
}

void CameraControlMonitorModel::onInputProgramTalliedChanged(bool isTallied)
{
    const int position = positionOfSender();
    if (position >= 0)
        Q_EMIT cameraOnAirChanged(position, isTallied);
}

void CameraControlMonitorModel::onInputShortNameChanged(QString shortName)
{
    const int position = positionOfSender();
    if (position >= 0)
        Q_EMIT cameraNameChanged(position, shortName);
}

// ---------------------------------------------------------------- submodel

CameraControlSubmodel::CameraControlSubmodel(int cameraIndex, QSharedPointer<APICameraControl> cameraControl,
                                             QObject* parent)
    : QObject(parent), m_cameraIndex(cameraIndex), m_cameraId(uint32_t(cameraIndex + 1)),
      m_cameraControl(std::move(cameraControl))
{
    // Queued connections have to copy their arguments by type name, so the vector types used in
    // the signals are registered before anyone can connect to this object.
    qRegisterMetaType<QVector<int>>("QVector<int>");
    qRegisterMetaType<QVector<qreal>>("QVector<qreal>");
    // Without a camera control the submodel still works for its own values, coarse aperture and
    // preview lock; it just gets no camera reports.
    if (!m_cameraControl)
        return;
    APICameraControl* a = m_cameraControl.data();
    using S = CameraControlSubmodel;
    // The wrapper is shared by the submodels and its reports carry a camera id, so each slot below
    // compares that id with its own and drops reports meant for other cameras.
    connect(a, &APICameraControl::sensorGainChanged, this, &S::onSensorGainChanged);
    connect(a, &APICameraControl::manualWhiteBalanceChanged, this, &S::onManualWhiteBalanceChanged);
    connect(a, &APICameraControl::exposureChanged, this, &S::onSensorExposureChanged);
    connect(a, &APICameraControl::focusChanged, this, &S::onFocusChanged);
    connect(a, &APICameraControl::apertureNormChanged, this, &S::onApertureNormChanged);
    connect(a, &APICameraControl::zoomNormChanged, this, &S::onZoomNormChanged);
    connect(a, &APICameraControl::continuousZoomSpeedChanged, this, &S::onContinuousZoomSpeedChanged);
}

CameraControlSubmodel::~CameraControlSubmodel() = default;

QVector<int> CameraControlSubmodel::sensorGainValues() { return {2, 4, 8, 16}; }

QVector<int> CameraControlSubmodel::manualWhiteBalanceValues()
{
    return {2500, 2800, 3000, 3200, 3400, 3600, 4000, 4500, 4800, 5000, 5200, 5400, 5600, 6000, 6500, 7000, 7500, 8000};
}

// Turns shutter denominators into exposure values: 50 becomes 20000, 60 becomes about 16666.67 and
// 2000 becomes 500, so the list runs downwards. Some entries have fractions while
// sensorExposureChanged carries an int, so a reported value can't be matched to an entry by
// equality.
QVector<qreal> CameraControlSubmodel::sensorExposureValues()
{
    QVector<qreal> out;
    for (int n : {50, 60, 75, 90, 100, 120, 150, 180, 250, 360, 500, 725, 1000, 1450, 2000})
        out.append(1000000.0 / n);
    return out;
}

void CameraControlSubmodel::onSensorGainChanged(uint32_t d, int8_t gain)
{
    // The signed byte is read as unsigned before it is widened, so a byte of -128 comes out as 128
    // and the signal never carries a negative gain.
    if (d == m_cameraId)
        Q_EMIT sensorGainChanged(int(uint8_t(gain)));
}

void CameraControlSubmodel::onManualWhiteBalanceChanged(uint32_t d, int16_t t)
{
    if (d == m_cameraId)
        Q_EMIT manualWhiteBalanceChanged(int(t));
}

void CameraControlSubmodel::onSensorExposureChanged(uint32_t d, int32_t e)
{
    if (d == m_cameraId)
        Q_EMIT sensorExposureChanged(e);
}

void CameraControlSubmodel::onFocusChanged(uint32_t d, double f)
{
    if (d == m_cameraId)
        Q_EMIT focusChanged(f);
}

void CameraControlSubmodel::onApertureNormChanged(uint32_t d, double norm)
{
    // The page's aperture scale runs opposite to the wrapper's: a reported 0.75 is shown as 0.25.
    // userChangeAperture makes the same turn on the way out, and the two must stay in step or the
    // control would jump when its own change is reported back.
    if (d == m_cameraId)
        Q_EMIT apertureChanged(1 - norm);
}

void CameraControlSubmodel::onZoomNormChanged(uint32_t d, double norm)
{
    if (d == m_cameraId)
        Q_EMIT zoomNormChanged(norm);
}

void CameraControlSubmodel::onContinuousZoomSpeedChanged(uint32_t d, double speed)
{
    if (d == m_cameraId)
        Q_EMIT continuousZoomSpeedChanged(speed);
}

// Forwards a call to the shared wrapper, or does nothing when there is none; the arguments are
// then not evaluated either. The do/while makes it one statement, so it can stand before a
// semicolon anywhere.
#define CAMERA_CALL(expr)                                                                                              \
    do {                                                                                                               \
        if (m_cameraControl)                                                                                           \
            m_cameraControl->expr;                                                                                     \
    } while (0)

// The narrowing to int8_t fits the values offered, at most 16. A caller passing other numbers has
// to keep to what the type can hold.
void CameraControlSubmodel::userChangeSensorGain(int v) { CAMERA_CALL(setSensorGain(m_cameraId, int8_t(v))); }
void CameraControlSubmodel::userChangeManualWhiteBalance(int v)
{
    CAMERA_CALL(setManualWhiteBalance(m_cameraId, int16_t(v)));
}
void CameraControlSubmodel::userChangeExposure(int v) { CAMERA_CALL(setExposure(m_cameraId, v)); }
// Focus is sent as an offset to the present position, unlike aperture and zoom, which are sent as
// absolute values. Sending the same number twice therefore asks for two moves.
void CameraControlSubmodel::userChangeFocus(double a) { CAMERA_CALL(offsetFocus(m_cameraId, a)); }
void CameraControlSubmodel::userChangeAperture(double v) { CAMERA_CALL(setApertureNorm(m_cameraId, 1 - v)); }
void CameraControlSubmodel::userChangeZoom(double v) { CAMERA_CALL(setZoomNorm(m_cameraId, v)); }
void CameraControlSubmodel::userChangeContinuousZoomSpeed(double v)
{
    CAMERA_CALL(setContinuousZoomSpeed(m_cameraId, v));
}
void CameraControlSubmodel::userTriggerAutoFocus() { CAMERA_CALL(triggerAutoFocus(m_cameraId)); }
void CameraControlSubmodel::userTriggerAutoAperture() { CAMERA_CALL(triggerAutoAperture(m_cameraId)); }

// Stores the value without a signal, as the change comes from the control that already shows it.
// setApertureCoarse is the way in for changes the page has yet to hear about.
void CameraControlSubmodel::userChangeApertureCoarse(double coarse)
{
    QMutexLocker lock(&m_mutex);
    m_apertureCoarse = coarse;
}

void CameraControlSubmodel::setApertureCoarse(double value)
{
    QMutexLocker lock(&m_mutex);
    m_apertureCoarse = value;
    Q_EMIT apertureCoarseChanged(value);
}

double CameraControlSubmodel::apertureCoarse() const
{
    QMutexLocker lock(&m_mutex);
    return m_apertureCoarse;
}

void CameraControlSubmodel::userChangePreviewLock(bool lock)
{
    QMutexLocker locker(&m_mutex);
    m_previewLock = lock ? 1.0 : 0.0;
    Q_EMIT previewLockChanged(lock);
}

bool CameraControlSubmodel::isPreviewLocked() const
{
    QMutexLocker lock(&m_mutex);
    return m_previewLock != 0;
}

// The monitor model sends one signal for whichever camera changed, so the index is compared here.
// It is the zero-based index, not the id used for camera reports.
void CameraControlSubmodel::onMonitorOnAirChanged(int index, bool onAir)
{
    if (index == m_cameraIndex)
        Q_EMIT previewOnAirChanged(onAir);
}

void CameraControlSubmodel::onNameChanged(int index, QString name)
{
    if (index == m_cameraIndex)
        Q_EMIT nameChanged(name);
}

void CameraControlSubmodel::userSetPreviewCamera() { Q_EMIT setPreviewCameraRequest(m_cameraIndex); }

// The lists of choices go out apart from the values, so a control can be filled without asking the
// camera for anything.
void CameraControlSubmodel::flushUISetup()
{
    Q_EMIT sensorGainValuesChanged(sensorGainValues());
    Q_EMIT manualWhiteBalanceValuesChanged(manualWhiteBalanceValues());
    Q_EMIT sensorExposureValuesChanged(sensorExposureValues());
    Q_EMIT framesPerSecondChanged(0);
}

// Brings a newly connected page up to date. The choices go first, so that a control has its
// entries before the value to select arrives.
void CameraControlSubmodel::flush()
{
    flushUISetup();
    // apertureCoarse() has taken and released the mutex before the signal goes out, so a receiver
    // may read the value back without blocking. The same holds for the lock state below.
    Q_EMIT apertureCoarseChanged(apertureCoarse());
    Q_EMIT previewLockChanged(isPreviewLocked());
    if (m_cameraControl)
        m_cameraControl->flush(QList<uint32_t>{m_cameraId});
    // Tally and names are held by the monitor model, which has to be asked for them. It answers
    // for its whole camera list, and the index checks in the submodels pick out their own.
    Q_EMIT monitorFlushRequest();
}

// ---------------------------------------------------------------- model

CameraControlModel* CameraControlModel::instance()
{
    // Built on first use, and the timer inside belongs to the thread of that first call. That has
    // to be the GUI thread, where an event loop runs the timer.
    static CameraControlModel model;
    return &model;
}

CameraControlModel::CameraControlModel() : QObject(nullptr)
{
    qRegisterMetaType<QList<int>>("QList<int>");
    m_cameraListTimer.setSingleShot(true);
    // Each settings change restarts the wait, so a burst gives one rebuild: changes at 0 and 10 ms
    // lead to a single run at about 25 ms.
    m_cameraListTimer.setInterval(15);
    connect(&m_cameraListTimer, &QTimer::timeout, this, &CameraControlModel::updateCameraList);
    connect(Settings::instance(), &Settings::buttonExternalInputChanged, this, &CameraControlModel::onSettingsChanged);
    connect(Settings::instance(), &Settings::buttonCameraMappedChanged, this, &CameraControlModel::onSettingsChanged);
}

CameraControlModel::~CameraControlModel() { setSwitcher(nullptr); }

void CameraControlModel::onSettingsChanged() { m_cameraListTimer.start(); }

QSharedPointer<CameraControlSubmodel> CameraControlModel::submodel(int index) const
{
    QMutexLocker lock(&m_listMutex);
    return index >= 0 && index < m_submodels.size() ? m_submodels[index] : nullptr;
}

QSharedPointer<CameraControlColourModel> CameraControlModel::colourModel(int index) const
{
    QMutexLocker lock(&m_listMutex);
    return index >= 0 && index < m_colourModels.size() ? m_colourModels[index] : nullptr;
}

int CameraControlModel::cameraCount() const
{
    QMutexLocker lock(&m_listMutex);
    return m_submodels.size();
}

// The lists are emptied under the lock and the signals sent after it is released, so a receiver of
// cameraRemoved may call submodel() or cameraCount() without a deadlock, and finds the cameras
// already gone.
void CameraControlModel::removeCameras()
{
    QList<QSharedPointer<CameraControlSubmodel>> submodels;
    QList<QSharedPointer<CameraControlColourModel>> colourModels;
    {
        QMutexLocker lock(&m_listMutex);
        submodels.swap(m_submodels);
        colourModels.swap(m_colourModels);
    }
    for (const auto& s : submodels)
        Q_EMIT s->cameraRemoved();
    // The old objects go here, outside the lock; holders keep theirs alive.
}

QSharedPointer<CameraControlSubmodel> CameraControlModel::createSubmodel(int cameraIndex)
{
    // No parent is given, because the shared pointer owns the submodel and a parent would delete
    // it a second time.
    QSharedPointer<CameraControlSubmodel> s(new CameraControlSubmodel(cameraIndex, m_cameraControl, nullptr),
                                            deleteOnOwnThread);
    // The monitor model must exist by now, as the four connections need it. Requests go from the
    // submodel to the monitor; tally and names come back the other way.
    CameraControlMonitorModel* monitor = m_monitorModel.data();
    connect(s.data(), &CameraControlSubmodel::setPreviewCameraRequest, monitor,
            &CameraControlMonitorModel::setPreviewCamera);
    connect(s.data(), &CameraControlSubmodel::monitorFlushRequest, monitor, &CameraControlMonitorModel::flush);
    connect(monitor, &CameraControlMonitorModel::cameraOnAirChanged, s.data(),
            &CameraControlSubmodel::onMonitorOnAirChanged);
    connect(monitor, &CameraControlMonitorModel::cameraNameChanged, s.data(), &CameraControlSubmodel::onNameChanged);
    return s;
}

// Takes down everything tied to the old switcher, then builds the wrapper, monitor model and
// cameras for the new one. With null, or when a needed interface or the input list can't be had,
// the model stays empty and an empty camera list is announced.
void CameraControlModel::setSwitcher(IQMXSwitcher* switcher)
{
    // The SDK reports camera changes on its own thread, queued to the models:
    // the reports stop before the models go. A queued emission that meets its
    // receiver's destruction on another thread makes Qt 5 lose a reference to
    // the connection's slot object, which then leaks.
    if (m_cameraControl)
        m_cameraControl->detach();
    removeCameras();
    m_cameraControl.reset();
    m_monitorModel.reset();
    // What was copied belongs to the old switcher's cameras and must not be pasted on the next
    // one.
    m_copyBufferValid = false;
    Q_EMIT copyBufferHasContentChanged(false);
    m_switcher.release();

    COMPtr<IQMXSwitcherCameraControl> control;
    if (switcher &&
        switcher->QueryInterface(IID_IQMXSwitcherCameraControl, control.releaseAndGetVoidAddressOf()) >= 0 && control) {
        int count = 0;
        bool ok = false;
        COMPtr<IQMXSwitcherInputIterator> it = inputIterator(switcher);
        if (it) {
            ok = true;
            COMPtr<IQMXSwitcherInput> input;
            while (it->Next(input.releaseAndGetAddressOf()) == S_OK) {
                std::int64_t port = 0;
                if (input->GetInt(qmxInputPortType, &port) < 0) {
                    // One unreadable input gives up the whole set, because a count that may be too
                    // low would leave cameras out without a sign.
                    ok = false;
                    break;
                }
                if (port == std::int64_t(qmxPortTypeExternal))
                    ++count;
            }
        }
        if (ok) {
            m_cameraControl = QSharedPointer<APICameraControl>(new APICameraControl(control.get()));
            m_monitorModel =
                QSharedPointer<CameraControlMonitorModel>(new CameraControlMonitorModel(switcher, nullptr));
            // The new cameras are collected in local lists and published together, so a task
            // thread sees both lists empty or both complete, with equal lengths.
            QList<QSharedPointer<CameraControlSubmodel>> submodels;
            QList<QSharedPointer<CameraControlColourModel>> colourModels;
            for (int i = 0; i < count; ++i) {
                submodels.append(createSubmodel(i));
                colourModels.append(QSharedPointer<CameraControlColourModel>(
                    new CameraControlColourModel(i, m_cameraControl, nullptr), deleteOnOwnThread));
            }
            {
                QMutexLocker lock(&m_listMutex);
                m_submodels = submodels;
                m_colourModels = colourModels;
            }
            // Stored last, after the wrapper and the cameras are in place. updateCameraList takes
            // a held switcher as the sign that it may use them.
            m_switcher = COMPtr<IQMXSwitcher>(switcher);
        }
    }
    // The columns and selector buttons still hold the dropped submodels, and
    // the new wrapper has no periodic reports yet: the next list is set up
    // and announced even when it reads as before.
    m_listAnnounced = false;
    updateCameraList();
}

// Works out which cameras the page shows, in the order of the mapped buttons, and announces the
// list if it differs from the last. Without a switcher or a product code the list is empty.
void CameraControlModel::updateCameraList()
{
    QList<int> list;
    std::uint32_t product = 0;
    if (m_switcher && readProductCode(m_switcher.get(), &product)) {
        const int n = switcherMappableButtonCount(m_switcher.get());
        // This run reads the current settings, so a waiting timed run has nothing to add.
        m_cameraListTimer.stop();
        Settings* settings = Settings::instance();
        const int cameras = cameraCount();
        for (int i = 0; i < n; ++i) {
            if (!settings->buttonCameraMapped(qint32(product), i))
                continue;
            const int b = settings->buttonExternalInput(qint32(product), i);
            // Several buttons may carry the same input, but a camera gets one column. With 4
            // cameras, buttons set to 2, 0, 2 and 5 give the list 2, 0: the repeat and the number
            // beyond the last camera are dropped.
            if (b >= 0 && b < cameras && !list.contains(b))
                list.append(b);
        }
        // With every button unmapped, button 0 is mapped again and the next
        // run finds it. Where that cannot help (no mappable buttons, or it is
        // mapped already) the empty list stands, so nothing loops.
        if (list.isEmpty() && n > 0 && !settings->buttonCameraMapped(qint32(product), 0)) {
            settings->setButtonCameraMapped(qint32(product), 0, true);
            return;
        }
        if (list == m_cameraList && m_listAnnounced)
            return;
        // The cameras keep what they hold: the page only asks for periodic
        // reports of the listed ones, and a value a camera has not reported
        // yet arrives with them. Writing defaults here would overwrite the
        // operator's settings (and the colour bars) at every connect.
        const int count = cameraCount();
        // The loop covers unlisted cameras too, so that one leaving the list has its periodic
        // reports turned off. Camera 0 is id 1 for the wrapper.
        for (int i = 0; i < count; ++i)
            m_cameraControl->setPeriodicFlush(uint32_t(i + 1), list.contains(i));
    }
    m_cameraList = list;
    m_listAnnounced = true;
    Q_EMIT cameraListChanged(list);
}

void CameraControlModel::flush()
{
    // Both are missing until a switcher is set up, and after it is taken away.
    if (!m_cameraControl || !m_monitorModel)
        return;
    QList<uint32_t> ids;
    const int count = cameraCount();
    for (int i = 0; i < count; ++i)
        ids.append(uint32_t(i + 1));
    m_cameraControl->flush(ids);
    m_monitorModel->flush();
    Q_EMIT copyBufferHasContentChanged(m_copyBufferValid);
}

// Reads the sensor and colour values of one camera into the copy buffer. Focus, aperture and zoom
// are not part of it.
void CameraControlModel::copySettings(int srcIndex)
{
    if (srcIndex < 0 || srcIndex >= cameraCount() || !m_cameraControl)
        return;
    // The buffer is marked empty before it is overwritten. The reads stop at the first failure and
    // may leave it half filled; the flag then stays false and pasteSettings refuses it.
    m_copyBufferValid = false;
    Q_EMIT copyBufferHasContentChanged(false);
    APICameraControl* a = m_cameraControl.data();
    const uint32_t id = uint32_t(srcIndex + 1);
    CopyBuffer& b = m_copyBuffer;
    const bool ok = a->getSensorGain(id, &b.sensorGain) && a->getManualWhiteBalance(id, &b.whiteBalance) &&
                    a->getExposure(id, &b.exposure) &&
                    a->getLiftAdjust(id, &b.lift[0], &b.lift[1], &b.lift[2], &b.lift[3]) &&
                    a->getGammaAdjust(id, &b.gamma[0], &b.gamma[1], &b.gamma[2], &b.gamma[3]) &&
                    a->getGainAdjust(id, &b.gain[0], &b.gain[1], &b.gain[2], &b.gain[3]) &&
                    a->getOffsetAdjust(id, &b.offset[0], &b.offset[1], &b.offset[2], &b.offset[3]) &&
                    a->getContrastAdjust(id, &b.contrastPivot, &b.contrastAdjust) &&
                    a->getLumaContrib(id, &b.lumaContrib) && a->getColourAdjust(id, &b.hue, &b.saturation);
    if (!ok)
        return;
    m_copyBufferValid = true;
    Q_EMIT copyBufferHasContentChanged(true);
}

// Writes the buffer to one camera, whether or not its preview is locked; that check is made in
// pasteSettingsToAll.
void CameraControlModel::pasteSettings(int destIndex)
{
    if (!m_copyBufferValid || destIndex < 0 || destIndex >= cameraCount() || !m_cameraControl)
        return;
    APICameraControl* a = m_cameraControl.data();
    const uint32_t id = uint32_t(destIndex + 1);
    // The setters are chained, so the first one that fails ends the paste, and what was written
    // before it stays on the camera.
    const CopyBuffer& b = m_copyBuffer;
    (void)(a->setSensorGain(id, b.sensorGain) && a->setManualWhiteBalance(id, b.whiteBalance) &&
           a->setExposure(id, b.exposure) && a->setLiftAdjust(id, b.lift[0], b.lift[1], b.lift[2], b.lift[3]) &&
           a->setGammaAdjust(id, b.gamma[0], b.gamma[1], b.gamma[2], b.gamma[3]) &&
           a->setGainAdjust(id, b.gain[0], b.gain[1], b.gain[2], b.gain[3]) &&
           a->setOffsetAdjust(id, b.offset[0], b.offset[1], b.offset[2], b.offset[3]) &&
           a->setContrastAdjust(id, b.contrastPivot, b.contrastAdjust) && a->setLumaContrib(id, b.lumaContrib) &&
           a->setColourAdjust(id, b.hue, b.saturation));
}

// Covers the cameras on the page, not all the switcher has, and passes over those whose preview is
// locked. The camera copied from is written as well if it is listed and unlocked.
void CameraControlModel::pasteSettingsToAll()
{
    if (!m_copyBufferValid)
        return;
    for (int index : m_cameraList) {
        if (index < 0)
            continue;
        QSharedPointer<CameraControlSubmodel> s = submodel(index);
        if (s && !s->isPreviewLocked())
            pasteSettings(index);
    }
}
