/*
 * Drives the process-wide camera model against the simulated switcher and sends mouse events
 * straight to scene items. A test calls open(), which connects, hands the switcher to the model
 * and then empties the call log, so that the log starts with what the test itself causes. The
 * model outlives each fixture, so TearDown must take the switcher away again.
 */
#include "CameraTestSupport.h"

#include "CameraControlModel.h"

#include <QDir>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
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
    // Has to come before the base TearDown, so that the model is told to drop the switcher, and
    // settle() has run, while the fixture's connection still stands.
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
    // -1000 marks an element the camera does not hold, so a comparison fails instead of reading
    // past the end.
    return element < int(v.size()) ? v[element] : -1000;
}

std::uint32_t CameraTest::product() const { return device().productCode(); }

bool sceneMouse(QGraphicsItem* item, QEvent::Type type, const QPointF& pos, Qt::KeyboardModifiers modifiers)
{
    QGraphicsSceneMouseEvent event(type);
    event.setButton(type == QEvent::GraphicsSceneMouseMove ? Qt::NoButton : Qt::LeftButton);
    event.setButtons(type == QEvent::GraphicsSceneMouseRelease ? Qt::NoButton : Qt::LeftButton);
    event.setScenePos(item->mapToScene(pos));
    event.setPos(pos);
    event.setButtonDownPos(Qt::LeftButton, pos);
    event.setButtonDownScenePos(Qt::LeftButton, item->mapToScene(pos));
    event.setModifiers(modifiers);
    // A Qt event starts out accepted; without this an item that leaves the flag alone would seem
    // to have taken it.
    event.setAccepted(false);
    item->scene()->sendEvent(item, &event);
    return event.isAccepted();
}

void sceneDrag(QGraphicsItem* item, const QPointF& from, const QPointF& to, Qt::KeyboardModifiers modifiers)
{
    sceneMouse(item, QEvent::GraphicsSceneMousePress, from, modifiers);
    sceneMouse(item, QEvent::GraphicsSceneMouseMove, to, modifiers);
    sceneMouse(item, QEvent::GraphicsSceneMouseRelease, to, modifiers);
}

void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

} // namespace cameratest
