// The small pieces the switcher page is built from besides its buttons:
// captions, the rounded panel behind a group of controls, the rate box and
// the tab strip that picks the shown mix-effect block. They hold no
// switcher state; their owners feed them and listen to them.
#pragma once

#include "RateEditLineEdit.h"
#include "SidebarButtons.h"
#include "StyledControls.h"

#include <QButtonGroup>
#include <QLabel>
#include <QList>
#include <QPen>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

class QPaintDevice;

class SwitcherControlLabel : public QLabel {
    Q_OBJECT
public:
    SwitcherControlLabel(const QString& text, QWidget* parent, const QColor& colour);
    QColor colour() const { return m_colour; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_colour;
};

// Paints a rounded panel behind its member widgets; its host calls paint()
// from its own paintEvent.
class SwitcherControlBorder : public QObject {
    Q_OBJECT
public:
    SwitcherControlBorder(QWidget* host, QObject* parent);
    void addWidget(QWidget* widget);
    void paint(QPaintDevice* device);
    QRect area() const { return m_area; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateArea();

    QPointer<QWidget> m_host;
    QPen m_pen;
    QRect m_area;
    bool m_dirty = false;
    QList<QPointer<QWidget>> m_members;
};

class SwitcherControlRateEdit : public QWidget {
    Q_OBJECT
public:
    explicit SwitcherControlRateEdit(QWidget* parent = nullptr);
    SwitcherControlRateEditLineEdit* lineEdit() const { return m_edit; }

Q_SIGNALS:
    void rateChanged(int frames);

public Q_SLOTS:
    void setRate(int frames);

private:
    SwitcherControlLabel* m_title;
    SwitcherControlRateEditLineEdit* m_edit;
};

class SwitcherControlBlockSelector : public QWidget {
    Q_OBJECT
public:
    explicit SwitcherControlBlockSelector(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QList<SidebarWidgetPixmapButtonWithText*> buttons() const { return m_buttons; }

Q_SIGNALS:
    void indexPressed(int blockIndex);

public Q_SLOTS:
    void setCount(int count);
    void setIndex(int blockIndex);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QButtonGroup* m_group;
    QHBoxLayout* m_layout = nullptr;
    QList<SidebarWidgetPixmapButtonWithText*> m_buttons;
};
