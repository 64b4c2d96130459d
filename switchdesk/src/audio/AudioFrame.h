// The audio mixer page and the scroll area that holds its row of strips.
#pragma once

#include "APIAudio.h"
#include "ComboMenus.h"
#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QWidget>

class QHBoxLayout;
class InputAudioMixer;
class MasterAudioMixer;
class ShadowOverlay;

// The scroll area of the strip row; reports every move and resize.
class MixerScrollArea : public CustomScrollArea {
    Q_OBJECT
public:
    explicit MixerScrollArea(QWidget* parent = nullptr) : CustomScrollArea(parent) {}

Q_SIGNALS:
    void geometryChanged();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

// The audio mixer page: one strip per audio input of the switcher in a
// scrolling row, the external inputs and the master strip beside it. Level
// meters run only while the page is visible.
class AudioFrame : public QWidget {
    Q_OBJECT
public:
    explicit AudioFrame(QWidget* parent = nullptr);
    ~AudioFrame() override;
    // Rebuilds the strips for the switcher's audio mixer; empties the page
    // for null. While the page is hidden the strips (many widgets) are built
    // when it is first shown or asked for, so connecting does not wait for
    // a page nobody sees yet.
    void setSwitcher(IQMXSwitcher* switcher);

    // The strips in the scrolling row and in the side area, in order.
    QList<InputAudioMixer*> rowStrips() const;
    QList<InputAudioMixer*> sideStrips() const;
    MasterAudioMixer* masterStrip() const
    {
        ensureStrips();
        return m_master;
    }
    QHBoxLayout* sideLayout() const
    {
        ensureStrips();
        return m_sideLayout;
    }
    MixerScrollArea* scrollArea() const
    {
        ensureStrips();
        return m_scrollArea;
    }
    ShadowOverlay* leftShadow() const { return m_leftShadow; }
    ShadowOverlay* rightShadow() const { return m_rightShadow; }
    int stripsWidth() const;

public Q_SLOTS:
    void setVisible(bool visible) override;

private Q_SLOTS:
    void scrollAreaResized();
    void updateScrollAreaShadowDepth();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clearStrips();
    void buildStrips(IQMXSwitcher* switcher);
    // Builds the strips a hidden page put off.
    void ensureStrips() const;

    APIAudioMixer m_mixer;
    MixerScrollArea* m_scrollArea;
    CustomScrollBar* m_scrollBar;
    ShadowOverlay* m_leftShadow;
    ShadowOverlay* m_rightShadow;
    QWidget* m_stripRow;
    QHBoxLayout* m_rowLayout;
    QWidget* m_sideArea;
    QHBoxLayout* m_sideLayout;
    MasterAudioMixer* m_master;
    // The switcher whose strips wait to be built, while one does.
    COMPtr<IQMXSwitcher> m_pendingSwitcher;
    bool m_stripsPending = false;
};
