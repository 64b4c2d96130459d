// The switcher's media pool in a profile: every still, and every clip with
// its frames and its audio. The XML keeps names and relative paths; the
// pictures and the audio are files in the folder "OVIK Media Pool" beside
// it. Saving copies them out of the transfer cache (never downloading);
// restoring clears the pool and uploads the files through the transfer
// queue in passes 3 to 7, the media that players show first. The hooks run
// on a profile task thread and block it while a copy or a transfer runs.
#pragma once

#include "COMPtr.h"
#include "ProfileNode.h"
#include "ProfileProperty.h"
#include "TransferCache.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <memory>

class ClipTransfer;
class ProfileTree;

extern const QString mediaFolderName; // "OVIK Media Pool"

// The longest media file stem, in UTF-8 bytes: a clip's frames are named
// "<stem>/<stem> 0001.png", well inside the file system's 255.
constexpr int kMediaStemBytes = 120;

// A file or folder name made from a name the switcher gave: separators and
// control characters become '_', leading dots and surrounding blanks go,
// it is cut to kMediaStemBytes, and it is never empty. The result never
// leaves the folder it is put in.
QString mediaFileStem(const QString& name);

// Finds a name whose file (stem made by mediaFileStem, then suffix) does not
// exist in `folder`: the name itself, then the name with its trailing number
// replaced by 2, 3, ... 997. False when none is free.
bool uniqueMediaName(const QString& folder, const QString& name, const QString& suffix, QString& out);

// Where a media path read from a profile lies: the absolute path inside the
// profile's media folder, or empty with the reason when the path is absolute,
// climbs out with "..", or leads anywhere but the media folder.
QString profileMediaFile(const QString& profileFile, const QString& relativePath, QString* refusal = nullptr);

// What a node waits for: a cache copy, or a transfer of the transfer queue.
// Shared with the transfer's signal handlers, so that a late signal never
// reaches a node that is gone.
struct ProfileMediaWait;

class ProfileNodeMediaPoolStills;
class ProfileNodeMediaPoolClips;
class ProfileNodeClip;

class ProfileMediaPool : public ProfileNode {
    Q_OBJECT
public:
    // players: the tree's "MediaPlayers" node (may be null).
    ProfileMediaPool(IQMXSwitcher* switcher, ProfileNode* players);
    ~ProfileMediaPool() override;
    HRESULT setUp() override;
    HRESULT readXml(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;

    // The media of a profile read from a file that have no usable file
    // beside it (saved without a path, the file missing, or a refused path),
    // one text per item: "Still 3 “Logo”", "Clip 1 “Intro” (2 of 5 frames)".
    QStringList mediaWithoutFiles() const;
    // For a profile read from a file: whether each of its pictures and each
    // clip's audio is, by content hash, what the switcher holds in that
    // place now. Names alone miss a picture replaced under the same name.
    bool mediaMatchesSwitcher() const;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileNode* m_players;
    QString m_profilePath;
};

class ProfileNodeMediaPoolStills : public ProfileNode {
    Q_OBJECT
public:
    ProfileNodeMediaPoolStills(IQMXSwitcherStills* stills, IQMXSwitcher* switcher, ProfileNode* players);
    HRESULT setUp() override;
    HRESULT restoreToApi(const QString& path) override;
    bool nextValidStill(uint& index);
    IQMXSwitcherStills* stills() const { return m_stills.get(); }
    // Whether the switcher has no still slot of that index (a profile of a
    // larger model); false while the slot count is unknown.
    bool lacksStill(uint index) const { return m_stillCountKnown && index >= m_stillCount; }

private:
    COMPtr<IQMXSwitcherStills> m_stills;
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileNode* m_players;
    uint m_stillCount = 0;
    bool m_stillCountKnown = false;
    uint m_nextStill = 0;
};

class ProfileNodeMediaPoolClips : public ProfileNode {
    Q_OBJECT
public:
    ProfileNodeMediaPoolClips(IQMXSwitcherMediaPool* pool, IQMXSwitcher* switcher, ProfileNode* players);
    HRESULT setUp() override;
    HRESULT restoreToApi(const QString& path) override;
    IQMXSwitcherMediaPool* pool() const { return m_pool.get(); }

private:
    COMPtr<IQMXSwitcherMediaPool> m_pool;
    COMPtr<IQMXSwitcher> m_switcher;
    ProfileNode* m_players;
};

class ProfileNodeStill : public ProfileNode, public TransferCacheResult {
    Q_OBJECT
public:
    ProfileNodeStill(IQMXSwitcherStills* stills, ProfileNodeMediaPoolStills* parent);
    ~ProfileNodeStill() override;
    HRESULT writeXml(const QString& folder) override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    HRESULT setUp() override;
    ProfileNode* createListItem() override;
    void abort() override;
    void requestFinished(bool succeeded) override;
    // Without its picture in the other, the same while the cache cannot give it.
    bool equals(const ProfileNode& other) const override;
    // True once a restore has uploaded the still.
    bool isRestored() const { return m_restored.load(); }

