// The pixconv developer tool: lists the offered conversions and converts raw
// frame files between two formats.
#include "PixconvCli.h"

#include "pixconv/PixelConvert.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>

namespace pixconv {
namespace {

// Lists the pixel format pairs that have a converter, or converts one raw frame from a file to
// another. runPixconvCli picks the command from the first word; convert then checks options,
// formats, strides and sizes before it reads the input, runs the selected converter in memory and
// writes the result. Nothing is shared between calls except errno, which carries error details
// from the parsing and file calls. The exit status is 0 on success, 2 for arguments that cannot be
// used and 1 when a pair has no conversion or file work fails.
const char* kUsage =
    "usage: pixconv list\n"
    "       pixconv convert --from FORMAT --to FORMAT --width W --height H\n"
    "                       [--matrix 0|1] [--src-row-bytes N] [--dst-row-bytes N]\n"
    "                       INPUT OUTPUT\n"
    "FORMAT is one of 32 BGRA RGBA BGRX RGB3 2vuy v210 ay10 r210 R210 R10b R10l\n"
    "R10B R10L R10A R12B R12L; matrix 0 is Rec.601 (default), 1 is Rec.709.\n"
    "Rows default to the tightly packed size of their format.\n";

// Walks every ordered pair, so A to B and B to A are separate lines and a format is also tried
// against itself.
void listPairs(std::ostream& out)
{
    for (PixelFormatCode src : kAllPixelFormats)
        for (PixelFormatCode dst : kAllPixelFormats) {
            const PairOffer offer = pixelPairOffer(src, dst);
            if (offer == PairOffer::None)
                continue;
            out << pixelFormatName(src) << " -> " << pixelFormatName(dst);
            // The matrix makes no difference for these pairs, so asking with 0 names the one
            // converter; the other pairs get a name for each matrix.
            if (offer == PairOffer::AnyMatrix) {
                out << "  any-matrix  " << pixelConverterName(src, dst, 0);
            } else {
                out << "  Rec.601=" << pixelConverterName(src, dst, kMatrixRec601);
                out << "  Rec.709=" << pixelConverterName(src, dst, kMatrixRec709);
            }
            out << '\n';
        }
}

// Accepts a whole decimal number within lo..hi, both included, and leaves value untouched on
// failure.
bool parseInt(const std::string& text, long long lo, long long hi, long long& value)
{
    if (text.empty())
        return false;
    // strtoll reports overflow through errno and never clears it, so an old error would reject a
    // good number.
    errno = 0;
    char* end = nullptr;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // Trailing text such as "12x" leaves end on the 'x'; text with no digits leaves end at the
    // start, which is also not the terminator.
    if (errno != 0 || *end != '\0' || v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// Reads the first `bytes` bytes of a regular file (fewer when it is shorter):
// a frame never needs more, and a device or a directory is no frame file.
int readFrame(const std::string& path, std::uint64_t bytes, std::vector<std::uint8_t>& data,
              std::ostream& err)
{
    std::error_code ec;
    // The error_code form does not throw, and status follows symbolic links, so a link to a
    // regular file passes.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (ec) {
        err << "pixconv: cannot open " << path << ": " << ec.message() << "\n";
        return 1;
    }
    if (status.type() != std::filesystem::file_type::regular) {
        err << "pixconv: " << path
            << (status.type() == std::filesystem::file_type::directory ? " is a directory"
                                                                      : " is not a regular file")
            << "\n";
        return 1;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        err << "pixconv: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // No more than the file holds: a short file needs no frame-sized buffer.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    // If the size cannot be had, the full request is allocated and the read below finds the real
    // length.
    data.resize(std::size_t(ec ? bytes : std::min<std::uint64_t>(bytes, size)));
    in.read(reinterpret_cast<char*>(data.data()), std::streamsize(data.size()));
    // Hitting the end of the file sets only eofbit and failbit, so a short read is not an error
    // here.
    if (in.bad()) {
        err << "pixconv: reading " << path << " failed\n";
        return 1;
    }
    // Trims to what was really read, because convert compares this size with what the frame needs.
    data.resize(std::size_t(in.gcount()));
    return 0;
}

int convert(const std::vector<std::string>& args, std::ostream& err)
{
    std::string from, to;
    // Width and height start at -1 and row bytes at 0 to mean "not given"; parseInt lets none of
    // these through, as their lower limit is 1.
    long long width = -1, height = -1, matrix = 0, srcRowBytes = 0, dstRowBytes = 0;
    std::vector<std::string> files;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Steps i past the value, so the loop does not see it again as an option or file. The
        // reference a stays on the option's name, which the error message below prints.
        auto value = [&](std::string& v) {
            if (i + 1 >= args.size())
                return false;
            v = args[++i];
            return true;
        };
        std::string v;
        bool ok = true;
        if (a == "--from")
            ok = value(from);
        else if (a == "--to")
            ok = value(to);
        else if (a == "--width" || a == "-w")
            ok = value(v) && parseInt(v, 1, std::numeric_limits<std::int32_t>::max(), width);
        else if (a == "--height" || a == "-h")
            ok = value(v) && parseInt(v, 1, std::numeric_limits<std::int32_t>::max(), height);
        else if (a == "--matrix")
            ok = value(v) && parseInt(v, 0, 1, matrix);
        else if (a == "--src-row-bytes")
            ok = value(v) && parseInt(v, 1, std::numeric_limits<std::int32_t>::max(), srcRowBytes);
        else if (a == "--dst-row-bytes")
            ok = value(v) && parseInt(v, 1, std::numeric_limits<std::int32_t>::max(), dstRowBytes);
        else if (!a.empty() && a[0] == '-') {
            err << "pixconv: unknown option " << a << "\n" << kUsage;
            return 2;
        } else
            files.push_back(a);
        if (!ok) {
            err << "pixconv: missing or invalid value for " << a << "\n";
            return 2;
        }
    }
    if (from.empty() || to.empty() || width < 0 || height < 0 || files.size() != 2) {
        err << kUsage;
        return 2;
    }
    const PixelFormatCode src = pixelFormatFromName(from.c_str());
    const PixelFormatCode dst = pixelFormatFromName(to.c_str());
    if (!src || !dst) {
        err << "pixconv: unknown format " << (!src ? from : to) << "\n";
        return 2;
    }
    const PixelConvertFn fn = selectPixelConverter(src, dst, std::int32_t(matrix));
    if (!fn) {
        err << "pixconv: no conversion from " << from << " to " << to << "\n";
        return 1;
    }
    const std::uint32_t w = std::uint32_t(width);
    const std::uint64_t srcNeeded = packedRowBytes(src, w);
    const std::uint64_t dstWritten = destinationBytesWritten(dst, w);
    const std::uint64_t dstPacked = packedRowBytes(dst, w);
    // The defaults are set before the range check, since a large width can push a default past 32
    // bits as well.
    if (srcRowBytes == 0)
        srcRowBytes = (long long)srcNeeded;
    if (dstRowBytes == 0)
        dstRowBytes = (long long)dstWritten;
    // The converter takes its strides as signed 32-bit numbers, and a stride shorter than the
    // bytes touched per row would make rows overlap.
    if (std::uint64_t(srcRowBytes) < sourceBytesRead(src, w) ||
        std::uint64_t(dstRowBytes) < dstWritten ||
        srcRowBytes > std::numeric_limits<std::int32_t>::max() ||
        dstRowBytes > std::numeric_limits<std::int32_t>::max()) {
        err << "pixconv: row bytes too small (or too large) for width " << width << "\n";
        return 2;
    }
    // Both factors are below 2^31, so the 64-bit product cannot overflow before it is compared
    // with the 4 GiB limit.
    const std::uint64_t srcBytes = std::uint64_t(srcRowBytes) * std::uint64_t(height);
    const std::uint64_t dstBytes = std::uint64_t(dstRowBytes) * std::uint64_t(height);
    if (srcBytes > (1ull << 32) || dstBytes > (1ull << 32)) {
        err << "pixconv: frame too large\n";
        return 2;
    }

    // The last row needs only its own pixel bytes, not a whole stride.
    const std::uint64_t required =
        std::uint64_t(srcRowBytes) * std::uint64_t(height - 1) + srcNeeded;
    std::vector<std::uint8_t> source;
    if (const int status = readFrame(files[0], required, source, err); status != 0)
        return status;
    // With a stride of 1000, a packed row of 960 and 3 rows, 2 * 1000 + 960 = 2960 bytes are
    // enough.
    if (source.size() < required) {
        err << "pixconv: " << files[0] << " holds " << source.size() << " bytes, " << required
            << " needed for " << width << "x" << height << " " << from << "\n";
        return 1;
    }
    // Zero filling gives any bytes the converter leaves alone, such as padding between rows, a
    // fixed value in the output.
    std::vector<std::uint8_t> dest(dstBytes, 0);
    fn(w, std::int32_t(height), dest.data(), std::int32_t(dstRowBytes), source.data(),
       std::int32_t(srcRowBytes));

    // Opened only after the conversion, so earlier failures leave an existing output file as it
    // was, and the input may be the same file.
    std::ofstream out(files[1], std::ios::binary | std::ios::trunc);
    if (!out) {
        err << "pixconv: cannot create " << files[1] << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    // Rows go out at the given stride; the default stride is the packed row
    // (the written extent for 'ay10' and the 4:2:2 formats).
    const std::uint64_t rowOut = dstRowBytes == (long long)dstWritten ? dstPacked : dstRowBytes;
    // If a row writes 100 bytes but packs to 90, a stride of 100 puts out 90 per row, while a
    // stride of 120 puts out all 120.
    for (long long r = 0; r < height; ++r)
        out.write(reinterpret_cast<const char*>(dest.data() + r * dstRowBytes),
                  std::streamsize(rowOut < std::uint64_t(dstRowBytes) ? rowOut : dstRowBytes));
    // Closing flushes the buffered data, so a late failure such as a full disk shows in the check
    // below.
    out.close();
    if (!out) {
        err << "pixconv: writing " << files[1] << " failed\n";
        return 1;
    }
    return 0;
}

}  // namespace

int runPixconvCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    // Help that was asked for goes to out with status 0; a missing command prints the same text to
    // err with status 2. Only the first word is tested, and after convert, -h means height.
    if (args.empty() || args[0] == "--help" || args[0] == "help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    if (args[0] == "list" && args.size() == 1) {
        listPairs(out);
        return 0;
    }
    if (args[0] == "convert")
        return convert(args, err);
    err << "pixconv: unknown command " << args[0] << "\n" << kUsage;
    return 2;
}

}  // namespace pixconv
