// Small helpers the main window's files share: its translation context, the
// text forms of numbers and strings, and the named, placed child widgets of
// the form and the dialogs.
#pragma once

#include <QCoreApplication>
#include <QRect>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>

namespace SetupwellUi {

// Dialogs and notices with a title bar and nothing else on it.
inline const Qt::WindowFlags kTitleBarOnly = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

inline QString trc(const char* text) { return QCoreApplication::translate("SwitcherConfig", text); }
inline QString hex(std::uint32_t value, int width)
{
    return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0'));
}
inline QString q(const std::string& s) { return QString::fromStdString(s); }

template <class T>
T* make(QWidget* parent, const char* name, QRect geometry)
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

} // namespace SetupwellUi
