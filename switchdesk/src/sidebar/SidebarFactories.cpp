// The palette factories: each builds its palette's models from the switcher
// (as children of the item) and the palette widget, wires and flushes them,
// and returns the widget, or null when the switcher offers nothing for it.
#include "DskPalette.h"
#include "KeyModels.h"
#include "KeyPalette.h"
#include "ColourGeneratorPalette.h"
#include "FadeToBlackPalette.h"
#include "MediaPlayerPalette.h"
#include "SidebarModel.h"
#include "SuperSourceModels.h"
#include "SuperSourcePalette.h"
#include "TransitionModels.h"
#include "TransitionPalette.h"

QWidget* SidebarModelItemColourGenerators::createWidget()
{
    COMPtr<IQMXSwitcherInputIterator> it;
    if (!m_switcher || m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return nullptr;
    QList<SidebarModelColourGenerator*> models;
    for (;;) {
        COMPtr<IQMXSwitcherInput> input;
        if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
            break;
        COMPtr<IQMXSwitcherInputColor> colour;
        if (input->QueryInterface(IID_IQMXSwitcherInputColor, colour.releaseAndGetVoidAddressOf()) >= 0 && colour)
            models << new SidebarModelColourGenerator(models.size(), colour.get(), this);
    }
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetColourGenerators;
    widget->connectToModels(models);
    for (SidebarModelColourGenerator* model : qAsConst(models))
        model->flush();
    return widget;
}

QWidget* SidebarModelItemMediaPlayers::createWidget()
{
    COMPtr<IQMXSwitcherMediaPlayerIterator> it;
    COMPtr<IQMXSwitcherMediaPool> pool;
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return nullptr;
    if (m_switcher->QueryInterface(IID_IQMXSwitcherMediaPool, pool.releaseAndGetVoidAddressOf()) < 0)
        pool.release();
    QList<SidebarModelMediaPlayer*> models;
    for (;;) {
        COMPtr<IQMXSwitcherMediaPlayer> player;
        if (it->Next(player.releaseAndGetAddressOf()) != S_OK || !player)
            break;
        models << new SidebarModelMediaPlayer(models.size(), pool.get(), player.get(), this);
    }
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetMediaPlayers;
    widget->connectToModels(models);
    for (SidebarModelMediaPlayer* model : qAsConst(models))
        model->flush();
    return widget;
}

QWidget* SidebarModelItemSuperSource::createWidget()
{
    if (!m_switcher || !m_superSource)
        return nullptr;
    auto* model = new SidebarModelSuperSource(m_switcher.get(), m_superSource.get(), this);
    auto* widget = new SidebarWidgetSuperSource;
    widget->connectToModel(model);
    model->flush();
    return widget;
}

QWidget* SidebarModelItemUpstreamKey::createWidget()
{
    if (!m_switcher || m_keys.isEmpty())
        return nullptr;
    QList<QObject*> models;
    for (const COMPtr<IQMXSwitcherKey>& key : qAsConst(m_keys))
        models << new SidebarModelUpstreamKey(m_keyIndex, key.get(), m_switcher.get(), this);
    auto* widget = new SidebarWidgetUpstreamKey;
    widget->setModels(models);
    return widget;
}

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

QWidget* SidebarModelItemDownstreamKey::createWidget()
{
    COMPtr<IQMXSwitcherDownstreamKeyIterator> it;
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherDownstreamKeyIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return nullptr;
    QList<SidebarModelDownstreamKey*> models;
    for (;;) {
        COMPtr<IQMXSwitcherDownstreamKey> keyer;
        if (it->Next(keyer.releaseAndGetAddressOf()) != S_OK || !keyer)
            break;
        models << new SidebarModelDownstreamKey(models.size(), keyer.get(), m_switcher.get(), this);
    }
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetDownstreamKeys;
    widget->connectToModels(models);
    for (SidebarModelDownstreamKey* model : qAsConst(models))
        model->flush();
    return widget;
}

QWidget* SidebarModelItemFadeToBlack::createWidget()
{
    COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
    COMPtr<IQMXSwitcherAudioMixer> mixer;
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it ||
        m_switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf()) < 0 || !mixer)
        return nullptr;
    QList<QObject*> models;
    for (;;) {
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        if (it->Next(block.releaseAndGetAddressOf()) != S_OK || !block)
            break;
        models << new SidebarModelFadeToBlack(block.get(), mixer.get(), this);
    }
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetFadeToBlack;
    widget->setModels(models);
    return widget;
}
