// The transitions palette: the tab row and page stack, the tab following the
// block's transition style and the pages wired to the block's models.
#include "TransitionPalette.h"

#include "SidebarButtons.h"
#include "SidebarContainer.h"
#include "TransitionModels.h"
#include "TransitionPages.h"

#include <QCoreApplication>
#include <QStackedWidget>

// Builds a 304-wide palette of five transition pages behind a tab row and keeps tab, page and
// height in step. A tab click moves the stack, the stack's currentChanged reaches onTabChanged,
// and that marks the tab, resizes the palette and redraws the separator lines; a style reported by
// the model enters through setCurrentTabByStyle and ends in the same place. connectModel wires
// each page both ways to its own sub-model, and disconnectModel removes those wires. Tabs, stack
// pages and the style switch share one numbering, 0 to 4, so a new page must take the same
// position in all three.
SidebarWidgetTransitions::SidebarWidgetTransitions(QWidget* parent) : SidebarWidgetSwitchingModel(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedWidth(304);
    // The border, stack, pages and tabs are all children of this widget, so Qt's parent chain
    // frees them and no destructor is needed.
    m_border = new SidebarWidgetBorder(this, true);
    m_stack = new QStackedWidget(this);
    m_mix = new SidebarWidgetMixTransition(this);
    m_dip = new SidebarWidgetDipTransition(this);
    m_wipe = new SidebarWidgetWipeTransition(this);
    m_stinger = new SidebarWidgetStingerTransition(this);
    m_dve = new SidebarWidgetDVETransition(this);
    // The order of this list sets the stack indexes: Mix 0, Dip 1, Wipe 2, Stinger 3, DVE 4. The
    // casts give the braced list a single element type, which the loop needs to deduce it.
    for (QWidget* page : {static_cast<QWidget*>(m_mix), static_cast<QWidget*>(m_dip), static_cast<QWidget*>(m_wipe),
                          static_cast<QWidget*>(m_stinger), static_cast<QWidget*>(m_dve)})
        m_stack->addWidget(page);

    m_tabs = new SidebarWidgetTabButtons(this);
    m_tabs->setFixedSize(width(), 27);
    // Tabs are added in the same order as the pages, because a tab's index is passed unchanged to
    // the stack.
    for (const char* text : {"Mix", "Dip", "Wipe", "Stinger", "DVE"})
        m_tabs->addTab(QCoreApplication::translate("sidebar transitions tab", text));
    // With the tabs at y 0 and 27 high, the stack starts at 0 + 27 - 1 + 16 = 42. Its width is 304
    // - 32 = 272, which leaves 16 on each side.
    m_stack->move(16, m_tabs->y() + m_tabs->height() - 1 + 16);
    m_stack->setFixedWidth(width() - 32);

    // Should setCurrent make the tabs signal again, the circle ends at the stack: setting the
    // index it already has emits nothing.
    connect(m_stack, &QStackedWidget::currentChanged, this, &SidebarWidgetTransitions::onTabChanged);
    connect(m_tabs, &SidebarWidgetTabButtons::currentChanged, m_stack, &QStackedWidget::setCurrentIndex);
    m_stack->setCurrentIndex(0);
    // The first addWidget already made page 0 current, before the signal was connected, so
    // setCurrentIndex(0) emits nothing. This direct call gives the palette its first height and
    // marked tab.
    onTabChanged(0);
}

// Shows the page for a transition style. It goes through the stack rather than the tabs, and
// onTabChanged then marks the matching tab.
void SidebarWidgetTransitions::setCurrentTabByStyle(QMXSwitcherTransitionStyle style)
{
    // A style without a case keeps -1 and leaves the current page alone.
    int index = -1;
    switch (style) {
    case qmxTransitionStyleMix: index = 0; break;
    case qmxTransitionStyleDip: index = 1; break;
    case qmxTransitionStyleWipe: index = 2; break;
    case qmxTransitionStyleStinger: index = 3; break;
    case qmxTransitionStyleDVE: index = 4; break;
    }
    if (index < 0)
        return;
    m_stack->setCurrentIndex(index);
    // The stack stays silent when the index is unchanged, so the tab, height and lines are
    // refreshed here as well. After a real change this is a second pass with the same result,
    // since the lines are cleared before they are added.
    onTabChanged(index);
}

