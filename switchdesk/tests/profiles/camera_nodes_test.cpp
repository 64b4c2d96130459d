// Camera settings in profiles, against the simulated switcher and the
// camera page's model.
#include "APICameraControl.h"
#include "CameraControlColourModel.h"
#include "CameraControlModel.h"
#include "ProfileCameraNodes.h"
#include "ProfileTasks.h"
#include "StateNodesTestSupport.h"

#include <QCoreApplication>
#include <QThread>
#include <QXmlStreamReader>

#include <atomic>
#include <random>
#include <thread>

using namespace statetest;
using namespace testsupport;

namespace {

const QStringList kArea = {QStringLiteral("CameraControl")};

class CameraNodesTest : public StateTest {
protected:
    void onConnected() override { CameraControlModel::instance()->setSwitcher(switcher.get()); }
    void TearDown() override
    {
        CameraControlModel::instance()->setSwitcher(nullptr);
        // Models whose last holder was a task thread are deleted by the event
        // loop; the tests have none running.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        StateTest::TearDown();
    }
    static void randomizePage(std::uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (int i = 0; i < CameraControlModel::instance()->cameraCount(); ++i) {
            auto s = CameraControlModel::instance()->submodel(i);
            s->setApertureCoarse(double(rng() % 1000) / 1000.0);
            s->userChangePreviewLock(rng() % 2);
        }
    }
    // The element text of a Parameter, given its device, category and parameter.
    static QString parameterLine(const QByteArray& doc, const QString& device, const QString& category,
                                 const QString& parameter)
    {
        for (const QByteArray& line : doc.split('\n'))
            if (line.contains("<Parameter device=\"" + device.toUtf8() + "\" category=\"" + category.toUtf8() +
                              "\" parameter=\"" + parameter.toUtf8() + "\""))
                return QString::fromUtf8(line.trimmed());
        return QString();
    }
};

TEST_F(CameraNodesTest, RandomStateRoundTripsOnEveryModel)
{
    std::uint32_t seed = 0;
    roundTripOnEveryModel(kArea, {"camera"}, QStringLiteral("Parameter"), [] {});
    // The page's own settings too.
    for (std::uint32_t code : {qmxProductCorrin, qmxProductLorvic2}) {
        connectPreset(code);
        randomizePage(++seed);
        const QByteArray first = save(kArea);
        connectPreset(code);
        EXPECT_EQ(0, restore(first)) << lastErrors.join("\n").toStdString();
        expectSameDocument(first, save(kArea));
    }
}

// What the autosave compares: the cameras read from the switcher and the
// page equal the cameras read back from their own file, page settings
// included; a changed page setting does not.
TEST_F(CameraNodesTest, TheCamerasEqualTheirOwnFile)
{
    randomizePage(7);
    const QByteArray doc = save(kArea);
    auto area = [](const QSharedPointer<ProfileTree>& tree) {
        return tree->root()->findChild(QStringLiteral("CameraControl"));
    };
    auto sameAsFile = [&] {
        QSharedPointer<ProfileTree> live = makeProfileTreeGUI(switcher.get());
        QSharedPointer<ProfileTree> file = makeProfileTreeGUI(switcher.get());
        live->loadFromApi(QString());
        QXmlStreamReader reader(doc);
        EXPECT_TRUE(file->readXml(QString(), reader));
        return area(live)->equals(*area(file));
    };
    ASSERT_EQ(2 * CameraControlModel::instance()->cameraCount(), countElements(doc, "Property"));
    EXPECT_TRUE(sameAsFile());
    auto first = CameraControlModel::instance()->submodel(0);
    first->setApertureCoarse(first->apertureCoarse() / 2 + 0.001);
    EXPECT_FALSE(sameAsFile());
}

TEST_F(CameraNodesTest, ParametersAndPageSettingsAsTheFileHoldsThem)
{
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.setCameraValues(1, 8, 0, {0.25, -0.5, 1.0, 0.125}));
    ASSERT_EQ(S_OK, dev.setCameraValues(1, 1, 1, {8}));
    settle();
    CameraControlModel::instance()->submodel(1)->userChangePreviewLock(true);
    const QByteArray doc = save(kArea);
    EXPECT_EQ("<Parameter device=\"1\" category=\"ColorCorrection\" parameter=\"LiftAdjust\" red=\"0.25\" "
              "green=\"-0.5\" blue=\"1\" luma=\"0.125\"/>",
              parameterLine(doc, "1", "ColorCorrection", "LiftAdjust"));
    EXPECT_EQ("<Parameter device=\"1\" category=\"Video\" parameter=\"SensorGain\" value=\"8\"/>",
              parameterLine(doc, "1", "Video", "SensorGain"));
    // Focus and zoom are not kept; every camera has its page settings.
    const int cameras = CameraControlModel::instance()->cameraCount();
    ASSERT_EQ(20, cameras);
    EXPECT_EQ(2 * cameras, countElements(doc, "Property"));
    EXPECT_EQ("1", attributeOf(doc, "Property", "device", 0));
    EXPECT_EQ("ApertureCoarse", attributeOf(doc, "Property", "property", 0));
    EXPECT_EQ("Locked", attributeOf(doc, "Property", "property", 1));
    EXPECT_EQ("2", attributeOf(doc, "Property", "device", 2));
    EXPECT_EQ("True", attributeOf(doc, "Property", "value", 3));
}

