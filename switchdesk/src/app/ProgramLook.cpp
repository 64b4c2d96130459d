#include "ProgramLook.h"

#include "Dialogs.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>

#include <utility>

QIcon ProgramStyle::standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const
{
    if (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)
        return QIcon(standardPixmap(which, option, widget));
    return QProxyStyle::standardIcon(which, option, widget);
}

int ProgramStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
    if (metric == PM_ToolTipLabelFrameWidth)
        return 0;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void ProgramStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const
{
    if (element == PE_PanelTipLabel)
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

ProgramSheet::ProgramSheet(QString sheet) : m_sheet(std::move(sheet))
{
    QCoreApplication::instance()->installEventFilter(this);
}

QString ProgramSheet::fromResource(const QString& resource)
{
    QFile file(resource);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ProgramSheet::namesWidget(const QWidget& widget)
{
    // Every window but the main one takes it whole, as it had it from the
    // application: menus, combo boxes' lists and dialogs, made when first
    // opened; so do the modal dialogs shown inside the main window. A
    // standard widget drawn under a sheet, even one no rule names, differs
    // from the plain style by a pixel here and there (a radio button's ring,
    // the edge of a list). Elsewhere in the main window, where the start-up
    // cost lies, the sheet's rules name the menu bar and the cancel button;
    // the window's background is its own (SwitcherWindow).
    if (qobject_cast<const QMainWindow*>(&widget))
        return false;
    // A bare QWidget made as a window is none of ours: Qt's graphics
    // layouts make such widgets, never shown, to ask the style for spacings,
    // one per layout, and the sheet names nothing they could draw. Every
    // window the program shows is of a class of its own or Qt's.
    if (widget.metaObject() == &QWidget::staticMetaObject && widget.isWindow())
        return false;
    return widget.isWindow() || qobject_cast<const SwitcherModalDialog*>(&widget) ||
           qobject_cast<const QMenuBar*>(&widget) ||
           (qobject_cast<const QPushButton*>(&widget) && widget.objectName() == QLatin1String("CancelButton"));
}

bool ProgramSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Polish comes once per widget, before its style sees the widget: the
    // sheet set now is the one it is sized and drawn with. A sheet of the
    // widget's own keeps the last word, as it had over the application's.
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (namesWidget(*widget) && !widget->styleSheet().startsWith(m_sheet) && !hasItFromAbove(*widget))
            widget->setStyleSheet(m_sheet + widget->styleSheet());
    }
    return false;
}

bool ProgramSheet::hasItFromAbove(const QWidget& widget) const
{
    // A sheet reaches every widget below the one it is set on, windows
    // included (a menu bar's menus, a dialog's lists): such a widget shares
    // that widget's sheet style rather than parsing a copy of its own. Its
    // own sheet, if it has one, still comes after the inherited one.
    for (const QWidget* above = widget.parentWidget(); above; above = above->parentWidget())
        if (above->styleSheet().startsWith(m_sheet))
            return true;
    return false;
}
