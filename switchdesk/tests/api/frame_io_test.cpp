// Frames as images and files. PNG frame files are checked with a chunk
// reader and writer of the test's own (zlib only), so the layout is
// verified independently of libpng, and re-saves by other programs are
// made with it and with Qt's PNG writer.
#include "SwitcherFrameIO.h"

#include "APIStills.h"
#include "ImageScaling.h"
#include "StillPixelBuffer.h"
#include "TestSupport.h"
#include "pixconv/PixelConvert.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <zlib.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

using namespace testsupport;

namespace {

// ---------------------------------------------------------------- an independent PNG chunk reader and writer

struct Chunk {
    std::string type;
    // The payload alone. Length and CRC are left out because writeChunks computes them again,
    // which keeps an edited chunk well formed.
    QByteArray data;
};

// Goes through unsigned bytes because char may be signed, and widens each byte before shifting it
// so that a high first byte does not overflow int. The bytes 00 00 01 02 give 258.
std::uint32_t be32(const char* p)
{
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    return std::uint32_t(u[0]) << 24 | std::uint32_t(u[1]) << 16 | std::uint32_t(u[2]) << 8 | u[3];
}

// The shifts run 24, 16, 8, 0, so the value 13 becomes 00 00 00 0D.
QByteArray be32Bytes(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i)
        b[i] = char(v >> (24 - 8 * i));
    return b;
}

const QByteArray kSignature("\x89PNG\r\n\x1a\n", 8);

// The chunks of a PNG file; false when the signature, a length or a CRC is wrong.
bool readChunks(const QByteArray& file, std::vector<Chunk>& out)
{
    if (!file.startsWith(kSignature))
        return false;
    int pos = 8;
    // A chunk takes at least 12 bytes: four each for length, type and CRC. Fewer bytes than that
    // end the loop and fail the position check below.
    while (pos + 12 <= file.size()) {
        const std::uint32_t length = be32(file.constData() + pos);
        // The loop condition keeps the subtraction from going negative. Refusing a long length
        // here also keeps the casts to int below within range.
        if (length > std::uint32_t(file.size() - pos - 12))
            return false;
        // The CRC covers the type and the data but not the length field, so these two are cut out
        // together.
        const QByteArray typeAndData = file.mid(pos + 4, int(length) + 4);
        const std::uint32_t crc = be32(file.constData() + pos + 8 + int(length));
        if (crc != crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size())))
            return false;
        out.push_back({typeAndData.left(4).toStdString(), typeAndData.mid(4)});
        pos += 12 + int(length);
    }
    // Leftover bytes after the last whole chunk fail the first test, and a file cut exactly
    // between two chunks fails the last one.
    return pos == file.size() && !out.empty() && out.back().type == "IEND";
}

// Does not check order or content, so a test can build files that are correct chunk by chunk but
// wrong as a whole.
QByteArray writeChunks(const std::vector<Chunk>& chunks)
{
    QByteArray out = kSignature;
    for (const Chunk& c : chunks) {
        const QByteArray typeAndData = QByteArray::fromStdString(c.type) + c.data;
        out += be32Bytes(std::uint32_t(c.data.size())) + typeAndData +
               be32Bytes(crc32(0, reinterpret_cast<const Bytef*>(typeAndData.constData()), uInt(typeAndData.size())));
    }
    return out;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened gives an empty array, which readChunks then refuses for its
    // missing signature.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A failed ASSERT returns from this helper alone: the test is marked as failed, but its caller
    // carries on. The file is flushed and closed when f goes out of scope.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds the seven bytes of a PNG time in UTC: the year in two bytes, high byte first, then month,
// day, hour, minute and second. The year 2024 is 07 E8. The tm fields count years from 1900 and
// months from 0, hence the two additions.
QByteArray tIME(std::int64_t seconds)
{
    const std::time_t t = std::time_t(seconds);
    std::tm u{};
    gmtime_r(&t, &u);
    QByteArray b;
    b.append(char((u.tm_year + 1900) >> 8)).append(char((u.tm_year + 1900) & 0xFF));
    for (int v : {u.tm_mon + 1, u.tm_mday, u.tm_hour, u.tm_min, u.tm_sec})
        b.append(char(v));
    return b;
}

// ---------------------------------------------------------------- frames of any layout

class TestFrame final : public IQMXSwitcherFrame {
public:
    // The row size is taken as given and is not checked against the width, so a test can make rows
    // with padding or rows too short for their pixels.
    TestFrame(QMXSwitcherPixelFormat format, std::uint32_t width, std::uint32_t height, std::uint32_t rowBytes)
        : m_format(format), m_width(width), m_height(height), m_rowBytes(rowBytes), m_bytes(rowBytes * height)
    {}
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count starts at zero, so the COMPtr built around a new frame takes the first reference
    // and the last Release deletes the frame. It must therefore be created with new.
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override
    {
        const ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }
    // The comma expression stores the value first and then yields S_OK as the result; the getters
    // below work the same way.
    HRESULT GetWidth(std::uint32_t* v) override { return *v = m_width, S_OK; }
    HRESULT GetHeight(std::uint32_t* v) override { return *v = m_height, S_OK; }
    HRESULT GetRowBytes(std::uint32_t* v) override { return *v = m_rowBytes, S_OK; }
    HRESULT GetPixelFormat(QMXSwitcherPixelFormat* v) override { return *v = m_format, S_OK; }
    HRESULT GetBytes(void** v) override { return *v = m_bytes.data(), S_OK; }
    std::uint8_t* row(std::uint32_t y) { return m_bytes.data() + std::size_t(y) * m_rowBytes; }

private:
    std::atomic<ULONG> m_refs{0};
    QMXSwitcherPixelFormat m_format;
    std::uint32_t m_width, m_height, m_rowBytes;
    std::vector<std::uint8_t> m_bytes;
};

// A frame of that layout whose pixel bytes depend only on (x, y), padding filled with 0xEE.
COMPtr<IQMXSwitcherFrame> patterned(QMXSwitcherPixelFormat format, std::uint32_t w, std::uint32_t h,
                                    std::uint32_t padding)
{
    // Two bytes per pixel for 8-bit YUV and four for the other formats used here.
    const std::uint32_t bpp = format == qmxPixelFormat8BitYUV ? 2 : 4;
    auto* f = new TestFrame(format, w, h, w * bpp + padding);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Fills the row with its padding first, then the loop overwrites the pixel part. The byte
        // at i = 2, y = 1 is 14 + 31 + 5 = 50 whatever the padding, so a frame without padding can
        // serve as the reference for a padded one.
        std::memset(f->row(y), 0xEE, w * bpp + padding);
        for (std::uint32_t i = 0; i < w * bpp; ++i)
            f->row(y)[i] = std::uint8_t(i * 7 + y * 31 + 5);
    }
    return COMPtr<IQMXSwitcherFrame>(f);
}

// Bytes go up in steps of 17 and wrap at 256: seed 3 gives 3, 20, 37 and so on. Two different
// seeds differ in every byte.
QMXSwitcherHash hashOf(std::uint8_t seed)
{
    QMXSwitcherHash h{};
    for (int i = 0; i < 16; ++i)
        h.data[i] = std::uint8_t(seed + i * 17);
    return h;
}