// A hand-edited 8-bit value of 300 is refused with a report, not sent as 44;
// a parameter missing one of its values is not written; the rest restores.
TEST_F(CameraNodesTest, OutOfRangeOrIncompleteValuesAreRefused)
{
    const QByteArray doc =
        "<?xml version=\"1.0\"?><Profile><CameraControl>"
        "<Parameter device=\"1\" category=\"Video\" parameter=\"SensorGain\" value=\"300\"/>"
        "<Parameter device=\"2\" parameter=\"LiftAdjust\" category=\"ColorCorrection\" "
        "red=\"0.5\" green=\"0.5\" blue=\"0.5\"/>"
        "<Parameter luma=\"0.75\" category=\"ColorCorrection\" device=\"3\" parameter=\"LumaMix\" value=\"0.75\"/>"
        "<Parameter device=\"4\" category=\"Video\" parameter=\"Exposure\" value=\"-4294967296\"/>"
        "</CameraControl></Profile>";
    sim().clearCallLog();
    const int errors = restore(doc);
    EXPECT_EQ(1, lastErrors.filter(QStringLiteral("'value' property to the API: 300 is outside -128 to 127")).size())
        << lastErrors.join("\n").toStdString();
    EXPECT_EQ(1, lastErrors.filter(QStringLiteral("-4294967296 is outside")).size());
    EXPECT_GE(errors, 3);
    QStringList writes;
    for (const auto& c : setterCalls())
        writes << QString::fromStdString(c.method + " " + c.argument);
    for (const QString& w : writes) {
        EXPECT_FALSE(w.startsWith("SetInt8s")) << w.toStdString();
        EXPECT_FALSE(w.startsWith("SetInt32s")) << w.toStdString();
    }
    std::vector<double> values;
    ASSERT_TRUE(sim().device().cameraValues(3, 8, 5, values));
    EXPECT_DOUBLE_EQ(0.75, values.at(0));
    ASSERT_TRUE(sim().device().cameraValues(2, 8, 0, values));
    EXPECT_DOUBLE_EQ(0.0, values.at(0)); // untouched
    ASSERT_TRUE(sim().device().cameraValues(1, 1, 1, values));
    EXPECT_DOUBLE_EQ(2.0, values.at(0)); // untouched
}

