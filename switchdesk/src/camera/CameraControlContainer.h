#pragma once

#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QWidget>

// The camera page: one control unit per camera attached to the switcher.
class CameraControlContainer : public QWidget {
    Q_OBJECT
public:
    explicit CameraControlContainer(QWidget* parent = nullptr);
    ~CameraControlContainer() override;
    // Forwards the switcher to the camera control view.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    com::Ref<IQMXSwitcher> m_switcher;
};