struct Pixels {
    std::uint32_t width = 0, height = 0, rowBytes = 0;
    QMXSwitcherPixelFormat format{};
    // Points into the frame's own memory, so the frame must be kept for as long as this is read.
    const std::uint8_t* bytes = nullptr;
};
// The frame must not be null. Results are not checked; a getter that fails without writing leaves
// its field at zero.
Pixels pixelsOf(const COMPtr<IQMXSwitcherFrame>& f)
{
    Pixels p;
    void* b = nullptr;
    f->GetWidth(&p.width);
    f->GetHeight(&p.height);
    f->GetRowBytes(&p.rowBytes);
    f->GetPixelFormat(&p.format);
    f->GetBytes(&b);
    p.bytes = static_cast<const std::uint8_t*>(b);
    return p;
}

class FrameIoTest : public SimTest {
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs without
        // its folder.
        ASSERT_TRUE(dir.isValid());
        startGdiplus();
    }
    // Gives 0 for the four standard-definition modes and 1 for the others. The expected pictures
    // must be computed with this flag, since it selects the colour matrix for the converter.
    int hdFlag()
    {
        QMXSwitcherVideoMode mode{};
        switcher->GetVideoMode(&mode);
        return mode == qmxVideoModePAL || mode == qmxVideoModeNTSC || mode == qmxVideoModePALAnamorphic ||
                       mode == qmxVideoModeNTSCAnamorphic
                   ? 0
                   : 1;
    }
    COMPtr<IQMXSwitcherFrame> argbFrame(std::uint32_t w, std::uint32_t h, std::uint8_t seed)
    {
        return noise(qmxPixelFormat8BitARGB, w, h, seed);
    }
    // A frame of the pool whose bytes are noise.
    COMPtr<IQMXSwitcherFrame> noise(QMXSwitcherPixelFormat format, std::uint32_t w, std::uint32_t h, std::uint32_t seed)
    {
        COMPtr<IQMXSwitcherFrame> f;
        EXPECT_EQ(S_OK, pool()->CreateFrame(format, w, h, f.releaseAndGetAddressOf()));
        void* b = nullptr;
        f->GetBytes(&b);
        // A xorshift generator stays at zero once its state is zero, so the start value plus the
        // seed must not come to zero. The same seed always gives the same bytes.
        std::uint32_t state = 2463534242u + seed;
        // Fills width * height * 4 bytes in one run, so the format must have four bytes per pixel
        // and the result is seamless noise when the rows have no padding.
        for (std::size_t i = 0; i < std::size_t(w) * h * 4; ++i) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            static_cast<std::uint8_t*>(b)[i] = std::uint8_t(state);
        }
        return f;
    }
    // The folder and everything the test wrote into it are removed when the fixture is destroyed.
    QTemporaryDir dir;
};

} // namespace

TEST(ByteSwap, ReversesFourAndEightBytes)
{
    const struct {
        // The last two pairs keep a zero word and a word with its top bit set, where a signed
        // shift would smear ones into the result.
        std::uint32_t in, out;
    } words[] = {{0x01020304u, 0x04030201u}, {0xFF000000u, 0x000000FFu}, {0u, 0u}, {0x80FF0010u, 0x1000FF80u}};
    for (const auto& w : words)
        EXPECT_EQ(w.out, byteSwap32(w.in));
    // (high:low) = 0x0102030405060708 reversed.
    EXPECT_EQ(0x0807060504030201ull, byteSwap64(0x05060708u, 0x01020304u));
    // The low word is the first argument. The top byte of the high word must come out as the
    // lowest byte of the 64-bit result.
    EXPECT_EQ(0x00000000000000FFull, byteSwap64(0u, 0xFF000000u));
}

TEST_F(FrameIoTest, PngFrameFileHasTheLayoutAnIndependentReaderExpects)
{
    // Width and height differ and the width is odd, so swapped fields or a wrong stride would
    // show.
    const COMPtr<IQMXSwitcherFrame> frame = argbFrame(7, 5, 1);
    const QString path = dir.filePath("a.png");
    // Rounded down to whole seconds like the time in the file, so the two readings around the
    // write enclose it even when the second changes in between.
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch() / 1000;
    ASSERT_TRUE(writePngFile(frame, path, hashOf(9)));
    const std::int64_t after = QDateTime::currentMSecsSinceEpoch() / 1000;

    std::vector<Chunk> chunks;
    ASSERT_TRUE(readChunks(readFile(path), chunks));
    // At least five, because the image data may be split over several IDAT chunks.
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_EQ("IHDR", chunks[0].type);
    EXPECT_EQ("ovIK", chunks[1].type);
    EXPECT_EQ("tIME", chunks[2].type);
    EXPECT_EQ("IDAT", chunks[3].type);
    EXPECT_EQ("IEND", chunks.back().type);
    const QByteArray& ihdr = chunks[0].data;
    ASSERT_EQ(13, ihdr.size());
    EXPECT_EQ(7u, be32(ihdr.constData()));
    EXPECT_EQ(5u, be32(ihdr.constData() + 4));
    // The length is given because the bytes contain zeros, which would end an ordinary string.
    EXPECT_EQ(QByteArray("\x08\x06\x00\x00\x00", 5),
              ihdr.mid(8)); // 8-bit RGBA, deflate, no filter method, no interlace

    const QByteArray& ov = chunks[1].data;
    // The 32 bytes are a version in 4, the hash in 16, the seconds in 8 and a last field of 4 that
    // is zero here.
    ASSERT_EQ(32, ov.size());
    EXPECT_EQ(1u, be32(ov.constData()));
    EXPECT_EQ(0, std::memcmp(ov.constData() + 4, hashOf(9).data, 16));
    const std::int64_t seconds =
        std::int64_t(std::uint64_t(be32(ov.constData() + 20)) << 32 | be32(ov.constData() + 24));
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
    EXPECT_EQ(0u, be32(ov.constData() + 28));
    // The private chunk and the standard time chunk must name the same second; the hash check
    // compares the two.
    EXPECT_EQ(tIME(seconds), chunks[2].data);

    // Unfiltered rows of R, G, B, A: the frame's B, G, R, A in file order.
    QByteArray idat;
    // The IDAT chunks form one zlib stream, so their data is joined before it is inflated.
    for (const Chunk& c : chunks)
        if (c.type == "IDAT")
            idat += c.data;
    // Each row is one filter byte and 7 * 4 pixel bytes, 29 in all, so five rows make 145 bytes.
    std::vector<std::uint8_t> raw(5 * (1 + 7 * 4));
    uLongf rawSize = uLongf(raw.size());
    ASSERT_EQ(Z_OK,
              uncompress(raw.data(), &rawSize, reinterpret_cast<const Bytef*>(idat.constData()), uLong(idat.size())));
    ASSERT_EQ(raw.size(), rawSize);
    const Pixels px = pixelsOf(frame);
    for (std::uint32_t y = 0; y < 5; ++y) {
        const std::uint8_t* row = raw.data() + y * 29;
        EXPECT_EQ(0, row[0]);
        for (std::uint32_t x = 0; x < 7; ++x) {
            const std::uint8_t* p = px.bytes + y * px.rowBytes + x * 4;
            // The frame holds blue first and the file red first, so bytes 0 and 2 change places
            // while green and alpha stay.
            EXPECT_EQ(p[2], row[1 + 4 * x]);
            EXPECT_EQ(p[1], row[2 + 4 * x]);
            EXPECT_EQ(p[0], row[3 + 4 * x]);
            EXPECT_EQ(p[3], row[4 + 4 * x]);
        }
    }
}

