// The camera model on the simulated switcher: which cameras get a column,
// lens and exposure values both ways, copy and paste, the monitor's aux
// routing and tally, and the lists read from another thread.
#include "APICameraControl.h"
#include "CameraControlModel.h"
#include "CameraTestSupport.h"
#include "Settings.h"

#include <QSignalSpy>

#include <atomic>
#include <thread>

using namespace pagetest;
using namespace cameratest;

namespace {

class CameraModelTest : public CameraTest {
protected:
    CameraControlModel* model() const { return CameraControlModel::instance(); }
    // Runs the model's pending camera-list update, as its timer would.
    void runListTimer()
    {
        if (model()->cameraListTimer()->isActive()) {
            model()->cameraListTimer()->stop();
            model()->updateCameraList();
        }
    }
    QList<int> listAfter(const std::function<void()>& change)
    {
        change();
        runListTimer();
        return model()->cameraList();
    }
};

TEST_F(CameraModelTest, CamerasAreTheExternalInputsNumberedFromOne)
{
    open();
    ASSERT_EQ(model()->cameraCount(), 3);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(model()->submodel(i));
        EXPECT_EQ(model()->submodel(i)->cameraIndex(), i);
        EXPECT_EQ(model()->submodel(i)->cameraId(), uint32_t(i + 1));
    }
    EXPECT_FALSE(model()->submodel(3));
    EXPECT_FALSE(model()->submodel(-1));
    EXPECT_FALSE(model()->colourModel(3));
    // The default map: buttons 3..9 name no camera.
    EXPECT_EQ(model()->cameraList(), QList<int>({0, 1, 2}));
}

