// The about box and the hidden square that opens the device information.
#pragma once

#include <QDialog>
#include <QWidget>

class QLabel;

class AboutUI : public QDialog {
    Q_OBJECT
public:
    explicit AboutUI(QWidget* parent = nullptr);
    void setVersion(const QString& version);
    void setBuildYear(const QString& year);

    QLabel* label = nullptr;
    QLabel* versionLabel = nullptr;
    QLabel* copyrightLabel = nullptr;
    QLabel* label_4 = nullptr;
};

// Opens the device information on a double-click with Shift alone held.
class EasterEggWidget : public QWidget {
    Q_OBJECT
public:
    explicit EasterEggWidget(QWidget* parent = nullptr);

Q_SIGNALS:
    void activated();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};
