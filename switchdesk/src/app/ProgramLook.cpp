#include "ProgramLook.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QMenu>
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

QString ProgramSheet::fromResource()
{
    QFile file(QStringLiteral(":/StyleSheet"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool ProgramSheet::namesWidget(const QWidget& widget)
{
    // The main window's background is the window's own (SwitcherWindow):
    // a sheet given to it would reach every widget inside it.
    return qobject_cast<const QMenu*>(&widget) || qobject_cast<const QMenuBar*>(&widget) ||
           (qobject_cast<const QPushButton*>(&widget) && widget.objectName() == QLatin1String("CancelButton"));
}

bool ProgramSheet::eventFilter(QObject* watched, QEvent* event)
{
    // Polish comes once per widget, before its style sees the widget: the
    // sheet set now is the one it is sized and drawn with. A sheet of the
    // widget's own keeps the last word, as it had over the application's.
    if (event->type() == QEvent::Polish && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (namesWidget(*widget) && !widget->styleSheet().startsWith(m_sheet))
            widget->setStyleSheet(m_sheet + widget->styleSheet());
    }
    return false;
}