TEST_F(FrameIoTest, HashCheckPassesOnlyForTheUntouchedFileOfThatHash)
{
    const QString original = dir.filePath("orig.png");
    ASSERT_TRUE(writePngFile(argbFrame(16, 9, 2), original, hashOf(3)));
    std::vector<Chunk> chunks;
    ASSERT_TRUE(readChunks(readFile(original), chunks));
    // The seconds stored by the writer, high word first. The edits below are made relative to
    // them.
    const std::int64_t seconds = std::int64_t(std::uint64_t(be32(chunks[1].data.constData() + 20)) << 32 |
                                              be32(chunks[1].data.constData() + 24));

    using Edit = std::function<void(std::vector<Chunk>&)>;
    // Makes an edit that removes every chunk of the given type. The inner lambda keeps the type by
    // value because it runs after drop has returned.
    auto drop = [](const char* type) {
        return Edit([type](std::vector<Chunk>& c) {
            c.erase(std::remove_if(c.begin(), c.end(), [&](const Chunk& k) { return k.type == type; }), c.end());
        });
    };
    struct Case {
        const char* name;
        Edit edit;
        std::uint8_t hashSeed;
        bool matches;
    };
    const Case cases[] = {
        {"as written", [](auto&) {}, 3, true},
        {"another hash", [](auto&) {}, 4, false},
        {"no private chunk", drop("ovIK"), 3, false},
        {"private chunk of 33 bytes", [](auto& c) { c[1].data.append('\0'); }, 3, false},
        {"private chunk of 31 bytes", [](auto& c) { c[1].data.chop(1); }, 3, false},
        {"version 2", [](auto& c) { c[1].data[3] = 2; }, 3, false},
        {"no tIME", drop("tIME"), 3, false},
        {"re-saved with a new tIME", [&](auto& c) { c[2].data = tIME(seconds + 61); }, 3, false},
        {"private chunk after the image data",
         [](auto& c) {
             // Copied before the erase, which moves the other chunks down. The insert position is
             // just before the end chunk, so the file stays a valid PNG.
             Chunk ov = c[1];
             c.erase(c.begin() + 1);
             c.insert(c.end() - 1, ov);
         },
         3, false},
        {"both times moved together",
         [&](auto& c) {
             // Writes the later time as two big-endian words over bytes 20 to 27 of the private
             // chunk. With tIME moved by the same hour the check still passes, as it compares the
             // two chunks with each other and not with the clock.
             const QByteArray s = be32Bytes(std::uint32_t(std::uint64_t(seconds + 3600) >> 32)) +
                                  be32Bytes(std::uint32_t(seconds + 3600));
             c[1].data.replace(20, 8, s);
             c[2].data = tIME(seconds + 3600);
         },
         3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case edits a fresh copy, so no case sees the changes of another.
        std::vector<Chunk> edited = chunks;
        c.edit(edited);
        // The pointer difference is the index of the case, which gives each one its own file name.
        const QString path = dir.filePath(QString("case-%1.png").arg(&c - cases));
        writeFile(path, writeChunks(edited));
        EXPECT_EQ(c.matches, pngFileMatchesHash(path, hashOf(c.hashSeed)));
        // The general check for frame files must give the same answer as the one for PNG.
        EXPECT_EQ(c.matches, frameFileMatchesHash(path, hashOf(c.hashSeed)));
    }

    // Re-saved by another PNG writer, cut short before the chunks, not a PNG, missing.
    QImage image(original);
    ASSERT_FALSE(image.isNull());
    // Qt decodes and encodes the picture anew, so the pixels survive but the private chunk does
    // not.
    const QString resaved = dir.filePath("resaved.png");
    ASSERT_TRUE(image.save(resaved));
    EXPECT_FALSE(pngFileMatchesHash(resaved, hashOf(3)));
    const QString cut = dir.filePath("cut.png");
    // The signature takes 8 bytes and the header chunk 25, so 40 bytes end seven bytes into the
    // private chunk.
    writeFile(cut, readFile(original).left(40));
    EXPECT_FALSE(pngFileMatchesHash(cut, hashOf(3)));
    const QString text = dir.filePath("text.png");
    writeFile(text, "not a picture at all, but long enough to be read as one");
    EXPECT_FALSE(pngFileMatchesHash(text, hashOf(3)));
    EXPECT_FALSE(pngFileMatchesHash(dir.filePath("missing.png"), hashOf(3)));
    // The original still passes, which shows that the refusals above come from the edits and that
    // checking does not change the file.
    EXPECT_TRUE(pngFileMatchesHash(original, hashOf(3)));

    // Damaged after the chunks that carry the hash: the header still names
    // the frame, but the file is not that frame.
    const QByteArray whole = readFile(original);
    // The search finds the chunk type, and eight bytes on is the fifth byte of the image data.
    // When nothing is found, -1 + 8 = 7 fails the check below.
    const int pixels = whole.indexOf("IDAT") + 8;
    ASSERT_GT(pixels, 8);
    const struct {
        const char* name;
        QByteArray bytes;
    } damaged[] = {
        {"cut in the image data", whole.left(pixels + 2)},
        {"without its end chunk", whole.left(whole.size() - 12)},
        {"last byte missing", whole.left(whole.size() - 1)},
        {"one byte of the image data changed",
         [&] {
             QByteArray b = whole;
             // Flips one bit and leaves the CRC as it was. The edits further up went through
             // writeChunks, which gives every chunk a correct CRC again.
             b[pixels] = char(b[pixels] ^ 0x20);
             return b;
         }()},
    };
    for (const auto& d : damaged) {
        SCOPED_TRACE(d.name);
        const QString path = dir.filePath("damaged.png");
        writeFile(path, d.bytes);
        EXPECT_FALSE(pngFileMatchesHash(path, hashOf(3)));
    }
}

TEST_F(FrameIoTest, WriterMakesFoldersRefusesUnconvertedFramesAndSavesArgbUnchanged)
{
    const QString nested = dir.filePath("one/two/three/f.png");
    ASSERT_TRUE(writePngFile(argbFrame(3, 3, 5), nested, hashOf(1)));
    EXPECT_TRUE(pngFileMatchesHash(nested, hashOf(1)));

    const QString yuv = dir.filePath("yuv/f.png");
    // The PNG writer takes 'argb' frames alone and does not convert. A refusal must leave no file
    // behind.
    EXPECT_FALSE(writePngFile(patterned(qmxPixelFormat8BitYUV, 4, 2, 0), yuv, hashOf(1)));
    EXPECT_FALSE(QFile::exists(yuv));
    EXPECT_FALSE(writePngFile(COMPtr<IQMXSwitcherFrame>(), dir.filePath("none.png"), hashOf(1)));

    const COMPtr<IQMXSwitcherFrame> frame = argbFrame(9, 4, 6);
    SwitcherFrameFileWriter writer(switcher, frame, hashOf(7));
    COMPtr<IQMXSwitcherFrame> out;
    ASSERT_TRUE(convertFrameToArgb(writer, frame, out));
    // A frame that is already 'argb' comes back as the same object, not as a copy.
    EXPECT_EQ(frame.get(), out.get());
    const QString path = dir.filePath("argb.png");
    ASSERT_TRUE(writer.saveFile(path));
    EXPECT_TRUE(pngFileMatchesHash(path, hashOf(7)));
    // Brings the loaded picture to a fixed layout, whose bytes on a little-endian machine are B,
    // G, R, A like the frame's, so that rows can be compared directly.
    const QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    const Pixels px = pixelsOf(frame);
    for (std::uint32_t y = 0; y < 4; ++y)
        EXPECT_EQ(0, std::memcmp(image.constScanLine(int(y)), px.bytes + y * px.rowBytes, 9 * 4)) << y;
}

// A write that fails part-way (here: the file size limit) leaves neither a
// file of the new hash nor any change to the file that was there.
TEST_F(FrameIoTest, AFailedWriteLeavesNoMatchingFileAndTheOldFileIntact)
{
    const QString folder = dir.filePath("cache");
    const QString path = folder + "/item.png";
    ASSERT_TRUE(writePngFile(argbFrame(720, 576, 1), path, hashOf(1)));
    const QByteArray good = readFile(path);
    // Noise hardly compresses, so the file is far larger than the 100000 bytes allowed below and
    // the write is bound to stop in the middle.
    ASSERT_GT(good.size(), 400000);

    // The new picture's size, so that a limit can leave out only its last
    // bytes, which are still buffered when the file is closed.
    const QString scratch = folder + "/scratch.png";
    ASSERT_TRUE(writePngFile(argbFrame(720, 576, 2), scratch, hashOf(2)));
    // The same picture will give the same file size in the cases below, since the time and hash
    // fields have a fixed length.
    const rlim_t whole = rlim_t(readFile(scratch).size());
    ASSERT_TRUE(QFile::remove(scratch));

    struct Case {
        const char* name;
        QString target;
        // Whether the target is there before the write, which must also be the answer after the
        // failed write.
        bool existed;
        rlim_t limit;
    };
    // A limit of whole - 16 leaves out the 12 bytes of the end chunk and the 4-byte CRC before it.
    const Case cases[] = {{"rewrite", path, true, 100000},
                          {"new file", folder + "/other.png", false, 100000},
                          {"rewrite without room for the last bytes", path, true, whole - 16},
                          {"new file without room for the last bytes", folder + "/other.png", false, whole - 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct rlimit old {};
        ASSERT_EQ(0, getrlimit(RLIMIT_FSIZE, &old));
        // By default this signal ends the process when a write passes the limit. Ignored, it lets
        // the write fail with an error the writer can handle.
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        // Lowers just the soft limit. The hard limit stays as it was, so an ordinary process may
        // raise the soft one again afterwards.
        small.rlim_cur = c.limit;
        ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
        const bool written = writePngFile(argbFrame(720, 576, 2), c.target, hashOf(2));
        // Restored before the checks, because the limit holds for the whole process and not just
        // for the writer.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        EXPECT_FALSE(written);
        EXPECT_FALSE(pngFileMatchesHash(c.target, hashOf(2)));
        EXPECT_EQ(c.existed, QFile::exists(c.target));
        EXPECT_EQ(good, readFile(path));
        EXPECT_TRUE(pngFileMatchesHash(path, hashOf(1)));
        // Hidden files are listed too, so a temporary file left in the folder would be found.
        EXPECT_EQ(QStringList{"item.png"}, QDir(folder).entryList(QDir::Files | QDir::Hidden));
    }
}

// Frames convert with their own row bytes: padding never shifts the picture.
TEST_F(FrameIoTest, FramesConvertToArgbWhateverTheirRowPadding)
{
    // The writer needs no frame of its own here, as convertFrameToArgb receives the frame to
    // convert as an argument.
    SwitcherFrameFileWriter writer(switcher, COMPtr<IQMXSwitcherFrame>(), hashOf(0));
    const int hd = hdFlag();
    struct Case {
        QMXSwitcherPixelFormat format;
        pixconv::PixelFormatCode source; // 0: copied with opaque alpha
        std::uint32_t width, padding;
    };
    // Each format comes once without and once with padding, and both must give the same picture.
    const Case cases[] = {
        {qmxPixelFormat8BitYUV, pixconv::kFormat2vuy, 8, 0},
        {qmxPixelFormat8BitYUV, pixconv::kFormat2vuy, 8, 12},
        {qmxPixelFormat10BitYUVA, pixconv::kFormatAy10, 8, 0},
        {qmxPixelFormat10BitYUVA, pixconv::kFormatAy10, 8, 16},
        {qmxPixelFormat8BitXRGB, 0, 6, 0},
        {qmxPixelFormat8BitXRGB, 0, 6, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.format) + " padding " + std::to_string(c.padding));
        const std::uint32_t h = 3;
        const COMPtr<IQMXSwitcherFrame> frame = patterned(c.format, c.width, h, c.padding);
        // The same pixels without padding. The expected picture is computed from this twin, so it
        // does not depend on how padding is skipped.
        const COMPtr<IQMXSwitcherFrame> packed = patterned(c.format, c.width, h, 0);
        COMPtr<IQMXSwitcherFrame> out;
        ASSERT_TRUE(convertFrameToArgb(writer, frame, out));
        const Pixels o = pixelsOf(out);
        ASSERT_EQ(qmxPixelFormat8BitARGB, o.format);
        ASSERT_EQ(c.width, o.width);
        std::vector<std::uint8_t> expected(c.width * 4 * h);
        const Pixels in = pixelsOf(packed);
        if (c.source) {
            pixconv::findPixelConverter(c.source, pixconv::kFormatBgra, hd)(c.width, std::int32_t(h), expected.data(),
                                                                            std::int32_t(c.width * 4), in.bytes,
                                                                            std::int32_t(in.rowBytes));
        } else {
            // XRGB has the layout of the target already. Just its fourth byte, which holds pattern
            // bytes, must become 0xFF.
            std::memcpy(expected.data(), in.bytes, expected.size());
            for (std::size_t i = 3; i < expected.size(); i += 4)
                expected[i] = 0xFF;
        }
        // Compared row by row because the converted frame may have row bytes of its own.
        for (std::uint32_t y = 0; y < h; ++y)
            EXPECT_EQ(0, std::memcmp(o.bytes + y * o.rowBytes, expected.data() + y * c.width * 4, c.width * 4)) << y;
        const QString path = dir.filePath(QString("pad-%1.png").arg(&c - cases));
        ASSERT_TRUE(writePngFile(out, path, hashOf(4)));
        const QImage back = QImage(path).convertToFormat(QImage::Format_ARGB32);
        // Row 1 is the first whose position depends on the row bytes, so a wrong stride shows
        // here.
        EXPECT_EQ(0, std::memcmp(back.constScanLine(1), expected.data() + c.width * 4, c.width * 4));
    }

    // Rows shorter than their pixels, an unknown format, no frame: refused.
    COMPtr<IQMXSwitcherFrame> out;
    // Eight pixels of four bytes need 32 bytes per row, but this frame has 16.
    EXPECT_FALSE(
        convertFrameToArgb(writer, COMPtr<IQMXSwitcherFrame>(new TestFrame(qmxPixelFormat10BitYUVA, 8, 2, 16)), out));
    EXPECT_FALSE(convertFrameToArgb(
        writer, COMPtr<IQMXSwitcherFrame>(new TestFrame(QMXSwitcherPixelFormat(com::fourcc("abcd")), 8, 2, 32)), out));
    EXPECT_FALSE(convertFrameToArgb(writer, COMPtr<IQMXSwitcherFrame>(), out));
    // Even XRGB, which needs no colour matrix, is refused when there is no switcher.
    SwitcherFrameFileWriter noSwitcher(COMPtr<IQMXSwitcher>(), COMPtr<IQMXSwitcherFrame>(), hashOf(0));
    EXPECT_FALSE(convertFrameToArgb(noSwitcher, patterned(qmxPixelFormat8BitXRGB, 4, 2, 0), out));
    // None of the refused calls may have put a frame into out.
    EXPECT_FALSE(out);
}

TEST_F(FrameIoTest, FramesBecomeImagesOnlyFromTightYuvLayouts)
{
    const int hd = hdFlag();
    struct Case {
        const char* name;
        COMPtr<IQMXSwitcherFrame> frame;
        QImage::Format format; // Invalid: a null image
        pixconv::PixelFormatCode source;
    };
    // The rows expected to fail cover both YUV layouts with padding, a frame that is RGB already
    // and a missing frame. The opaque format gives an image without alpha, and 'yuva' one with it.
    const Case cases[] = {
        {"2vuy", patterned(qmxPixelFormat8BitYUV, 10, 4, 0), QImage::Format_RGB32, pixconv::kFormat2vuy},
        {"padded 2vuy", patterned(qmxPixelFormat8BitYUV, 10, 4, 4), QImage::Format_Invalid, 0},
        {"yuva", patterned(qmxPixelFormat10BitYUVA, 8, 4, 0), QImage::Format_ARGB32, pixconv::kFormatAy10},
        {"padded yuva", patterned(qmxPixelFormat10BitYUVA, 8, 4, 16), QImage::Format_Invalid, 0},
        {"argb", patterned(qmxPixelFormat8BitARGB, 8, 4, 0), QImage::Format_Invalid, 0},
        {"no frame", COMPtr<IQMXSwitcherFrame>(), QImage::Format_Invalid, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage image = SwitcherFrameImage(switcher, c.frame).toImage();
        if (c.format == QImage::Format_Invalid) {
            EXPECT_TRUE(image.isNull());
            continue;
        }
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(c.format, image.format());
        const Pixels in = pixelsOf(c.frame);
        ASSERT_EQ(int(in.width), image.width());
        std::vector<std::uint8_t> expected(in.width * 4 * in.height);
        pixconv::findPixelConverter(c.source, pixconv::kFormatBgra, hd)(in.width, std::int32_t(in.height),
                                                                        expected.data(), std::int32_t(in.width * 4),
                                                                        in.bytes, std::int32_t(in.rowBytes));
        for (std::uint32_t y = 0; y < in.height; ++y)
            EXPECT_EQ(0, std::memcmp(image.constScanLine(int(y)), expected.data() + y * in.width * 4, in.width * 4));
    }
    // The mode decides which colour matrix applies, so when it cannot be read there is no image
    // rather than one in the wrong colours.
    sim().injectFault("switcher", "GetVideoMode", E_FAIL);
    EXPECT_TRUE(SwitcherFrameImage(switcher, patterned(qmxPixelFormat8BitYUV, 10, 4, 0)).toImage().isNull());
    // Cleared first, so that the null image of the next check comes from the missing switcher and
    // not from the fault.
    sim().clearFaults();
    EXPECT_TRUE(
        SwitcherFrameImage(COMPtr<IQMXSwitcher>(), patterned(qmxPixelFormat8BitYUV, 10, 4, 0)).toImage().isNull());
}

// A 16:9 picture loaded while the switcher runs a 576-line mode becomes a
// 720 x 576 'yuva' frame made by the switcher, with bars above and below.
TEST_F(FrameIoTest, WidePictureInA576LineModeIsLetterboxedIntoASwitcherFrame)
{
    BOOL supported = 0;
    ASSERT_EQ(S_OK, switcher->DoesSupportVideoMode(qmxVideoModePAL, &supported));
    ASSERT_TRUE(supported);
    ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoModePAL));
    settle();
    QImage picture(1920, 1080, QImage::Format_RGB32);
    picture.fill(qRgb(200, 40, 90));
    const QString path = dir.filePath("wide.png");
    ASSERT_TRUE(picture.save(path));

    // Drops the calls made so far, so that the count below covers the loading alone.
    sim().clearCallLog();
    SwitcherFrameFileReader reader(switcher);
    ASSERT_TRUE(reader.loadFile(path));
    int created = 0;
    for (const auto& r : sim().callLog())
        if (r.method == "CreateFrame" && r.result == S_OK)
            ++created;
    // Exactly one frame is made by the switcher; a second successful call would mean an extra
    // frame made on the way.
    EXPECT_EQ(1, created);
    const COMPtr<IQMXSwitcherFrame> frame = reader.frame();
    ASSERT_TRUE(frame);
    const Pixels px = pixelsOf(frame);
    EXPECT_EQ(qmxPixelFormat10BitYUVA, px.format);
    EXPECT_EQ(720u, px.width);
    EXPECT_EQ(576u, px.height);
    ASSERT_EQ(720u * 4, px.rowBytes);

    // What the converter makes of a bar (all zero) and of the picture's colour, SD matrix.
    auto convertRow = [](std::uint32_t bgra) {
        // A full row of one colour keeps neighbouring pixels equal, so chroma filtering does not
        // alter the result.
        std::vector<std::uint32_t> in(720, bgra);
        std::vector<std::uint8_t> out(720 * 4);
        pixconv::findPixelConverter(pixconv::kFormatBgrx, pixconv::kFormatAy10, 0)(
            720, 1, out.data(), 720 * 4, reinterpret_cast<const std::uint8_t*>(in.data()), 720 * 4);
        return out;
    };
    // The second value is the fill colour as 0xAARRGGBB: 200, 40 and 90 are C8, 28 and 5A.
    const std::vector<std::uint8_t> bar = convertRow(0), colour = convertRow(0xFFC8285A);
    // The picture is 720 * 1080 / 1920 = 405 lines high, which leaves 85.5 lines above and below.
    // Rows 83 and 493 are therefore close to the edges but still inside the bars.
    for (std::uint32_t y : {0u, 40u, 83u, 493u, 575u})
        EXPECT_EQ(0, std::memcmp(px.bytes + y * px.rowBytes, bar.data(), 720 * 4)) << y;
    // These rows are well inside the picture, and 40 pixels at each side are left out so that edge
    // effects of scaling do not matter.
    for (std::uint32_t y : {100u, 288u, 470u})
        EXPECT_EQ(0, std::memcmp(px.bytes + y * px.rowBytes + 40 * 4, colour.data() + 40 * 4, 640 * 4)) << y;
    // If both colours converted to the same bytes, the comparisons above could not tell bar from
    // picture.
    EXPECT_NE(0, std::memcmp(bar.data(), colour.data(), 16));

    // Nothing to read, or no switcher: no frame.
    EXPECT_FALSE(reader.loadFile(dir.filePath("missing.png")));
    // A failed load also drops the frame of the successful load before it.
    EXPECT_FALSE(reader.frame());
    // The braces matter: with round brackets this line would declare a function.
    SwitcherFrameFileReader none{COMPtr<IQMXSwitcher>()};
    EXPECT_FALSE(none.loadFile(path));
}

