// One media-pool transfer: a still or a clip's frames or audio, in either
// direction. Always held by QSharedPointer; the caller learns the outcome
// from the transfer's own signals.
#pragma once

#include "APITypes.h"
#include "COMPtr.h"

#include <QMetaType>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <QUrl>
#include <QVector>

#include <mutex>

enum TransferResult { TransferResultComplete = 0, TransferResultFailed = 1, TransferResultCancelled = 2 };
Q_DECLARE_METATYPE(TransferResult)

// Who ended a failed transfer, where the queue knows: the file (it could not
// be read as a picture or sound) or the switcher (it refused a call or
// reported the transfer failed).
enum class TransferFailure { Unknown, File, Switcher };

class Transfer : public QObject {
    Q_OBJECT
public:
    int index() const { return m_index; }
    bool isDownload() const { return m_download; }
    virtual QString name() const { return m_name; }

    // Set by the queue before a failed transfer's end is told; with File,
    // the file that could not be read.
    TransferFailure failure() const;
    QUrl failedFile() const;
    void setFailure(TransferFailure failure, const QUrl& file = QUrl());

Q_SIGNALS:
    void progress(double progress);

protected:
    Transfer(int index, bool download, QString name);
    // The given name, else the base name of the first file, else empty.
    static QString nameFor(const QString& name, const QVector<QUrl>& urls);

    mutable std::mutex m_mutex;

private:
    int m_index;
    bool m_download;
    QString m_name;
    TransferFailure m_failure = TransferFailure::Unknown;
    QUrl m_failedFile;
};

class StillTransfer : public Transfer {
    Q_OBJECT
public:
    static QSharedPointer<StillTransfer> createDownload(int stillIndex);
    static QSharedPointer<StillTransfer> createUpload(int stillIndex, const QUrl& fileUrl, const QString& name);

    QUrl url() const { return m_url; }
    COMPtr<IQMXSwitcherFrame> frame() const;
    void setFrame(COMPtr<IQMXSwitcherFrame> frame);

Q_SIGNALS:
    // Once, when the transfer ends. frame and hash are the switcher's
    // (null and zero when the program ended the transfer itself).
    void complete(QSharedPointer<StillTransfer> transfer, TransferResult result, COMPtr<IQMXSwitcherFrame> frame,
                  QMXSwitcherHash hash);

private:
    StillTransfer(int index, bool download, const QUrl& url, const QString& name);
    QUrl m_url;
    COMPtr<IQMXSwitcherFrame> m_frame;
};

class ClipTransfer : public Transfer {
    Q_OBJECT
public:
    static QSharedPointer<ClipTransfer> createFramesDownload(int clipIndex, bool middleFrameFirst);
    static QSharedPointer<ClipTransfer> createAudioDownload(int clipIndex);
    // Only the files whose suffix names a picture format go; null when none
    // is left.
    static QSharedPointer<ClipTransfer> createFramesUpload(int clipIndex, const QVector<QUrl>& frameUrls,
                                                           const QString& name, bool middleFrameFirst);
    static QSharedPointer<ClipTransfer> createAudioUpload(int clipIndex, const QUrl& fileUrl, const QString& name);

    QVector<QUrl> urls() const { return m_urls; }
    bool isAudio() const { return m_audio; }
    int frameCount() const;
    void setFrameCount(int count);
    bool middleFrameFirst() const { return m_middleFrameFirst; }
    // The frame moved first: the frame count halved, toward zero.
    int middleFrame() const { return frameCount() / 2; }

    COMPtr<IQMXSwitcherFrame> frame() const;
    void setFrame(COMPtr<IQMXSwitcherFrame> frame);
    COMPtr<IQMXSwitcherAudio> audio() const;
    void setAudio(COMPtr<IQMXSwitcherAudio> audio);

Q_SIGNALS:
    void frameComplete(QSharedPointer<ClipTransfer> transfer, COMPtr<IQMXSwitcherFrame> frame, int frameIndex,
                       QMXSwitcherHash hash);
    void audioComplete(QSharedPointer<ClipTransfer> transfer, COMPtr<IQMXSwitcherAudio> audio, QMXSwitcherHash hash);
    void complete(QSharedPointer<ClipTransfer> transfer, TransferResult result);

private:
    ClipTransfer(int index, bool download, bool audio, int frameCount, bool middleFrameFirst, QVector<QUrl> urls,
                 const QString& name);
    QVector<QUrl> m_urls;
    bool m_audio;
    int m_frameCount;
    bool m_middleFrameFirst;
    COMPtr<IQMXSwitcherFrame> m_frame;
    COMPtr<IQMXSwitcherAudio> m_clipAudio;
};

Q_DECLARE_METATYPE(QSharedPointer<ClipTransfer>)
Q_DECLARE_METATYPE(QSharedPointer<StillTransfer>)

namespace transfers {
// "TransferResult", "COMPtr<TransferLock>", the two transfer pointers and
// the SDK types the transfer signals carry. Harmless when repeated.
void registerMetaTypes();
} // namespace transfers
