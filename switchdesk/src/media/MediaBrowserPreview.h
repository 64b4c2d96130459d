// The picture at the bottom of the media browser: the selected still as the
// connected switcher would receive it (read and converted into a frame of
// the switcher's video mode, then back into a picture, off the GUI thread),
// always 16:9 and as wide as its place; it can be dragged onto the pool.
#pragma once

#include "COMPtr.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QFutureWatcher>
#include <QGraphicsView>
#include <QImage>

class MediaPreview;
class QGraphicsScene;

class MediaBrowserPreview : public QGraphicsView {
    Q_OBJECT
public:
    explicit MediaBrowserPreview(QWidget* parent = nullptr);
    ~MediaBrowserPreview() override;

    void setSwitcher(IQMXSwitcher* switcher);
    // An empty path clears the picture.
    void showFile(const QString& path);

    MediaPreview* previewItem() const { return m_item; }
    bool isLoading() const { return m_imageWatcher.isRunning(); }

    // The picture an upload of the file would make; null without a switcher
    // or for anything the switcher cannot take as a still.
    static QImage loadPreviewImage(COMPtr<IQMXSwitcher> switcher, QString path);

private Q_SLOTS:
    void previewReady();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void fitPreview();

    QGraphicsScene* m_scene = nullptr;
    COMPtr<IQMXSwitcher> m_switcher;
    MediaPreview* m_item = nullptr;
    QFutureWatcher<QImage> m_imageWatcher;
};
