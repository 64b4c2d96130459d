// The palette factories: each builds its palette's models from the switcher
// (as children of the item) and the palette widget, wires and flushes them,
// and returns the widget, or null when the switcher offers nothing for it.
//
// The palettes below are not part of the program yet: their items are
// listed in the sidebar and open empty. Each palette, when it lands, replaces
// the body of its own factory here and nothing else in the sidebar.
#include "SidebarModel.h"
#include "TransitionModels.h"
#include "TransitionPalette.h"

QWidget* SidebarModelItemColourGenerators::createWidget() { return nullptr; }

QWidget* SidebarModelItemMediaPlayers::createWidget() { return nullptr; }

QWidget* SidebarModelItemSuperSource::createWidget() { return nullptr; }

QWidget* SidebarModelItemUpstreamKey::createWidget() { return nullptr; }

QWidget* SidebarModelItemTransitions::createWidget()
{
    COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return nullptr;
    QList<QObject*> models;
    for (;;) {
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        if (it->Next(block.releaseAndGetAddressOf()) != S_OK || !block)
            break;
        models << new SidebarModelTransitions(models.size(), m_switcher.get(), block.get(), this);
    }
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetTransitions;
    widget->setModels(models);
    return widget;
}

QWidget* SidebarModelItemDownstreamKey::createWidget() { return nullptr; }

QWidget* SidebarModelItemFadeToBlack::createWidget() { return nullptr; }
