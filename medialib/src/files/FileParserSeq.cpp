// Numbered frame sequences (one picture file per frame in a folder) and
// their DPX and Cineon headers.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <vector>

#include "DpxHeader.h"
#include "PcmFiles.h"
#include "RiffChunks.h"
#include "medialib/FileFormats.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

namespace MediaLib {

namespace {

bool statPath(const std::u16string& path, struct stat& st)
{
    return !path.empty() && ::stat(u8(path).c_str(), &st) == 0;
}

std::u16string folderOf(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? std::u16string(u".") : path.substr(0, slash == 0 ? 1 : slash);
}

std::u16string lastComponent(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'/');
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

char16_t lower(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; }

bool sameIgnoringCase(const std::u16string& a, size_t at, const std::u16string& b)
{
    if (at + b.size() > a.size())
        return false;
    for (size_t i = 0; i < b.size(); ++i)
        if (lower(a[at + i]) != lower(b[i]))
            return false;
    return true;
}

// Lowest and highest frame number among the folder's files named prefix,
// 'digits' decimal digits and the extension (letters of any case). Names
// whose letters differ in case from prefix and extension are kept in
// 'otherCase' (the file system tells them apart), unless the name as the
// pattern spells it is there too.
bool scanFolder(const std::u16string& folder, const std::u16string& prefix, int digits, const std::u16string& extension,
                uint32_t& lowest, uint32_t& highest, std::map<uint32_t, std::u16string>& otherCase)
{
    otherCase.clear();
    std::set<uint32_t> exact;
    lowest = 0xFFFFFFFFu;
    highest = 0;
    struct stat st;
    if (!statPath(folder, st) || !S_ISDIR(st.st_mode))
        return false;
    DIR* dir = ::opendir(u8(folder).c_str());
    if (!dir)
        return false;
    const std::string narrowFolder = u8(folder);
    const size_t length = prefix.size() + size_t(digits) + extension.size();
    while (struct dirent* entry = ::readdir(dir)) {
        const std::u16string name = u16(entry->d_name);
        if (name.size() != length || !sameIgnoringCase(name, 0, prefix) ||
            !sameIgnoringCase(name, prefix.size() + size_t(digits), extension))
            continue;
        double number = 0;
        bool numeric = true;
        for (int i = 0; i < digits && numeric; ++i) {
            const char16_t c = name[prefix.size() + size_t(i)];
            numeric = c >= u'0' && c <= u'9';
            number = number * 10 + double(c - u'0');
        }
        if (!numeric || number > 4294967295.0)
            continue;
        // Folders are passed over; the listing says which entries are (a
        // stat only where it cannot tell, so large sequences scan quickly).
        if (entry->d_type == DT_DIR)
            continue;
        struct stat entryStat;
        if (entry->d_type != DT_REG &&
            (::stat((narrowFolder + "/" + entry->d_name).c_str(), &entryStat) != 0 || S_ISDIR(entryStat.st_mode)))
            continue;
        const uint32_t n = uint32_t(number);
        if (name.compare(0, prefix.size(), prefix) == 0 &&
            name.compare(prefix.size() + size_t(digits), extension.size(), extension) == 0)
            exact.insert(n);
        else
            otherCase[n] = name;
        lowest = std::min(lowest, n);
        highest = std::max(highest, n);
    }
    ::closedir(dir);
    for (uint32_t n : exact)
        otherCase.erase(n);
    return lowest != 0xFFFFFFFFu || highest != 0;
}

// The frame duration of a rate: the NTSC rates exactly, others in thousandths.
void frameDurationForRate(float rate, int64_t& duration, int64_t& scale)
{
    if (rate > 29.96f && rate < 29.98f) {
        duration = 1001;
        scale = 30000;
    } else if (rate > 23.966f && rate < 23.986f) {
        duration = 1001;
        scale = 24000;
    } else if (rate > 59.93f && rate < 59.95f) {
        duration = 1001;
        scale = 60000;
    } else {
        duration = 1000;
        scale = int64_t(double(rate) * 1000.0);
    }
}

// What the generic part of a DPX or Cineon header says about the picture.
struct PictureLayout {
    bool cineon = false;
    bool bigEndian = true;
    uint32_t dataOffset = 0;
    uint32_t fileSize = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t codec = 0;
    uint32_t rowBytes = 0;
    uint8_t orientation = 0;
};

// Bytes of the generic header that must be present: DPX file, image and
// orientation information; the Cineon generic section.
constexpr uint32_t kDpxGenericHeader = Dpx::kGenericHeaderBytes;
constexpr uint32_t kCineonGenericHeader = Cineon::kGenericHeaderBytes;

// The header's words in its own byte order.
struct HeaderWords {
    const uint8_t* h;
    bool bigEndian;
    uint32_t u32(uint32_t o) const { return bigEndian ? readBE32(h + o) : readLE32(h + o); }
    uint16_t u16(uint32_t o) const { return bigEndian ? readBE16(h + o) : readLE16(h + o); }
};

// The fields the codec and the row length follow from, as DPX numbers them
// (Cineon's channel order is turned into a DPX descriptor).
struct PixelFields {
    uint32_t descriptor = 0, bits = 0, padding = 0;
    // How 10-bit components sit in their 32-bit words: 1 from the top
    // (method A), 2 from the bottom (method B), 0 packed without fill.
    uint32_t packing = 1;
};

// The reason a header is refused, in 'why' when one is asked for.
Errors::Error refuseLayout(std::string* why, const char* reason)
{
    if (why)
        *why = reason;
    return Errors::Unsupported;
}

// DPX or Cineon by the magic number, and its byte order; false for neither.
bool readMagic(const uint8_t* h, PictureLayout& out)
{
    const uint32_t be = readBE32(h), le = readLE32(h);
    if (std::memcmp(h + Dpx::kMagic, "SDPX", 4) == 0 || std::memcmp(h + Dpx::kMagic, "XPDS", 4) == 0) {
        out.bigEndian = h[Dpx::kMagic] == 'S';
        return true;
    }
    if (be == 0x802A5FD7u || le == 0x802A5FD7u) {
        out.cineon = true;
        out.bigEndian = be == 0x802A5FD7u;
        return true;
    }
    return false;
}

// The DPX file, image and first element's fields.
Errors::Error readDpxFields(const HeaderWords& w, PictureLayout& out, PixelFields& px, std::string* why)
{
    out.dataOffset = w.u32(Dpx::kImageOffset);
    out.fileSize = w.u32(Dpx::kFileSize);
    // Rows top to bottom (0, or undefined) or bottom to top (2), each left to
    // right; mirrored or turned pictures would be shown wrong.
    const uint16_t orientation = w.u16(Dpx::kOrientation);
    if (orientation != 0 && orientation != 2 && orientation != 0xFFFF)
        return refuseLayout(why, "DPX pictures stored right to left or turned (orientation other than 0 or 2) "
                                 "are not supported");
    out.orientation = orientation == 2 ? 1 : 0;
    out.width = w.u32(Dpx::kPixelsPerLine);
    out.height = w.u32(Dpx::kLinesPerElement);
    px.descriptor = w.h[Dpx::kDescriptor];
    px.bits = w.h[Dpx::kBitSize];
    px.padding = w.u32(Dpx::kEndOfLinePadding);
    px.packing = w.u16(Dpx::kPacking);
    // Run-length coded pixels and signed components are not what the
    // picture's codec means; undefined (all ones) counts as neither.
    const uint16_t encoding = w.u16(Dpx::kEncoding);
    if (encoding != 0 && encoding != 0xFFFF)
        return refuseLayout(why, "run-length encoded DPX pixels are not supported");
    if (w.u32(Dpx::kDataSign) == 1)
        return refuseLayout(why, "DPX with signed components is not supported");
    // Codes that stand for film densities or for light on a log scale would
    // show flat and pale read as video, and depth values are no picture:
    // refused rather than shown wrong. Any other code (video, linear,
    // user-defined or undefined) reads as it is.
    const uint8_t transfer = w.h[Dpx::kTransfer], colorimetric = w.h[Dpx::kColorimetric];
    if (transfer == Dpx::kPrintingDensity || colorimetric == Dpx::kPrintingDensity)
        return refuseLayout(why, "DPX coded as printing density (a film scan) is not supported: read as video it "
                                 "would show flat and pale");
    if (transfer == Dpx::kLogarithmic)
        return refuseLayout(why, "DPX with a logarithmic transfer is not supported: read as video it would show "
                                 "flat and pale");
    if (transfer == Dpx::kDepthLinear || transfer == Dpx::kDepthHomogeneous)
        return refuseLayout(why, "DPX holding depth (Z) values is not supported: they are no picture");
    return Errors::Success;
}

// The Cineon generic section: its channels in an order we read, packed
// into 32-bit words, interleaved by pixel and unsigned.
Errors::Error readCineonFields(const HeaderWords& w, PictureLayout& out, PixelFields& px, std::string* why)
{
    const uint8_t* h = w.h;
    out.dataOffset = w.u32(Cineon::kImageOffset);
    out.fileSize = w.u32(Cineon::kFileSize);
    // Cineon numbers them apart from DPX: 0 top to bottom, 1 bottom to top.
    const uint8_t orientation = h[Cineon::kOrientation];
    if (orientation != 0 && orientation != 1 && orientation != 0xFF)
        return refuseLayout(why, "Cineon pictures stored right to left or turned (orientation other than 0 or 1) "
                                 "are not supported");
    out.orientation = orientation == 1 ? 1 : 0;
    const uint8_t channels = h[Cineon::kChannelCount];
    if (channels != 3 && channels != 4)
        return refuseLayout(why, "Cineon with other than 3 or 4 channels is not supported");
    static const char kNames[] = {'#', 'r', 'g', 'b', 'R', 'G', 'B'};
    char order[5] = {};
    for (int c = 0; c < channels; ++c) {
        const uint8_t d = h[Cineon::kChannels + Cineon::kChannelBytes * c + Cineon::kChannelDesignator];
        order[c] = d < sizeof kNames ? kNames[d] : 0;
    }
    if (std::strcmp(order, "rgb") == 0)
        px.descriptor = 50;
    else if (std::strcmp(order, "rgb#") == 0)
        px.descriptor = 51;
    else if (std::strcmp(order, "#bgr") == 0)
        px.descriptor = 52;
    else if (std::strspn(order, "#") == channels)
        // Every channel labelled black and white: some writers label their
        // RGB so, with the primaries filled in, but the codes they store are
        // the printing densities Cineon defines, which read as video show
        // flat and pale.
        return refuseLayout(why, "Cineon whose channels are all labelled black and white is not supported: "
                                 "their colour order is not said, and their film densities would show flat");
    else
        return refuseLayout(why, "Cineon channels other than RGB, RGBA or ABGR are not supported");
    // A negative would show with its colours and lights turned around.
    if (h[Cineon::kImageSense] == 1)
        return refuseLayout(why, "Cineon negatives (image sense 1) are not supported: they would show inverted");
    if (h[Cineon::kPacking] != 5)
        return refuseLayout(why, "Cineon pixels not packed into 32-bit words are not supported");
    if (h[Cineon::kInterleave] != 0)
        return refuseLayout(why, "Cineon pixels stored by line or by channel are not supported");
    if (h[Cineon::kDataSigned] != 0)
        return refuseLayout(why, "Cineon with signed components is not supported");
    px.bits = h[Cineon::kChannels + Cineon::kChannelBits];
    out.width = w.u32(Cineon::kChannels + Cineon::kChannelWidth);
    out.height = w.u32(Cineon::kChannels + Cineon::kChannelHeight);
    // Every channel has its own depth and size; pixels are read as the
    // first channel describes them, so the others must agree.
    for (uint32_t c = 1; c < channels; ++c) {
        const uint32_t at = Cineon::kChannels + Cineon::kChannelBytes * c;
        if (h[at + Cineon::kChannelBits] != px.bits || w.u32(at + Cineon::kChannelWidth) != out.width ||
            w.u32(at + Cineon::kChannelHeight) != out.height)
            return refuseLayout(why, "Cineon channels of different bit depths or sizes are not supported");
    }
    px.padding = w.u32(Cineon::kEndOfLinePadding);
    return Errors::Success;
}

// The picture's codec and bytes per pixel from its descriptor, bit depth
// and packing.
Errors::Error readPixelCodec(const PixelFields& px, PictureLayout& out, uint32_t& bytesPerPixel, std::string* why)
{
    if (px.descriptor == 50 && px.bits == 8) {
        out.codec = imageRgb24;
        bytesPerPixel = 3;
    } else if (px.descriptor == 50 && px.bits == 10) {
        if (px.packing == 1) {
            out.codec = out.bigEndian ? imageR10b : imageR10l;
        } else if (px.packing == 2 && out.bigEndian) {
            out.codec = imageR210; // the same words with the fill on top
        } else if (px.packing == 2) {
            return refuseLayout(why, "little-endian 10-bit DPX filled by method B is not supported");
        } else if (px.packing == 0) {
            return refuseLayout(why, "packed 10-bit DPX (no fill to 32-bit words) is not supported");
        } else {
            return refuseLayout(why, "10-bit DPX with an unknown packing is not supported");
        }
        bytesPerPixel = 4;
    } else if (px.descriptor == 51 && px.bits == 8) {
        out.codec = imageRgba;
        bytesPerPixel = 4;
    } else if (px.descriptor == 52 && px.bits == 8) {
        out.codec = imageRgbx;
        bytesPerPixel = 4;
    } else {
        return refuseLayout(why, out.cineon ? "this Cineon bit depth is not supported"
                                            : "this DPX descriptor and bit depth are not supported");
    }
    return Errors::Success;
}

// The bytes of one stored row, fill and padding included. 'fileBytes' is the
// frame file's length, 0 when not known (the header's length field stands in).
Errors::Error readRowBytes(uint32_t padding, uint32_t bytesPerPixel, uint64_t fileBytes, PictureLayout& out,
                           std::string* why)
{
    // A picture must have pixels, and its rows and frame must fit the
    // 32-bit sizes that reads are made of.
    const uint64_t tight = uint64_t(bytesPerPixel) * out.width;
    if (out.width == 0 || out.height == 0 || out.width == 0xFFFFFFFFu || out.height == 0xFFFFFFFFu)
        return refuseLayout(why, "the header gives the picture no size (width or height 0 or undefined)");
    if ((uint64_t(padding) + tight) * out.height > 0x7FFFFFFFu)
        return refuseLayout(why, "the picture is larger than 2 GiB, more than a frame can be");
    // Lines begin on 32-bit words: three-byte pixels leave up to three
    // bytes of fill after each line. Files from writers that leave it out
    // are told by their length, which then has no room for the fill. The
    // file's own length counts where it is known: some writers put the
    // length of tight rows into the header and store the fill all the same.
    const uint64_t length = fileBytes ? fileBytes : out.fileSize == 0xFFFFFFFFu ? 0 : out.fileSize;
    uint64_t row = uint64_t(padding) + ((tight + 3) & ~uint64_t(3));
    const uint64_t tightEnd = uint64_t(out.dataOffset) + (uint64_t(padding) + tight) * out.height;
    if (row != uint64_t(padding) + tight && length != 0 && uint64_t(out.dataOffset) + row * out.height > length &&
        tightEnd <= length)
        row = uint64_t(padding) + tight;
    if (row * out.height > 0x7FFFFFFFu)
        return refuseLayout(why, "the picture is larger than 2 GiB, more than a frame can be");
    out.rowBytes = uint32_t(row);
    return Errors::Success;
}

// Success, FileFormatError (not DPX or Cineon, or cut short) or Unsupported
// (a layout we do not read, with the reason in 'why' when one is asked for).
// 'fileBytes': the frame file's length, 0 when not known.
Errors::Error readLayout(const uint8_t* h, uint32_t n, uint64_t fileBytes, PictureLayout& out,
                         std::string* why = nullptr)
{
    auto damaged = [why](const char* reason) {
        if (why)
            *why = reason;
        return Errors::FileFormatError;
    };
    if (n < 8 || !readMagic(h, out))
        return damaged("not a DPX or Cineon file (no magic number of either)");
    if (n < (out.cineon ? kCineonGenericHeader : kDpxGenericHeader))
        return damaged("the file ends inside its header");
    const HeaderWords words{h, out.bigEndian};
    PixelFields px;
    Errors::Error e = out.cineon ? readCineonFields(words, out, px, why) : readDpxFields(words, out, px, why);
    if (e != Errors::Success)
        return e;
    if (px.padding == 0xFFFFFFFFu)
        px.padding = 0;
    uint32_t bytesPerPixel = 0;
    e = readPixelCodec(px, out, bytesPerPixel, why);
    if (e != Errors::Success)
        return e;
    e = readRowBytes(px.padding, bytesPerPixel, fileBytes, out, why);
    if (e != Errors::Success)
        return e;
    // Pixels that begin inside the header would be the header's bytes.
    if (out.dataOffset < (out.cineon ? kCineonGenericHeader : kDpxGenericHeader))
        return damaged("the pixel data offset lies inside the header");
    return Errors::Success;
}

// Success, or FileFormatError when the pixels reach past 'fileBytes'.
Errors::Error checkPixelsInside(const PictureLayout& layout, uint64_t fileBytes, std::string* why)
{
    if (uint64_t(layout.dataOffset) + uint64_t(layout.rowBytes) * layout.height <= fileBytes)
        return Errors::Success;
    if (why)
        *why = "the pixels reach past the end of the file (a damaged header, or a file cut short)";
    return Errors::FileFormatError;
}

// DPX gives the first element's pixels an offset of their own beside the
// file's. Readers differ on which one counts, so where both are given and
// differ the picture could be either: refused rather than read from one.
Errors::Error checkElementOffset(const uint8_t* h, const PictureLayout& layout, std::string* why)
{
    if (layout.cineon)
        return Errors::Success;
    const uint32_t element = layout.bigEndian ? readBE32(h + Dpx::kDataOffset) : readLE32(h + Dpx::kDataOffset);
    if (element == 0 || element == 0xFFFFFFFFu || element == layout.dataOffset)
        return Errors::Success;
    if (why)
        *why = "the image element's pixel data offset differs from the file's";
    return Errors::FileFormatError;
}

} // namespace

// ---- FileParserSeq ---------------------------------------------------------------

FileParserSeq::FileParserSeq(const std::u16string& path) : FileParser(path) { m_flags |= flagImageSequence; }

Errors::Error FileParserSeq::parse(const std::shared_ptr<MetaDataStore>& store)
{
    if (!store)
        return m_status = Errors::InvalidPath; // the store names the folder
    MediaFormat f = m_format;
    store->readMediaFormat(f);
    f.image.codec = 0;
    f.audio.codec = 0;
    m_format = f;
    m_firstNumber = int64_t(uint32_t(store->sequenceStart()));
    m_frameCount = store->clipFrameCount();
    m_startTimeCodeText = store->startTimeCodeText();
    const bool scan = m_frameCount == 0;

    uint32_t lowest = 0, highest = 0;
    const bool found = scanFolder(store->clipFileName(), store->sequencePrefix(), store->sequenceDigits(),
                                  u"." + store->containerExtension(), lowest, highest, m_otherCase);
    if (scan) {
        if (!found)
            return m_status = Errors::InvalidPath;
        m_firstNumber = lowest;
        m_frameCount = int64_t(highest) - int64_t(lowest) + 1;
    }
    m_names = store->sequenceFileNamePattern();
    m_path = framePath(m_firstNumber);

    struct stat st;
    if (!statPath(m_path, st) || S_ISDIR(st.st_mode))
        return m_status = Errors::InvalidPath;
    ScanFile file(u8(m_path));
    if (file.fd < 0 || file.size < 0)
        return m_status = Errors::CannotOpenFile;
    // A frame file smaller than the header size is read as it is: the
    // header tells where its pixels lie.
    uint64_t n = headerSize() ? headerSize() : uint64_t(file.size);
    n = std::min<uint64_t>(n, uint64_t(file.size));
    if (n > 0x7FFFFFFF)
        return m_status = Errors::CannotMake;
    std::vector<uint8_t> header;
    try {
        header.resize(size_t(n));
    } catch (const std::bad_alloc&) {
        return m_status = Errors::CannotMake;
    }
    if (!file.read(0, header.data(), header.size()))
        return m_status = Errors::WriteFailed;
    m_firstFileBytes = uint64_t(file.size);
    m_status = parseHeader(header.data(), uint32_t(n), store);
    if (m_status != Errors::Success)
        return m_status;
    // The header's own size is a hint only; never beyond the file.
    if (m_headerHint == 0 || m_headerHint > uint64_t(file.size))
        m_headerHint = uint32_t(std::min<int64_t>(file.size, 0xFFFFFFFF));
    store->writeMediaFormat(m_format);
    if (scan) {
        store->setSequenceStart(m_firstNumber);
        store->setClipFrameCount(m_frameCount);
        store->setStartTimeCodeText(m_startTimeCodeText);
    }
    return m_status = Errors::Success;
}

void FileParserSeq::readVideo(const MediaTime& t, ReadResult& r, int)
{
    r.offsets.clear();
    r.sizes.clear();
    r.displayIndexes.clear();
    r.isFileName = 1;
    r.count = 1;
    const int64_t duration = t.scale > 0 && m_format.frameDurationScale > 0
                                 ? MediaTime(m_format.frameDuration, m_format.frameDurationScale).inScale(t.scale)
                                 : 0;
    r.duration = duration;
    if (m_status != Errors::Success || duration <= 0) {
        r.status = Errors::Refused;
        return;
    }
    if (t.value < 0) {
        r.status = Errors::ReadFailed;
        return;
    }
    const int64_t index = t.value / duration;
    if (index >= m_frameCount) {
        r.status = Errors::ReadFailed;
        return;
    }
    r.frameNumber = index;
    r.filePath = framePath(m_firstNumber + index);
    r.bufferSizeHint = m_headerHint;
    r.status = Errors::Success;
}

Errors::Error FileParserSeq::duration(MediaTime& out)
{
    out = MediaTime(m_frameCount * m_format.frameDuration, m_format.frameDurationScale);
    return Errors::Success;
}

std::u16string FileParserSeq::framePath(int64_t number) const
{
    auto it = number >= 0 && number <= 0xFFFFFFFF ? m_otherCase.find(uint32_t(number)) : m_otherCase.end();
    if (it == m_otherCase.end())
        return m_names.path(uint64_t(number));
    return m_names.folder.empty() ? it->second : m_names.folder + u"/" + it->second;
}

bool FileParserSeq::modificationTime(int64_t& out) const
{
    struct stat st;
    if (!statPath(folderOf(m_path), st) || !S_ISDIR(st.st_mode))
        return false;
    out = st.st_mtime < 0 ? 0 : int64_t(st.st_mtime);
    return true;
}

bool FileParserSeq::exists() const
{
    struct stat st;
    return statPath(folderOf(m_path), st) && S_ISDIR(st.st_mode);
}

void FileParserSeq::companionFiles(std::vector<std::u16string>& out)
{
    const std::u16string folder = folderOf(m_path);
    const std::u16string sound = folder + u"/" + lastComponent(folder) + u".wav";
    struct stat st;
    if (statPath(sound, st) && S_ISREG(st.st_mode))
        out.push_back(sound);
}

// ---- FileParserDpx ---------------------------------------------------------------

Errors::Error FileParserDpx::create(const std::u16string& path, std::shared_ptr<FileParser>& out)
{
    out = std::make_shared<FileParserDpx>(path);
    return out ? Errors::Success : Errors::CannotMake;
}

Errors::Error FileParserDpx::imageDataRange(const void* header, int& offset, int& size)
{
    // The caller hands in the file's first bytes, the generic header at least.
    // The frames of a sequence are alike: each is laid out as the first file.
    PictureLayout layout;
    const Errors::Error e =
        readLayout(static_cast<const uint8_t*>(header), kDpxGenericHeader, m_firstFileBytes, layout);
    if (e == Errors::FileFormatError)
        return e;
    if (e != Errors::Success || layout.dataOffset > 0x7FFFFFFFu)
        return e == Errors::Success ? Errors::Unsupported : e;
    if (checkElementOffset(static_cast<const uint8_t*>(header), layout, nullptr) != Errors::Success)
        return Errors::FileFormatError;
    const uint32_t row = layout.rowBytes ? layout.rowBytes : rowBytesForImageCodec(layout.codec, layout.width);
    offset = int(layout.dataOffset);
    size = int(uint64_t(row) * layout.height); // bounded by readLayout
    return Errors::Success;
}

Errors::Error FileParserDpx::parseHeader(const uint8_t* h, uint32_t n, const std::shared_ptr<MetaDataStore>& store)
{
    PictureLayout layout;
    std::string why;
    Errors::Error e = readLayout(h, n, m_firstFileBytes, layout, &why);
    if (e == Errors::Success)
        e = checkPixelsInside(layout, m_firstFileBytes, &why);
    if (e == Errors::Success)
        e = checkElementOffset(h, layout, &why);
    if (e != Errors::Success) {
        // Refused, never opened as something it is not: say why.
        if (!why.empty())
            std::fprintf(stderr, "%s: %s\n", u8(m_path).c_str(), why.c_str());
        return e;
    }
    auto u32 = [&](uint32_t o) { return layout.bigEndian ? readBE32(h + o) : readLE32(h + o); };
    // A field counts only where the file has it: inside the bytes read,
    // before the pixels, and (film and television fields) inside the
    // industry header the file declares.
    const uint64_t industryEnd = layout.cineon ? 0
                                 : u32(Dpx::kIndustrySize) == 0xFFFFFFFFu
                                     ? uint64_t(layout.dataOffset)
                                     : uint64_t(kDpxGenericHeader) + u32(Dpx::kIndustrySize);
    auto present = [&](uint32_t offset, uint32_t bytes, bool industry) {
        const uint64_t end = uint64_t(offset) + bytes;
        return end <= n && end <= layout.dataOffset && (!industry || end <= industryEnd);
    };
    MediaFormat& f = m_format;
    f.container = layout.cineon ? containerCineon : containerDpx;
    f.image.codec = layout.codec;
    f.image.width = layout.width;
    f.image.height = layout.height;
    f.image.orientation = layout.orientation;
    f.image.rowBytes = layout.rowBytes == rowBytesForImageCodec(layout.codec, layout.width) ? 0 : layout.rowBytes;
    f.audio.clear();
    m_headerHint = layout.fileSize;

    const uint32_t tapeAt = layout.cineon ? Cineon::kInputDevice : Dpx::kInputDevice,
                   tapeBytes = layout.cineon ? 64 : 32;
    if (store && present(tapeAt, tapeBytes, false)) {
        std::string tape;
        for (uint32_t i = 0; i < tapeBytes && h[tapeAt + i] != 0 && h[tapeAt + i] != 0xFF; ++i)
            tape += char(h[tapeAt + i]);
        if (!tape.empty())
            store->setTapeName(u16(tape));
    }
    if (layout.cineon)
        return Errors::Success;

    // The film header's frame rate, else the television header's: writers
    // of video frames often fill only the latter.
    for (const uint32_t at : {Dpx::kFrameRate, Dpx::kTvFrameRate}) {
        if (!present(at, 4, true) || u32(at) == 0xFFFFFFFFu)
            continue;
        const uint32_t bits = u32(at);
        float rate;
        std::memcpy(&rate, &bits, 4);
        // Rates outside what a frame rate can be are not taken (they would
        // make no usable time scale).
        if (std::isnormal(rate) && rate >= 0.5f && rate <= 1000.0f) {
            frameDurationForRate(rate, f.frameDuration, f.frameDurationScale);
            break;
        }
    }
    if (present(Dpx::kTimeCode, 4, true) && u32(Dpx::kTimeCode) != 0xFFFFFFFFu) {
        std::u16string text;
        uint32_t frames = ((u32(Dpx::kTimeCode) >> 4) & 0x3) * 10 + (u32(Dpx::kTimeCode) & 0xF);
        // At 50, 59.94 and 60 frames a second the word counts frame pairs,
        // as the writer packs it (and SMPTE time code counts): its frames
        // are half the label's.
        const int code = int(f.timeCodeRate(false));
        const bool pairs = code != QMX::Util::kRateUnknown && QMX::Util::timecodeBaseRate(code) != code;
        if (pairs)
            frames *= 2;
        // Frames at or past the rate's second would be read as another time.
        const int64_t perSecond = f.frameDuration > 0 && f.frameDurationScale > 0
                                      ? (f.frameDurationScale + f.frameDuration - 1) / f.frameDuration
                                      : 60;
        if (bcdTimeCodeText(u32(Dpx::kTimeCode), text) && int64_t(frames) < perSecond) {
            if (pairs)
                text.replace(9, 2, {char16_t(u'0' + frames / 10), char16_t(u'0' + frames % 10)});
            m_startTimeCodeText = text;
        }
    }
    if (present(Dpx::kInterlace, 1, true)) {
        const uint8_t interlace = h[Dpx::kInterlace];
        if (interlace == 0) {
            f.image.fieldOrder = 1;
        } else if (interlace == 1) {
            if (f.image.width == 720 && (f.image.height == 480 || f.image.height == 486))
                f.image.fieldOrder = 3;
            else if ((f.image.width == 720 && f.image.height == 576) ||
                     (f.image.width == 1920 && f.image.height == 1080))
                f.image.fieldOrder = 2;
        }
    }
    return Errors::Success;
}

} // namespace MediaLib
