// The media pool's profile nodes: saving copies stills, clip frames and audio
// out of the transfer cache into the media folder beside the profile;
// restoring clears the pool and uploads them through the transfer queue,
// waiting on each transfer or an abort.
#include "ProfileMediaPool.h"
#include "ProfileSourceNodes.h"

#include "APIBstr.h"
#include "ClipAudioFile.h"
#include "FileAccess.h"
#include "ProfileFiles.h"
#include "ProfileTopLevel.h"
#include "SwitcherFrameIO.h"
#include "Transfer.h"
#include "TransferQueue.h"
#include "TransferQueueWaiter.h"

#include <QDir>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QWaitCondition>

#include <algorithm>

// Saves the pictures and sound of the switcher's media pool as files beside a profile and uploads
// them again on a restore. On a load, list items take the next valid slot or frame from a cursor
// in their parent. On a save, a node first compares hashes with a file already in place, then has
// the transfer cache copy its item. On a restore the pool is cleared before the uploads, which the
// rising restore passes put in order. A blocked node sleeps in a ProfileMediaWait, which a cache
// answer, a transfer's notice or an abort ends.
Q_DECLARE_LOGGING_CATEGORY(lcProfile)

const QString mediaFolderName = QStringLiteral("OVIK Media Pool");

namespace {

const QString kStillSuffix = QStringLiteral(".png");
const QString kAudioSuffix = QStringLiteral(".wav");

QString bstrText(BSTR text)
{
    QString out;
    bstrToQString(text, out);
    return out;
}

// The name without a trailing blank-separated unsigned number.
QString withoutNumber(const QString& name)
{
    // "Still 12" gives "Still": the last blank is at 5, the word after it is "12", and the five
    // characters before the blank remain. A name that ends in a blank has an empty last word and
    // comes back whole.
    const int blank = name.lastIndexOf(QLatin1Char(' '));
    const QString word = blank < 0 ? name : name.mid(blank + 1);
    if (word.isEmpty())
        return name;
    // Plain digits 0 to 9 are accepted and nothing else, so "Take -3" or "Take 1.5" keeps its
    // ending.
    for (QChar c : word)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return name;
    // A name that is a number alone, such as "7", leaves an empty base, and uniqueMediaName then
    // builds its candidates from the number it adds.
    return blank < 0 ? QString() : name.left(blank);
}

// The path as the profile stores it, relative to the profile's folder and with forward slashes:
// "Logo" with the still suffix gives "OVIK Media Pool/Logo.png".
QString stillOrAudioPath(const QString& name, const QString& suffix)
{
    return QStringLiteral("%1/%2%3").arg(mediaFolderName, mediaFileStem(name), suffix);
}

// Frames lie in a folder of their own named after the clip, and the file number counts from 1:
// frame 0 of "Intro" gives "OVIK Media Pool/Intro/Intro 0001.png". Four digits are a minimum
// width, so frame 9999 becomes "10000" and is not cut. The index is widened before 1 is added,
// which keeps the largest uint from wrapping to 0.
QString framePath(const QString& clipName, uint frameIndex)
{
    const QString stem = mediaFileStem(clipName);
    return QStringLiteral("%1/%2/%2 %3.png")
        .arg(mediaFolderName, stem)
        .arg(qulonglong(frameIndex) + 1, 4, 10, QLatin1Char('0'));
}

// A cancelled transfer becomes S_FALSE, which is not negative: the callers' test for result < 0
// passes it by, so a cancel is not told to the user as a failed upload, while their test for S_OK
// still keeps it from counting as restored.
HRESULT mapTransferResult(int result)
{
    switch (result) {
    case TransferResultComplete:
        return S_OK;
    case TransferResultCancelled:
        return S_FALSE;
    default:
        return E_FAIL;
    }
}

// A media item that is saved or restored without its file is a part of the
// profile that failed: the tree counts it, so the task does not end as
// complete, and the log says which item it was.
void noteMediaProblem(ProfileNode* node, const QString& text)
{
    // A node outside a tree has nowhere to count the problem, but the log line below is written
    // either way.
    if (node->tree())
        node->tree()->noteError(text);
    qCWarning(lcProfile).noquote() << text;
}

// A failed upload of a profile's media, told in the user's words where the
// queue knows whose failure it was: its file could not be read whole
// (fileReason, %1 the file's quoted name), or the switcher refused it. False
// when that is not known, or the connection ended (told as such elsewhere):
// the node's own failure then stands.
bool noteUploadFailure(ProfileNode* node, const Transfer& transfer, const QString& item, const QString& fileReason)
{
    // Asked before the failure kind, because a lost connection would otherwise be told once more
    // for each item whose upload it ended.
    if (TransferQueue::instance()->connectionEnded())
        return false;
    switch (transfer.failure()) {
    // Two texts are nested here: fileReason takes the quoted file name, then the whole takes the
    // item and that reason. Just the name of the file is shown, without its folder. A true return
    // means that the user has been told, and the callers then give S_OK so that the same failure
    // is not counted a second time.
    case TransferFailure::File:
        noteMediaProblem(node, ProfileMediaPool::tr("%1 was not restored: %2")
                                   .arg(item, fileReason.arg(QStringLiteral("\u201c%1\u201d")
                                                                 .arg(QFileInfo(transfer.failedFile().toLocalFile())
                                                                          .fileName()))));
        return true;
    case TransferFailure::Switcher:
        noteMediaProblem(node, ProfileMediaPool::tr("%1 was not restored: the switcher refused it.").arg(item));
        return true;
    case TransferFailure::Unknown:
        break;
    }
    return false;
}

// The %1 is left in the text on purpose; noteUploadFailure fills it with the name of the file that
// failed.
QString pictureReason() { return ProfileMediaPool::tr("%1 could not be read whole as a picture."); }

// The cast gives null for a null property as well as for one of another type, so the result of
// findProperty can be passed in unchecked.
bool stringOf(ProfileProperty* property, QString& out)
{
    auto* p = dynamic_cast<ProfilePropertyQString*>(property);
    return p && p->getString(out);
}

bool u32Of(ProfileProperty* property, uint& out)
{
    auto* p = dynamic_cast<ProfilePropertyU32*>(property);
    return p && p->getU32(out);
}

} // namespace

// Turns a name the user chose into one usable as a file name. The steps build on each other: "
// ../Logo " becomes " .._Logo " when the slash is replaced, ".._Logo" when trimmed and "_Logo"
// once the dots are gone. Different names can share a stem ("A/B" and "A\B" both give "A_B"),
// which is why uniqueMediaName compares stems and not names. Changing a step changes where later
// saves look for files that earlier ones wrote.
QString mediaFileStem(const QString& name)
{
    QString stem;
    stem.reserve(name.size());
    for (QChar c : name) {
        const ushort u = c.unicode();
        stem += (u < 0x20 || u == 0x7f || c == QLatin1Char('/') || c == QLatin1Char('\\')) ? QLatin1Char('_') : c;
    }
    stem = stem.trimmed();
    int dots = 0;
    // Leading dots would hide the file on Unix, and a name of one or two dots alone would mean a
    // folder. The trim that follows takes off blanks that stood behind the dots.
    while (dots < stem.size() && stem.at(dots) == QLatin1Char('.'))
        ++dots;
    stem = stem.mid(dots).trimmed();
    // Well inside every file system's name limit, with room for the suffix
    // and a frame number. Counted in bytes: 120 CJK characters are 360.
    stem = fitFileName(stem, QString(), kMediaStemBytes).trimmed();
    // A name made of nothing but blanks or dots has no characters left by now, and a bare suffix
    // would not do as a file name.
    if (stem.isEmpty())
        stem = QStringLiteral("Untitled");
    return stem;
}

// Finds a name whose file does not exist yet in the folder. The wanted name is returned unchanged
// when free; otherwise its number is taken off and 2 to 997 are tried in turn, so a taken "Logo 5"
// may become "Logo 2". An empty suffix makes the test look for a folder, as the clips need. When
// no candidate is free the result is false and `out` is not written.
bool uniqueMediaName(const QString& folder, const QString& name, const QString& suffix, QString& out)
{
    const QDir dir(folder);
    auto taken = [&](const QString& candidate) {
        return QFileInfo::exists(dir.filePath(mediaFileStem(candidate) + suffix));
    };
    if (!taken(name)) {
        out = name;
        return true;
    }
    const QString base = withoutNumber(name);
    for (int i = 2; i < 998; ++i) {
        // A long name gives way to the number; cut after it, every
        // candidate would be the same file.
        const QString candidate = fitFileName(base, QStringLiteral(" %1").arg(i), kMediaStemBytes);
        if (!taken(candidate)) {
            out = candidate;
            return true;
        }
    }
    return false;
}

