#pragma once
// The small file classes under the WAV writer and the WAV and AIFF readers:
// a RIFF WAVE file being written, and the chunk scanners that find the
// format and the sample data of WAV and AIFF files. Sizes read from a file
// are checked against the file's length; nothing is read past it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DirectIo.h"
#include "medialib/FileParser.h"

namespace MediaLib {

// A read-only file for the scanners, closed with the object; reads never
// go past its end.
struct ScanFile {
    explicit ScanFile(const std::string& path) : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) size = int64_t(st.st_size);
    }
    ~ScanFile()
    {
        if (fd >= 0) ::close(fd);
    }
    bool read(int64_t offset, void* data, size_t bytes) const
    {
        size_t got = 0;
        return fd >= 0 && offset >= 0 && offset <= size && int64_t(bytes) <= size - offset &&
               DirectIo::readAll(fd, data, bytes, offset, got) && got == bytes;
    }
    int fd;
    int64_t size = -1;
};

// One second of samples is the most a read locates; formats whose second
// would not fit a read's 32-bit size are refused.
constexpr uint64_t kMaxSecondBytes = 0x7FFFFFFF;

// What the PCM readers need of a file's scanner.
class PcmScanner {
public:
    virtual ~PcmScanner() = default;
    virtual bool parse() = 0;
    // Bytes of one sample frame; 0 when the file's numbers disagree.
    virtual uint32_t bytesPerFrame() const = 0;
    virtual int64_t sampleCount() const = 0;
    // Where sample s lies: its file offset and the samples that follow it
    // in the same stretch of file bytes. False past the end (and, in WAV
    // files, inside silence).
    virtual bool locate(int64_t sample, int64_t& offset, int64_t& remaining) const = 0;
    // Why the last parse failed, when the scanner can tell.
    const std::string& refusal() const { return m_refusal; }

protected:
    bool refuse(const std::string& why)
    {
        m_refusal = why;
        return false;
    }
    std::string m_refusal;
};

class WAVFile {
public:
    WAVFile() = default;
    WAVFile(const WAVFile&) = delete;
    WAVFile& operator=(const WAVFile&) = delete;
    // Finishes an open file first.
    ~WAVFile();

    // Creates the file and writes the header for a format record; 0, or -1
    // (nothing stays open).
    int open(const std::string& path, const std::vector<uint8_t>& formatRecord);
    // Appends sample bytes; 0, or -1 (errno tells why) when they could not
    // all be written, the data then cut back to the whole sample frames on disk.
    int write(const void* data, size_t bytes);
    // Writes the final sizes into the header and closes; 0 or -1.
    int finish();
    bool isOpen() const { return m_file != nullptr; }

    uint32_t formatBytes() const { return m_formatBytes; }
    uint64_t dataBytes() const { return m_dataBytes; }
    // Sample bytes the 32-bit RIFF size can still describe.
    uint64_t headerLimit() const { return 0xFFFFFFFFull - (uint64_t(m_formatBytes) + 20); }

private:
    std::FILE* m_file = nullptr;
    uint32_t m_formatBytes = 0;
    uint32_t m_blockAlign = 1;
    uint64_t m_dataBytes = 0;
};

class WAVParser final : public PcmScanner {
public:
    struct Chunk {
        bool silence;     // "slnt": counted samples that have no bytes in the file
        int64_t position; // payload position
        uint64_t bytes;   // bytes the chunk stands for
    };

    explicit WAVParser(const std::string& path) : m_path(path) {}
    // False unless the file starts "RIFF" .. "WAVE".
    bool parse() override;
    // The "fmt " payload's first 40 bytes (zero beyond what the file had).
    const uint8_t* format() const { return m_format; }
    uint32_t formatSize() const { return m_formatSize; }
    uint16_t channels() const;
    uint32_t sampleRate() const;
    uint16_t blockAlign() const;
    uint16_t bitsPerSample() const;
    // Block align when it agrees with channels and bits (0 otherwise).
    uint32_t bytesPerFrame() const override;
    int64_t sampleCount() const override;
    bool locate(int64_t sample, int64_t& offset, int64_t& remaining) const override;
    const std::vector<Chunk>& chunks() const { return m_chunks; }

private:
    std::string m_path;
    uint8_t m_format[40] = {};
    uint32_t m_formatSize = 0;
    std::vector<Chunk> m_chunks;
};

class AiffParser final : public PcmScanner {
public:
    explicit AiffParser(const std::string& path) : m_path(path) {}
    // False for anything but an uncompressed AIFF file with a usable
    // "COMM" (whole-byte sample sizes) and a plain "SSND" chunk.
    bool parse() override;
    uint16_t channels() const { return m_channels; }
    uint16_t sampleSize() const { return m_sampleSize; }
    const uint8_t* extendedRate() const { return m_rate; }
    // Sample rate of the 80-bit extended value; 0 outside 2 Hz .. 2^31 Hz.
    uint32_t sampleRate() const;
    static uint32_t sampleRateOf(const uint8_t extended[10]);
    int64_t sampleCount() const override { return m_frames < 0 ? 0 : m_frames; }
    uint32_t bytesPerFrame() const override { return uint32_t(m_channels) * (m_sampleSize / 8); }
    int64_t firstSampleOffset() const { return m_firstSample; }
    bool locate(int64_t sample, int64_t& offset, int64_t& remaining) const override;

private:
    std::string m_path;
    uint16_t m_channels = 0;
    uint16_t m_sampleSize = 0;
    uint8_t m_rate[10] = {};
    int64_t m_frames = -1;
    int64_t m_firstSample = -1;
};

} // namespace MediaLib