// Frame -> image -> file -> frame: the file leg is lossless and the frame
// made is exactly the converter's picture of the image, pass after pass, so
// whatever a round trip changes is the colour conversions' own rounding and
// chroma filtering.
TEST_F(FrameIoTest, FrameImageFileRoundTripLosesNothingButTheConversionsRounding)
{
    ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoModePAL));
    settle();
    COMPtr<IQMXSwitcherFrame> frame;
    ASSERT_EQ(S_OK, pool()->CreateFrame(qmxPixelFormat10BitYUVA, 720, 576, frame.releaseAndGetAddressOf()));
    void* b = nullptr;
    frame->GetBytes(&b);
    std::vector<std::uint32_t> rgb(720 * 576);
    // Red rises from 0 to 255 across a row, green from 0 to 255 down the picture, and blue changes
    // with every pixel, so the chroma filter has differences to work on.
    for (std::size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = 0xFF000000u | std::uint32_t((i % 720) * 255 / 719) << 16 | std::uint32_t((i / 720) * 255 / 575) << 8 |
                 std::uint32_t(i * 13 % 256);
    // The flag is 0 because the mode set above is PAL. The same converter later computes what the
    // reader must produce.
    const auto toYuva = pixconv::findPixelConverter(pixconv::kFormatBgra, pixconv::kFormatAy10, 0);
    toYuva(720, 576, static_cast<std::uint8_t*>(b), 720 * 4, reinterpret_cast<const std::uint8_t*>(rgb.data()),
           720 * 4);

    // The second pass starts from the frame the reader made in the first, so it covers a frame
    // that has been through a file already.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const QImage image = SwitcherFrameImage(switcher, frame).toImage();
        ASSERT_FALSE(image.isNull());
        const QString path = dir.filePath(QString("pass%1.png").arg(pass));
        ASSERT_TRUE(image.save(path));
        StillPixelBuffer loaded;
        ASSERT_TRUE(loaded.loadFile(path));
        ASSERT_EQ(720 * 4, loaded.rowBytes());
        // Compares all rows in one go, which works because both sides have 720 * 4 bytes per row.
        EXPECT_EQ(0, std::memcmp(loaded.data(), image.constBits(), 720 * 576 * 4));

        SwitcherFrameFileReader reader(switcher);
        ASSERT_TRUE(reader.loadFile(path));
        frame = reader.frame();
        std::vector<std::uint8_t> expected(720 * 576 * 4);
        // Converts the image itself, not the loaded file, so the check covers the file and the
        // reader's conversion together.
        toYuva(720, 576, expected.data(), 720 * 4, image.constBits(), 720 * 4);
        const Pixels px = pixelsOf(frame);
        EXPECT_EQ(0, std::memcmp(px.bytes, expected.data(), expected.size()));
        EXPECT_EQ(QImage::Format_ARGB32, image.format());
    }
}

