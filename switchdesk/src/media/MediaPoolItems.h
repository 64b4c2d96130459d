// The slots of the media pool panel: one item per still, and per clip one
// for its frames beside one for its audio. An item draws the slot's empty
// artwork, carries the slot's preview (a drop target and drag source), the
// transfer progress circle and a delete button that fades in on hover. It
// holds no pool state: the view feeds it the pool model's per-slot signals.
#pragma once

#include "MediaDragInfo.h"
#include "SwitcherPainter.h"

#include <QFont>
#include <QGraphicsWidget>
#include <QList>
#include <QStaticText>
#include <QUrl>

class MediaPreview;
class MediaProgress;
class QPropertyAnimation;
class SwitcherGraphicsButton;

// The pool's placeholder pictures, each built once per process (the still's
// per index).
SwitcherImage poolLoadingThumbnail();
SwitcherImage poolClipThumbnail();
SwitcherImage poolAudioThumbnail();
SwitcherImage poolAudioPresentThumbnail();
SwitcherImage poolStillThumbnail(int index);

class MediaPoolItem : public QGraphicsWidget {
    Q_OBJECT
public:
    MediaPoolItem(uint index, const SwitcherImage& artwork);
    ~MediaPoolItem() override;

    uint index() const { return m_index; }
    virtual void setValid(bool valid);

    void setTitle(const QString& title);
    void setName(const QString& name);
    void setPreview(const QImage& preview);
    void setProgress(double progress);
    void setDeleteEnabled(bool enabled);

    // For the view's layout and for checks.
    QString title() const { return m_title.text(); }
    QString name() const { return m_name.text(); }
    QPointF namePosition() const;
    MediaPreview* preview() const { return m_preview; }
    MediaProgress* progressCircle() const { return m_progress; }
    SwitcherGraphicsButton* deleteButton() const { return m_deleteButton; }
    bool isDeleteEnabled() const { return m_deleteEnabled; }
    bool isHovered() const { return m_hovered; }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void urlsDropped(uint index, QList<QUrl> urls);
    void deletePressed(uint index);

public Q_SLOTS:
    void onDrop(MediaDragInfo& info);
    void onDeletePressed();
    void onDeleteAnimationFinished();

protected:
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    // Geometry, look and payload of the preview, set by each kind.
    void setupPreview(const QRectF& geometry, int options, const MediaDragInfo& payload);
    void setNameArea(int left, int width);
    int artworkWidth() const { return m_artwork.logicalWidth(); }
    int artworkHeight() const { return m_artwork.logicalHeight(); }
    QFont m_font;

private:
    void updateDeleteButton();

    uint m_index;
    SwitcherImage m_artwork;
    QStaticText m_title;
    QStaticText m_name;
    MediaPreview* m_preview;
    MediaProgress* m_progress;
    SwitcherGraphicsButton* m_deleteButton;
    QPropertyAnimation* m_deleteAnimation;
    int m_nameWidth;
    int m_nameLeft = 0;
    bool m_hovered = false;
    bool m_deleteEnabled = false;
};

class MediaPoolStill : public MediaPoolItem {
    Q_OBJECT
public:
    explicit MediaPoolStill(int index);
    void setValid(bool valid) override;
    QString number() const { return m_number.text(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QStaticText m_number;
    QFont m_numberFont;
};

class MediaPoolClip : public MediaPoolItem {
    Q_OBJECT
public:
    explicit MediaPoolClip(int index);
    void setValid(bool valid) override;
    void setFramesText(const QString& text);
    QString framesText() const { return m_framesText.text(); }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QStaticText m_framesText;
};

class MediaPoolAudio : public MediaPoolItem {
    Q_OBJECT
public:
    explicit MediaPoolAudio(int index);
};
