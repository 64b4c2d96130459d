// What is dragged between the columns of the media page: a still or clip of
// the switcher's media pool, or a list of local files. Inside a drag it is
// the data of one private mime type; inside the program it goes by value.
#pragma once

#include "qmxsdk/QMXSwitcherAPI.h"

#include <QDataStream>
#include <QList>
#include <QMetaType>
#include <QUrl>

class MediaDragInfo {
public:
    // The mime type whose data is the streamed value.
    static const char* const mimeType;

    MediaDragInfo();
    explicit MediaDragInfo(QList<QUrl> urls);
    MediaDragInfo(std::int32_t sourceType, std::int32_t sourceIndex);

    bool isValid() const { return m_valid; }
    bool isSwitcherMedia() const { return m_isSwitcherMedia; }
    std::int32_t sourceType() const { return m_sourceType; }
    std::int32_t sourceIndex() const { return m_sourceIndex; }
    QList<QUrl> urls() const { return m_urls; }

    // The value as the drag carries it, and back (normalised: a switcher
    // value drops any URLs, an invalid one becomes the default value).
    QByteArray toBytes() const;
    static MediaDragInfo fromBytes(const QByteArray& bytes);

    // Registers the meta type "MediaDragInfo"; harmless when repeated.
    static void registerMetaType();

    friend QDataStream& operator<<(QDataStream& out, const MediaDragInfo& info);
    friend QDataStream& operator>>(QDataStream& in, MediaDragInfo& info);

private:
    bool m_valid = false;
    bool m_isSwitcherMedia = false;
    std::int32_t m_sourceType = -1;
    std::int32_t m_sourceIndex = 0;
    QList<QUrl> m_urls;
};

Q_DECLARE_METATYPE(MediaDragInfo)
