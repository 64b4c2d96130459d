#pragma once

#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QWidget>

// The floating macros window; hidden until the user opens it.
class MacrosDialog : public QWidget {
    Q_OBJECT
public:
    explicit MacrosDialog(QWidget* parent = nullptr);
    ~MacrosDialog() override;
    // Drops the old macro wrappers; for a switcher makes new ones.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    com::Ref<IQMXSwitcher> m_switcher;
};

// Shows a running or recording macro over the pages; mouse events pass
// through it.
class MacroStatusOverlay : public QWidget {
    Q_OBJECT
public:
    explicit MacroStatusOverlay(QWidget* parent = nullptr);
    ~MacroStatusOverlay() override;
    // Hides the overlay and follows the new switcher's macro status.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

private:
    com::Ref<IQMXSwitcher> m_switcher;
};
