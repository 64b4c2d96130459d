// The camera page: the camera control view with its edge shadows.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"

#include <QWidget>

class CameraControlView;
class ShadowOverlay;

// The camera page: the camera view with shadows at the edges while columns
// are scrolled out of sight.
class CameraControlContainer : public QWidget {
    Q_OBJECT
public:
    explicit CameraControlContainer(QWidget* parent = nullptr);
    ~CameraControlContainer() override;
    // Forwards the switcher to the camera control view.
    void setSwitcher(IQMXSwitcher* switcher);
    CameraControlView* view() const { return m_view; }
    ShadowOverlay* leftShadow() const { return m_left; }
    ShadowOverlay* rightShadow() const { return m_right; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private Q_SLOTS:
    void updateLayout();
    void updateScrollAreaShadowDepth();

private:
    CameraControlView* m_view;
    ShadowOverlay* m_left;
    ShadowOverlay* m_right;
};
