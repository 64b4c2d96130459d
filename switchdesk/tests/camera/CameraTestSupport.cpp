#include "CameraTestSupport.h"

#include "CameraControlModel.h"

#include <QDir>
#include <QWidget>

using pagetest::sim;

namespace cameratest {

std::string cameraScenario(std::uint32_t productCode, int cameras, const std::string& more)
{
    return pagetest::scenarioJson(productCode, cameras, more);
}

void CameraTest::SetUp()
{
    PageTest::SetUp();
    sim().setCallLogEnabled(true);
}

void CameraTest::TearDown()
{
    CameraControlModel::instance()->setSwitcher(nullptr);
    pagetest::settle();
    PageTest::TearDown();
}

void CameraTest::open(const std::string& scenario)
{
    connectTo(scenario);
    CameraControlModel::instance()->setSwitcher(switcher.get());
    pagetest::settle();
    sim().clearCallLog();
}

std::vector<double> CameraTest::values(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter) const
{
    std::vector<double> out;
    device().cameraValues(camera, category, parameter, out);
    return out;
}

double CameraTest::value(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter, int element) const
{
    const std::vector<double> v = values(camera, category, parameter);
    return element < int(v.size()) ? v[element] : -1000;
}

std::uint32_t CameraTest::product() const { return device().productCode(); }

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace cameratest
