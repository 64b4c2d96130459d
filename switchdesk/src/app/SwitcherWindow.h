#pragma once

#include <QMainWindow>

// The main window. Until the switcher connection is built it shows the
// disconnected state only.
class SwitcherWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit SwitcherWindow(QWidget* parent = nullptr);
};
