// The media players palette: per player its name, transport buttons and the
// still or clip it plays.
#pragma once

#include "APIMediaPool.h"
#include "APIStills.h"
#include "COMPtr.h"
#include "SidebarWidgets.h"

#include <QList>
#include <QTimer>
#include <QVector>

class SidebarWidgetPixmapButton;
class SidebarWidgetMediaPlayers;

// One row of the media list. The index counts from 0 within its own type, so a clip and a still
// may share it; only type and index together identify an entry. The name is empty until one is
// reported, and again once the entry turns invalid.
struct MediaListEntry {
    QMXSwitcherMediaPlayerSourceType type;
    std::uint32_t index;
    QString name;
};

// Stands between the switcher and one row of controls. Callbacks from the switcher come in through
// the protected slots and leave as signals, while the user's actions come in through the public
// slots and go to the player. Connect the signals first, then call flush to fill the controls.
class SidebarModelMediaPlayer : public QObject {
    Q_OBJECT
public:
    SidebarModelMediaPlayer(int mediaPlayerIndex, IQMXSwitcherMediaPool* mediaPool,
                            IQMXSwitcherMediaPlayer* mediaPlayer, QObject* parent);
    ~SidebarModelMediaPlayer() override;

Q_SIGNALS:
    void controlsEnabledChanged(bool enabled);
    void nameChanged(const QString& name);
    void playingChanged(bool playing);
    void loopingChanged(bool looping);
    void atBeginChanged(bool atBegin);
    // The index is a row in the list last sent by mediaListChanged, not a clip or still number.
    void mediaChanged(int index);
    void mediaListChanged(const QStringList& mediaList);

protected Q_SLOTS:
    void onSourceChanged(QMXSwitcherMediaPlayerSourceType type, uint32_t index);
    void onAtBeginningChanged(bool isAtBeginning);
    void onStillNameChanged(int index, const QString& name);
    void onClipNameChanged(uint32_t index, const QString& name);
    void onSourceNameChanged(QMXSwitcherMediaPlayerSourceType type, uint32_t index, const QString& name);
    void onClipValidChanged(uint32_t index, bool isValid);
    void onStillValidChanged(int index, bool isValid);
    void onValidChanged(QMXSwitcherMediaPlayerSourceType type, uint32_t index, bool isValid);
    void updateMediaList();

public Q_SLOTS:
    void flush();
    void userPressedAtStart();
    void userPressedPlay();
    void userPressedPrev();
    void userPressedNext();
    void userPressedLoop();
    void userChangedMedia(int mediaIndex);

private:
    // Entries of one type, counted.
    std::uint32_t countOf(QMXSwitcherMediaPlayerSourceType type) const;
    int positionOf(QMXSwitcherMediaPlayerSourceType type, std::uint32_t index) const;
    void releaseAll();

    // Counts from 0; the displayed name adds 1.
    int m_mediaPlayerIndex;
    // Position in m_entries, or -1 until a listed source has been reported.
    int m_currentEntry = -1;
    // Clips first, then stills. Filled in the constructor; later changes touch only the names, so
    // rows keep their positions.
    QVector<MediaListEntry> m_entries;
    // Null after a failed setup, which turns the user slots into no-ops.
    COMPtr<IQMXSwitcherMediaPlayer> m_mediaPlayer;
    // Owned by the model and deleted in releaseAll, as are the clip callbacks below.
    APIMediaPlayerCallback* m_mediaPlayerCallback = nullptr;
    APIStillsCallback m_stillsCallback;
    // Position n belongs to clip n.
    QList<APIClipCallback*> m_clipCallbacks;
    QTimer m_updateTimer;
};

// Groups the widgets of one player. User input leaves as signals, and the public slots show what
// the model reports without sending it back.
class SidebarWidgetMediaPlayerControls : public QObject {
    Q_OBJECT
public:
    explicit SidebarWidgetMediaPlayerControls(SidebarWidgetMediaPlayers* parent);

    SidebarWidgetLabel* nameLabel() const { return m_nameLabel; }
    SidebarWidgetPixmapButton* atStartButton() const { return m_atStart; }
    SidebarWidgetPixmapButton* playButton() const { return m_play; }
    SidebarWidgetPixmapButton* prevButton() const { return m_prev; }
    SidebarWidgetPixmapButton* nextButton() const { return m_next; }
    SidebarWidgetPixmapButton* loopButton() const { return m_loop; }
    SidebarWidgetComboBox* mediaCombo() const { return m_mediaCombo; }
    void layoutGroup(int top);

Q_SIGNALS:
    void atStartPressed();
    void playPressed();
    void prevPressed();
    void nextPressed();
    void loopPressed();
    void mediaChanged(int mediaIndex);

public Q_SLOTS:
    void setControlsEnabled(bool enabled);
    void setName(const QString& name);
    void setPlaying(bool playing);
    void setLooping(bool looping);
    void setAtBegin(bool atBegin);
    void setMedia(int mediaIndex);
    void setMediaList(const QStringList& mediaList);

protected Q_SLOTS:
    void onMediaIndexChanged(int index);

private:
    // While false, setPlaying, setLooping and setAtBegin are ignored, so their values are not kept
    // for later.
    bool m_controlsEnabled = true;
    SidebarWidgetLabel* m_nameLabel;
    // Children of the palette, which deletes them.
    SidebarWidgetPixmapButton *m_atStart, *m_play, *m_prev, *m_next, *m_loop;
    SidebarWidgetComboBox* m_mediaCombo;
    SidebarWidgetLabel* m_mediaLabel;
};

// Stacks the players' rows at equal distances, with a line between neighbours. It is empty until
// connectToModels creates the rows.
class SidebarWidgetMediaPlayers : public SidebarWidgetBase {
    Q_OBJECT
public:
    explicit SidebarWidgetMediaPlayers(QWidget* parent = nullptr);
    QList<SidebarWidgetMediaPlayerControls*> controls() const { return m_controls; }
    SidebarWidgetBorder* border() const { return m_border; }

public Q_SLOTS:
    void connectToModels(const QList<SidebarModelMediaPlayer*>& models);

private:
    void layoutWidget();

    QList<SidebarWidgetMediaPlayerControls*> m_controls;
    SidebarWidgetBorder* m_border;
};
