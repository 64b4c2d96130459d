// Menus of the menu bar that act on the switcher: the startup-state commands
// of the File menu and one menu per aux output.
#pragma once

#include "APIInput.h"
#include "COMPtr.h"

#include <QList>
#include <QMenu>

class QAction;
class QActionGroup;

struct PresetCommandDesc {
    QAction* action;
    std::uint32_t command;
    int kind; // 0 save, 1 clear
};

// Puts "Save Startup State" and "Clear Startup State" into the File menu.
// Never shown itself.
class PresetsMenu : public QMenu {
    Q_OBJECT
public:
    explicit PresetsMenu(QMenu* fileMenu);
    ~PresetsMenu() override;
    void setSwitcher(IQMXSwitcher* switcher);
    QList<QAction*> commandActions() const;

private Q_SLOTS:
    void actionTriggered(QAction* action);

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherStartupState> m_startupState;
    QList<PresetCommandDesc> m_commands;
};

struct AuxMenuEntry {
    QAction* action;
    COMPtr<IQMXSwitcherInput> input;
    APIInput* wrapper;
};

// The inputs that may feed one aux output, the current one checked.
class AuxMenu : public QMenu {
    Q_OBJECT
public:
    AuxMenu(IQMXSwitcher* switcher, IQMXSwitcherInputAux* aux, int auxIndex, QWidget* parent);
    ~AuxMenu() override;
    int entryCount() const { return m_entries.size(); }

private Q_SLOTS:
    void newInputFromUserSelection();
    void newInputFromSwitcher();
    void refreshInputNames();
    void makeEntries();

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherInputAux> m_aux;
    APIInputAuxCallback* m_auxWrapper;
    QActionGroup* m_group;
    QList<AuxMenuEntry> m_entries;
    std::int32_t m_mask = 0;
};
