// The lit push button of the switcher page: every bus, keyer and transition
// button. Its owner sets the colour; the button never lights itself on a
// press. The face is drawn by an 80 x 80 overlay sibling centred on the
// 52 x 52 button, so that a lit face may glow past the button's edges and
// over its unlit neighbours.
#pragma once

#include "SwitcherPainter.h"

#include <QPointer>
#include <QPushButton>

class SwitcherControlButton;

class SwitcherControlButtonOverlay : public QWidget {
    Q_OBJECT
public:
    // Made a child of `host`, the button's parent, at once: a widget made
    // without a parent is a window until it is moved, and costs as one.
    SwitcherControlButtonOverlay(SwitcherControlButton* button, QWidget* host);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPointer<SwitcherControlButton> m_button;
};

class SwitcherControlButton : public QPushButton {
    Q_OBJECT
public:
    enum Color { Clear = 0, Red = 1, Green = 2, Yellow = 3, Off = 4 };

    SwitcherControlButton(const QString& text, QWidget* parent = nullptr);
    ~SwitcherControlButton() override;

    void setDoubleClickEnabled(bool enabled) { m_doubleClickEnabled = enabled; }

    // What the owner asked for, and what the face shows now (the flash
    // phase and the enabled state decide the latter).
    Color color() const { return m_color; }
    bool isFlashing() const { return m_flashing; }
    int shownColor() const { return m_shownColor; }
    bool isPhantom() const { return m_phantom; }
    bool hasIndicator() const { return m_indicator; }
    SwitcherControlButtonOverlay* overlay() const { return m_overlay; }
    const SwitcherPixmap& face() const { return m_face; }
    const SwitcherPixmap& indicatorImage() const { return m_indicatorImage; }

    static constexpr int kButtonSize = 52;
    static constexpr int kOverlaySize = 80;

    // The button's fixed size: the layouts need not measure its label.
    QSize sizeHint() const override { return {kButtonSize, kButtonSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

Q_SIGNALS:
    void doubleClicked();

public Q_SLOTS:
    void setPhantom(bool hidden);
    void setIndicator(bool on);
    void setStyle(SwitcherControlButton::Color color, bool flashing);
    void setStyle(SwitcherControlButton::Color color) { setStyle(color, false); }
    void setClear() { setStyle(Clear, false); }
    void setRed(bool flashing) { setStyle(Red, flashing); }
    void setRed() { setStyle(Red, false); }
    void setGreen(bool flashing) { setStyle(Green, flashing); }
    void setGreen() { setStyle(Green, false); }

private Q_SLOTS:
    void flash(bool on);
    void onPressed();
    void onReleased();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void reparentOverlay();
    void centreOverlay();

    QPointer<SwitcherControlButtonOverlay> m_overlay;
    Color m_color = Clear;
    int m_shownColor = 5; // none yet: the first update always applies
    bool m_flashing = false;
    bool m_phase = true;
    bool m_indicator = false;
    bool m_phantom = false;
    SwitcherPixmap m_face;
    SwitcherPixmap m_indicatorImage;
    bool m_doubleClickEnabled = false;
};
