// Still and clip transfers: the factories for each kind and direction, and
// the name a transfer shows (the one given, or the first file's base name).
#include "Transfer.h"

#include <QImageReader>

#include "TransferLock.h"

#include <QFileInfo>

// Builds still and clip transfers and guards the state that changes while one is under way. The
// factories fix the index, direction, name and files at construction, so these are read without a
// lock. The failure, frame, audio and frame count can be set later, and their accessors share the
// base class's mutex, each holding it only long enough to copy or assign.
Transfer::Transfer(int index, bool download, QString name)
    : m_index(index), m_download(download), m_name(std::move(name))
{
}

TransferFailure Transfer::failure() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failure;
}

QUrl Transfer::failedFile() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failedFile;
}

// Both values change under one lock, and leaving out the file clears an earlier one. failure() and
// failedFile() lock separately, so a pair of reads can still straddle a call to this.
void Transfer::setFailure(TransferFailure failure, const QUrl& file)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failure = failure;
    m_failedFile = file;
}

QString Transfer::nameFor(const QString& name, const QVector<QUrl>& urls)
{
    if (!name.isEmpty())
        return name;
    // baseName() stops at the first dot, so "title.v2.png" gives "title". A URL that is not a
    // local file gives an empty name.
    if (!urls.isEmpty())
        return QFileInfo(urls.first().toLocalFile()).baseName();
    return {};
}

StillTransfer::StillTransfer(int index, bool download, const QUrl& url, const QString& name)
    : Transfer(index, download, name), m_url(url)
{
}

QSharedPointer<StillTransfer> StillTransfer::createDownload(int stillIndex)
{
    // The constructor is private, which rules out QSharedPointer::create(); the new object goes
    // straight into its owner.
    return QSharedPointer<StillTransfer>(new StillTransfer(stillIndex, true, QUrl(), QString()));
}

QSharedPointer<StillTransfer> StillTransfer::createUpload(int stillIndex, const QUrl& fileUrl, const QString& name)
{
    return QSharedPointer<StillTransfer>(
        new StillTransfer(stillIndex, false, fileUrl, nameFor(name, QVector<QUrl>{fileUrl})));
}

COMPtr<IQMXSwitcherFrame> StillTransfer::frame() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frame;
}

void StillTransfer::setFrame(COMPtr<IQMXSwitcherFrame> frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame = frame;
}

ClipTransfer::ClipTransfer(int index, bool download, bool audio, int frameCount, bool middleFrameFirst,
                           QVector<QUrl> urls, const QString& name)
    : Transfer(index, download, name), m_urls(std::move(urls)), m_audio(audio), m_frameCount(frameCount),
      m_middleFrameFirst(middleFrameFirst)
{
}

QSharedPointer<ClipTransfer> ClipTransfer::createFramesDownload(int clipIndex, bool middleFrameFirst)
{
    // The count starts at -1 until setFrameCount() is called; middleFrame() gives 0 meanwhile, as
    // -1 / 2 rounds toward zero.
    return QSharedPointer<ClipTransfer>(new ClipTransfer(clipIndex, true, false, -1, middleFrameFirst, {}, {}));
}

QSharedPointer<ClipTransfer> ClipTransfer::createAudioDownload(int clipIndex)
{
    return QSharedPointer<ClipTransfer>(new ClipTransfer(clipIndex, true, true, 0, false, {}, {}));
}

QSharedPointer<ClipTransfer> ClipTransfer::createFramesUpload(int clipIndex, const QVector<QUrl>& frameUrls,
                                                              const QString& name, bool middleFrameFirst)
{
    // Files that are no pictures (a folder's notes, thumbnails databases)
    // are left out here: one of them would fail the whole clip half way,
    // with the clip already invalid on the switcher.
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    // The caller's order is kept. Only the lower-cased suffix is tested, so "A.PNG" passes as
    // "png" without the file being opened.
    QVector<QUrl> images;
    for (const QUrl& url : frameUrls)
        if (formats.contains(QFileInfo(url.toLocalFile()).suffix().toLower().toLatin1()))
            images.append(url);
    if (images.isEmpty())
        return {};
    // Count and name come from the filtered list: "notes.txt" and "shot.png" give one frame named
    // "shot". The list is copied, not moved, because other arguments of the same call read it and
    // their evaluation order is unspecified.
    return QSharedPointer<ClipTransfer>(new ClipTransfer(clipIndex, false, false, images.size(), middleFrameFirst,
                                                         images, nameFor(name, images)));
}

QSharedPointer<ClipTransfer> ClipTransfer::createAudioUpload(int clipIndex, const QUrl& fileUrl, const QString& name)
{
    const QVector<QUrl> urls{fileUrl};
    return QSharedPointer<ClipTransfer>(new ClipTransfer(clipIndex, false, true, 0, false, urls, nameFor(name, urls)));
}

int ClipTransfer::frameCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frameCount;
}

// This also moves middleFrame(), which is worked out from the count at each call: 7 frames give
// index 3.
void ClipTransfer::setFrameCount(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frameCount = count;
}

COMPtr<IQMXSwitcherFrame> ClipTransfer::frame() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_frame;
}

void ClipTransfer::setFrame(COMPtr<IQMXSwitcherFrame> frame)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_frame = frame;
}

COMPtr<IQMXSwitcherAudio> ClipTransfer::audio() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clipAudio;
}

void ClipTransfer::setAudio(COMPtr<IQMXSwitcherAudio> audio)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clipAudio = audio;
}

namespace transfers {
void registerMetaTypes()
{
    // Qt looks up the argument types of a queued signal by name, so these strings must match the
    // spelling in the signal declarations, and registration must precede the first queued
    // connection that uses them.
    qRegisterMetaType<TransferResult>("TransferResult");
    TransferLock::registerMetaType();
    qRegisterMetaType<QSharedPointer<StillTransfer>>("QSharedPointer<StillTransfer>");
    qRegisterMetaType<QSharedPointer<ClipTransfer>>("QSharedPointer<ClipTransfer>");
    api::registerMediaPoolMetaTypes();
}
} // namespace transfers