// Hand-edited fractions: text that is no finite number leaves its value out,
// so the parameter is not sent (the simulated camera would take a NaN as its
// lowest value and an infinity as its highest), and a coarse iris outside the
// page's 0 to 1 is refused; the page keeps what it had, the rest restores.
TEST_F(CameraNodesTest, FractionsThatAreNoNumberOrOutsideThePageAreRefused)
{
    const QByteArray doc = "<?xml version=\"1.0\"?><Profile><CameraControl>"
                           "<Parameter device=\"1\" category=\"ColorCorrection\" parameter=\"LiftAdjust\" "
                           "red=\"nan\" green=\"0.5\" blue=\"0.5\" luma=\"0.5\"/>"
                           "<Parameter device=\"2\" category=\"ColorCorrection\" parameter=\"LiftAdjust\" "
                           "red=\"0.5\" green=\"inf\" blue=\"0.5\" luma=\"0.5\"/>"
                           "<Parameter device=\"3\" category=\"ColorCorrection\" parameter=\"LiftAdjust\" "
                           "red=\"0.25\" green=\"0.25\" blue=\"0.25\" luma=\"0.25\"/>"
                           "<Property device=\"1\" property=\"ApertureCoarse\" value=\"5\"/>"
                           "<Property device=\"2\" property=\"ApertureCoarse\" value=\"-inf\"/>"
                           "<Property device=\"3\" property=\"ApertureCoarse\" value=\"-0.5\"/>"
                           "<Property device=\"4\" property=\"ApertureCoarse\" value=\"0.5\"/>"
                           "</CameraControl></Profile>";
    auto* model = CameraControlModel::instance();
    for (int i = 0; i < 4; ++i)
        model->submodel(i)->setApertureCoarse(0.75);
    const int errors = restore(doc);
    EXPECT_GE(errors, 5) << lastErrors.join("\n").toStdString();
    EXPECT_EQ(2, lastErrors.filter(QStringLiteral("is outside 0 to 1")).size()) << lastErrors.join("\n").toStdString();
    std::vector<double> values;
    for (std::uint32_t camera : {1u, 2u}) {
        ASSERT_TRUE(sim().device().cameraValues(camera, 8, 0, values));
        EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), values) << "camera " << camera << " untouched";
    }
    ASSERT_TRUE(sim().device().cameraValues(3, 8, 0, values));
    EXPECT_DOUBLE_EQ(0.25, values.at(0));
    for (int i = 0; i < 3; ++i)
        EXPECT_DOUBLE_EQ(0.75, model->submodel(i)->apertureCoarse()) << "camera " << i + 1;
    EXPECT_DOUBLE_EQ(0.5, model->submodel(3)->apertureCoarse());
}

// A value the node refuses is told once, in the words of its setting, not a
// second time as the node's settings in general.
TEST_F(CameraNodesTest, ARefusedValueIsOneFailure)
{
    const QByteArray coarse = "<?xml version=\"1.0\"?><Profile><CameraControl>"
                              "<Property device=\"1\" property=\"ApertureCoarse\" value=\"5\"/>"
                              "</CameraControl></Profile>";
    const QByteArray gain = "<?xml version=\"1.0\"?><Profile><CameraControl>"
                            "<Parameter device=\"1\" category=\"Video\" parameter=\"SensorGain\" value=\"300\"/>"
                            "</CameraControl></Profile>";
    for (const QByteArray& doc : {coarse, gain}) {
        EXPECT_EQ(1, restore(doc)) << lastErrors.join("\n").toStdString();
        EXPECT_EQ(1, lastErrors.filter(QStringLiteral("is outside")).size()) << lastErrors.join("\n").toStdString();
    }
}

TEST_F(CameraNodesTest, PageSettingsRestoreIntoThePageModel)
{
    const QByteArray doc = "<?xml version=\"1.0\"?><Profile><CameraControl>"
                           "<Property device=\"2\" property=\"ApertureCoarse\" ApertureCoarse=\"0.25\"/>"
                           "<Property device=\"3\" property=\"Locked\" value=\"True\"/>"
                           "<Property device=\"99\" property=\"Locked\" value=\"True\"/>"
                           "</CameraControl></Profile>";
    const int errors = restore(doc);
    EXPECT_DOUBLE_EQ(0.25, CameraControlModel::instance()->submodel(1)->apertureCoarse());
    EXPECT_TRUE(CameraControlModel::instance()->submodel(2)->isPreviewLocked());
    // Device 99 is not on the switcher: skipped, not failed.
    EXPECT_EQ(0, errors) << lastErrors.join("\n").toStdString();
    EXPECT_EQ(QStringList{QStringLiteral("Camera Settings: camera 99")}, lastSkipped);
}

