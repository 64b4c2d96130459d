// The media pool panel of the media page: one slot item per clip (its audio
// beside it), then a divider, then one per still, in a grid that follows the
// panel's width. It owns the pool model, rebuilds every item when the model
// announces the pool's shape, routes the per-slot signals to the items and
// the items' drops and delete presses back, and puts each media player's
// numbered indicator on the slot it shows.
#pragma once

#include "COMPtr.h"
#include "ComboMenus.h"
#include "MediaPoolModel.h"

#include <QList>
#include <QPointer>

class MediaDivide;
class MediaPoolAudio;
class MediaPoolClip;
class MediaPoolItem;
class MediaPoolStill;
class MediaStatusIndicator;
class ShadowOverlay;

class MediaPoolView : public CustomGraphicsView {
    Q_OBJECT
public:
    explicit MediaPoolView(QWidget* parent = nullptr);
    ~MediaPoolView() override;

    // Null empties the panel.
    void setSwitcher(COMPtr<IQMXSwitcher> switcher);

    MediaPoolModel* model() { return &m_model; }
    const QList<MediaPoolClip*>& clipItems() const { return m_clipItems; }
    const QList<MediaPoolAudio*>& audioItems() const { return m_audioItems; }
    const QList<MediaPoolStill*>& stillItems() const { return m_stillItems; }
    QList<MediaStatusIndicator*> indicators() const;
    MediaDivide* divider() const { return m_divider; }
    ShadowOverlay* topShadow() const { return m_topShadow; }
    ShadowOverlay* bottomShadow() const { return m_bottomShadow; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onSetup(int stillCount, int clipCount, int mediaPlayerCount);
    void onSourceChanged(int mediaPlayerIndex, QMXSwitcherMediaPlayerSourceType sourceType, int sourceIndex);
    void onTallyChanged(int mediaPlayerIndex, bool programTallied, bool previewTallied);
    void doLayout();
    void updateShadows();
    void deleteLooseIndicators();
    // Connects a per-slot model signal to a setter of the item at its index.
    template <class Item, class Signal, class Setter>
    void route(Signal signal, const QList<Item*>& (MediaPoolView::*list)() const, Setter setter);

    COMPtr<IQMXSwitcher> m_switcher;
    MediaPoolModel m_model;
    QList<MediaPoolClip*> m_clipItems;
    QList<MediaPoolAudio*> m_audioItems;
    QList<MediaPoolItem*> m_clipPairs;
    QList<MediaPoolStill*> m_stillItems;
    QList<QPointer<MediaStatusIndicator>> m_indicators;
    QGraphicsScene* m_scene;
    MediaDivide* m_divider = nullptr;
    ShadowOverlay* m_topShadow;
    ShadowOverlay* m_bottomShadow;
};
