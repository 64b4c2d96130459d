// The named colours of the program's dark interface.
#pragma once

#include <QColor>

// The fixed colours of the dark user interface. Every custom-drawn control
// takes its colours from here so the program looks the same everywhere.
namespace UiColours {
extern const QColor recordRed;
extern const QColor comboHighlight;
extern const QColor panelBackground;
extern const QColor viewBackground;
extern const QColor wellBlack;
extern const QColor headerBackground;
extern const QColor black;
extern const QColor textLight;
extern const QColor accentOrange;
extern const QColor recordButtonRed;
extern const QColor textDim;
extern const QColor levelGreen;
extern const QColor headerText;
extern const QColor captionGrey;
extern const QColor controlBorder;
extern const QColor frameDark;
extern const QColor footerBackground;
extern const QColor settingsLine;
extern const QColor overlayBackground;
extern const QColor captureBackground;
extern const QColor controlShadow;
extern const QColor mediaSlotGrey;
extern const QColor popupText;
extern const QColor cameraHeader;
extern const QColor buttonDark;
extern const QColor buttonMid;
extern const QColor editBorder;
extern const QColor alertRed;
extern const QColor labelText;
extern const QColor dialogBackground;
extern const QColor dialogBorder;
extern const QColor recordButtonPressed;
extern const QColor listBackground;
extern const QColor white;
extern const QColor controlGrey;
extern const QColor toolTipText;
} // namespace UiColours