// The page's camera list is replaced on this thread while a task thread
// saves and restores the page settings: the task takes its own counted copy
// of each camera under the list's lock.
TEST_F(CameraNodesTest, PageSettingsWhileTheCameraListChanges)
{
    const QByteArray doc = save(kArea);
    std::atomic<bool> stop{false};
    std::atomic<int> rounds{0};
    COMPtr<IQMXSwitcher> s = switcher;
    std::thread task([&] {
        while (!stop) {
            QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(s.get());
            QXmlStreamReader reader(doc);
            tree->readXml(QString(), reader);
            tree->restoreToApi(QString(), nullptr);
            QSharedPointer<ProfileTree> loaded = makeProfileTreeGUI(s.get());
            loaded->loadFromApi(QString());
            ++rounds;
        }
    });
    for (int i = 0; i < 40 || rounds < 3; ++i) {
        CameraControlModel::instance()->setSwitcher(i % 2 ? switcher.get() : nullptr);
        QCoreApplication::processEvents();
        if (i > 4000)
            break;
    }
    stop = true;
    task.join();
    EXPECT_GE(rounds.load(), 3);
    CameraControlModel::instance()->setSwitcher(switcher.get());
}

// The SDK reports camera changes on its own thread, queued to the models on
// this one. When the switcher goes, the reports stop before the models do:
// a report meeting a model's destruction could leave its connection behind.
TEST_F(CameraNodesTest, CameraReportsStopBeforeTheModelsGo)
{
    QSharedPointer<APICameraControl> old = CameraControlModel::instance()->cameraControl();
    ASSERT_TRUE(old);
    std::atomic<int> reports{0};
    QObject::connect(
        old.data(), &APICameraControl::liftAdjustChanged, old.data(),
        [&](uint32_t, double, double, double, double) { ++reports; }, Qt::DirectConnection);
    auto dev = sim().device();
    ASSERT_EQ(S_OK, dev.setCameraValues(1, 8, 0, {0.25, -0.5, 1.0, 0.125}));
    settle();
    ASSERT_GT(reports.load(), 0); // reports arrive while the page has the switcher

    CameraControlModel::instance()->setSwitcher(nullptr);
    reports = 0;
    ASSERT_EQ(S_OK, dev.setCameraValues(1, 8, 0, {0.5, 0.5, 0.5, 0.5}));
    settle();
    EXPECT_EQ(0, reports.load());
    double red = 0, green = 0, blue = 0, luma = 0;
    EXPECT_TRUE(old->getLiftAdjust(1, &red, &green, &blue, &luma)); // reads still work
    EXPECT_DOUBLE_EQ(0.5, red);
}

// A task thread may hold the last reference of a camera's models; they live
// on the GUI thread and are deleted there.
TEST_F(CameraNodesTest, ModelsLastHeldByATaskThreadAreDeletedOnTheGuiThread)
{
    QSharedPointer<CameraControlSubmodel> submodel = CameraControlModel::instance()->submodel(0);
    QSharedPointer<CameraControlColourModel> colour = CameraControlModel::instance()->colourModel(0);
    ASSERT_TRUE(submodel && colour);
    QList<QThread*> deletedOn;
    for (QObject* model : {static_cast<QObject*>(submodel.data()), static_cast<QObject*>(colour.data())})
        QObject::connect(
            model, &QObject::destroyed, model, [&] { deletedOn.append(QThread::currentThread()); },
            Qt::DirectConnection);
    CameraControlModel::instance()->setSwitcher(nullptr);
    std::thread task([&] {
        submodel.reset();
        colour.reset();
    });
    task.join();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ((QList<QThread*>{QThread::currentThread(), QThread::currentThread()}), deletedOn);
}

TEST_F(CameraNodesTest, SwitcherWithoutCameraControlWritesNothing)
{
    sim().refuseInterface("switcher", IID_IQMXSwitcherCameraControl);
    int errors = -1;
    const QByteArray doc = save(kArea, &errors);
    EXPECT_EQ(0, countElements(doc, "CameraControl"));
    EXPECT_EQ(0, lastErrors.filter(QStringLiteral("CameraControl")).size());
}

} // namespace
