#include "MacrosDialog.h"

#include "UiColours.h"

#include <QPainter>

MacrosDialog::MacrosDialog(QWidget* parent) : QWidget(parent, Qt::Tool)
{
    setWindowTitle(QStringLiteral("Macros"));
    resize(320, 420);
    hide();
}

MacrosDialog::~MacrosDialog() = default;

void MacrosDialog::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
}

void MacrosDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), UiColours::panelBackground);
}

MacroStatusOverlay::MacroStatusOverlay(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    hide();
}

MacroStatusOverlay::~MacroStatusOverlay() = default;

void MacroStatusOverlay::setSwitcher(IQMXSwitcher* switcher)
{
    hide();
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
}
