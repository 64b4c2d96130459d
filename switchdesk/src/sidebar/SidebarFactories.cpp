// The palette factories: each builds its palette's models from the switcher
// (as children of the item) and the palette widget, wires and flushes them,
// and returns the widget, or null when the switcher offers nothing for it.
#include "ColourGeneratorPalette.h"
#include "DskPalette.h"
#include "FadeToBlackPalette.h"
#include "KeyModels.h"
#include "KeyPalette.h"
#include "MediaPlayerPalette.h"
#include "SidebarModel.h"
#include "SuperSourceModels.h"
#include "SuperSourcePalette.h"
#include "TransitionModels.h"
#include "TransitionPalette.h"

namespace {

// Every object a switcher's iterator hands out, in order; empty without a
// switcher or when the iterator cannot be made.
template <class Iterator, class Object>
QList<COMPtr<Object>> switcherObjects(const COMPtr<IQMXSwitcher>& switcher, REFIID iteratorId)
{
    QList<COMPtr<Object>> objects;
    COMPtr<Iterator> it;
    if (!switcher || switcher->CreateIterator(iteratorId, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return objects;
    for (;;) {
        COMPtr<Object> object;
        // COM iterators mark their end with S_FALSE, which is a success code, so the test must be
        // for S_OK itself and not for a non-negative result.
        if (it->Next(object.releaseAndGetAddressOf()) != S_OK || !object)
            break;
        objects << object;
    }
    return objects;
}

} // namespace

// Asks each input for the colour interface and keeps those that have it. The models are numbered
// by how many were found before, not by input position: if only the third and fifth inputs answer,
// they become 0 and 1.
QWidget* SidebarModelItemColourGenerators::createWidget()
{
    QList<SidebarModelColourGenerator*> models;
    for (const auto& input :
         switcherObjects<IQMXSwitcherInputIterator, IQMXSwitcherInput>(m_switcher, IID_IQMXSwitcherInputIterator)) {
        COMPtr<IQMXSwitcherInputColor> colour;
        if (input->QueryInterface(IID_IQMXSwitcherInputColor, colour.releaseAndGetVoidAddressOf()) >= 0 && colour)
            models << new SidebarModelColourGenerator(models.size(), colour.get(), this);
    }
    // Tested before the widget is made, so a switcher without colour inputs leaves nothing behind.
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetColourGenerators;
    widget->connectToModels(models);
    // Flushing waits until the widget is connected, so that what the models report reaches it.
    for (SidebarModelColourGenerator* model : qAsConst(models))
        model->flush();
    return widget;
}

QWidget* SidebarModelItemMediaPlayers::createWidget()
{
    const auto players = switcherObjects<IQMXSwitcherMediaPlayerIterator, IQMXSwitcherMediaPlayer>(
        m_switcher, IID_IQMXSwitcherMediaPlayerIterator);
    if (players.isEmpty())
        return nullptr;
    COMPtr<IQMXSwitcherMediaPool> pool;
    // m_switcher needs no test here: a null one would have given no players above. If the switcher
    // has no media pool the palette is built all the same.
    if (m_switcher->QueryInterface(IID_IQMXSwitcherMediaPool, pool.releaseAndGetVoidAddressOf()) < 0)
        pool.release();
    QList<SidebarModelMediaPlayer*> models;
    for (const auto& player : players)
        models << new SidebarModelMediaPlayer(models.size(), pool.get(), player.get(), this);
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetMediaPlayers;
    widget->connectToModels(models);
    for (SidebarModelMediaPlayer* model : qAsConst(models))
        model->flush();
    return widget;
}

// There is one model for one super source, so null tests on the two pointers take the place of the
// empty-list test used for the lists.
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

// All the models share m_keyIndex; the position in the list does not number them here, as it does
// for downstream keys.
QWidget* SidebarModelItemUpstreamKey::createWidget()
{
    if (!m_switcher || m_keys.isEmpty())
        return nullptr;
    QList<SidebarBlockModel*> models;
    for (const COMPtr<IQMXSwitcherKey>& key : qAsConst(m_keys))
        models << new SidebarModelUpstreamKey(m_keyIndex, key.get(), m_switcher.get(), this);
    auto* widget = new SidebarWidgetUpstreamKey;
    // Palettes fed through setModels take the list as block models, and the factory does not flush
    // them itself.
    widget->setModels(models);
    return widget;
}

QWidget* SidebarModelItemTransitions::createWidget()
{
    // Block indexes follow the iterator's order, the first block being 0. A null switcher gives no
    // blocks, so the loop body always has a valid m_switcher.
    QList<SidebarBlockModel*> models;
    for (const auto& block : switcherObjects<IQMXSwitcherMixEffectBlockIterator, IQMXSwitcherMixEffectBlock>(
             m_switcher, IID_IQMXSwitcherMixEffectBlockIterator))
        models << new SidebarModelTransitions(models.size(), m_switcher.get(), block.get(), this);
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetTransitions;
    widget->setModels(models);
    return widget;
}

QWidget* SidebarModelItemDownstreamKey::createWidget()
{
    QList<SidebarModelDownstreamKey*> models;
    // The keyer's index is its place in the iterator's order, again starting at 0.
    for (const auto& keyer : switcherObjects<IQMXSwitcherDownstreamKeyIterator, IQMXSwitcherDownstreamKey>(
             m_switcher, IID_IQMXSwitcherDownstreamKeyIterator))
        models << new SidebarModelDownstreamKey(models.size(), keyer.get(), m_switcher.get(), this);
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
    // The fade-to-black models are also given the audio mixer, so without one there is no palette
    // even when mix effect blocks exist. It is asked for before any model is created.
    COMPtr<IQMXSwitcherAudioMixer> mixer;
    if (!m_switcher || m_switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf()) < 0 ||
        !mixer)
        return nullptr;
    QList<SidebarBlockModel*> models;
    for (const auto& block : switcherObjects<IQMXSwitcherMixEffectBlockIterator, IQMXSwitcherMixEffectBlock>(
             m_switcher, IID_IQMXSwitcherMixEffectBlockIterator))
        models << new SidebarModelFadeToBlack(block.get(), mixer.get(), this);
    if (models.isEmpty())
        return nullptr;
    auto* widget = new SidebarWidgetFadeToBlack;
    widget->setModels(models);
    return widget;
}