TEST_F(CameraModelTest, TheButtonMapChoosesTheColumns)
{
    open();
    const qint32 p = qint32(product());
    Settings* s = Settings::instance();
    EXPECT_EQ(listAfter([&] {
                  s->setButtonExternalInput(p, 0, 2);
                  s->setButtonExternalInput(p, 1, 0);
                  s->setButtonExternalInput(p, 2, 1);
              }),
              QList<int>({2, 0, 1}));
    // Two buttons on one camera: one column, at the first button.
    EXPECT_EQ(listAfter([&] { s->setButtonExternalInput(p, 2, 2); }), QList<int>({2, 0}));
    // Unmapped buttons give no column.
    EXPECT_EQ(listAfter([&] { s->setButtonCameraMapped(p, 0, false); }), QList<int>({0, 2}));

    // A change that leaves the list as it is emits nothing.
    QSignalSpy spy(model(), &CameraControlModel::cameraListChanged);
    listAfter([&] { s->setButtonExternalInput(p, 5, 7); });
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(CameraModelTest, EveryButtonUnmappedMapsButtonZeroAgainOnce)
{
    open();
    const qint32 p = qint32(product());
    Settings* s = Settings::instance();
    for (int i = 0; i < 10; ++i)
        s->setButtonCameraMapped(p, i, false);
    QSignalSpy writes(s, &Settings::buttonCameraMappedChanged);
    runListTimer();
    // Button 0 is mapped again and the next run finds it.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_TRUE(s->buttonCameraMapped(p, 0));
    runListTimer();
    EXPECT_EQ(model()->cameraList(), QList<int>({0}));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_FALSE(model()->cameraListTimer()->isActive());
}

TEST_F(CameraModelTest, ListsThatRemappingCannotFillDoNotLoop)
{
    // A model without mappable buttons (F1): no columns, no settings written,
    // no timer left running, and the previous switcher's columns are dropped.
    open();
    ASSERT_EQ(model()->cameraList().size(), 3);
    QSignalSpy lists(model(), &CameraControlModel::cameraListChanged);
    QSignalSpy writes(Settings::instance(), &Settings::buttonCameraMappedChanged);
    open(cameraScenario(C("zz01"), 3, "\"productName\": \"OVIK Test\""));
    EXPECT_EQ(model()->cameraCount(), 3);
    EXPECT_TRUE(model()->cameraList().isEmpty());
    ASSERT_GE(lists.count(), 1);
    EXPECT_TRUE(lists.last().at(0).value<QList<int>>().isEmpty());
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(model()->cameraListTimer()->isActive());

    // Button 0 names an input beyond the cameras and the others are unmapped.
    open();
    const qint32 p = qint32(product());
    Settings* s = Settings::instance();
    s->setButtonExternalInput(p, 0, 7);
    for (int i = 1; i < 10; ++i)
        s->setButtonCameraMapped(p, i, false);
    writes.clear();
    runListTimer();
    EXPECT_TRUE(model()->cameraList().isEmpty());
    EXPECT_EQ(writes.count(), 0);
    EXPECT_FALSE(model()->cameraListTimer()->isActive());
}

// The cameras keep what they hold when the program connects, and when the
// button map brings a camera onto the page: the page reads their values,
// a value a camera has not reported yet included, and writes none.
TEST_F(CameraModelTest, ConnectingAndRemappingWriteNothingToTheCameras)
{
    connectTo(cameraScenario());
    ASSERT_EQ(S_OK, device().setCameraValues(1, 4, 4, {10}));   // colour bars shown for 10 s
    device().forgetCameraValues(2);                             // camera 2 has reported
    ASSERT_EQ(S_OK, device().setCameraValues(2, 1, 2, {3200})); // only its white balance
    device().forgetCameraValue(3, 8, 2);                        // camera 3 all but its colour gain
    settle();
    sim().clearCallLog();
    auto cameraWrites = [] {
        QStringList out;
        for (const auto& r : sim().callLog())
            if (r.path.find("camera") != std::string::npos &&
                (r.method.rfind("Set", 0) == 0 || r.method.rfind("Offset", 0) == 0) &&
                r.method != "SetPeriodicFlushEnabled")
                out << QString::fromStdString(r.method + " " + r.argument);
        return out;
    };
    const qint32 p = qint32(product());
    Settings::instance()->setButtonCameraMapped(p, 2, false);
    model()->setSwitcher(switcher.get());
    settle();
    EXPECT_EQ(model()->cameraList(), QList<int>({0, 1}));
    // The map brings the third camera back.
    EXPECT_EQ(listAfter([&] { Settings::instance()->setButtonCameraMapped(p, 2, true); }), QList<int>({0, 1, 2}));
    settle();
    EXPECT_EQ(cameraWrites(), QStringList()) << cameraWrites().join("; ").toStdString();
    EXPECT_EQ(values(1, 4, 4), std::vector<double>{10});
    EXPECT_EQ(values(2, 1, 2), std::vector<double>{3200});
    EXPECT_TRUE(values(2, 1, 1).empty()) << "camera 2 has not reported its gain";
    EXPECT_TRUE(values(3, 8, 2).empty()) << "camera 3 has not reported its colour gain";
}

TEST_F(CameraModelTest, NoSwitcherOrNoCameraControlMeansNoCameras)
{
    open();
    QSignalSpy lists(model(), &CameraControlModel::cameraListChanged);
    model()->setSwitcher(nullptr);
    EXPECT_EQ(model()->cameraCount(), 0);
    EXPECT_FALSE(model()->monitorModel());
    ASSERT_EQ(lists.count(), 1);
    EXPECT_TRUE(lists.at(0).at(0).value<QList<int>>().isEmpty());

    connectTo(cameraScenario());
    sim().refuseInterface("switcher", IID_IQMXSwitcherCameraControl);
    model()->setSwitcher(switcher.get());
    EXPECT_EQ(model()->cameraCount(), 0);
    EXPECT_TRUE(model()->cameraList().isEmpty());
}

TEST_F(CameraModelTest, LensAndExposureTravelBothWays)
{
    open();
    QSharedPointer<CameraControlSubmodel> s = model()->submodel(1);
    QSignalSpy aperture(s.data(), &CameraControlSubmodel::apertureChanged);
    QSignalSpy gain(s.data(), &CameraControlSubmodel::sensorGainChanged);
    QSignalSpy balance(s.data(), &CameraControlSubmodel::manualWhiteBalanceChanged);

    // The page's iris runs the other way from the camera's aperture.
    s->userChangeAperture(0.75);
    settle();
    EXPECT_DOUBLE_EQ(value(2, 0, 3), 0.25);
    ASSERT_GE(aperture.count(), 1);
    EXPECT_DOUBLE_EQ(aperture.last().at(0).toDouble(), 0.75);

    s->userChangeSensorGain(8);
    s->userChangeManualWhiteBalance(3200);
    s->userChangeExposure(16667);
    s->userChangeFocus(0.1);
    settle();
    EXPECT_EQ(value(2, 1, 1), 8);
    EXPECT_EQ(value(2, 1, 2), 3200);
    EXPECT_EQ(value(2, 1, 5), 16667);
    EXPECT_NEAR(value(2, 0, 0), 0.6, 1e-9);

    // Reports of another camera are not this one's.
    aperture.clear();
    model()->submodel(0)->userChangeAperture(0.5);
    settle();
    EXPECT_EQ(aperture.count(), 0);

    // Bytes reach the page as the camera means them.
    APICameraControl* api = model()->cameraControl().data();
    Q_EMIT api->sensorGainChanged(2, int8_t(0xF0));
    Q_EMIT api->manualWhiteBalanceChanged(2, int16_t(0x8000));
    settle();
    EXPECT_EQ(gain.last().at(0).toInt(), 240);
    EXPECT_EQ(balance.last().at(0).toInt(), -32768);
}

TEST_F(CameraModelTest, ValueTablesAndPageState)
{
    open();
    QSharedPointer<CameraControlSubmodel> s = model()->submodel(0);
    QSignalSpy shutters(s.data(), &CameraControlSubmodel::sensorExposureValuesChanged);
    QSignalSpy gains(s.data(), &CameraControlSubmodel::sensorGainValuesChanged);
    QSignalSpy balances(s.data(), &CameraControlSubmodel::manualWhiteBalanceValuesChanged);
    s->flushUISetup();
    EXPECT_EQ(gains.at(0).at(0).value<QVector<int>>(), QVector<int>({2, 4, 8, 16}));
    EXPECT_EQ(balances.at(0).at(0).value<QVector<int>>().size(), 18);
    const QVector<qreal> sh = shutters.at(0).at(0).value<QVector<qreal>>();
    ASSERT_EQ(sh.size(), 15);
    EXPECT_DOUBLE_EQ(sh[1], 1000000.0 / 60);
    EXPECT_DOUBLE_EQ(sh[14], 500);

    QSignalSpy locks(s.data(), &CameraControlSubmodel::previewLockChanged);
    s->userChangePreviewLock(true);
    EXPECT_TRUE(s->isPreviewLocked());
    EXPECT_TRUE(locks.last().at(0).toBool());
    s->userChangeApertureCoarse(0.4);
    EXPECT_DOUBLE_EQ(s->apertureCoarse(), 0.4);
    // A new switcher hand-over makes new submodels with fresh page state.
    model()->setSwitcher(switcher.get());
    EXPECT_FALSE(model()->submodel(0)->isPreviewLocked());
    EXPECT_DOUBLE_EQ(model()->submodel(0)->apertureCoarse(), 1.0);
}

TEST_F(CameraModelTest, PasteToAllSkipsTheLockedColumn)
{
    open();
    device().setCameraValues(1, 1, 1, {16});
    device().setCameraValues(1, 1, 2, {3200});
    device().setCameraValues(1, 8, 0, {0.5, -0.25, 0.1, 0.2});
    device().setCameraValues(1, 8, 5, {0.3});
    settle();
    QSignalSpy content(model(), &CameraControlModel::copyBufferHasContentChanged);
    model()->copySettings(0);
    ASSERT_TRUE(model()->hasCopyBufferContent());
    EXPECT_EQ(content.count(), 2);
    EXPECT_FALSE(content.at(0).at(0).toBool());
    EXPECT_TRUE(content.at(1).at(0).toBool());

    model()->submodel(1)->userChangePreviewLock(true);
    model()->pasteSettingsToAll();
    settle();
    EXPECT_EQ(value(3, 1, 1), 16);
    EXPECT_EQ(value(3, 1, 2), 3200);
    EXPECT_EQ(values(3, 8, 0), std::vector<double>({0.5, -0.25, 0.1, 0.2}));
    EXPECT_DOUBLE_EQ(value(3, 8, 5), 0.3);
    EXPECT_EQ(value(2, 1, 1), 2);
    EXPECT_DOUBLE_EQ(value(2, 8, 5), 1.0);

    // The lock only guards the paste to all cameras.
    model()->pasteSettings(1);
    settle();
    EXPECT_EQ(value(2, 1, 1), 16);
}

TEST_F(CameraModelTest, ACopyThatCannotReadLumaLeavesPasteDisabled)
{
    open();
    device().forgetCameraValue(2, 8, 5);
    QSignalSpy content(model(), &CameraControlModel::copyBufferHasContentChanged);
    model()->copySettings(1);
    EXPECT_FALSE(model()->hasCopyBufferContent());
    ASSERT_EQ(content.count(), 1);
    EXPECT_FALSE(content.at(0).at(0).toBool());
    sim().clearCallLog();
    model()->pasteSettings(0);
    model()->pasteSettingsToAll();
    EXPECT_TRUE(writes().empty());

    // A copy out of range changes nothing.
    content.clear();
    model()->copySettings(7);
    EXPECT_EQ(content.count(), 0);
}

TEST_F(CameraModelTest, MonitorRoutesTheSelectedCameraToTheChosenAux)
{
    const std::uint32_t code = C("a4k1"); // three aux outputs
    Settings::instance()->setCameraPreviewOutputAux(qint32(code), 1);
    open(cameraScenario(code));
    auto monitor = model()->monitorModel();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->auxIndex(), 1);
    ASSERT_EQ(monitor->cameraInputIds().size(), 3);
    QSignalSpy preview(monitor.data(), &CameraControlMonitorModel::previewCameraChanged);
    model()->submodel(2)->userSetPreviewCamera();
    settle();
    EXPECT_EQ(device().getInt("input/8002/aux", C("ipsC")), monitor->cameraInputIds()[2]);
    ASSERT_GE(preview.count(), 1);
    EXPECT_EQ(preview.last().at(0).toInt(), 2);
    // Colour bars on that aux are not a camera.
    device().set("input/8002/aux", C("ipsC"), qmxsim::Value::ofInt(1000));
    settle();
    EXPECT_EQ(preview.last().at(0).toInt(), -1);
}

