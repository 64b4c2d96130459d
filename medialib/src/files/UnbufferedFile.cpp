// The clip's source file: reads around the system cache where possible.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "DirectIo.h"
#include "medialib/FileParser.h"
#include "medialib/MetaData.h"

namespace MediaLib {

namespace {

class FileImp final : public File {
public:
    explicit FileImp(const std::u16string& path)
    {
        m_path = path;
        open();
    }
    ~FileImp() override { close(); }

    Errors::Error open() override
    {
        close();
        bool direct = false;
        int fd = DirectIo::openMaybeDirect(u8(m_path), O_RDONLY, 0, direct);
        if (fd < 0) return m_status = Errors::InvalidPath;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return m_status = Errors::CannotOpenFile;
        }
        m_fd = fd;
        m_direct = direct;
        m_size = int64_t(st.st_size);
        m_sectorSize = direct ? DirectIo::directAlignment(fd) : DirectIo::kBlock;
        if (m_sectorSize == 0 || (m_sectorSize & (m_sectorSize - 1)) != 0) m_sectorSize = DirectIo::kBlock;
        return m_status = Errors::Success;
    }

    void close() override
    {
        std::lock_guard<std::mutex> lock(m_bufferedMutex);
        if (m_fd >= 0) ::close(m_fd);
        if (m_bufferedFd >= 0) ::close(m_bufferedFd);
        m_fd = m_bufferedFd = -1;
        m_status = Errors::Success;
    }

    Errors::Error read(void* buffer, uint32_t byteCount, int64_t offset) override
    {
        if (m_fd < 0 || offset < 0) return m_status = Errors::WriteFailed;
        int fd = m_fd;
        // Direct reads need aligned buffer, offset and length; a caller that
        // does not align is served through the cache instead of failing.
        if (m_direct && !(DirectIo::isAligned(buffer, m_sectorSize) && offset % m_sectorSize == 0 &&
                          byteCount % m_sectorSize == 0))
            fd = bufferedFd();
        if (fd < 0) return m_status = Errors::WriteFailed;
        size_t got = 0;
        if (!DirectIo::readAll(fd, buffer, byteCount, offset, got)) return m_status = Errors::WriteFailed;
        // Whole-sector reads end past the end of the file; only a read that
        // stops before the file's end is a failure.
        if (got < byteCount && offset + int64_t(got) < m_size) return m_status = Errors::WriteFailed;
        return m_status = Errors::Success;
    }

    int64_t alignDown(int64_t offset) const override { return File::alignDown(offset, m_sectorSize); }

private:
    int bufferedFd()
    {
        std::lock_guard<std::mutex> lock(m_bufferedMutex);
        if (m_bufferedFd < 0) m_bufferedFd = ::open(u8(m_path).c_str(), O_RDONLY | O_CLOEXEC);
        return m_bufferedFd;
    }

    int m_fd = -1;
    bool m_direct = false;
    std::mutex m_bufferedMutex;
    int m_bufferedFd = -1;
};

} // namespace

std::shared_ptr<File> File::create(const std::u16string& path, int)
{
    return std::make_shared<FileImp>(path);
}

} // namespace MediaLib
