// What the settings pages share: the section header and the silent choice
// of a list entry.
#include "SettingsPages.h"

#include "Dialogs.h"
#include "ProgramFont.h"
#include "StyledControls.h"
#include "UiColours.h"

#include <QComboBox>

StyledLabel* makeSectionHeader(const QString& text, QWidget* parent)
{
    auto* header = new StyledLabel(text, parent);
    header->setFixedHeight(25);
    header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setFont(programFont(5, 1));
    QPalette p = header->palette();
    p.setColor(QPalette::WindowText, UiColours::textLight);
    header->setPalette(p);
    return header;
}

void selectBlocked(QComboBox* list, int index)
{
    if (index < 0)
        return;
    const bool blocked = list->blockSignals(true);
    list->setCurrentIndex(index);
    list->blockSignals(blocked);
}

void SettingsPage::tellIfConnectionEnded(IQMXSwitcher* switcher, const QString& title, const QString& text)
{
    if (!switcher || !APISwitcher::connectionEnded(switcher))
        return;
    PopupDialog popup(QStringLiteral(":/Common_icon_warning_white.png"), title, text, tr("OK", "dialog button"),
                      QString(), this);
    popup.exec();
}