    IQMXSwitcherStills* stills() const { return m_stills.get(); }

private:
    COMPtr<IQMXSwitcherStills> m_stills;
    ProfileNodeMediaPoolStills* m_parent;
    ProfilePropertyIndex* m_index = nullptr;
    ProfilePropertyQString* m_name = nullptr;
    ProfilePropertyQString* m_path = nullptr;
    std::shared_ptr<ProfileMediaWait> m_wait;
    std::atomic<bool> m_restored{false};
};

class ProfileNodeClip : public ProfileNode, public TransferCacheResult {
    Q_OBJECT
public:
    ProfileNodeClip(IQMXSwitcherClip* clip, uint clipIndex, ProfileNodeMediaPoolClips* parent);
    ~ProfileNodeClip() override;
    HRESULT readXml(const QString& path) override;
    HRESULT writeXml(const QString& folder) override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    HRESULT setUp() override;
    void abort() override;
    void requestFinished(bool succeeded) override;

    bool nextValidFrame(uint& frame);
    // Returns when the next frame of the running upload has arrived, or the
    // upload ended or the task was aborted.
    HRESULT waitForNextFrame();
    // Marks the clip's audio as taken by a list item (at most one per clip).
    bool takeAudio();
    // True once a restore has uploaded the clip's frames and its audio.
    bool isRestored() const;
    std::vector<const ProfileNode*> comparedChildren() const override;

    IQMXSwitcherClip* clip() const { return m_clip.get(); }
    uint clipIndex() const { return m_clipIndex; }
    ProfilePropertyQString* nameProperty() const { return m_name; }
    ProfileNodeMediaPoolClips* clips() const { return m_parent; }

private:
    COMPtr<IQMXSwitcherClip> m_clip;
    uint m_clipIndex;
    ProfileNodeMediaPoolClips* m_parent;
    ProfilePropertyIndex* m_index = nullptr;
    ProfilePropertyQString* m_name = nullptr;
    uint m_nextFrame = 0;
    uint m_frameCount = 0;
    bool m_audioTaken = false;
    bool m_loadedFromSwitcher = false;
    std::shared_ptr<ProfileMediaWait> m_wait;
    QSharedPointer<ClipTransfer> m_transfer;
    bool m_cancelSent = false;
    bool m_failureTold = false;
};

class ProfileNodeClipFrame : public ProfileNode {
    Q_OBJECT
public:
    ProfileNodeClipFrame(IQMXSwitcherClip* clip, ProfileNodeClip* parent);
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    bool equals(const ProfileNode& other) const override;
    HRESULT setUp() override;
    ProfileNode* createListItem() override;

private:
    COMPtr<IQMXSwitcherClip> m_clip;
    ProfileNodeClip* m_parent;
};

class ProfileNodeClipAudio : public ProfileNode, public TransferCacheResult {
    Q_OBJECT
public:
    ProfileNodeClipAudio(IQMXSwitcherClip* clip, uint clipIndex, ProfileNodeMediaPoolClips* clips,
                         ProfileNodeClip* parent);
    ~ProfileNodeClipAudio() override;
    HRESULT readXml(const QString& path) override;
    HRESULT writeXml(const QString& folder) override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    HRESULT setUp() override;
    ProfileNode* createListItem() override;
    void abort() override;
    void requestFinished(bool succeeded) override;
    bool equals(const ProfileNode& other) const override;
    bool isRestored() const { return m_restored.load(); }

private:
    COMPtr<IQMXSwitcherClip> m_clip;
    uint m_clipIndex;
    ProfileNodeMediaPoolClips* m_clips;
    ProfileNodeClip* m_parent;
    std::shared_ptr<ProfileMediaWait> m_wait;
    std::atomic<bool> m_restored{false};
};

// The stills and clips that media players use once the profile is
// restored, from the tree's "MediaPlayers" node; none without one. Lists
// keep the players' order and may repeat a slot.
void collectUsedMedia(ProfileNode* players, QList<uint>& stills, QList<uint>& clips);

// After a save to `profileFile`: the media files the written tree names
// that do not exist beside it, one text per file.
QStringList profileMediaFilesMissing(const ProfileTree& tree, const QString& profileFile);

// After a restore: how many of the chosen stills and clips were uploaded
// whole. False when the media pool was not part of the restore.
bool profileMediaRestoreCount(const ProfileTree& tree, int& done, int& total);

// The tree's media pool node's mediaWithoutFiles(); empty without one.
QStringList profileMediaWithoutFiles(const ProfileTree& tree);

// The tree's media pool node's mediaMatchesSwitcher(); true without one
// (a tree that holds no media has none to differ).
bool profileMediaMatchesSwitcher(const ProfileTree& tree);

// Joins the media pool area to every profile tree made from now on.
void registerMediaPoolProfileNodes();
