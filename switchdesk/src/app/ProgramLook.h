// The program's look for the standard widgets it still uses: its style and
// its style sheet, given to the widgets the sheet's rules name rather than
// to the whole application.
#pragma once

#include <QObject>
#include <QProxyStyle>
#include <QString>

class QWidget;

// The platform's style, with two changes. The menu bar's overflow arrows are
// the style's compiled-in pictures: its own icon for them is a PNG that Qt
// reads by loading every image-format plugin it has to ask which knows the
// file, a cost paid at start-up for arrows shown only when the menus do not
// fit in the window. And tool tips have neither frame nor panel, only the
// window's background, as the sheet's rule for them draws them (Qt gives a
// tip a sheet of its own, so that rule reaches it only from the widget it
// tells of).
class ProgramStyle : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override;
};

// While it lives, every window but the main one (menus, combo boxes' lists,
// dialogs; not the bare, never shown QWidgets Qt makes for itself) and,
// inside the main window, the menu bar, the modal dialogs and the cancel
// button take the sheet as their own as each is first polished, unless they
// have it already from a widget above them.
// A sheet set for the whole application would send every style call of
// every widget (the sizing and painting of hundreds of custom-drawn ones in
// the main window among them) through the style-sheet machinery, a
// twentieth of the CPU time of start-up; given to these, with the tips' look
// from ProgramStyle, it draws everything as before.
class ProgramSheet : public QObject {
public:
    explicit ProgramSheet(QString sheet);

    // A sheet as the build keeps it, by default the one for the windows;
    // empty when it cannot be read.
    static QString fromResource(const QString& resource = QStringLiteral(":/WindowSheet"));

    // Whether the sheet is given to `widget`.
    static bool namesWidget(const QWidget& widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool hasItFromAbove(const QWidget& widget) const;

    const QString m_sheet;
};
