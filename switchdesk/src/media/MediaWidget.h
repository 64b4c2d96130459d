// The media page: the local browser and the media pool side by side in a
// splitter whose handle is a one-pixel line (found by pointing near it), and
// the media players at the right edge behind a one-pixel line, as wide as
// they ask to be.
#pragma once

#include "SwitcherPainter.h"
#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QSplitter>
#include <QSplitterHandle>
#include <QWidget>

class HeldPressWatch;
class MediaBrowser;
class MediaPlayerView;
class MediaPoolView;
class VLineWidget;

// A splitter handle that is a 1-pixel line, 11 pixels wide with a grip
// while it is being sought next to a collapsed pane.
class ShySplitterHandle : public QSplitterHandle {
public:
    ShySplitterHandle(Qt::Orientation orientation, QSplitter* parent);
    void setThin(bool thin);
    bool isThin() const { return m_thin; }
    QSize sizeHint() const override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_thin = true;
    SwitcherPixmap m_grip;
};

// The splitter takes the mouse itself: near the handle it shows the split
// cursor and drags the handle.
class ShySplitter : public QSplitter {
public:
    explicit ShySplitter(QWidget* parent = nullptr);
    ShySplitterHandle* shyHandle() const;
    bool isNearHandle(QSplitterHandle* handle, const QPoint& point, int margin) const;
    bool isDragging() const { return m_dragging; }

protected:
    QSplitterHandle* createHandle() override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // While the split cursor shows, a press on the panes next to the line
    // starts the drag too (the line itself is one pixel wide).
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setSplitCursor(bool on);
    bool startDrag(const QPoint& pos);
    void endDrag();

    bool m_dragging = false;
    bool m_filtering = false;
    HeldPressWatch* m_held;
};

class MediaWidget : public QWidget {
    Q_OBJECT
public:
    explicit MediaWidget(QWidget* parent = nullptr);
    ~MediaWidget() override;

    // Hands the switcher (or null) to the pool, the browser and the players.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

    MediaBrowser* browser() const { return m_browser; }
    MediaPoolView* poolView() const { return m_poolView; }
    MediaPlayerView* playerView() const { return m_playerView; }
    VLineWidget* line() const { return m_line; }
    ShySplitter* splitter() const { return m_splitter; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void layoutPage();

    com::Ref<IQMXSwitcher> m_switcher;
    MediaBrowser* m_browser = nullptr;
    MediaPoolView* m_poolView = nullptr;
    VLineWidget* m_line = nullptr;
    MediaPlayerView* m_playerView = nullptr;
    ShySplitter* m_splitter = nullptr;
};