// Resolves a path read from a profile to a file in the media folder beside that profile, or gives
// an empty string and the reason. The text of the path is judged first, then where it leads on
// disk. A file that does not exist is not refused here, so callers still have to test for it.
QString profileMediaFile(const QString& profileFile, const QString& relativePath, QString* refusal)
{
    auto refuse = [refusal](const QString& why) {
        if (refusal)
            *refusal = why;
        return QString();
    };
    if (relativePath.isEmpty())
        return refuse(QStringLiteral("it is empty"));
    // Tested by hand because Qt takes "C:\x" for a relative path on systems without drive letters,
    // and the same profile has to be judged alike everywhere.
    const bool drive =
        relativePath.size() >= 2 && relativePath.at(1) == QLatin1Char(':') && relativePath.at(0).isLetter();
    if (QDir::isAbsolutePath(relativePath) || relativePath.startsWith(QLatin1Char('/')) ||
        relativePath.startsWith(QLatin1Char('\\')) || drive)
        return refuse(QStringLiteral("it is absolute"));
    QStringList parts;
    // Split at both kinds of slash, so a backslash cannot carry a ".." past the test below where
    // it is no separator. Empty parts and "." are dropped, and the path is put together again from
    // the rest.
    for (const QString& part : relativePath.split(QRegularExpression(QStringLiteral("[/\\\\]")), Qt::SkipEmptyParts)) {
        // Refused wherever it stands, even when the path would end up inside: "OVIK Media
        // Pool/a/../b.png" is not accepted.
        if (part == QLatin1String(".."))
            return refuse(QStringLiteral("it climbs out of its folder"));
        if (part != QLatin1String("."))
            parts << part;
    }
    // Two parts are the least that can name a file: the media folder and something in it. The
    // folder's name by itself is refused.
    if (parts.size() < 2 || parts.first() != mediaFolderName)
        return refuse(QStringLiteral("it does not lie in the folder \"%1\"").arg(mediaFolderName));
    const QString profileFolder = QFileInfo(profileFile).absolutePath();
    const QString file = QDir::cleanPath(profileFolder + QLatin1Char('/') + parts.join(QLatin1Char('/')));
    // A link inside the media folder may still point anywhere.
    const QFileInfo info(file);
    // exists() follows links and is false for one whose target is gone, hence the second question.
    // Such a link has an empty canonical path, which fails the prefix test below and is refused.
    if (info.exists() || info.isSymLink()) {
        const QString mediaFolder = QFileInfo(profileFolder + QLatin1Char('/') + mediaFolderName).canonicalFilePath();
        const QString target = info.canonicalFilePath();
        // The added slash makes the prefix end at a folder's end; without it a target in "OVIK
        // Media Pool 2" would pass as lying in "OVIK Media Pool".
        if (mediaFolder.isEmpty() || !target.startsWith(mediaFolder + QLatin1Char('/')))
            return refuse(QStringLiteral("it leads out of the folder \"%1\"").arg(mediaFolderName));
    }
    return file;
}

// ---------------------------------------------------------------- waits

struct ProfileMediaWait {
    // Guards the fields below, which are shared by the thread that waits and those that report an
    // end, a frame or an abort. Change them under this mutex and wake the condition afterwards, or
    // a waiter may sleep through the change.
    QMutex mutex;
    QWaitCondition condition;
    bool done = false;
    // start() leaves this set, so an abort that arrives before the next request, or between two
    // frames of a clip, still ends the wait that follows.
    bool aborted = false;
    // Stands at E_FAIL from start() until an end is reported; it says something about the request
    // only together with `done`.
    HRESULT result = E_FAIL;
    // Used for clip uploads: the frames whose completion has not been reported yet. The other
    // waits leave it at 0.
    uint framesRemaining = 0;

    // Has to come before the request is handed out. Called after it, this could wipe the result of
    // a request that has already ended, and the wait would then last until an abort.
    void start(uint frames = 0)
    {
        QMutexLocker lock(&mutex);
        done = false;
        result = E_FAIL;
        framesRemaining = frames;
    }
    void finish(HRESULT r)
    {
        QMutexLocker lock(&mutex);
        done = true;
        result = r;
        condition.wakeAll();
    }
    void abort()
    {
        QMutexLocker lock(&mutex);
        aborted = true;
        condition.wakeAll();
    }
    // Until the end or an abort; the result (E_FAIL when aborted first).
    HRESULT wait()
    {
        // The loop tests the state again after each wake-up: a frame notice wakes the same
        // condition, and a condition variable may also wake for no reason.
        QMutexLocker lock(&mutex);
        while (!done && !aborted)
            condition.wait(&mutex);
        // When the end and an abort have both come in, the end wins, so finished work is reported
        // as such.
        return done ? result : E_FAIL;
    }
};

namespace {

// Copies one cached item into the profile folder through the cache's worker
// and waits for it. S_OK when the file was written; S_FALSE when the cache
// holds nothing current for the item; E_FAIL when the file could not be
// written, the file system's reason then being the save's cause.
template <class Request>
HRESULT copyFromCache(ProfileNode* node, ProfileMediaWait& wait, const QString& file, Request request)
{
    // Keeps the reason as the cause for the tree and writes it to the log. It returns E_FAIL
    // itself, so each failing step can leave the function in one statement.
    auto writeFailed = [node](const QString& reason) {
        if (node->tree())
            node->tree()->setCause(reason);
        qCWarning(lcProfile).noquote() << reason;
        return E_FAIL;
    };
    QString reason;
    // The test hook is asked here because the copy is normally written by the cache's worker,
    // which does not pass through copyProfileFile.
    if (const int error = profileWriteHookError(file))
        return writeFailed(profileWriteFailure(file, error));
    if (!makeProfileFolder(QFileInfo(file).absolutePath(), &reason))
        return writeFailed(reason);
    // Reset before the request is made, as the worker may finish the copy before request() has
    // even returned.
    wait.start();
    TransferCache* cache = TransferCache::instance();
    const QSharedPointer<CacheJob> job = request(cache);
    if (!job)
        return S_FALSE;
    const HRESULT result = wait.wait();
    // Every job that was handed out is ended here, also when an abort cut the wait short.
    cache->endRequest(job);
    // After an abort the result is passed on without a cause, and the second attempt below is not
    // made. The callers look at isAborted() before they tell the user anything.
    if (result == S_OK || node->isAborted())
        return result;
    // The worker only says that its copy failed. Copying the entry here, when
    // it is still the current one, tells why (or succeeds after all).
    const QString folder = TransferCacheWorker::cacheFolder();
    const QString source = folder + QLatin1Char('/') + job->name;
    // An entry that is gone or has been replaced since the request counts as not in the cache,
    // S_FALSE. Copying it anyway could put another picture or sound under this item's name.
    if (folder.isEmpty() || job->name.isEmpty() || !QFileInfo(source).isFile() ||
        !TransferCacheWorker::entryIsCurrent(*job, source))
        return S_FALSE;
    if (copyProfileFile(source, file, &reason))
        return S_OK;
    return writeFailed(reason);
}

// An item saved without its file, because the transfer cache could not give
// it, has no path in that file; saved again while the cache still cannot give
// it, it would have none again. Such a pair is the same when the rest is:
// told apart by the path alone, every autosave cycle would write a new file.
// `cacheHolds` answers whether a save now would keep the file.
bool equalsSavedWithoutFile(const ProfileNode& a, const ProfileNode& b, const std::function<bool()>& cacheHolds)
{
    // The special case needs a pair where exactly one side has a path and neither has children to
    // compare; anything else goes to the ordinary comparison. That call names ProfileNode
    // explicitly, because a plain equals() would reach the override that called this function and
    // recurse without end.
    ProfileProperty* pathA = a.findProperty(QStringLiteral("path"));
    ProfileProperty* pathB = b.findProperty(QStringLiteral("path"));
    if (!pathA || !pathB || pathA->isSet() == pathB->isSet() || !a.comparedChildren().empty() ||
        !b.comparedChildren().empty())
        return a.ProfileNode::equals(b);
    // Still S without its file in the last save, and S on the switcher now with a path built from
    // its name, are equal while the cache lacks the picture. Once the cache holds it they differ,
    // so a new save is made and keeps the picture.
    return a.propertiesEqual(b, QStringLiteral("path")) && !cacheHolds();
}

} // namespace

