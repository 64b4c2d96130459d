// The menu bar's switcher menus: Save and Clear Startup State in the File
// menu, and one menu per aux output choosing its source.
#include "SwitcherMenus.h"

#include "InputAvailability.h"
#include "StyledControls.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>

// ---------------------------------------------------------------- presets

PresetsMenu::PresetsMenu(QMenu* fileMenu) : QMenu(nullptr)
{
    connect(fileMenu, &QMenu::triggered, this, &PresetsMenu::actionTriggered);
    const struct {
        const char* text;
        int kind;
    } kCommands[] = {{QT_TRANSLATE_NOOP("PresetCommandDesc", "Save Startup State"), 0},
                     {QT_TRANSLATE_NOOP("PresetCommandDesc", "Clear Startup State"), 1}};
    for (const auto& c : kCommands) {
        auto* action = new QAction(QCoreApplication::translate("PresetCommandDesc", c.text), this);
        fileMenu->addAction(action);
        m_commands.append(PresetCommandDesc{action, static_cast<std::uint32_t>(qmxStartupStateSwitcherState), c.kind});
    }
}

PresetsMenu::~PresetsMenu()
{
    m_startupState.release();
    m_switcher.release();
    for (const PresetCommandDesc& c : qAsConst(m_commands))
        delete c.action;
}

QList<QAction*> PresetsMenu::commandActions() const
{
    QList<QAction*> list;
    for (const PresetCommandDesc& c : m_commands)
        list.append(c.action);
    return list;
}

void PresetsMenu::setSwitcher(IQMXSwitcher* switcher)
{
    m_startupState.release();
    m_switcher = COMPtr<IQMXSwitcher>(switcher);
    for (const PresetCommandDesc& c : qAsConst(m_commands))
        c.action->setEnabled(switcher != nullptr);
    if (switcher)
        m_startupState = m_switcher.query<IQMXSwitcherStartupState>();
}

void PresetsMenu::actionTriggered(QAction* action)
{
    if (!m_startupState)
        return;
    for (const PresetCommandDesc& c : qAsConst(m_commands)) {
        if (c.action != action)
            continue;
        const auto mode = static_cast<QMXSwitcherStartupStateMode>(c.command);
        if (c.kind == 0)
            m_startupState->Save(mode);
        else
            m_startupState->Clear(mode);
        return;
    }
}

// ---------------------------------------------------------------- aux

AuxMenu::AuxMenu(IQMXSwitcher* switcher, IQMXSwitcherInputAux* aux, int auxIndex, QWidget* parent)
    : QMenu(parent), m_switcher(switcher), m_aux(aux), m_auxWrapper(new APIInputAuxCallback(this)),
      m_group(new QActionGroup(this))
{
    setTitle(tr("Aux%1").arg(auxIndex + 1));
    m_group->setExclusive(true);
    if (!aux || aux->GetInputAvailabilityMask(&m_mask) < 0)
        return;
    m_auxWrapper->setObject(aux);
    connect(m_auxWrapper, &APIInputAuxCallback::inputSourceChanged, this, &AuxMenu::newInputFromSwitcher);
    // The entries are made when the menu first opens: a switcher has one
    // menu per aux output, each with an entry and a name watch per input,
    // all made as the switcher connects (before its window answers) and
    // seldom opened. The menu asks for its entries just before it lays
    // them out.
    connect(this, &QMenu::aboutToShow, this, &AuxMenu::makeEntries);
}

void AuxMenu::makeEntries()
{
    disconnect(this, &QMenu::aboutToShow, this, &AuxMenu::makeEntries);
    COMPtr<IQMXSwitcherInputIterator> it;
    if (!m_switcher
        || m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return;
    for (;;) {
        COMPtr<IQMXSwitcherInput> input;
        if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
            break;
        std::int64_t availability = 0;
        // A failed read stops here: the entries made so far stay unnamed
        // until the next name or source change fills them in.
        if (input->GetInt(qmxInputAvailability, &availability) < 0)
            return;
        if (!auxMenuOffersInput(availability, m_mask))
            continue;
        auto* action = new QAction(this);
        action->setCheckable(true);
        m_group->addAction(action);
        addAction(action);
        connect(action, &QAction::triggered, this, &AuxMenu::newInputFromUserSelection);
        auto* wrapper = new APIInput(this);
        wrapper->setObject(input.get());
        connect(wrapper, &APIInput::longNameChanged, this, &AuxMenu::refreshInputNames);
        m_entries.append({action, input, wrapper});
    }
    refreshInputNames();
    m_auxWrapper->flush();
}

AuxMenu::~AuxMenu()
{
    m_auxWrapper->setObject(nullptr);
    for (AuxMenuEntry& e : m_entries) {
        e.wrapper->setObject(nullptr);
        e.input.release();
        delete e.action;
    }
}

void AuxMenu::newInputFromUserSelection()
{
    bool found = false;
    for (AuxMenuEntry& e : m_entries) {
        if (found) {
            e.action->setChecked(false);
            continue;
        }
        if (!e.action->isChecked())
            continue;
        found = true;
        QMXSwitcherInputId id = 0;
        if (e.wrapper->getInputId(id))
            m_aux->SetInputSource(id);
    }
    // The exclusive group moved the mark on the click; put it back on what
    // the switcher holds, so a refused or ignored choice does not show as
    // the source. An accepted one moves it again through the notification.
    if (found)
        newInputFromSwitcher();
}

void AuxMenu::newInputFromSwitcher()
{
    QMXSwitcherInputId source = 0;
    if (!m_aux || m_aux->GetInputSource(&source) < 0)
        return;
    for (AuxMenuEntry& e : m_entries) {
        QMXSwitcherInputId id = 0;
        e.action->setChecked(e.wrapper->getInputId(id) && id == source);
    }
}

void AuxMenu::refreshInputNames()
{
    for (AuxMenuEntry& e : m_entries) {
        QString name;
        if (!e.wrapper->getLongName(name))
            return;
        e.action->setText(mnemonicEscaped(name));
    }
}
