/*
 * Provides profile nodes and properties that write each restore, and for nodes each read and XML
 * write, into a shared journal, so a test can check the order of calls across a whole tree.
 * Results and callbacks set on a node let the test steer what its calls return or do. Separately,
 * a small tmpfs mount gives tests a disk that can be filled up or made read-only.
 */
#include "ProfileTestSupport.h"

#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QThread>

#include <sys/mount.h>
#include <unistd.h>

namespace profiletest {

// There is no time limit: a condition that stays false keeps this looping.
bool waitFor(const std::function<bool()>& condition)
{
    while (!condition()) {
        testsupport::settle();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

RecordingProperty::RecordingProperty(const QString& name, std::shared_ptr<Journal> journal, QString owner, uint value)
    : ProfilePropertyU32(name), m_journal(std::move(journal)), m_owner(std::move(owner)), m_value(value)
{}

bool RecordingProperty::getFromApi(const QString&) { return setU32(m_value); }

bool RecordingProperty::restoreToApi(const QString&)
{
    m_journal->entries << QStringLiteral("prop:%1.%2:%3").arg(m_owner, name()).arg(restorePass());
    return true;
}

RecordingNode::RecordingNode(const QString& name, std::shared_ptr<Journal> journal, const QString& group,
                             const QString& item)
    : ProfileNode(name, group, item), m_journal(std::move(journal))
{}

HRESULT RecordingNode::getFromApi(const QString&)
{
    m_journal->entries << QStringLiteral("get:%1").arg(elementName());
    return getResult;
}

HRESULT RecordingNode::restoreToApi(const QString&)
{
    m_journal->entries << QStringLiteral("restore:%1:%2").arg(elementName()).arg(restorePass());
    // The journal entry comes first, so whatever the callback records follows it.
    if (onRestore)
        onRestore(this);
    return restoreResult;
}

HRESULT RecordingNode::writeXml(const QString&)
{
    m_journal->entries << QStringLiteral("write:%1").arg(elementName());
    if (onWrite)
        onWrite(this);
    return S_OK;
}

RecordingProperty* RecordingNode::addValue(const QString& property, uint value)
{
    auto* p = new RecordingProperty(property, m_journal, elementName(), value);
    addProperty(p);
    return p;
}

RecordingList::RecordingList(const QString& name, std::shared_ptr<Journal> journal, int count)
    : RecordingNode(name, journal), m_journalRef(journal), m_count(count)
{}

ProfileNode* RecordingList::createListItem()
{
    auto* item = new RecordingNode(elementName(), m_journalRef);
    item->addValue(QStringLiteral("n"), uint(m_made));
    // With a count of 2, items 0 and 1 keep their result and item 2 returns S_FALSE when read. The
    // counter is not reset, so later items return S_FALSE too.
    if (m_made++ >= m_count)
        item->getResult = S_FALSE;
    return item;
}

SmallFileSystem::SmallFileSystem(qint64 bytes)
{
    m_path = QDir::temp().filePath(QStringLiteral("profile-fs-%1-%2").arg(::getpid()).arg(quintptr(this), 0, 16));
    // Mounting needs root; while nothing is mounted, leaveFree and setReadOnly return false.
    if (::geteuid() != 0 || !QDir().mkpath(m_path))
        return;
    const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0777";
    m_mounted = ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", 0, options.constData()) == 0;
}

SmallFileSystem::~SmallFileSystem()
{
    // Detaching works even with files still open, and the directory can be removed only once it is
    // no longer a mount point.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
    QDir().rmdir(m_path);
}

bool SmallFileSystem::leaveFree(qint64 left)
{
    QFile filler(m_path + QStringLiteral("/filler"));
    if (!m_mounted || !filler.open(QIODevice::WriteOnly))
        return false;
    const QByteArray block(4096, 'x');
    for (;;) {
        QStorageInfo info(m_path);
        info.refresh();
        if (info.bytesAvailable() <= left)
            return true;
        // Each block is flushed so the next measurement counts it. With 12288 bytes available and
        // 10000 to leave, one block brings it to 8192 and the loop ends. A failed write also
        // counts as full.
        if (filler.write(block) != block.size() || !filler.flush())
            return true;
    }
}

bool SmallFileSystem::setReadOnly(bool readOnly)
{
    if (!m_mounted)
        return false;
    const unsigned long flags = MS_REMOUNT | (readOnly ? MS_RDONLY : 0);
    return ::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", flags, nullptr) == 0;
}

} // namespace profiletest