// ---------------------------------------------------------------- the switcher frame kept in the file

namespace {

// The raw frame chunk's header fields, big-endian after a version byte.
struct RawHeader {
    // The version is one byte and the five fields after it take four each, so the header has 21
    // bytes.
    std::uint8_t version = 0;
    std::uint32_t format = 0, width = 0, height = 0, rowBytes = 0, pictureCrc = 0;
};

// Data shorter than the header gives version 0 and zero fields instead of reading past the end.
RawHeader rawHeaderOf(const QByteArray& data)
{
    RawHeader h;
    if (data.size() < 21)
        return h;
    h.version = std::uint8_t(data[0]);
    h.format = be32(data.constData() + 1);
    h.width = be32(data.constData() + 5);
    h.height = be32(data.constData() + 9);
    h.rowBytes = be32(data.constData() + 13);
    h.pictureCrc = be32(data.constData() + 17);
    return h;
}

// Packs header and bytes without comparing them, so a case can pair a header with data of another
// size.
QByteArray rawChunkData(const RawHeader& h, const QByteArray& frameBytes)
{
    QByteArray out(1, char(h.version));
    out += be32Bytes(h.format) + be32Bytes(h.width) + be32Bytes(h.height) + be32Bytes(h.rowBytes) +
           be32Bytes(h.pictureCrc);
    // compressBound gives the largest size the packed data can have, so compress2 cannot run out
    // of room. The size variable goes in as the capacity and comes out as the length used.
    std::vector<Bytef> packed(compressBound(uLong(frameBytes.size())));
    uLongf size = uLongf(packed.size());
    compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(frameBytes.constData()), uLong(frameBytes.size()),
              1);
    return out + QByteArray(reinterpret_cast<const char*>(packed.data()), int(size));
}

