// One switcher media player as the media page sees it. The status model
// follows the player's source and its tally (either of the two inputs that
// carry the player's fill and key on program or preview); the pool model
// owns one per player to mark the slots in use. The player model adds what
// a player item shows: the name and kind of its source, a preview from the
// transfer cache, the drag payload and two layout hints; a pool still or
// clip dropped on it becomes its source. Nothing is cached: every signal
// comes from reading the switcher again.
#pragma once

#include "APIInput.h"
#include "APIMediaPool.h"
#include "APIStills.h"
#include "COMPtr.h"
#include "MediaDragInfo.h"
#include "SwitcherPainter.h"
#include "Transfer.h"

#include <QFont>
#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>

// The port types of the inputs that carry a media player's fill and key.
constexpr QMXSwitcherPortType kMediaPlayerFillPortType = qmxPortTypeMediaPlayerFill;
constexpr QMXSwitcherPortType kMediaPlayerKeyPortType = qmxPortTypeMediaPlayerCut;

// The switcher's media players in its own order. False when they cannot be
// listed (the list then holds those found before the failure).
bool listMediaPlayers(IQMXSwitcher* switcher, QList<COMPtr<IQMXSwitcherMediaPlayer>>& players);

class MediaPlayerStatusModel : public QObject {
    Q_OBJECT
public:
    explicit MediaPlayerStatusModel(QObject* parent = nullptr);
    ~MediaPlayerStatusModel() override;

    // Attaches to a player (its index in the switcher's player list), or
    // with nulls detaches. Emits nothing.
    void setMediaPlayer(IQMXSwitcher* switcher, IQMXSwitcherMediaPlayer* player, int mediaPlayerIndex);
    bool source(QMXSwitcherMediaPlayerSourceType* type, uint32_t* index) const;
    // False unless both inputs are held and all four reads succeed.
    bool tally(bool* programTallied, bool* previewTallied) const;
    // Source, then tally, each when it can be read.
    void flush();

    int mediaPlayerIndex() const { return m_mediaPlayerIndex; }
    IQMXSwitcherMediaPlayer* mediaPlayer() const { return m_mediaPlayer.get(); }
    bool hasTallyInputs() const { return m_fillInput && m_keyInput; }

Q_SIGNALS:
    void sourceChanged(int mediaPlayerIndex, QMXSwitcherMediaPlayerSourceType sourceType, uint32_t sourceIndex);
    void tallyChanged(int mediaPlayerIndex, bool programTallied, bool previewTallied);

private:
    void onPlayerSourceChanged();
    void onInputTallyChanged();

    COMPtr<IQMXSwitcherMediaPlayer> m_mediaPlayer;
    int m_mediaPlayerIndex = -1;
    APIMediaPlayerCallback* m_mediaPlayerCallback = nullptr;
    COMPtr<IQMXSwitcherInput> m_fillInput;
    APIInputCallback* m_fillInputCallback = nullptr;
    COMPtr<IQMXSwitcherInput> m_keyInput;
    APIInputCallback* m_keyInputCallback = nullptr;
};

class MediaPlayerModel : public MediaPlayerStatusModel {
    Q_OBJECT
public:
    explicit MediaPlayerModel(QObject* parent = nullptr);
    ~MediaPlayerModel() override;

    // Called once by the view; mediaPlayerCount sets the layout hints.
    void setMediaPlayer(IQMXSwitcher* switcher, IQMXSwitcherMediaPlayer* player, int mediaPlayerIndex,
                        int mediaPlayerCount);
    void updateName(QMXSwitcherMediaPlayerSourceType type, uint32_t index);
    void updatePreview(QMXSwitcherMediaPlayerSourceType type, uint32_t index);

Q_SIGNALS:
    void mediaPlayerChanged(int mediaPlayer);
    void tallyChanged(bool programTallied, bool previewTallied);
    void nameChanged(QString name);
    void descriptionChanged(QString description);
    void iconChanged(SwitcherPixmap icon);
    void dragInfoChanged(MediaDragInfo dragInfo);
    void previewChanged(QImage preview);
    void spacingChanged(QPointF spacing);
    void nameFontSizeChanged(QFont nameFont);

public Q_SLOTS:
    // A pool still or clip dropped on the player becomes its source.
    void drop(MediaDragInfo& dropInfo);

private Q_SLOTS:
    // Re-derives everything from the source, when it is (type, index).
    void updateSource(int mediaPlayerIndex, QMXSwitcherMediaPlayerSourceType type, uint32_t index);
    void stillNameChanged(int index, QString name);
    void stillValidChanged(int index, bool valid);
    void stillHashChanged(int index, QMXSwitcherHash hash);
    void clipNameChanged(uint32_t index, QString name);
    void clipValidChanged(uint32_t index, bool valid);
    void stillXferQueued(QSharedPointer<StillTransfer> transfer);
    void stillXferComplete(QSharedPointer<StillTransfer> transfer, TransferResult result,
                           COMPtr<IQMXSwitcherFrame> frame, QMXSwitcherHash hash);
    void clipXferQueued(QSharedPointer<ClipTransfer> transfer);
    void clipFrameXferComplete(QSharedPointer<ClipTransfer> transfer, COMPtr<IQMXSwitcherFrame> frame,
                               int frameIndex, QMXSwitcherHash hash);
    void updatePreviewFinished();
    void updateTally(int mediaPlayerIndex, bool programTallied, bool previewTallied);

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherStills> m_stills;
    QList<COMPtr<IQMXSwitcherClip>> m_clips;
    QList<APIClipCallback*> m_clipCallbacks;
    APIStillsCallback m_stillsCallback;
    QFutureWatcher<QImage> m_previewWatcher;
};