TEST_F(CameraModelTest, WithoutAChosenAuxNothingIsRoutedButTallyAndNamesCome)
{
    open();
    auto monitor = model()->monitorModel();
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->auxIndex(), -1);
    QSharedPointer<CameraControlSubmodel> s = model()->submodel(1);
    QSignalSpy onAir(s.data(), &CameraControlSubmodel::previewOnAirChanged);
    QSignalSpy names(s.data(), &CameraControlSubmodel::nameChanged);
    sim().clearCallLog();
    s->userSetPreviewCamera();
    settle();
    EXPECT_TRUE(writes().empty());
    device().set("me/0", qmxMEProgramInput, qmxsim::Value::ofInt(monitor->cameraInputIds()[1]));
    settle();
    ASSERT_GE(onAir.count(), 1);
    EXPECT_TRUE(onAir.last().at(0).toBool());
    monitor->flush();
    settle();
    ASSERT_GE(names.count(), 1);
    EXPECT_EQ(names.last().at(0).toString(), QStringLiteral("IN2"));
}

TEST_F(CameraModelTest, TaskThreadsReadTheListsWhileTheyAreReplaced)
{
    // Profile tasks use the submodels from their own thread (F9).
    open();
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread task([&] {
        while (!stop) {
            for (int i = 0; i < 3; ++i)
                if (QSharedPointer<CameraControlSubmodel> s = CameraControlModel::instance()->submodel(i)) {
                    s->setApertureCoarse(s->apertureCoarse());
                    (void)s->isPreviewLocked();
                    ++reads;
                }
        }
    });
    for (int round = 0; round < 20; ++round) {
        model()->setSwitcher(round % 2 ? switcher.get() : nullptr);
        settle();
    }
    model()->setSwitcher(switcher.get());
    while (reads < 10)
        std::this_thread::yield();
    stop = true;
    task.join();
    EXPECT_EQ(model()->cameraCount(), 3);
}

} // namespace