// Brings everything that depends on the current page up to date. It takes the index as given and
// doesn't move the stack, so a direct caller has to set the stack first.
void SidebarWidgetTransitions::onTabChanged(int index)
{
    m_tabs->setCurrent(index);
    // An index outside the stack, such as the -1 Qt reports for an empty one, gives a null page
    // and ends the update here.
    QWidget* page = m_stack->widget(index);
    if (!page)
        return;
    m_stack->setFixedHeight(page->height());
    // The 31 is the 15 between tabs and stack plus 16 below the page. A page 200 high gives 27 +
    // 200 + 31 = 258, and the stack itself ends at 42 + 200 = 242.
    setFixedHeight(m_tabs->height() + page->height() + 31);

    // The pages lay out when shown; do it now so the lines land on the
    // children's final places.
    if (auto* fragment = qobject_cast<SidebarWidgetFragmentBase*>(page))
        fragment->layoutFragment();
    // The one border object serves all the pages, so the previous page's lines must go first. Mix
    // and Dip add none and are left without separators.
    m_border->clearLines();
    if (page == m_wipe) {
        m_border->addLineAbove(m_wipe->rateEdit(), 16);
        m_border->addLineBelow(m_wipe->rateEdit(), 15);
        m_border->addLineBetween(m_wipe->position(), m_wipe->direction());
        m_border->addLineBelow(m_wipe->direction(), 15);
    } else if (page == m_stinger) {
        m_border->addLineBelow(m_stinger->prerollEdit(), 15);
    } else if (page == m_dve) {
        m_border->addLineBelow(m_dve->direction(), 15);
        m_border->addLineAbove(m_dve->premultipliedBox(), 16);
    }
    update();
}

