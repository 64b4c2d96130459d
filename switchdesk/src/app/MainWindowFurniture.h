// The fixed pieces around the main window's pages: header, footer, the body
// shown while no switcher is connected, the about box and the splash.
#pragma once

#include "SwitcherPainter.h"
#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QBrush>
#include <QDialog>
#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class ProfileIndicator;
class TabButton;
class Tabs;

class MainHeader : public QWidget {
    Q_OBJECT
public:
    explicit MainHeader(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* m_title;
    QBrush m_background;
};

class MainFooter : public QWidget {
    Q_OBJECT
public:
    explicit MainFooter(QWidget* parent = nullptr);

    Tabs* tabs() const { return m_tabs; }
    ProfileIndicator* profileIndicator() const { return m_profileIndicator; }
    QPushButton* settingsButton() const { return m_settingsButton; }
    // The Camera tab is there only while a switcher with camera control is
    // connected.
    void setSwitcher(IQMXSwitcher* switcher);

Q_SIGNALS:
    void settingsButtonClicked();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Tabs* m_tabs;
    QList<TabButton*> m_tabButtons;
    ProfileIndicator* m_profileIndicator;
    QPushButton* m_settingsButton;
    QBrush m_background;
};

class DisconnectedBody : public QWidget {
    Q_OBJECT
public:
    explicit DisconnectedBody(QWidget* parent = nullptr);
};

class SwitcherAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit SwitcherAboutBox(QWidget* parent = nullptr);
    void setPixmap(const SwitcherPixmap& pixmap) { m_pixmap = pixmap; }
    void setProductName(const QString& name) { m_productName = name; }
    void setVersion(const QString& version) { m_version = version; }
    void setYear(const QString& year) { m_year = year; }
    // The notice lines, with the year in place of %1.
    static QString noticeText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SwitcherPixmap m_pixmap;
    QString m_productName;
    QString m_version;
    QString m_year;
};

// Shows for at least 1.5 seconds: a close asked for earlier happens when
// that time has run. Deletes itself when closed.
class SwitcherSplashScreen : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMinimumShowMs = 1500;

    explicit SwitcherSplashScreen(const SwitcherImage& image, QWidget* parent = nullptr);
    void setVersion(const QString& version);
    void setYear(const QString& year);
    static QString noticeText();
    QTimer* minimumTimer() { return &m_timer; }

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void onTimeout();

    SwitcherImage m_image;
    QString m_version;
    QString m_year;
    QTimer m_timer;
    bool m_closeRequested = false;
};
