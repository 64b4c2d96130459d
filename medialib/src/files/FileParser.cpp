// The reader base: what every reader shares.
#include "medialib/FileParser.h"

#include <sys/stat.h>

#include "medialib/FileWriter.h"
#include "medialib/MetaData.h"

namespace MediaLib {

FileParser::FileParser(const std::u16string& path)
    : m_status(path.empty() ? Errors::InvalidPath : Errors::Unsupported), m_path(path)
{
}

Errors::Error FileParser::open(const std::shared_ptr<MetaDataStore>& store)
{
    if (!modificationTime(m_modificationTime)) return m_status = Errors::InvalidPath;
    const int64_t hintDuration = m_format.frameDuration;
    const int64_t hintScale = m_format.frameDurationScale;
    const uint32_t hintFieldOrder = m_format.image.fieldOrder;
    parse(store);
    if (m_status == Errors::Success) {
        if (m_format.image.fieldOrder == 0) m_format.image.fieldOrder = hintFieldOrder;
        if (m_format.frameDuration == 0 || m_format.frameDurationScale == 0) {
            m_format.frameDuration = hintDuration;
            m_format.frameDurationScale = hintScale;
        }
        if (store) store->writeMediaFormat(m_format);
    }
    return m_status;
}

void FileParser::readVideo(const MediaTime&, ReadResult& out, int) { out.status = Errors::Refused; }
void FileParser::readAudio(const MediaTime&, ReadResult& out) { out.status = Errors::Refused; }

bool FileParser::modificationTime(int64_t& out) const
{
    if (!exists()) return false;
    struct stat st;
    if (::stat(u8(m_path).c_str(), &st) != 0) return false;
    out = st.st_mtime < 0 ? 0 : int64_t(st.st_mtime);
    return true;
}

bool FileParser::exists() const { return fileExists(m_path); }

uint16_t FileParser::audioChannelMask() const
{
    uint32_t channels = m_format.audio.channelCount;
    return channels >= 16 ? 0xFFFF : uint16_t((1u << channels) - 1);
}

Errors::Error FileParser::parse(const std::shared_ptr<MetaDataStore>&) { return m_status = Errors::Unsupported; }

} // namespace MediaLib
