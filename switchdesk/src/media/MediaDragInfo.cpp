// The media page's drag payload (local files or a pool slot) and its packing
// into mime data of the program's private type.
#include "MediaDragInfo.h"

#include <QIODevice>

const char* const MediaDragInfo::mimeType = "application/X-ovik_drop";

MediaDragInfo::MediaDragInfo()
{
    registerMetaType();
}

MediaDragInfo::MediaDragInfo(QList<QUrl> urls) : m_valid(true), m_urls(std::move(urls))
{
    registerMetaType();
}

MediaDragInfo::MediaDragInfo(std::int32_t sourceType, std::int32_t sourceIndex)
    : m_valid(true), m_isSwitcherMedia(true), m_sourceType(sourceType), m_sourceIndex(sourceIndex)
{
    registerMetaType();
}

void MediaDragInfo::registerMetaType()
{
    static const int id = qRegisterMetaType<MediaDragInfo>("MediaDragInfo");
    (void)id;
}

QByteArray MediaDragInfo::toBytes() const
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << *this;
    return bytes;
}

MediaDragInfo MediaDragInfo::fromBytes(const QByteArray& bytes)
{
    QDataStream in(bytes);
    MediaDragInfo info;
    in >> info;
    return info;
}

QDataStream& operator<<(QDataStream& out, const MediaDragInfo& info)
{
    out << info.m_valid << info.m_isSwitcherMedia << qint32(info.m_sourceType) << qint32(info.m_sourceIndex)
        << quint32(info.m_urls.size());
    for (const QUrl& url : info.m_urls)
        out << url;
    return out;
}

QDataStream& operator>>(QDataStream& in, MediaDragInfo& info)
{
    bool valid = false;
    bool switcherMedia = false;
    qint32 type = -1;
    qint32 index = 0;
    quint32 count = 0;
    in >> valid >> switcherMedia >> type >> index >> count;
    if (in.status() != QDataStream::Ok) {
        // A cut-off payload names nothing.
        info = MediaDragInfo();
        return in;
    }
    QList<QUrl> urls;
    // A count from a foreign drag is not trusted: the loop ends with the data.
    for (quint32 i = 0; i < count && !in.atEnd(); ++i) {
        QUrl url;
        in >> url;
        urls.append(url);
    }
    if (valid && switcherMedia)
        info = MediaDragInfo(type, index);
    else if (valid)
        info = MediaDragInfo(urls);
    else
        info = MediaDragInfo();
    return in;
}