// Wires the pages to a block's models. Qt doesn't merge repeated connections, so a second call for
// the same model without disconnectModel in between would deliver each change twice.
void SidebarWidgetTransitions::connectModel(QObject* object)
{
    // A null object or one of another type casts to null and is ignored.
    auto* model = qobject_cast<SidebarModelTransitions*>(object);
    if (!model)
        return;
    // A missing sub-model is a null pointer, which converts to false and disables its tab. The
    // blocks below skip the same page, so its controls stay unwired.
    m_tabs->setTabEnabled(0, model->mixModel());
    m_tabs->setTabEnabled(1, model->dipModel());
    m_tabs->setTabEnabled(2, model->wipeModel());
    m_tabs->setTabEnabled(3, model->stingerModel());
    m_tabs->setTabEnabled(4, model->dveModel());
    connect(model, &SidebarModelTransitions::userChangedStyle, this, &SidebarWidgetTransitions::setCurrentTabByStyle);

    // In each block the model's change signals drive the page's setters, and the page's change
    // signals go to the model's userChanged methods. The method itself copies no current values;
    // the pages are filled by signals that arrive after the wiring.
    if (auto* m = model->mixModel()) {
        connect(m, &SidebarModelMixTransition::rateChanged, m_mix, &SidebarWidgetMixTransition::setRate);
        connect(m_mix, &SidebarWidgetMixTransition::rateChanged, m, &SidebarModelMixTransition::userChangedRate);
    }
    if (auto* m = model->dipModel()) {
        using M = SidebarModelDipTransition;
        using P = SidebarWidgetDipTransition;
        connect(m, &M::rateChanged, m_dip, &P::setRate);
        connect(m, &M::dipInputChanged, m_dip, &P::setSource);
        // The list of sources travels to the page only; what comes back is the chosen source. List
        // and choice are separate signals, so the model decides which one arrives first.
        connect(m, &M::dipInputListChanged, m_dip, &P::setSourceList);
        connect(m_dip, &P::rateChanged, m, &M::userChangedRate);
        connect(m_dip, &P::sourceChanged, m, &M::userChangedDipInput);
    }
    if (auto* m = model->wipeModel()) {
        using M = SidebarModelWipeTransition;
        using P = SidebarWidgetWipeTransition;
        connect(m, &M::rateChanged, m_wipe, &P::setRate);
        connect(m, &M::patternChanged, m_wipe, &P::setPattern);
        connect(m, &M::borderSizeChanged, m_wipe, &P::setBorderSize);
        connect(m, &M::borderSourceChanged, m_wipe, &P::setBorderSource);
        connect(m, &M::borderSourcesChanged, m_wipe, &P::setBorderSourceList);
        connect(m, &M::symmetryChanged, m_wipe, &P::setSymmetry);
        connect(m, &M::softnessChanged, m_wipe, &P::setSoftness);
        connect(m, &M::offsetChanged, m_wipe, &P::setOffset);
        connect(m, &M::reverseChanged, m_wipe, &P::setReverse);
        connect(m, &M::flipFlopChanged, m_wipe, &P::setFlipFlop);
        connect(m_wipe, &P::rateChanged, m, &M::userChangedRate);
        connect(m_wipe, &P::patternChanged, m, &M::userChangedPattern);
        connect(m_wipe, &P::borderSizeChanged, m, &M::userChangedBorderSize);
        connect(m_wipe, &P::borderSourceChanged, m, &M::userChangedBorderSource);
        connect(m_wipe, &P::symmetryChanged, m, &M::userChangedSymmetry);
        connect(m_wipe, &P::softnessChanged, m, &M::userChangedSoftness);
        connect(m_wipe, &P::offsetChanged, m, &M::userChangedOffset);
        connect(m_wipe, &P::reverseChanged, m, &M::userChangedReverse);
        connect(m_wipe, &P::flipFlopChanged, m, &M::userChangedFlipFlop);
    }
    if (auto* m = model->stingerModel()) {
        using M = SidebarModelStingerTransition;
        using P = SidebarWidgetStingerTransition;
        connect(m, &M::sourceChanged, m_stinger, &P::setSource);
        connect(m, &M::sourcesChanged, m_stinger, &P::setSourceList);
        connect(m, &M::premultipliedEnabledChanged, m_stinger, &P::setPremultiplied);
        connect(m, &M::clipChanged, m_stinger, &P::setClip);
        connect(m, &M::gainChanged, m_stinger, &P::setGain);
        connect(m, &M::inverseChanged, m_stinger, &P::setInverse);
        connect(m, &M::durationChanged, m_stinger, &P::setDuration);
        connect(m, &M::triggerPointChanged, m_stinger, &P::setTrigger);
        connect(m, &M::mixRateChanged, m_stinger, &P::setMix);
        connect(m, &M::prerollChanged, m_stinger, &P::setPreroll);
        connect(m_stinger, &P::sourceChanged, m, &M::userChangedSource);
        connect(m_stinger, &P::premultipliedChanged, m, &M::userChangedPremultiplied);
        connect(m_stinger, &P::clipChanged, m, &M::userChangedClip);
        connect(m_stinger, &P::gainChanged, m, &M::userChangedGain);
        connect(m_stinger, &P::inverseChanged, m, &M::userChangedInverse);
        connect(m_stinger, &P::durationChanged, m, &M::userChangedDuration);
        connect(m_stinger, &P::triggerChanged, m, &M::userChangedTriggerPoint);
        connect(m_stinger, &P::mixChanged, m, &M::userChangedMixRate);
        connect(m_stinger, &P::prerollChanged, m, &M::userChangedPreroll);
    }
    if (auto* m = model->dveModel()) {
        using M = SidebarModelDVETransition;
        using P = SidebarWidgetDVETransition;
        connect(m, &M::rateChanged, m_dve, &P::setRate);
        connect(m, &M::styleChanged, m_dve, &P::setStyle);
        connect(m, &M::reverseChanged, m_dve, &P::setReverse);
        connect(m, &M::flipFlopChanged, m_dve, &P::setFlipFlop);
        connect(m, &M::fillSourceChanged, m_dve, &P::setFillSource);
        connect(m, &M::fillSourcesChanged, m_dve, &P::setFillSources);
        connect(m, &M::cutSourceChanged, m_dve, &P::setCutSource);
        connect(m, &M::cutSourcesChanged, m_dve, &P::setCutSources);
        connect(m, &M::keyEnabledChanged, m_dve, &P::setKeyEnabled);
        connect(m, &M::premultipliedEnabledChanged, m_dve, &P::setPremultipliedEnabled);
        connect(m, &M::clipChanged, m_dve, &P::setClip);
        connect(m, &M::gainChanged, m_dve, &P::setGain);
        connect(m, &M::inverseChanged, m_dve, &P::setInverse);
        connect(m_dve, &P::rateChanged, m, &M::userChangedRate);
        connect(m_dve, &P::styleChanged, m, &M::userChangedStyle);
        connect(m_dve, &P::reverseChanged, m, &M::userChangedReverse);
        connect(m_dve, &P::flipFlopChanged, m, &M::userChangedFlipFlop);
        connect(m_dve, &P::fillSourceChanged, m, &M::userChangedFillSource);
        connect(m_dve, &P::cutSourceChanged, m, &M::userChangedCutSource);
        connect(m_dve, &P::keyEnabledChanged, m, &M::userChangedKeyEnabled);
        connect(m_dve, &P::premultipliedEnabledChanged, m, &M::userChangedPremultiplied);
        connect(m_dve, &P::clipChanged, m, &M::userChangedClip);
        connect(m_dve, &P::gainChanged, m, &M::userChangedGain);
        connect(m_dve, &P::inverseChanged, m, &M::userChangedInverse);
    }
}

// Undoes connectModel for the same object. Tab states and the values shown on the pages are left
// as they were.
void SidebarWidgetTransitions::disconnectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelTransitions*>(object);
    if (!model)
        return;
    // The sub-models are asked for again rather than remembered, so the model must still return
    // the ones it had when it was connected.
    const QList<QPair<QObject*, QObject*>> pairs = {
        {model->mixModel(), m_mix}, {model->dipModel(), m_dip}, {model->wipeModel(), m_wipe},
        {model->stingerModel(), m_stinger}, {model->dveModel(), m_dve}};
    for (const auto& pair : pairs) {
        // This check matters beyond skipping work: a null receiver is a wildcard to
        // QObject::disconnect, so the second call below would cut the page's signals from all
        // their listeners.
        if (!pair.first)
            continue;
        // Null signal and slot match everything between the two objects, so a connection added to
        // connectModel between a page and its sub-model needs no matching line here.
        QObject::disconnect(pair.first, nullptr, pair.second, nullptr);
        QObject::disconnect(pair.second, nullptr, pair.first, nullptr);
    }
    // Removes the style connection. The links between tabs and stack have other senders and keep
    // working without a model.
    QObject::disconnect(model, nullptr, this, nullptr);
}
