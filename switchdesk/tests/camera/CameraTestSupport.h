// Helpers of the camera page tests: a connection to a simulated switcher with
// a few cameras among other inputs, in manual time, and what the cameras hold.
#pragma once

#include "PageTestSupport.h"

#include <QEvent>
#include <QPointF>
#include <QString>

#include <vector>

class QGraphicsItem;
class QWidget;

namespace cameratest {

// A model whose external inputs (the cameras) sit among black, bars and the
// colour generators in the switcher's input order.
std::string cameraScenario(std::uint32_t productCode = pagetest::C("a4k0"), int cameras = 3,
                           const std::string& more = {});

class CameraTest : public pagetest::PageTest {
protected:
    void SetUp() override;
    void TearDown() override;

public:
    // Connects and hands the switcher to the process-wide camera model.
    void open(const std::string& scenario = cameraScenario());
    std::vector<double> values(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter) const;
    double value(std::uint32_t camera, std::uint32_t category, std::uint32_t parameter, int element = 0) const;
    std::uint32_t product() const;
};

// Sends one scene mouse event (left button) to an item at a position in its
// own coordinates; returns whether the item accepted it.
bool sceneMouse(QGraphicsItem* item, QEvent::Type type, const QPointF& pos,
                Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Press, one move and release.
void sceneDrag(QGraphicsItem* item, const QPointF& from, const QPointF& to,
               Qt::KeyboardModifiers modifiers = Qt::NoModifier);

// Saves a widget's picture as <name>.png in the screenshot folder, if one is set.
void saveScreenshot(QWidget* widget, const QString& name);

} // namespace cameratest
