// The media players column of the media page: under the title "Media
// Players", one item per player (a header with the player's numbered tally
// indicator, the name and kind of what it plays, above a 16:9 preview),
// separated by divider lines and scaled to the column's height. A pool still
// or clip dropped on a player's preview becomes its source.
#pragma once

#include "MediaDragInfo.h"
#include "SwitcherPainter.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QFont>
#include <QGraphicsView>
#include <QGraphicsWidget>
#include <QList>

class GraphicsTextItem;
class MediaDivide;
class MediaPlayerModel;
class MediaPreview;
class QGraphicsPixmapItem;

// A player's number in a ring coloured by its tally: red on program, green
// on preview only, grey otherwise. The pool's indicators are filled.
class MediaStatusIndicator : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit MediaStatusIndicator(bool filled, QGraphicsItem* parent = nullptr);
    void setMediaPlayer(int index);
    void setTally(bool programTallied, bool previewTallied);
    qreal textBaseline() const { return m_textPosition.y(); }
    QString text() const { return m_text; }
    QColor ringColour() const { return m_ringColour; }
    bool isFilled() const { return m_filled; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QString m_text;
    QFont m_font;
    QColor m_ringColour;
    QPointF m_textPosition;
    bool m_filled;
};

class MediaPlayerHeader : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit MediaPlayerHeader(QGraphicsItem* parent = nullptr);
    void setGeometry(const QRectF& rect) override;
    void layoutFor(const QSizeF& size);

    MediaStatusIndicator* indicator() const { return m_indicator; }
    GraphicsTextItem* nameItem() const { return m_name; }
    GraphicsTextItem* descriptionItem() const { return m_description; }
    QGraphicsPixmapItem* iconItem() const { return m_icon; }
    QPointF spacing() const { return m_spacing; }
    void setSpacing(QPointF spacing) { m_spacing = spacing; }

protected:
    QSizeF sizeHint(Qt::SizeHint which, const QSizeF& constraint = QSizeF()) const override;

private:
    MediaStatusIndicator* m_indicator;
    GraphicsTextItem* m_name;
    GraphicsTextItem* m_description;
    QGraphicsPixmapItem* m_icon;
    QPointF m_spacing;
};

class MediaPlayerItem : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit MediaPlayerItem(QGraphicsItem* parent = nullptr);
    void setGeometry(const QRectF& rect) override;
    // The item's size for a maximum size: the largest 16:9 preview that
    // fits under the header.
    QSizeF sizeFor(const QSizeF& maximum) const;

    MediaPlayerHeader* header() const { return m_header; }
    MediaPreview* preview() const { return m_preview; }

Q_SIGNALS:
    void drop(MediaDragInfo& dropInfo);

public Q_SLOTS:
    void setTally(bool programTallied, bool previewTallied);
    void setMediaPlayer(int mediaPlayer);
    void setName(QString name);
    void setNameFont(QFont font);
    void setDescription(QString description);
    void setIcon(SwitcherPixmap icon);
    void setDragInfo(MediaDragInfo dropInfo);
    void beginSetPreview();
    void setPreview(QImage preview);
    void setSpacing(QPointF spacing);

private:
    void layoutFor(const QSizeF& size);
    void layoutHeader();

    MediaPlayerHeader* m_header;
    MediaPreview* m_preview;
    QPointF m_spacing;
};

class MediaPlayerView : public QGraphicsView {
    Q_OBJECT
public:
    explicit MediaPlayerView(QWidget* parent = nullptr);
    ~MediaPlayerView() override;

    // Rebuilds one item and one model per media player (null: none).
    void setSwitcher(IQMXSwitcher* switcher);
    // The column's width for an available size; 0 without players.
    qreal preferredWidth(QSizeF available) const;

    const QList<MediaPlayerItem*>& items() const { return m_items; }
    const QList<MediaDivide*>& dividers() const { return m_dividers; }
    const QList<MediaPlayerModel*>& models() const { return m_models; }
    GraphicsTextItem* title() const { return m_title; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Item size and the height left over, for a view size.
    QSizeF itemSize(const QSizeF& view, qreal* leftover) const;
    void relayout();

    QList<MediaPlayerModel*> m_models;
    QList<MediaPlayerItem*> m_items;
    QList<MediaDivide*> m_dividers;
    QGraphicsScene* m_scene;
    GraphicsTextItem* m_title;
};
