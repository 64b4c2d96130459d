// The camera page on screen: a scene of one column per listed camera under a
// camera selector bar, with the full colour panel sliding open beside a
// column.
#pragma once

#include "ComboMenus.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QGraphicsWidget>
#include <QPointer>
#include <QSharedPointer>
#include <QVariant>

class CameraControlAUXBar;
class CameraControlColourAdjust;
class CameraControlColourAdjustFull;
class CameraControlColourModel;
class CameraControlExposureIrisWidget;
class CameraControlHeader;
class CameraControlModel;
class CameraControlSubmodel;
class QAbstractAnimation;
class QGraphicsLinearLayout;
class QParallelAnimationGroup;

// One camera's column. The view creates it, calls the three bind functions once each and only then
// listens to its signals. The column never opens the full panel itself; it asks the view, which
// owns the single panel.
class CameraControlUnit : public QGraphicsWidget {
    Q_OBJECT
public:
    CameraControlUnit();
    void bindModel(CameraControlModel* model);
    void bindSubmodel(const QSharedPointer<CameraControlSubmodel>& submodel);
    void bindColourModel(const QSharedPointer<CameraControlColourModel>& colourModel);
    void setHighlighted(bool highlighted);
    void setColourButtonChecked(bool checked);
    // Stays -1 until bindSubmodel has been given a submodel.
    int cameraIndex() const { return m_cameraIndex; }
    bool isHighlighted() const { return m_highlighted; }
    CameraControlHeader* header() const { return m_header; }
    CameraControlColourAdjust* colourPanel() const { return m_colourPanel; }
    CameraControlExposureIrisWidget* exposureWidget() const { return m_exposure; }
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    // The unit is passed along so that the view can find the column's place in the layout and
    // insert the panel right after it.
    void showColourPanelRequest(bool show, CameraControlUnit* unit);
    void ccuSelected(int index);
    void copySettings(int index);
    void pasteSettings(int index);
    // Carries no index, unlike the two signals above, because it is not aimed at a single camera.
    void pasteSettingsToAll();

protected Q_SLOTS:
    void onLockChanged(bool locked);
    void onShowColourPanel(bool show);
    void onCopySettings();
    void onPasteSettings();
    void onPasteSettingsToAll();

private:
    int m_cameraIndex = -1;
    bool m_highlighted = false;
    CameraControlHeader* m_header;
    CameraControlColourAdjust* m_colourPanel;
    CameraControlExposureIrisWidget* m_exposure;
};

// Holds the columns side by side, plus the full colour panel while one is open. It paints the
// backgrounds and separators for all of them, so a change of highlight needs an update of the
// canvas.
class CameraControlCanvas : public QGraphicsWidget {
public:
    CameraControlCanvas();
    QGraphicsLinearLayout* canvasLayout() const { return m_layout; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QGraphicsLinearLayout* m_layout;
};

// Shows the scene and decides which column is highlighted and where the panel sits. While a panel
// is open, the scene rectangle is kept as wide as the view and works as a window on the canvas;
// otherwise it spans all the columns and the view scrolls over them.
class CameraControlView : public CustomGraphicsView {
    Q_OBJECT
public:
    explicit CameraControlView(QWidget* parent = nullptr);
    ~CameraControlView() override;
    void setSwitcher(IQMXSwitcher* switcher);

    CameraControlCanvas* canvas() const { return m_canvas; }
    CameraControlAUXBar* auxBar() const { return m_auxBar; }
    // Null while no panel is open. The pointer changes when the panel moves to another column, so
    // do not keep it.
    CameraControlColourAdjustFull* colourPanel() const { return m_colourPanel; }
    // Covers the opening and closing of the panel only; the scroll to a chosen column is not
    // reported here.
    QAbstractAnimation* runningAnimation() const;
    QList<CameraControlUnit*> units() const;
    void updateSceneRect();
    void updateAuxBarGeometry();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private Q_SLOTS:
    void highlightCCU(int index, bool moveViewToCCU);
    void onAuxIndexChanged(int index);
    void onCCUSelected(int index);
    void setCameras(QList<int> cameras);
    void showColourPanel(bool show, CameraControlUnit* unit);
    void expandColourPanelFinished();
    void contractColourPanelFinished();
    void panelAnimationValueChanged(QVariant value);
    void sceneAnimationValueChanged(QVariant value);
    void focusOnCCU(CameraControlUnit* unit);
    void ccuFocusAnimationValueChanged(QVariant value);

private:
    CameraControlColourAdjustFull* createColourPanel(CameraControlUnit* unit);
    void clearUnits();
    void buildUnits(const QList<int>& cameras);
    // Builds the columns a hidden page put off.
    void ensureUnits() const;
    int indexInLayout(QGraphicsLayoutItem* item) const;

    // Set while the panel opens or closes, and used as the lock that holds back input and
    // updateSceneRect. The slots reset it by hand, because the deletion on stop comes later.
    QPointer<QParallelAnimationGroup> m_animation;
    // If set, the panel is in the canvas layout, and must be taken out of it before being deleted.
    CameraControlColourAdjustFull* m_colourPanel = nullptr;
    // The view's size at the last resize or show. A negative width means there has been none yet.
    QSizeF m_lastSize{-1, -1};
    // Shared with other pages and not owned, so the destructor only disconnects from it.
    CameraControlModel* m_model;
    QGraphicsScene* m_scene;
    CameraControlAUXBar* m_auxBar;
    CameraControlCanvas* m_canvas;
    // The camera list whose columns wait to be built, while one does.
    QList<int> m_pendingCameras;
    bool m_camerasPending = false;
};
