// Completeness checks of picture files the toolkit decodes: a JPEG's whole
// entropy-coded data through libjpeg, watching its warnings, an uncompressed
// BMP's size against the rows its header declares, a GIF's first picture
// against the end of its data blocks, and an XBM's hexadecimal bytes against
// its declared size.
#include "PictureFileCheck.h"

#include <QIODevice>
#include <QList>
#include <QtEndian>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <limits>

#include <jpeglib.h>
// The message codes, after the library header it needs.
#include <jerror.h>

namespace picturefile {

namespace {

// ---------------------------------------------------------------- JPEG

struct CheckErrors {
    jpeg_error_mgr mgr; // first, so that the decoder's pointer to it is ours
    std::jmp_buf refused;
    bool dataLost;
};

[[noreturn]] void refuse(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<CheckErrors*>(cinfo->err)->refused, 1); }

// Warnings (level -1) that mean pixels are missing or wrong; the others
// (bytes between markers, an unknown JFIF revision, a bad ICC marker) leave
// the picture whole. The end of the data alone is not one: the decoder reads
// ahead, and only when it needed bits that were not there is the segment
// reported cut short. Trace messages (level >= 0) are ignored.
void noteWarning(j_common_ptr cinfo, int level)
{
    if (level >= 0)
        return;
    switch (cinfo->err->msg_code) {
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
        reinterpret_cast<CheckErrors*>(cinfo->err)->dataLost = true;
        break;
    default:
        break;
    }
}

// Decodes every scan at an eighth of the size (the entropy decoding, where
// losses show, is done in full; the pictures made are small) and stops at
// the last row: what follows it is not part of the picture. Only plain
// data lives in this frame, as the decoder's errors leave it by longjmp.
bool jpegWhole(const unsigned char* data, unsigned long size)
{
    jpeg_decompress_struct cinfo;
    CheckErrors errors;
    cinfo.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = refuse;
    errors.mgr.emit_message = noteWarning;
    errors.dataLost = false;
    jpeg_create_decompress(&cinfo);
    if (setjmp(errors.refused)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_mem_src(&cinfo, data, size);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.dct_method = JDCT_IFAST;
    cinfo.do_fancy_upsampling = FALSE;
    jpeg_start_decompress(&cinfo);
    JSAMPARRAY row = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE,
                                                cinfo.output_width * JDIMENSION(cinfo.output_components), 1);
    while (cinfo.output_scanline < cinfo.output_height && !errors.dataLost)
        jpeg_read_scanlines(&cinfo, row, 1);
    const bool whole = !errors.dataLost;
    jpeg_destroy_decompress(&cinfo);
    return whole;
}

// ---------------------------------------------------------------- BMP

std::uint32_t le16(const char* p) { return qFromLittleEndian<quint16>(p); }
std::uint32_t le32(const char* p) { return qFromLittleEndian<quint32>(p); }

// Offsets of the file header and of the two header layouts in use: the
// 12-byte core header (16-bit sizes) and the 40-byte one and its longer
// successors (32-bit sizes, the height negative for rows stored top down).
constexpr int kPixelOffset = 10;
constexpr int kInfoSize = 14;
constexpr int kCoreInfoSize = 12;
constexpr int kCoreWidth = 18, kCoreHeight = 20, kCoreBitCount = 24;
constexpr int kWidth = 18, kHeight = 22, kBitCount = 28, kCompression = 30;
// Compression values whose rows lie uncompressed: plain rows and the two bit-field layouts.
constexpr std::uint32_t kRowsPlain = 0, kRowsBitFields = 3, kRowsAlphaBitFields = 6;

// Run-length rows (8 or 4 bits a pixel): whole when the data reaches its
// end-of-picture code, or the end of its last row, before the file ends.
constexpr std::uint32_t kRowsRunLength8 = 1, kRowsRunLength4 = 2;

bool runLengthWhole(const QByteArray& bytes, std::uint64_t offset, std::uint64_t height, bool fourBits)
{
    const auto size = std::uint64_t(bytes.size());
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    std::uint64_t rows = 0;
    for (std::uint64_t i = offset; i + 2 <= size;) {
        const unsigned count = d[i], code = d[i + 1];
        i += 2;
        if (count > 0)
            continue; // a run of count pixels
        if (code == 0) {
            if (++rows >= height)
                return true;
        } else if (code == 1) {
            return true;
        } else if (code == 2) {
            // A jump right and down: the rows it passes over end there.
            if (i + 2 > size)
                return false;
            rows += d[i + 1];
            i += 2;
            if (rows >= height)
                return true;
        } else {
            // code pixels as they are, padded to whole 16-bit words.
            const std::uint64_t literal = fourBits ? (code + 1) / 2 : code;
            i += (literal + 1) / 2 * 2;
        }
    }
    return false;
}

bool bmpWhole(const QByteArray& bytes)
{
    if (bytes.size() < kInfoSize + 4)
        return false;
    const char* p = bytes.constData();
    const std::uint32_t infoSize = le32(p + kInfoSize);
    std::uint64_t width = 0, height = 0, bits = 0;
    if (infoSize == kCoreInfoSize) {
        if (bytes.size() < kCoreBitCount + 2)
            return false;
        width = le16(p + kCoreWidth);
        height = le16(p + kCoreHeight);
        bits = le16(p + kCoreBitCount);
    } else {
        if (bytes.size() < kCompression + 4)
            return false;
        const std::uint32_t compression = le32(p + kCompression);
        const auto signedWidth = std::int32_t(le32(p + kWidth));
        const auto signedHeight = std::int32_t(le32(p + kHeight));
        width = std::uint64_t(signedWidth < 0 ? -std::int64_t(signedWidth) : signedWidth);
        height = std::uint64_t(signedHeight < 0 ? -std::int64_t(signedHeight) : signedHeight);
        bits = le16(p + kBitCount);
        if ((compression == kRowsRunLength8 && bits == 8) || (compression == kRowsRunLength4 && bits == 4))
            return height == 0 || runLengthWhole(bytes, le32(p + kPixelOffset), height, bits == 4);
        if (compression != kRowsPlain && compression != kRowsBitFields && compression != kRowsAlphaBitFields)
            return true;
    }
    if (width == 0 || height == 0)
        return true;
    // Rows are padded to four bytes; the last row's padding may be left out.
    const std::uint64_t rowBytes = (width * bits + 31) / 32 * 4;
    const std::uint64_t lastRow = (width * bits + 7) / 8;
    return std::uint64_t(le32(p + kPixelOffset)) + rowBytes * (height - 1) + lastRow <= std::uint64_t(bytes.size());
}

// The channel masks of bit-field rows follow the 40-byte header (and lie
// inside the longer ones at the same place), alpha in the longer ones only.
constexpr int kMasks = kInfoSize + 40, kAlphaMask = kMasks + 12;
constexpr std::uint32_t kHeaderV3 = 40, kHeaderV4 = 108;

int maskBits(std::uint32_t mask)
{
    // Only a run of set bits is a channel.
    if (mask == 0)
        return 0;
    while ((mask & 1) == 0)
        mask >>= 1;
    int bits = 0;
    for (; mask & 1; mask >>= 1)
        ++bits;
    return mask == 0 ? bits : 0;
}

// ---------------------------------------------------------------- GIF

// The layout walked: a 6-byte signature, a 7-byte screen descriptor whose
// flags (byte 10) may announce a colour table, then blocks until the first
// picture, whose data runs in sub-blocks up to one of length zero.
constexpr int kGifScreenEnd = 13, kGifScreenFlags = 10;
constexpr unsigned char kGifExtension = 0x21, kGifPicture = 0x2C;
constexpr int kGifPictureHeader = 10; // the separator and nine bytes of position, size and flags

// The size of the colour table the flags announce, if any.
std::int64_t gifColourTable(unsigned char flags) { return (flags & 0x80) ? 3 << ((flags & 7) + 1) : 0; }

// The position after the sub-blocks that start at pos, or -1 when they run
// past the end.
std::int64_t gifSkipSubBlocks(const QByteArray& bytes, std::int64_t pos)
{
    while (pos < bytes.size()) {
        const int length = uchar(bytes[int(pos)]);
        ++pos;
        if (length == 0)
            return pos;
        pos += length;
    }
    return -1;
}

bool gifWhole(const QByteArray& bytes)
{
    if (bytes.size() < kGifScreenEnd)
        return false;
    std::int64_t pos = kGifScreenEnd + gifColourTable(uchar(bytes[kGifScreenFlags]));
    while (pos >= 0 && pos < bytes.size()) {
        const unsigned char block = uchar(bytes[int(pos)]);
        if (block == kGifExtension) {
            pos = gifSkipSubBlocks(bytes, pos + 2);
        } else if (block == kGifPicture) {
            if (pos + kGifPictureHeader > bytes.size())
                return false;
            const unsigned char flags = uchar(bytes[int(pos + kGifPictureHeader - 1)]);
            // After the local colour table, one byte of code size, then the data.
            pos += kGifPictureHeader + gifColourTable(flags) + 1;
            return gifSkipSubBlocks(bytes, pos) >= 0;
        } else {
            // A trailer before any picture, or a block GIF does not have: the
            // toolkit's reader decides about those.
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- XBM

// The value of the first "#define <name>_<what> <number>" line, or -1.
std::int64_t xbmDefine(const QByteArray& bytes, const char* what)
{
    const QByteArray key = QByteArray("_") + what;
    for (int at = bytes.indexOf("#define"); at >= 0; at = bytes.indexOf("#define", at + 7)) {
        const int end = bytes.indexOf('\n', at);
        const QList<QByteArray> words = bytes.mid(at, end < 0 ? -1 : end - at).simplified().split(' ');
        if (words.size() >= 3 && words[1].endsWith(key)) {
            bool ok = false;
            const std::int64_t value = words[2].toLongLong(&ok);
            return ok ? value : -1;
        }
    }
    return -1;
}

// An XBM is C source: its size in two defines, then one "0x.." value for
// every 8 pixels of each row in the braces of its array. The toolkit's
// reader leaves the rows the file does not reach white.
bool xbmWhole(const QByteArray& bytes)
{
    const std::int64_t width = xbmDefine(bytes, "width"), height = xbmDefine(bytes, "height");
    const int data = bytes.indexOf('{');
    if (width <= 0 || height <= 0 || data < 0)
        return true; // not a layout the toolkit reads: it decides
    const std::int64_t needed = (width + 7) / 8 * height;
    std::int64_t values = 0;
    for (int i = data + 1; i + 1 < bytes.size() && values < needed; ++i)
        if (bytes[i] == '0' && (bytes[i + 1] == 'x' || bytes[i + 1] == 'X'))
            ++values;
    return values >= needed;
}

// ---------------------------------------------------------------- TIFF

// The tags of a TIFF's first picture (the one the toolkit decodes) that say
// how its samples lie; the baseline defaults where a tag is missing.
struct TiffLayout {
    std::uint32_t photometric = 2, samples = 1, planar = 1, bits = 1, sampleFormat = 1;
};

constexpr std::uint16_t kTiffBitsPerSample = 258, kTiffPhotometric = 262, kTiffSamplesPerPixel = 277,
                        kTiffPlanarConfig = 284, kTiffSampleFormat = 339;
constexpr std::uint16_t kTiffShort = 3, kTiffLong = 4, kTiffLong8 = 16;

// The first picture's layout, from the classic header (16-bit entry count,
// 12-byte entries) or the BigTIFF one (64-bit counts and offsets, 20-byte
// entries), either byte order; false where the file is not one of those.
bool readTiffLayout(QIODevice& file, TiffLayout& layout)
{
    const auto readAt = [&](quint64 at, int n) {
        return at <= quint64(std::numeric_limits<qint64>::max()) && file.seek(qint64(at)) ? file.read(n) : QByteArray();
    };
    const QByteArray head = readAt(0, 16);
    if (head.size() < 8 || (!head.startsWith("II") && !head.startsWith("MM")))
        return false;
    const bool little = head[0] == 'I';
    const auto u16 = [little](const char* p) -> quint64 {
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const auto u32 = [little](const char* p) -> quint64 {
        return little ? qFromLittleEndian<quint32>(p) : qFromBigEndian<quint32>(p);
    };
    const auto u64 = [little](const char* p) -> quint64 {
        return little ? qFromLittleEndian<quint64>(p) : qFromBigEndian<quint64>(p);
    };
    const quint64 magic = u16(head.constData() + 2);
    const bool big = magic == 43;
    if (magic != 42 && !(big && head.size() == 16 && u16(head.constData() + 4) == 8))
        return false;
    const quint64 directory = big ? u64(head.constData() + 8) : u32(head.constData() + 4);
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, inlineBytes = big ? 8 : 4;
    const QByteArray countField = readAt(directory, countBytes);
    if (countField.size() != countBytes)
        return false;
    const quint64 count = big ? u64(countField.constData()) : u16(countField.constData());
    if (count == 0 || count > 4096)
        return false;
    const QByteArray entries = readAt(directory + quint64(countBytes), int(count) * entryBytes);
    if (entries.size() != int(count) * entryBytes)
        return false;
    for (quint64 i = 0; i < count; ++i) {
        const char* e = entries.constData() + i * quint64(entryBytes);
        const quint64 tag = u16(e), type = u16(e + 2);
        if (tag != kTiffBitsPerSample && tag != kTiffPhotometric && tag != kTiffSamplesPerPixel &&
            tag != kTiffPlanarConfig && tag != kTiffSampleFormat)
            continue;
        const int size = type == kTiffShort ? 2 : type == kTiffLong ? 4 : type == kTiffLong8 ? 8 : 0;
        const quint64 values = big ? u64(e + 4) : u32(e + 4);
        if (size == 0 || values == 0)
            return false;
        // The first value: in the entry when all of them fit there.
        QByteArray first(e + (big ? 12 : 8), size);
        if (values > quint64(inlineBytes / size)) {
            first = readAt(big ? u64(e + 12) : u32(e + 8), size);
            if (first.size() != size)
                return false;
        }
        const quint64 value = size == 2   ? u16(first.constData())
                              : size == 4 ? u32(first.constData())
                                          : u64(first.constData());
        const std::uint32_t v = std::uint32_t(std::min<quint64>(value, 0xFFFFFFFFu));
        if (tag == kTiffBitsPerSample)
            layout.bits = v;
        else if (tag == kTiffPhotometric)
            layout.photometric = v;
        else if (tag == kTiffSamplesPerPixel)
            layout.samples = v;
        else if (tag == kTiffPlanarConfig)
            layout.planar = v;
        else
            layout.sampleFormat = v;
    }
    return true;
}

} // namespace

bool tiffDecodedWrong(QIODevice& file)
{
    TiffLayout layout;
    if (!readTiffLayout(file, layout))
        return false; // the toolkit's reader decides about it
    constexpr std::uint32_t kMinIsWhite = 0, kMinIsBlack = 1, kPalette = 3, kSeparatePlanes = 2, kFloatSamples = 3;
    // One sample a pixel names its colour; a second one is alpha.
    const bool oneColourSample =
        layout.photometric == kMinIsWhite || layout.photometric == kMinIsBlack || layout.photometric == kPalette;
    return layout.sampleFormat == kFloatSamples || (oneColourSample && layout.samples > 1) ||
           (layout.planar == kSeparatePlanes && layout.samples > 1 && layout.bits > 8);
}

ChannelBits bmpChannelBits(const QByteArray& head)
{
    ChannelBits none;
    if (head.size() < kCompression + 4 || head[0] != 'B' || head[1] != 'M')
        return none;
    const char* p = head.constData();
    const std::uint32_t infoSize = le32(p + kInfoSize);
    const std::uint32_t bitCount = le16(p + kBitCount);
    if (infoSize < kHeaderV3 || (bitCount != 16 && bitCount != 32))
        return none;
    const std::uint32_t compression = le32(p + kCompression);
    if (compression == kRowsPlain)
        return bitCount == 16 ? ChannelBits{5, 5, 5, 0} : ChannelBits{8, 8, 8, 0};
    if ((compression != kRowsBitFields && compression != kRowsAlphaBitFields) || head.size() < kMasks + 12)
        return none;
    ChannelBits bits;
    bits.red = maskBits(le32(p + kMasks));
    bits.green = maskBits(le32(p + kMasks + 4));
    bits.blue = maskBits(le32(p + kMasks + 8));
    if ((infoSize >= kHeaderV4 || compression == kRowsAlphaBitFields) && head.size() >= kAlphaMask + 4)
        bits.alpha = maskBits(le32(p + kAlphaMask));
    return bits;
}

int expandChannel(int value, int bits)
{
    if (bits <= 0 || bits >= 8)
        return value;
    for (int filled = bits; filled < 8; filled *= 2)
        value |= value >> filled;
    return value & 0xFF;
}

bool isChecked(const QByteArray& format)
{
    return format == "jpeg" || format == "bmp" || format == "gif" || format == "xbm";
}

bool holdsWholePicture(const QByteArray& bytes, const QByteArray& format)
{
    if (format == "jpeg")
        return jpegWhole(reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)(bytes.size()));
    if (format == "bmp")
        return bmpWhole(bytes);
    if (format == "gif")
        return gifWhole(bytes);
    if (format == "xbm")
        return xbmWhole(bytes);
    return true;
}

} // namespace picturefile