// Copies row bytes times height, padding included. The frame must not be null.
QByteArray bytesOf(const COMPtr<IQMXSwitcherFrame>& f)
{
    const Pixels p = pixelsOf(f);
    return QByteArray(reinterpret_cast<const char*>(p.bytes), int(p.rowBytes * p.height));
}

class RawFrameFileTest : public FrameIoTest {
protected:
    void SetUp() override
    {
        // The base class must come first, as the lines after it need the switcher it provides.
        FrameIoTest::SetUp();
        ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoModePAL));
        settle();
    }
    // A 'yuva' frame of the current mode whose bytes are noise: no 8-bit
    // picture holds it, so only the kept frame gives it back.
    COMPtr<IQMXSwitcherFrame> noiseFrame(std::uint32_t seed) { return noise(qmxPixelFormat10BitYUVA, 720, 576, seed); }
    // Uses a new reader for each file, so no frame can be left over from an earlier one. The
    // result is null when loading fails.
    COMPtr<IQMXSwitcherFrame> load(const QString& path)
    {
        SwitcherFrameFileReader reader(switcher);
        return reader.loadFile(path) ? reader.frame() : COMPtr<IQMXSwitcherFrame>();
    }
    // The MD5 the switcher gives a frame uploaded into still slot `index`.
    QString uploadedHash(APIStills& stills, int index, const COMPtr<IQMXSwitcherFrame>& frame)
    {
        QueuedSignalLog log(&stills);
        // Refusal is returned as text, so that a failed comparison shows the reason.
        if (!stills.upload(std::uint32_t(index), "x", frame))
            return "upload refused";
        // Moves the simulator on by one frame at a time until the log holds a 'cmpt' notification.
        // After 400 frames it gives up, so a lost notification cannot hang the test.
        for (int i = 0; i < 400 && log.entries.filter(QString("notify(%1,").arg(qmxFourCC("cmpt"))).isEmpty(); ++i) {
            sim().advanceFrames(1);
            settle();
        }
        QMXSwitcherHash hash{};
        return stills.getHash(index, hash) ? hashText(hash) : QString("no hash");
    }
};

} // namespace

