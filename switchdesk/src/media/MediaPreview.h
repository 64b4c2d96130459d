// The small graphics widgets the media page's columns share: the picture of
// a media item (scaled off the GUI thread, fading between pictures, a drop
// target and optionally a drag source), the transfer progress circle over a
// pool slot, and the divider line between groups of items.
#pragma once

#include "MediaDragInfo.h"
#include "SwitcherPainter.h"

#include <QFutureWatcher>
#include <QGraphicsWidget>
#include <QImage>
#include <QTimer>
#include <QVariantAnimation>

class MediaPreview : public QGraphicsWidget {
    Q_OBJECT
public:
    enum Option {
        // Rounded background, and the placeholder while no picture is fully shown.
        Background = 1,
        // Keep the given picture, draw it unsmoothed until its scaled copy is
        // ready, and scale it again after resizes.
        KeepSource = 2,
        // Black behind the picture (letterbox).
        Letterbox = 4,
        // The picture can be dragged out, carrying the drag info.
        DragSource = 8,
    };

    explicit MediaPreview(QGraphicsItem* parent = nullptr);
    ~MediaPreview() override;

    void setOptions(int options);
    int options() const { return m_options; }
    void setDragInfo(MediaDragInfo info);
    MediaDragInfo dragInfo() const { return m_dragInfo; }
    // The drag pixmap while no picture is shown.
    void setBaseImage(QImage image);
    // Takes a new picture; a null one fades the current one out.
    void setImage(QImage image);
    // Fades the current picture out before a new one arrives.
    void beginSetImage();

    // The picture drawn into a w x h area: 16:9 pictures fill it, others keep
    // their proportions; the corners are rounded by h / 30.
    static void drawPicture(QPainter* painter, const QImage& image, int w, int h, int options, bool smooth);

    // State, for the owner and for checks.
    QImage image() const { return m_image; }
    int fadeState() const { return m_fadeState; }
    bool isScaling() const { return m_scaleWatcher.isRunning(); }
    // True when a press and move would start a drag.
    bool canDrag() const;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void drop(MediaDragInfo& dropInfo);

protected:
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;
    void dragEnterEvent(QGraphicsSceneDragDropEvent* event) override;
    void dragMoveEvent(QGraphicsSceneDragDropEvent* event) override;
    void dropEvent(QGraphicsSceneDragDropEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;

private Q_SLOTS:
    void previewFadeChanged();
    void previewFadeEnded();

private:
    void onScaled();
    void rescale();
    void startScale(const QImage& image);
    void setFadeState(int state);

    QFutureWatcher<QImage> m_scaleWatcher;
    QImage m_image;
    QImage m_sourceImage;
    QImage m_baseImage;
    QVariantAnimation* m_fade;
    MediaDragInfo m_dragInfo;
    int m_options = 0;
    QTimer m_resizeTimer;
    int m_fadeState = 0;
    int m_previousFadeState = 0;
};

// The transfer progress circle: a pie that fills clockwise, fading in when
// shown.
class MediaProgress : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit MediaProgress(QGraphicsItem* parent = nullptr);
    ~MediaProgress() override;
    double progress() const { return m_progress; }
    double opacityValue() const { return m_opacity; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

public Q_SLOTS:
    void setProgress(double progress);
    void setOpacity(QVariant opacityVar);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    SwitcherPixmap m_loadingPixmap;
    SwitcherPixmap m_loadedPixmap;
    SwitcherPixmap m_waitingPixmap;
    double m_progress = 0.0;
    double m_opacity = 0.0;
    QVariantAnimation m_opacityAnimation;
};

// A two-pixel divider between groups of items.
class MediaDivide : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit MediaDivide(QGraphicsItem* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};