// ---------------------------------------------------------------- properties

namespace {

// The "path" of a still or of a clip's audio: built from the name, and on a
// save into a folder that already holds another file of that name, moved to
// a free name, which the switcher's item takes too.
class ProfilePropertyMediaPath : public ProfilePropertyQString {
public:
    using Rename = std::function<bool(const QString&)>;
    // Holds the name property by pointer, so both have to live in the same node. The rename
    // callback carries a changed name to the switcher, which a still and a clip's audio do by
    // different calls.
    ProfilePropertyMediaPath(ProfilePropertyQString* name, QString suffix, Rename rename)
        : ProfilePropertyQString(QStringLiteral("path")), m_nameProperty(name), m_suffix(std::move(suffix)),
          m_rename(std::move(rename))
    {}
    // On a load there is no folder yet: the path is simply built from the name and the disk is not
    // looked at.
    bool getFromApi(const QString&) override { return update(QString()); }

    // Called by writeXml after it found that the file at the present path does not hold this
    // item's content, so a file that exists here is taken for another item's. "Logo" then becomes
    // "Logo 2" in the name property, on the switcher and in the path, which keeps the three in
    // step. False means that no free name was found or the switcher refused it.
    bool update(const QString& folder)
    {
        QString name;
        if (!m_nameProperty->getString(name))
            return false;
        QString relative = stillOrAudioPath(name, m_suffix);
        if (!folder.isEmpty() && QFileInfo::exists(QDir(folder).filePath(relative))) {
            QString newName;
            if (!uniqueMediaName(QDir(folder).filePath(mediaFolderName), name, m_suffix, newName))
                return false;
            m_nameProperty->setString(newName);
            if (!m_rename(newName))
                return false;
            relative = stillOrAudioPath(newName, m_suffix);
        }
        return setString(relative);
    }

private:
    ProfilePropertyQString* m_nameProperty;
    QString m_suffix;
    Rename m_rename;
};

// Reads the name of the slot that the index property holds, so the index has to be set first. With
// no index the read fails.
class ProfilePropertyStillName : public ProfilePropertyQString {
public:
    ProfilePropertyStillName(IQMXSwitcherStills* stills, ProfilePropertyIndex* index)
        : ProfilePropertyQString(QStringLiteral("name")), m_stills(stills), m_index(index)
    {}
    bool getFromApi(const QString&) override
    {
        uint index = 0;
        ScopedBstr name;
        if (!m_stills || !m_index->getU32(index) || m_stills->GetName(index, name.receive()) < 0)
            return false;
        return setString(bstrText(name.get()));
    }

private:
    IQMXSwitcherStills* m_stills;
    ProfilePropertyIndex* m_index;
};

// The "name" of a clip's frames or of its audio: read while that part is
// valid, unset otherwise.
class ProfilePropertyClipPartName : public ProfilePropertyQString {
public:
    using IsValid = HRESULT (IQMXSwitcherClip::*)(BOOL*);
    using GetName = HRESULT (IQMXSwitcherClip::*)(BSTR*);
    // The two member pointers choose the part: IsValid with GetName for the frames, IsAudioValid
    // with GetAudioName for the sound.
    ProfilePropertyClipPartName(IQMXSwitcherClip* clip, IsValid isValid, GetName getName)
        : ProfilePropertyQString(QStringLiteral("name")), m_clip(clip), m_isValid(isValid), m_getName(getName)
    {}
    bool getFromApi(const QString&) override
    {
        BOOL valid = 0;
        if (!m_clip || (m_clip->*m_isValid)(&valid) < 0)
            return false;
        // An invalid part is no error: true is returned and the name stays unset, so a clip that
        // has sound but no valid frames can still be loaded.
        if (!valid)
            return true;
        ScopedBstr name;
        if ((m_clip->*m_getName)(name.receive()) < 0)
            return false;
        return setString(bstrText(name.get()));
    }

private:
    IQMXSwitcherClip* m_clip;
    IsValid m_isValid;
    GetName m_getName;
};

class ProfilePropertyClipFramePath : public ProfilePropertyQString {
public:
    ProfilePropertyClipFramePath(ProfilePropertyIndex* index, ProfileNodeClip* clip)
        : ProfilePropertyQString(QStringLiteral("path")), m_index(index), m_clip(clip)
    {}
    bool getFromApi(const QString&) override { return update(); }
    // Built from the clip's name as it is now and not kept in step by itself.
    // ProfileNodeClip::writeXml calls this for its frames after it has renamed the clip.
    bool update()
    {
        uint frame = 0;
        if (!m_index->getU32(frame))
            return false;
        QString name;
        m_clip->nameProperty()->getString(name);
        return setString(framePath(name, frame));
    }

private:
    ProfilePropertyIndex* m_index;
    ProfileNodeClip* m_clip;
};

} // namespace

// ---------------------------------------------------------------- used media

void collectUsedMedia(ProfileNode* players, QList<uint>& stills, QList<uint>& clips)
{
    // Emptied first, so a null node or one of another type gives two empty lists, and the items
    // then keep their default restore pass.
    stills.clear();
    clips.clear();
    if (auto* node = dynamic_cast<ProfileNodeMediaPlayers*>(players))
        node->collectUsedMedia(stills, clips);
}

// ---------------------------------------------------------------- MediaPool

ProfileMediaPool::ProfileMediaPool(IQMXSwitcher* switcher, ProfileNode* players)
    : ProfileNode(QStringLiteral("MediaPool"), QStringLiteral("Media"), QStringLiteral("Media Pool")),
      m_switcher(switcher), m_players(players)
{
    // The passes used here rise from 3: the pool and its two lists, then stills in use by the
    // players in 4, other stills in 5, clips in use in 6 and other clips in 7. Clearing the pool
    // has to stay before the uploads, or it would take away what they had just brought.
    setRestorePass(3);
}

ProfileMediaPool::~ProfileMediaPool() = default;

HRESULT ProfileMediaPool::setUp()
{
    // Drops what an earlier setup added, so that calling this again does not double the lists.
    clear();
    if (!m_switcher)
        return E_FAIL;
    const COMPtr<IQMXSwitcherMediaPool> pool = m_switcher.query<IQMXSwitcherMediaPool>();
    if (!pool)
        return E_FAIL;
    if (isAborted())
        return S_FALSE;
    COMPtr<IQMXSwitcherStills> stills;
    if (pool->GetStills(stills.releaseAndGetAddressOf()) < 0 || !stills)
        return E_FAIL;
    addChild(new ProfileNodeMediaPoolStills(stills.get(), m_switcher.get(), m_players));
    if (isAborted())
        return S_FALSE;
    addChild(new ProfileNodeMediaPoolClips(pool.get(), m_switcher.get(), m_players));
    return S_OK;
}

// Kept because media paths are relative to the profile file. It stays empty in a tree that was not
// read from a file, and mediaWithoutFiles then reports nothing.
HRESULT ProfileMediaPool::readXml(const QString& path)
{
    m_profilePath = path;
    return S_OK;
}

HRESULT ProfileMediaPool::restoreToApi(const QString&)
{
    // Listening before the cancel, so that its notice cannot be missed.
    TransferQueueWaiter waiter(m_switcher.get(), TransferQueue::instance());
    TransferQueue::instance()->cancelAllTransfers();
    // Lets running transfers wind down before the pool is cleared, so that one of them does not
    // fill a slot again afterwards. The wait is bounded, so a missing notice cannot hold up the
    // restore for good.
    waiter.waitAllCancelled(1000);
    const COMPtr<IQMXSwitcherMediaPool> pool = m_switcher.query<IQMXSwitcherMediaPool>();
    if (!pool)
        return E_FAIL;
    return pool->Clear();
}