// A switcher frame written to a frame file comes back byte for byte, so the
// switcher gives it its old hash again; the picture other programs see is
// the one written before, and hash checks still read only the header.
TEST_F(RawFrameFileTest, ASwitcherFrameComesBackByteIdenticalWithItsHash)
{
    const COMPtr<IQMXSwitcherFrame> frame = noiseFrame(1);
    const QString path = dir.filePath("still.png");
    ASSERT_TRUE(SwitcherFrameFileWriter(switcher, frame, hashOf(5)).saveFile(path));
    EXPECT_TRUE(pngFileMatchesHash(path, hashOf(5)));

    std::vector<Chunk> chunks;
    ASSERT_TRUE(readChunks(readFile(path), chunks));
    // At least header, ovIK, tIME, IDAT, ovFR and end chunk. The last ones are counted from the
    // end because there may be more than one IDAT.
    ASSERT_GE(chunks.size(), 6u);
    EXPECT_EQ("ovIK", chunks[1].type);
    EXPECT_EQ("IDAT", chunks[chunks.size() - 3].type);
    EXPECT_EQ("ovFR", chunks[chunks.size() - 2].type);
    const QByteArray& raw = chunks[chunks.size() - 2].data;
    const RawHeader h = rawHeaderOf(raw);
    EXPECT_EQ(1, h.version);
    EXPECT_EQ(std::uint32_t(qmxPixelFormat10BitYUVA), h.format);
    EXPECT_EQ(720u, h.width);
    EXPECT_EQ(576u, h.height);
    EXPECT_EQ(720u * 4, h.rowBytes);
    // Has room for one byte more than the frame, so a stream that is a byte too long shows up in
    // the inflated size.
    std::vector<std::uint8_t> inflated(720 * 576 * 4 + 1);
    uLongf inflatedSize = uLongf(inflated.size());
    ASSERT_EQ(Z_OK, uncompress(inflated.data(), &inflatedSize, reinterpret_cast<const Bytef*>(raw.constData()) + 21,
                               uLong(raw.size() - 21)));
    EXPECT_TRUE(bytesOf(frame) == QByteArray(reinterpret_cast<const char*>(inflated.data()), int(inflatedSize)));

    // Viewers see the converted picture, as before the frame was kept.
    const QImage shown = SwitcherFrameImage(switcher, frame).toImage();
    // Brought to the format of the shown image, so that rows can be compared byte by byte.
    const QImage opened = QImage(path).convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(shown.size(), opened.size());
    for (int y = 0; y < 576; ++y)
        ASSERT_EQ(0, std::memcmp(shown.constScanLine(y), opened.constScanLine(y), 720 * 4)) << y;
    // Runs over the decoded rows in B, G, R, A order, each call continuing from the last. This sum
    // in the header is what ties the kept frame to the picture beside it.
    std::uint32_t crc = crc32(0, Z_NULL, 0);
    for (int y = 0; y < 576; ++y)
        crc = crc32(crc, opened.constScanLine(y), 720 * 4);
    EXPECT_EQ(crc, h.pictureCrc);

    const COMPtr<IQMXSwitcherFrame> back = load(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(qmxPixelFormat10BitYUVA, pixelsOf(back).format);
    EXPECT_TRUE(bytesOf(frame) == bytesOf(back));

    // The same file without the kept frame (as older writers made it) is read
    // as its picture, which does not hold this frame.
    std::vector<Chunk> older = chunks;
    // The position two before the end is the ovFR chunk; the end chunk after it stays.
    older.erase(older.end() - 2);
    const QString olderPath = dir.filePath("older.png");
    writeFile(olderPath, writeChunks(older));
    EXPECT_TRUE(pngFileMatchesHash(olderPath, hashOf(5)));
    const COMPtr<IQMXSwitcherFrame> converted = load(olderPath);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(bytesOf(frame) != bytesOf(converted));

    APIStills stills;
    // The local variable hides the fixture's method of the same name, hence this->.
    stills.setObject(this->stills().get());
    auto lock = makeSink<CountingLock>();
    // The lock is held over all three uploads and released after the last comparison.
    ASSERT_TRUE(stills.lock(lock.get()));
    settle();
    const QString original = uploadedHash(stills, 0, frame);
    // The frame read back goes into another slot and must get the same hash, so the hash depends
    // on the content and not on the slot.
    EXPECT_EQ(original, uploadedHash(stills, 1, back));
    // This also guards the check above: if every upload ended in the same fallback text, the two
    // would be equal here and the test would fail.
    EXPECT_NE(original, uploadedHash(stills, 2, converted));
    stills.unlock(lock.get());
    settle();
}

// Whatever is wrong with the kept frame, the reader falls back to the
// picture, exactly as it reads a file without one; nothing is taken from a
// chunk that does not fit the current mode or the picture beside it.
TEST_F(RawFrameFileTest, AKeptFrameThatDoesNotFitFallsBackToThePicture)
{
    const COMPtr<IQMXSwitcherFrame> frame = noiseFrame(2);
    const QString path = dir.filePath("still.png");
    ASSERT_TRUE(SwitcherFrameFileWriter(switcher, frame, hashOf(5)).saveFile(path));
    std::vector<Chunk> chunks;
    ASSERT_TRUE(readChunks(readFile(path), chunks));
    // The kept frame sits directly before the end chunk, and each case below edits the chunk at
    // this index.
    const std::size_t at = chunks.size() - 2;
    ASSERT_EQ("ovFR", chunks[at].type);
    const RawHeader good = rawHeaderOf(chunks[at].data);
    const QByteArray frameBytes = bytesOf(frame);

    std::vector<Chunk> stripped = chunks;
    stripped.erase(stripped.begin() + std::ptrdiff_t(at));
    writeFile(dir.filePath("stripped.png"), writeChunks(stripped));
    // The reference for all the cases: what the reader makes of the picture when no frame is kept.
    const COMPtr<IQMXSwitcherFrame> picture = load(dir.filePath("stripped.png"));
    ASSERT_TRUE(picture);
    const QByteArray pictureBytes = bytesOf(picture);
    // With equal bytes there would be no telling whether the reader used the kept frame or the
    // picture.
    ASSERT_TRUE(frameBytes != pictureBytes);

    using Edit = std::function<void(QByteArray&)>;
    // Starts from the good header, applies one change and packs the chunk anew. A null array,
    // which is the default, stands for the bytes of the real frame. The inner lambda copies what
    // it uses, because the arguments are gone when it runs.
    auto header = [&](std::function<void(RawHeader&)> change, QByteArray bytes = QByteArray()) {
        return Edit([=](QByteArray& data) {
            RawHeader h = good;
            change(h);
            data = rawChunkData(h, bytes.isNull() ? frameBytes : bytes);
        });
    };
    struct Case {
        const char* name;
        Edit edit;
    };
    // Several rows are consistent in themselves, so that one particular rule must refuse them. The
    // 577-line frame, for instance, carries one more row of 2880 bytes, so its sizes agree and
    // just the mode does not fit. In the huge sizes, width times height no longer fits in 32 bits.
    const Case cases[] = {
        {"empty", [](QByteArray& d) { d.clear(); }},
        {"header only", [](QByteArray& d) { d.truncate(21); }},
        {"header cut", [](QByteArray& d) { d.truncate(12); }},
        {"data cut in half", [](QByteArray& d) { d.truncate(21 + (d.size() - 21) / 2); }},
        {"last byte missing", [](QByteArray& d) { d.chop(1); }},
        {"a data byte flipped", [](QByteArray& d) { d[d.size() / 2] = char(d[d.size() / 2] ^ 0x40); }},
        {"trailing bytes", [](QByteArray& d) { d.append("tail"); }},
        {"version 2", header([](RawHeader& h) { h.version = 2; })},
        {"version 0", header([](RawHeader& h) { h.version = 0; })},
        {"argb format", header([](RawHeader& h) { h.format = qmxPixelFormat8BitARGB; })},
        {"2vuy format", header([](RawHeader& h) { h.format = qmxPixelFormat8BitYUV; }, frameBytes.left(720 * 576 * 2))},
        {"wider", header([](RawHeader& h) { h.width = 721; })},
        {"taller", header([](RawHeader& h) { h.height = 577; }, frameBytes + QByteArray(720 * 4, '\0'))},
        {"1080 lines", header([](RawHeader& h) { h.width = 1920, h.height = 1080, h.rowBytes = 1920 * 4; },
                              QByteArray(1920 * 1080 * 4, 'x'))},
        {"padded rows", header([](RawHeader& h) { h.rowBytes = 724 * 4; })},
        {"short rows", header([](RawHeader& h) { h.rowBytes = 719 * 4; })},
        {"huge sizes", header([](RawHeader& h) { h.width = h.height = h.rowBytes = 0xFFFFFFFFu; })},
        {"zero sizes", header([](RawHeader& h) { h.width = h.height = h.rowBytes = 0; }, QByteArray())},
        {"another picture's CRC", header([](RawHeader& h) { h.pictureCrc ^= 1; })},
        {"inflates to a byte more", header([](RawHeader&) {}, frameBytes + QByteArray(1, 'x'))},
        {"inflates to twice the frame", header([](RawHeader&) {}, frameBytes + frameBytes)},
        {"inflates to a byte less", header([](RawHeader&) {}, frameBytes.left(frameBytes.size() - 1))},
        {"larger than any frame of the mode can pack to",
         [](QByteArray& d) { d += QByteArray(720 * 576 * 4 + 4096, 'z'); }},
        {"not zlib", [&](QByteArray& d) { d = d.left(21) + frameBytes; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Chunk> edited = chunks;
        // Edits the data alone. writeChunks then computes a matching length and CRC, so the file
        // is a valid PNG and the refusal must come from the reader's checks on the chunk's
        // content.
        c.edit(edited[at].data);
        const QString file = dir.filePath(QString("case-%1.png").arg(&c - cases));
        writeFile(file, writeChunks(edited));
        const COMPtr<IQMXSwitcherFrame> back = load(file);
        // A bad kept frame must not make the load itself fail.
        ASSERT_TRUE(back);
        EXPECT_TRUE(pictureBytes == bytesOf(back));
        // The hash check does not depend on the kept frame, so it passes in every case.
        EXPECT_TRUE(pngFileMatchesHash(file, hashOf(5)));
    }

    // Placed before the image data, the chunk cannot be tied to the picture.
    std::vector<Chunk> early = chunks;
    // Copied before the erase, since the element is gone afterwards.
    const Chunk raw = early[at];
    early.erase(early.begin() + std::ptrdiff_t(at));
    // Puts the chunk behind the header and ovIK, ahead of tIME and the image data.
    early.insert(early.begin() + 2, raw);
    writeFile(dir.filePath("early.png"), writeChunks(early));
    EXPECT_TRUE(pictureBytes == bytesOf(load(dir.filePath("early.png"))));

    // A picture changed by a program that copied every chunk: the change wins.
    QImage changed = QImage(path).convertToFormat(QImage::Format_ARGB32);
    // One changed pixel changes the CRC of the picture, so the sum in the kept frame's header no
    // longer fits.
    changed.setPixel(10, 10, qRgba(1, 2, 3, 255));
    ASSERT_TRUE(changed.save(dir.filePath("changed-plain.png")));
    std::vector<Chunk> changedChunks;
    ASSERT_TRUE(readChunks(readFile(dir.filePath("changed-plain.png")), changedChunks));
    // Qt's writer drops the private chunks, so both are put back where the frame writer places
    // them: ovIK behind the header and ovFR before the end chunk.
    changedChunks.insert(changedChunks.begin() + 1, chunks[1]);
    changedChunks.insert(changedChunks.end() - 1, chunks[at]);
    writeFile(dir.filePath("changed.png"), writeChunks(changedChunks));
    const COMPtr<IQMXSwitcherFrame> edited = load(dir.filePath("changed.png"));
    ASSERT_TRUE(edited);
    // Must equal what the changed picture gives without a kept frame.
    EXPECT_TRUE(bytesOf(load(dir.filePath("changed-plain.png"))) == bytesOf(edited));
    EXPECT_TRUE(frameBytes != bytesOf(edited));
}

// A frame kept for one video mode is not forced into another: the reader
// scales the picture instead, and gives the frame back once the mode is
// the frame's again.
TEST_F(RawFrameFileTest, AFrameOfAnotherVideoModeIsReadAsItsPicture)
{
    const COMPtr<IQMXSwitcherFrame> frame = noiseFrame(3);
    const QString path = dir.filePath("pal.png");
    ASSERT_TRUE(SwitcherFrameFileWriter(switcher, frame, hashOf(6)).saveFile(path));

    ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoModeNTSC));
    settle();
    const COMPtr<IQMXSwitcherFrame> ntsc = load(path);
    ASSERT_TRUE(ntsc);
    EXPECT_EQ(720u, pixelsOf(ntsc).width);
    // The stored frame has 576 lines, so 486 shows that the picture was scaled to the new mode.
    EXPECT_EQ(486u, pixelsOf(ntsc).height);

    ASSERT_EQ(S_OK, switcher->SetVideoMode(qmxVideoModePAL));
    settle();
    // The same file gives the kept frame again, so reading it in the other mode did not alter it.
    EXPECT_TRUE(bytesOf(frame) == bytesOf(load(path)));

    // 'argb' frames are their picture: nothing more is kept.
    const QString argbPath = dir.filePath("argb.png");
    ASSERT_TRUE(SwitcherFrameFileWriter(switcher, argbFrame(720, 576, 9), hashOf(7)).saveFile(argbPath));
    std::vector<Chunk> chunks;
    ASSERT_TRUE(readChunks(readFile(argbPath), chunks));
    // Looks at every chunk, so a kept frame would be found wherever it was placed.
    for (const Chunk& c : chunks)
        EXPECT_NE("ovFR", c.type);
}