QStringList ProfileMediaPool::mediaWithoutFiles() const
{
    QStringList missing;
    if (m_profilePath.isEmpty())
        return missing;
    // No path, a refused path and a path without an ordinary file behind it all count as lost,
    // since a restore could not bring back any of them.
    auto usable = [this](ProfileNode* node) {
        QString relative;
        if (!stringOf(node->findProperty(QStringLiteral("path")), relative))
            return false;
        const QString file = profileMediaFile(m_profilePath, relative);
        return !file.isEmpty() && QFileInfo(file).isFile();
    };
    auto quoted = [](ProfileNode* node) {
        QString name;
        stringOf(node->findProperty(QStringLiteral("name")), name);
        return QStringLiteral("\u201c%1\u201d").arg(name);
    };
    for (ProfileNode* area : children()) {
        for (ProfileNode* item : area->children()) {
            if (!item->isPresent())
                continue;
            uint index = 0;
            u32Of(item->findProperty(QStringLiteral("index")), index);
            if (item->elementName() == QLatin1String("Still")) {
                if (!usable(item))
                    missing << tr("Still %1 %2").arg(index + 1).arg(quoted(item));
                continue;
            }
            if (item->elementName() != QLatin1String("Clip"))
                continue;
            // Frames are summed up in one line for the clip, such as "Clip 2 “Intro” (3 of 120
            // frames)", in place of a line for each. The sound's text is held back until the loop
            // is over, so that it follows the frames' line wherever the audio part stands.
            int frames = 0, lost = 0;
            QString audio;
            for (ProfileNode* part : item->children()) {
                if (part->elementName() == QLatin1String("Frame")) {
                    ++frames;
                    lost += usable(part) ? 0 : 1;
                } else if (part->elementName() == QLatin1String("Audio") && !usable(part)) {
                    audio = tr("Clip %1 audio %2").arg(index + 1).arg(quoted(part));
                }
            }
            if (lost > 0)
                missing << tr("Clip %1 %2 (%3 of %4 frames)").arg(index + 1).arg(quoted(item)).arg(lost).arg(frames);
            if (!audio.isEmpty())
                missing << audio;
        }
    }
    return missing;
}

bool ProfileMediaPool::mediaMatchesSwitcher() const
{
    // An item saved without its file is told apart by its path alone, which
    // the tree compares; an item with one matches when that file exists and
    // holds the content of the hash the switcher gives.
    auto matches = [this](ProfileNode* node, const std::function<HRESULT(QMXSwitcherHash*)>& switcherHash,
                          bool (*fileMatches)(const QString&, const QMXSwitcherHash&)) {
        // An item with no path is passed as matching. For the others the tests are in order of
        // cost: the file's content is compared last, after the path, the file and the switcher's
        // hash have all been found. A hash that cannot be read counts as a difference.
        QString relative;
        if (!stringOf(node->findProperty(QStringLiteral("path")), relative))
            return true;
        const QString file = profileMediaFile(m_profilePath, relative);
        QMXSwitcherHash hash{};
        return !file.isEmpty() && QFileInfo(file).isFile() && switcherHash(&hash) >= 0 && fileMatches(file, hash);
    };
    for (ProfileNode* area : children()) {
        for (ProfileNode* item : area->children()) {
            if (!item->isPresent())
                continue;
            uint index = 0;
            if (auto* still = dynamic_cast<ProfileNodeStill*>(item)) {
                IQMXSwitcherStills* stills = still->stills();
                if (!u32Of(still->findProperty(QStringLiteral("index")), index) || !stills ||
                    !matches(
                        still, [&](QMXSwitcherHash* h) { return stills->GetHash(index, h); }, &frameFileMatchesHash))
                    return false;
                continue;
            }
            auto* clipNode = dynamic_cast<ProfileNodeClip*>(item);
            IQMXSwitcherClip* clip = clipNode ? clipNode->clip() : nullptr;
            if (!clip)
                continue;
            for (ProfileNode* part : clipNode->children()) {
                if (!part->isPresent())
                    continue;
                // A clip has two kinds of parts, as its setUp shows, so what is not a frame is
                // compared as sound.
                if (part->elementName() == QLatin1String("Frame")) {
                    if (!u32Of(part->findProperty(QStringLiteral("index")), index) ||
                        !matches(
                            part, [&](QMXSwitcherHash* h) { return clip->GetFrameHash(index, h); },
                            &frameFileMatchesHash))
                        return false;
                } else if (!matches(
                               part, [&](QMXSwitcherHash* h) { return clip->GetAudioHash(h); },
                               &ClipAudioFile::wavFileMatchesHash)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Walks the pool of a tree and gives a line for each path that has no file beside the profile.
// Items whose path was unset during the save do not show up here; writeXml has already reported
// those.
QStringList profileMediaFilesMissing(const ProfileTree& tree, const QString& profileFile)
{
    QStringList missing;
    ProfileNode* pool = tree.root() ? tree.root()->findChild(QStringLiteral("MediaPool")) : nullptr;
    if (!pool)
        return missing;
    QList<ProfileNode*> stack{pool};
    while (!stack.isEmpty()) {
        ProfileNode* node = stack.takeFirst();
        // A node left out of the profile takes its whole branch with it, so the frames of a
        // deselected clip are not reported one by one.
        if (!node->isSelected() || !node->isPresent() || node->isEmpty())
            continue;
        QString relative;
        if (stringOf(node->findProperty(QStringLiteral("path")), relative)) {
            const QString file = profileMediaFile(profileFile, relative);
            if (file.isEmpty() || !QFileInfo(file).isFile())
                missing << ProfileMediaPool::tr("The profile names \u201c%1\u201d, which was not written beside it.")
                               .arg(relative);
        }
        stack << node->children();
    }
    return missing;
}

// Counts whole items and not frames. With three stills of which two were uploaded, and a clip
// whose frames arrived but whose sound failed, `total` is 4 and `done` is 2. False means that the
// media pool takes no part in the restore, with both counts at 0.
bool profileMediaRestoreCount(const ProfileTree& tree, int& done, int& total)
{
    done = total = 0;
    ProfileNode* pool = tree.root() ? tree.root()->findChild(QStringLiteral("MediaPool")) : nullptr;
    if (!pool || !pool->isSelected() || !pool->isPresent())
        return false;
    for (ProfileNode* area : pool->children()) {
        if (!area->isSelected() || !area->isPresent())
            continue;
        for (ProfileNode* item : area->children()) {
            if (!item->isSelected() || !item->isPresent())
                continue;
            if (auto* still = dynamic_cast<ProfileNodeStill*>(item)) {
                ++total;
                done += still->isRestored() ? 1 : 0;
            } else if (auto* clip = dynamic_cast<ProfileNodeClip*>(item)) {
                // A clip slot the profile leaves empty is not an item.
                if (clip->children().isEmpty())
                    continue;
                ++total;
                done += clip->isRestored() ? 1 : 0;
            }
        }
    }
    return true;
}

QStringList profileMediaWithoutFiles(const ProfileTree& tree)
{
    if (!tree.root())
        return {};
    auto* pool = dynamic_cast<ProfileMediaPool*>(tree.root()->findChild(QStringLiteral("MediaPool")));
    return pool ? pool->mediaWithoutFiles() : QStringList();
}

// True also when the tree has no media pool or the pool is not present: with nothing to compare
// there is no difference to report.
bool profileMediaMatchesSwitcher(const ProfileTree& tree)
{
    if (!tree.root())
        return true;
    auto* pool = dynamic_cast<ProfileMediaPool*>(tree.root()->findChild(QStringLiteral("MediaPool")));
    return !pool || !pool->isPresent() || pool->mediaMatchesSwitcher();
}

// ---------------------------------------------------------------- Stills

ProfileNodeMediaPoolStills::ProfileNodeMediaPoolStills(IQMXSwitcherStills* stills, IQMXSwitcher* switcher,
                                                       ProfileNode* players)
    : ProfileNode(QStringLiteral("Stills"), QString(), QString()), m_stills(stills), m_switcher(switcher),
      m_players(players)
{
    setRestorePass(3);
    std::uint32_t count = 0;
    // A count that could not be read leaves the flag unset, which keeps it apart from a switcher
    // that really has no stills.
    if (m_stills && m_stills->GetCount(&count) >= 0) {
        m_stillCount = count;
        m_stillCountKnown = true;
    }
}

HRESULT ProfileNodeMediaPoolStills::setUp()
{
    // One template stands for all stills; createListItem makes the further ones. The test keeps a
    // second setup from adding another.
    if (listTemplates().isEmpty())
        addListTemplate(new ProfileNodeStill(m_stills.get(), this));
    return S_OK;
}

// Each call goes on from where the last one stopped, so successive list items get successive valid
// slots: with slots 0 and 2 filled out of three, the calls give 0, 2 and then false. A slot whose
// state cannot be read is passed over like an empty one. The cursor is not set back here.
bool ProfileNodeMediaPoolStills::nextValidStill(uint& index)
{
    while (m_nextStill < m_stillCount) {
        const uint i = m_nextStill++;
        BOOL valid = 0;
        if (m_stills->IsValid(i, &valid) >= 0 && valid) {
            index = i;
            return true;
        }
    }
    return false;
}

// Uploads nothing itself. It runs in pass 3 and moves the stills that the media players use from
// pass 5 to 4, so they are back before the others.
HRESULT ProfileNodeMediaPoolStills::restoreToApi(const QString&)
{
    QList<uint> stills, clips;
    collectUsedMedia(m_players, stills, clips);
    for (ProfileNode* child : children()) {
        uint index = 0;
        if (u32Of(child->findProperty(QStringLiteral("index")), index) && stills.contains(index))
            child->setRestorePass(4);
    }
    return S_OK;
}

// ---------------------------------------------------------------- Clips

ProfileNodeMediaPoolClips::ProfileNodeMediaPoolClips(IQMXSwitcherMediaPool* pool, IQMXSwitcher* switcher,
                                                     ProfileNode* players)
    : ProfileNode(QStringLiteral("Clips"), QString(), QString()), m_pool(pool), m_switcher(switcher), m_players(players)
{
    setRestorePass(3);
}

HRESULT ProfileNodeMediaPoolClips::setUp()
{
    std::uint32_t count = 0;
    if (!m_pool || m_pool->GetClipCount(&count) < 0)
        return E_FAIL;
    // A node is made for each slot, empty ones included; the clip's getFromApi sorts those out
    // later. The slot number is passed along, because a clip that cannot be fetched is skipped and
    // the position among the children would then be off.
    for (std::uint32_t i = 0; i < count; ++i) {
        COMPtr<IQMXSwitcherClip> clip;
        if (m_pool->GetClip(i, clip.releaseAndGetAddressOf()) >= 0 && clip)
            addChild(new ProfileNodeClip(clip.get(), i, this));
    }
    return S_OK;
}

HRESULT ProfileNodeMediaPoolClips::restoreToApi(const QString&)
{
    // The same preference as for the stills: clips in use by the players go from pass 7 to 6.
    QList<uint> stills, clips;
    collectUsedMedia(m_players, stills, clips);
    for (ProfileNode* child : children())
        if (auto* clip = dynamic_cast<ProfileNodeClip*>(child))
            if (clips.contains(clip->clipIndex()))
                clip->setRestorePass(6);
    return S_OK;
}

// ---------------------------------------------------------------- Still

ProfileNodeStill::ProfileNodeStill(IQMXSwitcherStills* stills, ProfileNodeMediaPoolStills* parent)
    : ProfileNode(QStringLiteral("Still"), QString(), QString()), m_stills(stills), m_parent(parent),
      m_wait(std::make_shared<ProfileMediaWait>())
{
    setWeight(10000);
    setRestorePass(5);
}

ProfileNodeStill::~ProfileNodeStill() = default;

HRESULT ProfileNodeStill::setUp()
{
    clear();
    m_index = new ProfilePropertyIndex(this, QString());
    m_name = new ProfilePropertyStillName(m_stills.get(), m_index);
    IQMXSwitcherStills* stills = m_stills.get();
    ProfilePropertyIndex* index = m_index;
    // Gives the switcher's still the new name when a save had to move the file to a free one. It
    // captures the interface and the index property, and reads the slot at the time of the call
    // because it is not known yet during setup.
    m_path = new ProfilePropertyMediaPath(m_name, kStillSuffix, [stills, index](const QString& newName) {
        uint i = 0;
        return stills && index->getU32(i) && stills->SetName(i, ScopedBstr(newName).get()) >= 0;
    });
    // Added in the order in which they depend on each other: the name is read for the index, and
    // the path is built from the name.
    addProperty(m_index);
    addProperty(m_name);
    addProperty(m_path);
    setRestorePass(restorePass());
    return S_OK;
}

// The new item shares the parent, and with it the cursor in nextValidStill: that is how each item
// gets a slot of its own.
ProfileNode* ProfileNodeStill::createListItem() { return new ProfileNodeStill(m_stills.get(), m_parent); }

void ProfileNodeStill::abort()
{
    // The flag goes first and the wake-up second. A thread woken from wait() looks at isAborted()
    // next; in the reverse order it could find the flag still unset and report a failure in place
    // of an abort.
    ProfileNode::abort();
    m_wait->abort();
}

void ProfileNodeStill::requestFinished(bool succeeded) { m_wait->finish(succeeded ? S_OK : E_FAIL); }

bool ProfileNodeStill::equals(const ProfileNode& other) const
{
    return equalsSavedWithoutFile(*this, other, [this] {
        uint index = 0;
        return m_index && m_index->getU32(index) && TransferCache::instance()->hasCurrentStill(int(index));
    });
}

HRESULT ProfileNodeStill::getFromApi(const QString&)
{
    uint index = 0;
    // S_FALSE says that no valid still is left, which is the ordinary end of the list and no
    // failure.
    if (!m_parent->nextValidStill(index))
        return S_FALSE;
    m_index->setU32(index);
    return S_OK;
}

HRESULT ProfileNodeStill::writeXml(const QString& folder)
{
    uint index = 0;
    QString relative;
    QMXSwitcherHash hash{};
    if (!m_index->getU32(index) || !m_path->getString(relative) || !m_stills || m_stills->GetHash(index, &hash) < 0)
        return E_FAIL;
    // The file beside the profile already holds this very picture, so its path is kept and nothing
    // is copied.
    if (frameFileMatchesHash(QDir(folder).filePath(relative), hash))
        return S_OK;
    auto* path = static_cast<ProfilePropertyMediaPath*>(m_path);
    // The path may have changed with the name, so it is read again before the file is worked out
    // from it.
    if (!path->update(folder) || !m_path->getString(relative))
        return E_FAIL;
    const QString file = QDir(folder).filePath(relative);
    const HRESULT copied = copyFromCache(
        this, *m_wait, file, [&](TransferCache* cache) { return cache->requestStillCopy(int(index), file, this); });
    // The profile must not name a file that was not written, so the path goes and the still is
    // saved with its index and name. S_FALSE is told here as missing from the cache; for E_FAIL
    // copyFromCache has already set the cause. Both end in S_OK, which lets the other items be
    // saved.
    if (copied != S_OK) {
        m_path->unset();
        if (copied == S_FALSE && !isAborted()) {
            QString name;
            m_name->getString(name);
            noteMediaProblem(this, tr("Still %1 \u201c%2\u201d is not in the transfer cache; the profile keeps "
                                      "its name but not its picture.")
                                       .arg(index + 1)
                                       .arg(name));
        }
    }
    return S_OK;
}

HRESULT ProfileNodeStill::restoreToApi(const QString& path)
{
    uint index = 0;
    if (!m_index->getU32(index))
        return E_FAIL;
    // Meant for a slot this switcher lacks: no other slot may take it.
    if (m_parent->lacksStill(index))
        return skipLacking();
    QString relative;
    // A still saved without its picture has no path. That was reported when it was saved, so there
    // is nothing to do and no failure.
    if (!m_path->getString(relative))
        return S_OK;
    QString refusal;
    const QString file = profileMediaFile(path, relative, &refusal);
    if (file.isEmpty()) {
        noteMediaProblem(this, tr("The picture of still %1 was not restored: its path \u201c%2\u201d was refused "
                                  "because %3.")
                                   .arg(index + 1)
                                   .arg(relative, refusal));
        return S_OK;
    }
    // Tried before the upload, so that the user gets the file's own problem and not just a failed
    // transfer.
    const QString unreadable = fileReadProblem(file);
    if (!unreadable.isEmpty()) {
        noteMediaProblem(this, tr("The picture of still %1 was not restored: %2").arg(index + 1).arg(unreadable));
        return S_OK;
    }
    QString name;
    m_name->getString(name);
    const QSharedPointer<StillTransfer> transfer =
        StillTransfer::createUpload(int(index), QUrl::fromLocalFile(file), name);
    if (!transfer)
        return E_FAIL;
    // The handlers get their own share of the wait. A transfer that ends after an abort, perhaps
    // when this node is gone, still has valid state to write to.
    const std::shared_ptr<ProfileMediaWait> wait = m_wait;
    // Connected directly, so the handler runs in the thread that emits. A queued call could need
    // the event loop of the very thread that sleeps in wait() below, and would then not arrive.
    connect(
        transfer.data(), &StillTransfer::complete, transfer.data(),
        [wait](QSharedPointer<StillTransfer>, TransferResult result, COMPtr<IQMXSwitcherFrame>, QMXSwitcherHash) {
            wait->finish(mapTransferResult(result));
        },
        Qt::DirectConnection);
    wait->start();
    if (!TransferQueue::instance()->queueStillTransfer(transfer))
        return E_FAIL;
    const HRESULT result = wait->wait();
    // The wait ended because of the abort or just beside it. The transfer is taken out of the
    // queue and the step ends as S_FALSE, so no failure is told.
    if (isAborted()) {
        TransferQueue::instance()->cancelStillTransfer(transfer);
        return S_FALSE;
    }
    // Read by profileMediaRestoreCount. A failure that has been told to the user still returns
    // S_OK below, so the return value could not serve for the count.
    m_restored = result == S_OK;
    if (result < 0 && noteUploadFailure(this, *transfer, tr("The picture of still %1").arg(index + 1), pictureReason()))
        return S_OK;
    return result;
}

// ---------------------------------------------------------------- Clip

ProfileNodeClip::ProfileNodeClip(IQMXSwitcherClip* clip, uint clipIndex, ProfileNodeMediaPoolClips* parent)
    : ProfileNode(QStringLiteral("Clip"), QString(), QString()), m_clip(clip), m_clipIndex(clipIndex), m_parent(parent),
      m_wait(std::make_shared<ProfileMediaWait>())
{
    setRestorePass(7);
}

ProfileNodeClip::~ProfileNodeClip() = default;

HRESULT ProfileNodeClip::setUp()
{
    clear();
    m_index = new ProfilePropertyIndex(this, QString());
    // Set during setup already, since a clip node belongs to a fixed slot, unlike a still, which
    // gets its slot when it is loaded.
    m_index->setU32(m_clipIndex);
    m_name = new ProfilePropertyClipPartName(m_clip.get(), &IQMXSwitcherClip::IsValid, &IQMXSwitcherClip::GetName);
    addProperty(m_index);
    addProperty(m_name);
    addListTemplate(new ProfileNodeClipFrame(m_clip.get(), this));
    addListTemplate(new ProfileNodeClipAudio(m_clip.get(), m_clipIndex, m_parent, this));
    setRestorePass(restorePass());
    return S_OK;
}

void ProfileNodeClip::abort()
{
    ProfileNode::abort();
    m_wait->abort();
}

void ProfileNodeClip::requestFinished(bool succeeded) { m_wait->finish(succeeded ? S_OK : E_FAIL); }

// A save leaves the frames of an unfinished clip on the switcher out of the
// file (writeXml): a clip loaded from the switcher compares without them.
std::vector<const ProfileNode*> ProfileNodeClip::comparedChildren() const
{
    std::vector<const ProfileNode*> out = ProfileNode::comparedChildren();
    BOOL valid = 1;
    // The full list is kept for a clip read from a file, for a valid clip, and when the switcher
    // cannot say. Frames are left out just when it reports the clip as not valid.
    if (!m_loadedFromSwitcher || !m_clip || m_clip->IsValid(&valid) < 0 || valid)
        return out;
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const ProfileNode* c) { return c->elementName() == QLatin1String("Frame"); }),
              out.end());
    return out;
}

bool ProfileNodeClip::isRestored() const
{
    {
        // The result may be written by a transfer's thread at this moment, so it is read under the
        // mutex.
        QMutexLocker lock(&m_wait->mutex);
        if (!m_wait->done || m_wait->result != S_OK)
            return false;
    }
    // Sound that the profile lacks or the user left out does not hold the clip back; sound that
    // was wanted and did not arrive does.
    for (ProfileNode* child : children())
        if (auto* audio = dynamic_cast<ProfileNodeClipAudio*>(child))
            if (audio->isSelected() && audio->isPresent() && !audio->isRestored())
                return false;
    return true;
}

// True once and false from then on. The list asks for audio items until one is refused, and a clip
// has a single sound: the first item takes it and the second ends the list.
bool ProfileNodeClip::takeAudio()
{
    if (m_audioTaken)
        return false;
    m_audioTaken = true;
    return true;
}

HRESULT ProfileNodeClip::readXml(const QString&)
{
    uint index = 0;
    if (!m_index || !m_index->getU32(index))
        return E_FAIL;
    // The slot written in the file replaces the one given at construction; uploads, messages and
    // the audio node go by it from here on.
    m_clipIndex = index;
    return S_OK;
}

HRESULT ProfileNodeClip::getFromApi(const QString&)
{
    BOOL valid = 0, audio = 0;
    std::uint32_t count = 0;
    if (!m_clip || m_clip->IsValid(&valid) < 0 || m_clip->IsAudioValid(&audio) < 0 || m_clip->GetFrameCount(&count) < 0)
        return E_FAIL;
    // Sets the bound for nextValidFrame, so it has to be stored before the frame items are loaded.
    // Until then the bound would let no frame through or use an older count.
    m_frameCount = count;
    m_loadedFromSwitcher = true;
    // A clip with valid sound alone is still an item. S_FALSE is for a slot with neither.
    return valid || audio ? S_OK : S_FALSE;
}

// Hands out the valid frames in rising order, one for each call: with frames 0, 1 and 3 valid out
// of four, the calls give 0, 1, 3 and then false. A frame whose state cannot be read ends the
// list, whereas the stills pass over such a slot.
bool ProfileNodeClip::nextValidFrame(uint& frame)
{
    while (m_nextFrame < m_frameCount) {
        BOOL valid = 0;
        if (m_clip->IsFrameValid(m_nextFrame, &valid) < 0)
            return false;
        const uint f = m_nextFrame++;
        if (valid) {
            frame = f;
            return true;
        }
    }
    return false;
}

HRESULT ProfileNodeClip::writeXml(const QString& folder)
{
    BOOL valid = 0;
    if (!m_clip || m_clip->IsValid(&valid) < 0)
        return S_FALSE;
    if (!valid) {
        BOOL audio = 0;
        if (m_clip->IsAudioValid(&audio) < 0 || !audio)
            return E_FAIL;
        // An unfinished clip (an upload that was cancelled) can keep frames
        // while the clip itself is not valid: they are not a clip to restore,
        // so the file keeps the audio alone and says the frames are left out.
        int left = 0;
        for (ProfileNode* child : children())
            if (child->elementName() == QLatin1String("Frame") && child->isSelected()) {
                // Deselecting is what keeps the frames out of the file, so this has an effect on
                // the tree that outlasts the call. The count is used for the message alone.
                child->setSelected(false);
                ++left;
            }
        if (left > 0 && !isAborted())
            noteMediaProblem(this, tr("Clip %1 is unfinished on the switcher (%2 of an upload that did not end); "
                                      "the profile keeps its audio but not its frames.")
                                       .arg(m_clipIndex + 1)
                                       .arg(left == 1 ? tr("1 frame") : tr("%1 frames").arg(left)));
        return S_OK;
    }
    struct FrameItem {
        ProfileNode* node;
        ProfilePropertyIndex* index;
        ProfilePropertyClipFramePath* path;
    };
    QList<FrameItem> frames;
    for (ProfileNode* child : children()) {
        if (child->elementName() != QLatin1String("Frame"))
            continue;
        frames << FrameItem{child, dynamic_cast<ProfilePropertyIndex*>(child->findProperty(QStringLiteral("index"))),
                            dynamic_cast<ProfilePropertyClipFramePath*>(child->findProperty(QStringLiteral("path")))};
    }
    // Works out where a frame's file belongs and what it should hold. `skip` with a true return
    // means a frame without an index or path, which has no file to handle; false means that the
    // switcher did not give the hash, and the save of the clip fails.
    auto fileAndHash = [&](const FrameItem& f, QString& file, QMXSwitcherHash& hash, bool& skip) -> bool {
        uint frame = 0;
        QString relative;
        skip = !f.index || !f.path || !f.index->getU32(frame) || !f.path->getString(relative);
        if (skip)
            return true;
        file = QDir(folder).filePath(relative);
        return m_clip->GetFrameHash(frame, &hash) >= 0;
    };
    // Another clip's pictures under this clip's folder name: the clip moves
    // to a free name, on the switcher as in the file.
    for (const FrameItem& f : frames) {
        QString file;
        QMXSwitcherHash hash{};
        bool skip = false;
        if (!fileAndHash(f, file, hash, skip))
            return E_FAIL;
        // No file in the way, or one that already holds this frame, is no reason to rename. Saving
        // the same clip again therefore keeps its name and its files.
        if (skip || !QFileInfo::exists(file) || frameFileMatchesHash(file, hash))
            continue;
        QString name, newName;
        if (!m_name->getString(name) ||
            !uniqueMediaName(QDir(folder).filePath(mediaFolderName), name, QString(), newName))
            return E_FAIL;
        // The frames' paths are built from this property, so it has to change before they are
        // updated. When "Intro" is taken by other pictures, the first file becomes "OVIK Media
        // Pool/Intro 2/Intro 2 0001.png". All frames move together, since a clip's pictures share
        // a folder.
        m_name->setString(newName);
        if (m_clip->SetName(ScopedBstr(newName).get()) < 0)
            return E_FAIL;
        for (const FrameItem& g : frames)
            if (g.path && !g.path->update())
                return E_FAIL;
    }
    // The copying starts only once the name is settled for all frames; otherwise some would lie in
    // the old folder and the rest in the new one.
    for (int i = 0; i < frames.size(); ++i) {
        QString file;
        QMXSwitcherHash hash{};
        bool skip = false;
        if (!fileAndHash(frames[i], file, hash, skip))
            return E_FAIL;
        if (skip || frameFileMatchesHash(file, hash))
            continue;
        uint frame = 0;
        frames[i].index->getU32(frame);
        const HRESULT copied = copyFromCache(this, *m_wait, file, [&](TransferCache* cache) {
            return cache->requestClipFrameCopy(int(m_clipIndex), int(frame), file, this);
        });
        if (copied == S_OK)
            continue;
        // The upload on restore fills frames in order: nothing after a gap.
        for (int j = i; j < frames.size(); ++j)
            if (frames[j].path)
                frames[j].path->unset();
        // Positions are counted from 1: with 100 frames and the first gap at i = 40, the text says
        // frames 41 to 100. A write error is not told here, since copyFromCache has set its cause.
        if (copied == S_FALSE && !isAborted()) {
            QString name;
            m_name->getString(name);
            noteMediaProblem(this, tr("Frames %1 to %2 of clip %3 \u201c%4\u201d are not in the transfer cache; "
                                      "the profile keeps the clip without them.")
                                       .arg(i + 1)
                                       .arg(frames.size())
                                       .arg(m_clipIndex + 1)
                                       .arg(name));
        }
        break;
    }
    return S_OK;
}

HRESULT ProfileNodeClip::restoreToApi(const QString& path)
{
    QVector<QUrl> urls;
    for (ProfileNode* child : children()) {
        if (child->elementName() != QLatin1String("Frame"))
            continue;
        QString relative;
        if (!stringOf(child->findProperty(QStringLiteral("path")), relative))
            continue;
        QString refusal;
        const QString file = profileMediaFile(path, relative, &refusal);
        if (file.isEmpty()) {
            noteMediaProblem(this, tr("A frame of clip %1 was not restored: its path \u201c%2\u201d was refused "
                                      "because %3.")
                                       .arg(m_clipIndex + 1)
                                       .arg(relative, refusal));
            continue;
        }
        const QString unreadable = fileReadProblem(file);
        if (!unreadable.isEmpty()) {
            noteMediaProblem(this, tr("A frame of clip %1 was not restored: %2").arg(m_clipIndex + 1).arg(unreadable));
            continue;
        }
        urls << QUrl::fromLocalFile(file);
    }
    // With nothing to upload the wait is marked as ended well by hand. The frame nodes then return
    // at once from waitForNextFrame and isRestored() holds for the frames, where an untouched wait
    // would let them sleep until an abort.
    if (urls.isEmpty()) {
        QMutexLocker lock(&m_wait->mutex);
        m_wait->result = S_OK;
        m_wait->done = true;
        m_wait->framesRemaining = 0;
        return S_OK;
    }
    QString name;
    m_name->getString(name);
    const QSharedPointer<ClipTransfer> transfer = ClipTransfer::createFramesUpload(int(m_clipIndex), urls, name, false);
    if (!transfer)
        return E_FAIL;
    const std::shared_ptr<ProfileMediaWait> wait = m_wait;
    connect(
        transfer.data(), &ClipTransfer::frameComplete, transfer.data(),
        [wait](QSharedPointer<ClipTransfer>, COMPtr<IQMXSwitcherFrame>, int, QMXSwitcherHash) {
            QMutexLocker lock(&wait->mutex);
            // Keeps the count from wrapping below 0 if more notices come than frames were queued.
            if (wait->framesRemaining > 0)
                --wait->framesRemaining;
            wait->condition.wakeAll();
        },
        Qt::DirectConnection);
    connect(
        transfer.data(), &ClipTransfer::complete, transfer.data(),
        [wait](QSharedPointer<ClipTransfer>, TransferResult result) { wait->finish(mapTransferResult(result)); },
        Qt::DirectConnection);
    wait->start(uint(urls.size()));
    // Kept because this call returns while the upload still runs: waitForNextFrame needs the
    // transfer later, to cancel it or to ask why it failed.
    m_transfer = transfer;
    if (!TransferQueue::instance()->queueClipTransfer(transfer))
        return E_FAIL;
    // The step ends as soon as the upload is queued. The frame nodes wait for it one after the
    // other, so the progress moves with each frame and not once for the whole clip.
    return S_OK;
}

HRESULT ProfileNodeClip::waitForNextFrame()
{
    QMutexLocker lock(&m_wait->mutex);
    // Any change from this value ends the wait, not just a step of one. With three frames queued
    // the first call waits for the count to leave 3. If two arrive in the meantime, the next call
    // starts from 1, and the last one waits for the end of the transfer.
    const uint before = m_wait->framesRemaining;
    while (!m_wait->done && !m_wait->aborted && m_wait->framesRemaining == before)
        m_wait->condition.wait(&m_wait->mutex);
    if (m_cancelSent || !m_wait->aborted) {
        // `result` is negative from the start, so it counts as a failure only once the wait is
        // over and this call saw no frame arrive. A frame that did arrive is good even if the
        // transfer fails right behind it.
        const bool failed =
            m_wait->result < 0 && m_wait->framesRemaining >= before && (m_wait->done || m_wait->aborted);
        if (!failed)
            return S_OK;
        // Told once for the clip where whose failure it was is known.
        lock.unlock();
        // The upload is one for all frames, so its failure would come up again in each frame node.
        // The first one to tell it sets the flag, and the others then end quietly with S_OK. When
        // the cause is not known, E_FAIL stands for the frame.
        if (m_failureTold ||
            (m_transfer && noteUploadFailure(this, *m_transfer, tr("A frame of clip %1").arg(m_clipIndex + 1),
                                             pictureReason()))) {
            m_failureTold = true;
            return S_OK;
        }
        return E_FAIL;
    }
    // Set under the lock, so the cancel goes out once however many frame nodes still follow. The
    // lock is released before the queue is called: the transfer's handlers are connected directly
    // and take the same mutex, so a cancel that ran them in this thread would block for good.
    m_cancelSent = true;
    lock.unlock();
    TransferQueue::instance()->cancelClipTransfer(m_transfer);
    return S_FALSE;
}

// ---------------------------------------------------------------- Frame

ProfileNodeClipFrame::ProfileNodeClipFrame(IQMXSwitcherClip* clip, ProfileNodeClip* parent)
    : ProfileNode(QStringLiteral("Frame"), QString(), QString()), m_clip(clip), m_parent(parent)
{
    setWeight(10000);
    setRestorePass(7);
}

HRESULT ProfileNodeClipFrame::setUp()
{
    clear();
    auto* index = new ProfilePropertyIndex(this, QString());
    addProperty(index);
    // The path reads the index property, so it is created with it and added after it.
    addProperty(new ProfilePropertyClipFramePath(index, m_parent));
    // Taken from the clip, so that a clip's frames wait in the same pass in which the clip queues
    // its upload.
    setRestorePass(m_parent->restorePass());
    return S_OK;
}

ProfileNode* ProfileNodeClipFrame::createListItem() { return new ProfileNodeClipFrame(m_clip.get(), m_parent); }

HRESULT ProfileNodeClipFrame::getFromApi(const QString&)
{
    uint frame = 0;
    if (!m_parent->nextValidFrame(frame))
        return S_FALSE;
    auto* index = dynamic_cast<ProfilePropertyIndex*>(findProperty(QStringLiteral("index")));
    return index && index->setU32(frame) ? S_OK : E_FAIL;
}

// Uploads nothing: the clip has queued all frames as one transfer, and each frame node waits for
// one step of it.
HRESULT ProfileNodeClipFrame::restoreToApi(const QString&) { return m_parent->waitForNextFrame(); }

// A save keeps no frame after one the cache cannot give: the file would
// keep this one only when the cache holds it and every frame before it.
bool ProfileNodeClipFrame::equals(const ProfileNode& other) const
{
    return equalsSavedWithoutFile(*this, other, [this] {
        // Goes through the clip's frames up to and including this one. For the third frame the
        // first three must all be in the cache; one gap among them means that a save now would
        // drop this frame too.
        for (ProfileNode* frame : m_parent->children()) {
            if (frame->elementName() != QLatin1String("Frame"))
                continue;
            uint index = 0;
            if (!u32Of(frame->findProperty(QStringLiteral("index")), index) ||
                !TransferCache::instance()->hasCurrentClipFrame(int(m_parent->clipIndex()), int(index)))
                return false;
            if (frame == this)
                return true;
        }
        return false;
    });
}

// ---------------------------------------------------------------- Audio

ProfileNodeClipAudio::ProfileNodeClipAudio(IQMXSwitcherClip* clip, uint clipIndex, ProfileNodeMediaPoolClips* clips,
                                           ProfileNodeClip* parent)
    : ProfileNode(QStringLiteral("Audio"), QString(), QString()), m_clip(clip), m_clipIndex(clipIndex), m_clips(clips),
      m_parent(parent), m_wait(std::make_shared<ProfileMediaWait>())
{
    setWeight(1000);
    setRestorePass(7);
}

ProfileNodeClipAudio::~ProfileNodeClipAudio() = default;

HRESULT ProfileNodeClipAudio::setUp()
{
    clear();
    // There is no index among the properties: a clip has one sound, and its slot comes from the
    // clip node.
    auto* name =
        new ProfilePropertyClipPartName(m_clip.get(), &IQMXSwitcherClip::IsAudioValid, &IQMXSwitcherClip::GetAudioName);
    IQMXSwitcherClip* clip = m_clip.get();
    addProperty(name);
    addProperty(new ProfilePropertyMediaPath(name, kAudioSuffix, [clip](const QString& newName) {
        return clip && clip->SetAudioName(ScopedBstr(newName).get()) >= 0;
    }));
    setRestorePass(m_parent->restorePass());
    return S_OK;
}

ProfileNode* ProfileNodeClipAudio::createListItem()
{
    return new ProfileNodeClipAudio(m_clip.get(), m_clipIndex, m_clips, m_parent);
}

void ProfileNodeClipAudio::abort()
{
    ProfileNode::abort();
    m_wait->abort();
}

void ProfileNodeClipAudio::requestFinished(bool succeeded) { m_wait->finish(succeeded ? S_OK : E_FAIL); }

bool ProfileNodeClipAudio::equals(const ProfileNode& other) const
{
    return equalsSavedWithoutFile(*this, other,
                                  [this] { return TransferCache::instance()->hasCurrentClipAudio(int(m_clipIndex)); });
}

HRESULT ProfileNodeClipAudio::readXml(const QString&)
{
    if (!m_parent)
        return E_FAIL;
    // The clip's own readXml has set its slot from the file, so the clip has to be read before its
    // sound.
    m_clipIndex = m_parent->clipIndex();
    return S_OK;
}

HRESULT ProfileNodeClipAudio::getFromApi(const QString&)
{
    if (!m_parent->takeAudio())
        return S_FALSE;
    BOOL valid = 0;
    if (!m_clip || m_clip->IsAudioValid(&valid) < 0)
        return E_FAIL;
    return valid ? S_OK : S_FALSE;
}

HRESULT ProfileNodeClipAudio::writeXml(const QString& folder)
{
    BOOL valid = 0;
    if (!m_clip || m_clip->IsAudioValid(&valid) < 0)
        return E_FAIL;
    if (!valid)
        return S_FALSE;
    auto* path = dynamic_cast<ProfilePropertyMediaPath*>(findProperty(QStringLiteral("path")));
    QString relative;
    QMXSwitcherHash hash{};
    if (!path || !path->getString(relative) || m_clip->GetAudioHash(&hash) < 0)
        return E_FAIL;
    // The sound is already beside the profile with the right content, so neither the name nor the
    // file is touched.
    if (ClipAudioFile::loadIfHashMatches(QDir(folder).filePath(relative), m_clips->pool(), hash))
        return S_OK;
    // Starts as "not in the cache", so that a failed update() below, for want of a free name, also
    // ends with the path unset and the user told.
    HRESULT copied = S_FALSE;
    if (path->update(folder) && path->getString(relative)) {
        const QString file = QDir(folder).filePath(relative);
        copied = copyFromCache(this, *m_wait, file, [&](TransferCache* cache) {
            return cache->requestClipAudioCopy(int(m_clipIndex), file, this);
        });
    }
    // Also when no free name was found: the path must never name a file
    // that holds other audio.
    if (copied != S_OK) {
        path->unset();
        // E_FAIL is left out because copyFromCache has already recorded why the file could not be
        // written.
        if (copied != E_FAIL && !isAborted()) {
            QString name;
            stringOf(findProperty(QStringLiteral("name")), name);
            noteMediaProblem(this, tr("The audio \u201c%1\u201d of clip %2 is not in the transfer cache; the profile "
                                      "keeps the clip without it.")
                                       .arg(name)
                                       .arg(m_clipIndex + 1));
        }
    }
    return S_OK;
}

HRESULT ProfileNodeClipAudio::restoreToApi(const QString& path)
{
    QString relative;
    if (!stringOf(findProperty(QStringLiteral("path")), relative))
        return S_OK;
    QString refusal;
    const QString file = profileMediaFile(path, relative, &refusal);
    if (file.isEmpty()) {
        noteMediaProblem(this, tr("The audio of clip %1 was not restored: its path \u201c%2\u201d was refused "
                                  "because %3.")
                                   .arg(m_clipIndex + 1)
                                   .arg(relative, refusal));
        return S_OK;
    }
    const QString unreadable = fileReadProblem(file);
    if (!unreadable.isEmpty()) {
        noteMediaProblem(this, tr("The audio of clip %1 was not restored: %2").arg(m_clipIndex + 1).arg(unreadable));
        return S_OK;
    }
    QString name;
    stringOf(findProperty(QStringLiteral("name")), name);
    const QSharedPointer<ClipTransfer> transfer =
        ClipTransfer::createAudioUpload(int(m_clipIndex), QUrl::fromLocalFile(file), name);
    if (!transfer)
        return E_FAIL;
    const std::shared_ptr<ProfileMediaWait> wait = m_wait;
    // The sound is in place when this notice brings an audio object; without one the upload counts
    // as failed.
    connect(
        transfer.data(), &ClipTransfer::audioComplete, transfer.data(),
        [wait](QSharedPointer<ClipTransfer>, COMPtr<IQMXSwitcherAudio> audio, QMXSwitcherHash) {
            wait->finish(audio ? S_OK : E_FAIL);
        },
        Qt::DirectConnection);
    // A successful end without an audio notice (the switcher's hash could not
    // be read) still ends the wait.
    connect(
        transfer.data(), &ClipTransfer::complete, transfer.data(),
        [wait](QSharedPointer<ClipTransfer>, TransferResult result) {
            // The first report stands: when the audio notice has already ended the wait, its
            // result must not be overwritten by the transfer's general one. finish() would do just
            // that, which is why it is not used here.
            QMutexLocker lock(&wait->mutex);
            if (wait->done)
                return;
            wait->done = true;
            wait->result = mapTransferResult(result);
            wait->condition.wakeAll();
        },
        Qt::DirectConnection);
    wait->start();
    if (!TransferQueue::instance()->queueClipTransfer(transfer))
        return E_FAIL;
    const HRESULT result = wait->wait();
    if (isAborted()) {
        TransferQueue::instance()->cancelClipTransfer(transfer);
        return S_FALSE;
    }
    m_restored = result == S_OK;
    if (result < 0 && noteUploadFailure(this, *transfer, tr("The audio of clip %1").arg(m_clipIndex + 1),
                                        tr("%1 could not be read whole as sound.")))
        return S_OK;
    return result;
}

// ---------------------------------------------------------------- registration

void registerMediaPoolProfileNodes()
{
    registerProfileTopLevelNode(QStringLiteral("MediaPool"), [](const ProfileTopLevelContext& context) -> ProfileNode* {
        // Looked up when the pool node is built, so the media players have to be in the tree by
        // then. Without them the pool still works, but no still or clip is restored ahead of the
        // others.
        ProfileNode* players = context.root ? context.root->findChild(QStringLiteral("MediaPlayers")) : nullptr;
        return new ProfileMediaPool(context.switcher, players);
    });
}
