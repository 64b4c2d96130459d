// Still pictures as other programs write them (ImageMagick, exiftool,
// ffmpeg, and libjpeg for the layouts those cannot write), read through the
// still pixel buffer and compared pixel by pixel with ImageMagick's decode of
// the same file: every orientation, colour type, bit depth, sampling and
// row order lands upright with its colours and straight alpha, and a layout
// or a damaged file the buffer cannot take is refused, never loaded wrong.
#include "StillPixelBuffer.h"

#include "BmpTestFiles.h"
#include "com/fourcc.h"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>

namespace {

constexpr std::uint32_t kArgb = com::fourcc("argb");

// A shell command's standard output; status gets its exit status.
QByteArray output(const QString& command, int* status = nullptr)
{
    QByteArray out;
    FILE* p = popen(command.toLocal8Bit().constData(), "r");
    if (!p)
        return out;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, p)) > 0;)
        out.append(buffer, int(n));
    const int rc = pclose(p);
    if (status)
        *status = rc;
    return out;
}

bool installed(const char* program) { return !output(QStringLiteral("command -v %1").arg(program)).isEmpty(); }

// A picture whose every pixel differs from its neighbours, so that a turn,
// a mirror or a sheared row shows; with alpha it runs from 20 to 250 across.
QImage picture(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgba((x * 53 + y * 17) & 255, (x * 11 + y * 71) & 255, (x * x * 7 + y * 29) & 255,
                                 alpha ? 20 + 230 * x / std::max(1, width - 1) : 255));
    return image;
}

// A JPEG written by libjpeg itself, for the layouts no tool at hand writes:
// YCCK (CMYK stored as luma and chroma, with Adobe's inverted ink values,
// as print software writes it) and arithmetic coding.
QByteArray libjpegFile(const QImage& image, bool ycck, bool arithmetic)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = JDIMENSION(image.width());
    cinfo.image_height = JDIMENSION(image.height());
    cinfo.input_components = ycck ? 4 : 3;
    cinfo.in_color_space = ycck ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    if (ycck)
        jpeg_set_colorspace(&cinfo, JCS_YCCK);
    jpeg_set_quality(&cinfo, 95, TRUE);
    cinfo.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(std::size_t(image.width()) * 4);
    for (int y = 0; y < image.height(); ++y) {
        JSAMPLE* out = row.data();
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // Inverted CMYK without black ink is the RGB values themselves.
            *out++ = JSAMPLE(qRed(p));
            *out++ = JSAMPLE(qGreen(p));
            *out++ = JSAMPLE(qBlue(p));
            if (ycck)
                *out++ = 255;
        }
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const QByteArray file(reinterpret_cast<const char*>(buffer), int(size));
    std::free(buffer);
    return file;
}

// The offset of the first marker of a type in a JPEG's header, or -1.
int markerAt(const QByteArray& jpeg, unsigned char type)
{
    for (int i = 2; i + 3 < jpeg.size() && uchar(jpeg[i]) == 0xFF;) {
        if (uchar(jpeg[i + 1]) == type)
            return i;
        i += 2 + (uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3]));
    }
    return -1;
}

enum class Outcome { Reads, Refused };

struct ToolFile {
    const char* name;
    const char* tool; // what must be installed to make the file
    const char* make; // a shell command: {in}, {alpha}, {big} and {tiny} are the sources, {out} the file
    const char* suffix;
    Outcome outcome;
    int width, height; // as the picture is shown
    int tolerance;     // per channel: only where two JPEG decoders may round apart
    // How the file is changed after it is made (or made, when there is no command).
    std::function<void(QByteArray&, const QImage& source)> edit = {};
    // ImageMagick's decode of the file, as R, G, B, A bytes.
    const char* reference = "convert {out} -depth 8 rgba:-";
};

const char* const kTurned = "convert {out} -auto-orient -depth 8 rgba:-";

// The first pixel of the buffer that is not the reference's (straight
// alpha; a buffer without alpha must stand for an opaque picture), or "".
std::string firstDifference(const StillPixelBuffer& buffer, const QByteArray& rgba, int tolerance)
{
    const bool alpha = buffer.pixelFormat() == kArgb;
    for (int y = 0; y < buffer.height(); ++y)
        for (int x = 0; x < buffer.width(); ++x) {
            const std::uint8_t* ours = buffer.data() + y * buffer.rowBytes() + x * 4; // B, G, R, A
            const auto* theirs = reinterpret_cast<const std::uint8_t*>(rgba.constData()) + (y * buffer.width() + x) * 4;
            const int mine[4] = {ours[2], ours[1], ours[0], alpha ? ours[3] : 255};
            for (int c = 0; c < 4; ++c)
                if (std::abs(mine[c] - theirs[c]) > tolerance)
                    return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + "RGBA"[c] +
                           ": ours " + std::to_string(mine[c]) + ", ImageMagick's " + std::to_string(theirs[c]);
        }
    return {};
}

class StillFilesOfOtherToolsTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (!installed("convert"))
            GTEST_SKIP() << "ImageMagick not installed";
        ASSERT_TRUE(dir.isValid());
        sources = {{"{in}", picture(9, 7, false)},
                   {"{alpha}", picture(9, 7, true)},
                   {"{big}", picture(64, 48, false)},
                   {"{tiny}", picture(1, 1, false)}};
        for (auto& s : sources)
            ASSERT_TRUE(s.second.save(dir.filePath(QString(s.first).mid(1, s.first.size() - 2) + ".png")));
    }

    QString fill(QString text, const QString& out) const
    {
        for (const auto& s : sources)
            text.replace(s.first, "'" + dir.filePath(QString(s.first).mid(1, s.first.size() - 2) + ".png") + "'");
        return text.replace("{out}", "'" + out + "'");
    }

    void check(const ToolFile& c)
    {
        SCOPED_TRACE(c.name);
        if (c.tool && !installed(c.tool)) {
            std::printf("%s: skipped, %s not installed\n", c.name, c.tool);
            return;
        }
        const QString out = dir.filePath(QString("still%1.%2").arg(++count).arg(c.suffix));
        if (*c.make) {
            int status = 0;
            output(fill(c.make, out) + " 2>&1", &status);
            ASSERT_EQ(0, status) << fill(c.make, out).toStdString();
        }
        if (c.edit) {
            QFile file(out);
            QByteArray bytes;
            if (file.open(QIODevice::ReadOnly))
                bytes = file.readAll();
            file.close();
            c.edit(bytes, sources[0].second);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(bytes);
        }

        // A refused file leaves what was loaded before.
        StillPixelBuffer buffer;
        ASSERT_TRUE(picture(3, 2, false).save(dir.filePath("before.png")));
        ASSERT_TRUE(buffer.loadFile(dir.filePath("before.png")));
        const bool loaded = buffer.loadFile(out);
        if (c.outcome == Outcome::Refused) {
            EXPECT_FALSE(loaded) << "a picture the still cannot show whole is refused";
            EXPECT_EQ(3, buffer.width());
            return;
        }
        ASSERT_TRUE(loaded);
        EXPECT_EQ(QSize(c.width, c.height), StillPixelBuffer::declaredSize(out)) << "the declared size, turned";
        ASSERT_EQ(c.width, buffer.width());
        ASSERT_EQ(c.height, buffer.height());
        const QByteArray reference = output(fill(c.reference, out) + " 2>/dev/null");
        ASSERT_EQ(c.width * c.height * 4, reference.size());
        EXPECT_EQ("", firstDifference(buffer, reference, c.tolerance));
    }

    QTemporaryDir dir;
    std::vector<std::pair<QString, QImage>> sources;
    int count = 0;
};

// A 4 x 2 BMP of 4-bit run-length rows: the bottom row one run (1 2 1 2),
// the top one a literal run (3 4 5 6), then the end-of-picture code.
QByteArray runLength4Bmp()
{
    QByteArray palette;
    for (int i = 0; i < 16; ++i)
        palette += bmptest::le(quint32(i * 16) | quint32(255 - i * 16) << 8 | quint32(i * 7) << 16, 4);
    const QByteArray rows = QByteArray::fromHex("0412" "0000" "00043456" "0000" "0001");
    return bmptest::file(bmptest::info(40, 4, 2, 4, 2, rows.size(), 16), palette, rows);
}

// Cuts a file to the fraction of its length.
std::function<void(QByteArray&, const QImage&)> cutTo(double fraction)
{
    return [fraction](QByteArray& bytes, const QImage&) { bytes.truncate(int(bytes.size() * fraction)); };
}

} // namespace

// A camera or phone stores a portrait photo sideways (or mirrored) with an
// orientation tag that turns it upright: all eight orientations land as
// ImageMagick shows them after turning, with the size the turn gives.
TEST_F(StillFilesOfOtherToolsTest, JpegOrientationTurnsThePictureUpright)
{
    static const char* const names[] = {"",
                                        "1 upright",
                                        "2 mirrored",
                                        "3 upside down",
                                        "4 flipped",
                                        "5 transposed",
                                        "6 turned right",
                                        "7 transversed",
                                        "8 turned left"};
    for (int orientation = 1; orientation <= 8; ++orientation) {
        const std::string command =
            "convert {in} -quality 95 {out} && exiftool -q -n -overwrite_original -Orientation=" +
            std::to_string(orientation) + " {out}";
        const bool turned = orientation >= 5;
        check({names[orientation],
               "exiftool",
               command.c_str(),
               "jpg",
               Outcome::Reads,
               turned ? 7 : 9,
               turned ? 9 : 7,
               2,
               {},
               kTurned});
    }
}

// A TIFF's orientation tag turns it the same way (the TIFF reader is a
// plugin: without it there is nothing to check).
TEST_F(StillFilesOfOtherToolsTest, TiffOrientationTurnsThePictureUpright)
{
    if (!QImageReader::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF reader";
    const ToolFile cases[] = {
        {"top left", "convert", "convert {in} -orient TopLeft {out}", "tif", Outcome::Reads, 9, 7, 0, {}, kTurned},
        {"right top", "convert", "convert {in} -orient RightTop {out}", "tif", Outcome::Reads, 7, 9, 0, {}, kTurned},
        {"bottom right",
         "convert",
         "convert {in} -orient BottomRight {out}",
         "tif",
         Outcome::Reads,
         9,
         7,
         0,
         {},
         kTurned},
        {"left bottom",
         "convert",
         "convert {in} -orient LeftBottom {out}",
         "tif",
         Outcome::Reads,
         7,
         9,
         0,
         {},
         kTurned},
    };
    for (const ToolFile& c : cases)
        check(c);
}

// TIFF layouts the toolkit's reader decodes wrong are refused: grey or
// palette colours with alpha came opaque (an associated alpha left
// multiplied into the grey),
// samples of more than 8 bits in separate planes came as rows of garbage,
// floating-point samples as garbage. Their neighbours still read as
// ImageMagick decodes them, in either byte order and in the 64-bit layout.
TEST_F(StillFilesOfOtherToolsTest, TiffLayoutsTheReaderDecodesWrongAreRefused)
{
    if (!QImageReader::supportedImageFormats().contains("tiff"))
        GTEST_SKIP() << "no TIFF reader";
    const ToolFile cases[] = {
        {"grey with alpha", "convert", "convert {alpha} -colorspace Gray -depth 8 {out}", "tif", Outcome::Refused, 0, 0,
         0},
        {"grey with associated alpha", "convert",
         "convert {alpha} -colorspace Gray -depth 8 -define tiff:alpha=associated {out}", "tif", Outcome::Refused, 0, 0,
         0},
        {"16-bit grey with alpha in separate planes", "convert",
         "convert {alpha} -colorspace Gray -depth 16 -interlace Plane {out}", "tif", Outcome::Refused, 0, 0, 0},
        {"palette with alpha", "convert", "convert {alpha} -type PaletteAlpha {out}", "tif", Outcome::Refused, 0, 0, 0},
        {"grey with alpha written by ffmpeg", "ffmpeg",
         "ffmpeg -v warning -nostdin -f lavfi -i testsrc=size=9x7 -frames:v 1 -update 1 "
         "-vf format=rgba,colorchannelmixer=aa=0.4,format=ya8 -y {out}",
         "tif", Outcome::Refused, 0, 0, 0},
        {"64-bit layout, grey with alpha", "convert", "convert {alpha} -colorspace Gray -depth 8 TIFF64:{out}", "tif",
         Outcome::Refused, 0, 0, 0},
        {"16-bit RGB in separate planes", "convert", "convert {in} -depth 16 -interlace Plane {out}", "tif",
         Outcome::Refused, 0, 0, 0},
        {"16-bit RGBA in separate planes, big-endian", "convert",
         "convert {alpha} -depth 16 -interlace Plane -endian MSB {out}", "tif", Outcome::Refused, 0, 0, 0},
        {"64-bit layout, 16-bit RGB in separate planes", "convert",
         "convert {in} -depth 16 -interlace Plane -endian MSB TIFF64:{out}", "tif", Outcome::Refused, 0, 0, 0},
        {"16-bit floating-point RGB", "convert", "convert {in} -depth 16 -define quantum:format=floating-point {out}",
         "tif", Outcome::Refused, 0, 0, 0},
        {"8-bit grey", "convert", "convert {in} -colorspace Gray -depth 8 {out}", "tif", Outcome::Reads, 9, 7, 0},
        {"16-bit grey in one plane", "convert", "convert {in} -colorspace Gray -depth 16 -interlace Plane {out}", "tif",
         Outcome::Reads, 9, 7, 1},
        {"8-bit RGB in separate planes", "convert", "convert {in} -depth 8 -interlace Plane {out}", "tif",
         Outcome::Reads, 9, 7, 0},
        {"16-bit RGB", "convert", "convert {in} -depth 16 -endian MSB {out}", "tif", Outcome::Reads, 9, 7, 1},
        {"64-bit layout, 8-bit RGB", "convert", "convert {in} -depth 8 TIFF64:{out}", "tif", Outcome::Reads, 9, 7, 0},
    };
    for (const ToolFile& c : cases)
        check(c);
}

// Colour spaces, sampling, progressive and arithmetic coding, tiny sizes;
// 12-bit samples are refused (the decoder reads 8-bit JPEGs only).
TEST_F(StillFilesOfOtherToolsTest, JpegLayoutsReadAsImageMagickDecodesThem)
{
    const auto libjpeg = [](bool ycck, bool arithmetic) {
        return [=](QByteArray& bytes, const QImage& source) { bytes = libjpegFile(source, ycck, arithmetic); };
    };
    const ToolFile cases[] = {
        {"grey", "convert", "convert {in} -colorspace Gray {out}", "jpg", Outcome::Reads, 9, 7, 2},
        {"CMYK", "convert", "convert {in} -colorspace CMYK {out}", "jpg", Outcome::Reads, 9, 7, 2},
        {"YCCK", nullptr, "", "jpg", Outcome::Reads, 9, 7, 2, libjpeg(true, false)},
        {"arithmetic coding", nullptr, "", "jpg", Outcome::Reads, 9, 7, 2, libjpeg(false, true)},
        {"progressive", "convert", "convert {in} -interlace Plane {out}", "jpg", Outcome::Reads, 9, 7, 2},
        {"4:2:0", "convert", "convert {in} -sampling-factor 2x2 {out}", "jpg", Outcome::Reads, 9, 7, 2},
        {"4:2:2", "convert", "convert {in} -sampling-factor 2x1 {out}", "jpg", Outcome::Reads, 9, 7, 2},
        {"4:4:4", "convert", "convert {in} -sampling-factor 1x1 {out}", "jpg", Outcome::Reads, 9, 7, 2},
        {"1 x 1", "convert", "convert {tiny} {out}", "jpg", Outcome::Reads, 1, 1, 2},
        {"written by ffmpeg", "ffmpeg", "ffmpeg -v warning -i {in} -frames:v 1 -update 1 -pix_fmt yuvj422p {out}",
         "jpg", Outcome::Reads, 9, 7, 2},
        {"12-bit samples", "convert", "convert {in} {out}", "jpg", Outcome::Refused, 0, 0, 0,
         [](QByteArray& bytes, const QImage&) {
             // The frame header of extended coding with 12-bit precision.
             const int sof = markerAt(bytes, 0xC0);
             ASSERT_GT(sof, 0);
             bytes[sof + 1] = char(0xC1);
             bytes[sof + 4] = 12;
         }},
    };
    for (const ToolFile& c : cases)
        check(c);
}

// A file cut short or damaged in its picture data is refused: the decoders
// would fill what is missing with grey or garbage and call it a picture.
// What follows the picture (a missing end marker, a trailer some cameras
// append) leaves it whole.
TEST_F(StillFilesOfOtherToolsTest, DamagedFilesAreRefusedAndHarmlessTailsRead)
{
    const ToolFile cases[] = {
        {"JPEG cut in its picture data", "convert", "convert {big} -quality 90 {out}", "jpg", Outcome::Refused, 0, 0, 0,
         cutTo(0.7)},
        {"progressive JPEG cut in a later scan", "convert", "convert {big} -quality 90 -interlace Plane {out}", "jpg",
         Outcome::Refused, 0, 0, 0, cutTo(0.8)},
        {"JPEG with a damaged byte in its picture data", "convert", "convert {big} -quality 90 {out}", "jpg",
         Outcome::Refused, 0, 0, 0,
         [](QByteArray& bytes, const QImage&) {
             const int scan = markerAt(bytes, 0xDA);
             ASSERT_GT(scan, 0);
             for (int i = scan + 40; i < scan + 48; ++i)
                 bytes[i] = char(0xFF);
         }},
        {"JPEG without its end marker", "convert", "convert {big} -quality 90 {out}", "jpg", Outcome::Reads, 64, 48, 2,
         [](QByteArray& bytes, const QImage&) { bytes.chop(2); }},
        {"JPEG with a trailer after its end", "convert", "convert {big} -quality 90 {out}", "jpg", Outcome::Reads, 64,
         48, 2, [](QByteArray& bytes, const QImage&) { bytes.append(QByteArray(300, '\x5A')); }},
        {"BMP cut in its rows", "convert", "convert {big} -type TrueColor BMP3:{out}", "bmp", Outcome::Refused, 0, 0, 0,
         cutTo(0.7)},
        {"top-down BMP cut in its rows", "convert", "convert {big} -type TrueColor BMP3:{out}", "bmp", Outcome::Refused,
         0, 0, 0,
         [](QByteArray& bytes, const QImage&) {
             const int height = -48; // stored top down
             for (int i = 0; i < 4; ++i)
                 bytes[22 + i] = char(height >> (8 * i));
             bytes.truncate(bytes.size() - 100);
         }},
        {"run-length BMP cut in its rows", "convert", "convert {big} -colors 200 -compress RLE BMP3:{out}", "bmp",
         Outcome::Refused, 0, 0, 0, cutTo(0.6)},
        {"run-length BMP whole", "convert", "convert {big} -colors 200 -compress RLE BMP3:{out}", "bmp", Outcome::Reads,
         64, 48, 0},
        {"run-length BMP with a trailer after its end", "convert", "convert {big} -colors 200 -compress RLE BMP3:{out}",
         "bmp", Outcome::Reads, 64, 48, 0,
         [](QByteArray& bytes, const QImage&) { bytes.append(QByteArray(300, '\x5A')); }},
        {"4-bit run-length BMP whole", nullptr, "", "bmp", Outcome::Reads, 4, 2, 0,
         [](QByteArray& bytes, const QImage&) { bytes = runLength4Bmp(); }},
        {"4-bit run-length BMP cut after its first row", nullptr, "", "bmp", Outcome::Refused, 0, 0, 0,
         [](QByteArray& bytes, const QImage&) {
             bytes = runLength4Bmp();
             bytes.chop(8);
         }},
        {"GIF cut in its picture data", "convert", "convert {big} {out}", "gif", Outcome::Refused, 0, 0, 0, cutTo(0.7)},
        {"GIF without its trailer", "convert", "convert {big} {out}", "gif", Outcome::Reads, 64, 48, 0,
         [](QByteArray& bytes, const QImage&) { bytes.chop(1); }},
        {"PNG cut in its data", "convert", "convert {big} {out}", "png", Outcome::Refused, 0, 0, 0, cutTo(0.7)},
        {"XBM cut in its rows", "convert", "convert {big} -monochrome XBM:{out}", "xbm", Outcome::Refused, 0, 0, 0,
         cutTo(0.7)},
        {"XBM cut in its last row", "convert", "convert {big} -monochrome XBM:{out}", "xbm", Outcome::Refused, 0, 0, 0,
         [](QByteArray& bytes, const QImage&) { bytes.truncate(bytes.lastIndexOf("0x")); }},
        {"XBM whole", "convert", "convert {big} -monochrome XBM:{out}", "xbm", Outcome::Reads, 64, 48, 0},
        // At warning level ffmpeg's scaler says for every slice that it cannot
        // interpolate chroma into one bit; the file is made all the same.
        {"XBM written by ffmpeg", "ffmpeg",
         "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48 -frames:v 1 -update 1 -pix_fmt monow -y {out}", "xbm",
         Outcome::Reads, 64, 48, 0},
        {"XBM written by ffmpeg, cut in its rows", "ffmpeg",
         "ffmpeg -v error -nostdin -f lavfi -i testsrc=size=64x48 -frames:v 1 -update 1 -pix_fmt monow -y {out}", "xbm",
         Outcome::Refused, 0, 0, 0, cutTo(0.8)},
        {"XBM with text after its array", "convert", "convert {big} -monochrome XBM:{out}", "xbm", Outcome::Reads, 64,
         48, 0, [](QByteArray& bytes, const QImage&) { bytes.append("\n/* 0x00 */\n"); }},
    };
    for (const ToolFile& c : cases)
        check(c);
}

// Every PNG colour type and bit depth, palettes with transparency, grey
// with alpha, colour keys and interlacing; the gamma a file declares is
// left to the picture's consumer (the stored values are kept, as libpng
// gives them), so a file with gamma 1.0 reads as the values it stores.
TEST_F(StillFilesOfOtherToolsTest, PngColourTypesAndDepthsReadAsImageMagickDecodesThem)
{
    const ToolFile cases[] = {
        {"grey 1-bit", "convert",
         "convert {in} -colorspace Gray -depth 1 -define png:color-type=0 -define png:bit-depth=1 {out}", "png",
         Outcome::Reads, 9, 7, 0},
        {"grey 2-bit", "convert",
         "convert {in} -colorspace Gray -depth 2 -define png:color-type=0 -define png:bit-depth=2 {out}", "png",
         Outcome::Reads, 9, 7, 0},
        {"grey 4-bit", "convert",
         "convert {in} -colorspace Gray -depth 4 -define png:color-type=0 -define png:bit-depth=4 {out}", "png",
         Outcome::Reads, 9, 7, 0},
        {"grey 8-bit", "convert", "convert {in} -colorspace Gray -define png:color-type=0 {out}", "png", Outcome::Reads,
         9, 7, 0},
        // Sixteen bits come down to eight in two roundings.
        {"grey 16-bit", "convert", "convert {in} -colorspace Gray -depth 16 -define png:color-type=0 {out}", "png",
         Outcome::Reads, 9, 7, 1},
        {"palette 4-bit", "convert", "convert {in} +dither -colors 16 -define png:bit-depth=4 {out}", "png",
         Outcome::Reads, 9, 7, 0},
        {"palette 8-bit", "convert", "convert {in} PNG8:{out}", "png", Outcome::Reads, 9, 7, 0},
        {"palette with transparency", "convert", "convert {alpha} PNG8:{out}", "png", Outcome::Reads, 9, 7, 0},
        {"grey with alpha", "convert", "convert {alpha} -colorspace Gray -define png:color-type=4 {out}", "png",
         Outcome::Reads, 9, 7, 0},
        {"grey with alpha 16-bit", "convert",
         "convert {alpha} -colorspace Gray -depth 16 -define png:color-type=4 {out}", "png", Outcome::Reads, 9, 7, 1},
        {"RGB 8-bit", "convert", "convert {in} PNG24:{out}", "png", Outcome::Reads, 9, 7, 0},
        {"RGB 16-bit", "convert", "convert {in} PNG48:{out}", "png", Outcome::Reads, 9, 7, 1},
        {"RGBA 8-bit", "convert", "convert {alpha} PNG32:{out}", "png", Outcome::Reads, 9, 7, 0},
        {"RGBA 16-bit", "convert", "convert {alpha} PNG64:{out}", "png", Outcome::Reads, 9, 7, 1},
        {"RGB with a transparent colour key", "convert",
         "convert {in} -transparent \"$(convert {in} -format '%[pixel:p{3,3}]' info:)\" -define png:color-type=2 {out}",
         "png", Outcome::Reads, 9, 7, 0},
        {"interlaced", "convert", "convert {alpha} -interlace PNG PNG32:{out}", "png", Outcome::Reads, 9, 7, 0},
        {"1 x 1", "convert", "convert {tiny} {out}", "png", Outcome::Reads, 1, 1, 0},
        {"gamma 1.0",
         "convert",
         "convert {in} -set gamma 1.0 PNG24:{out}",
         "png",
         Outcome::Reads,
         9,
         7,
         0,
         {},
         "convert {in} -depth 8 rgba:-"},
        {"written by ffmpeg", "ffmpeg", "ffmpeg -v warning -i {alpha} -frames:v 1 -update 1 -pix_fmt rgba64be {out}",
         "png", Outcome::Reads, 9, 7, 1},
    };
    for (const ToolFile& c : cases)
        check(c);
}

// BMP row orders and bit layouts: palettes, 16 bits, 24 bits, 32 bits with
// an alpha mask, stored bottom up or top down.
TEST_F(StillFilesOfOtherToolsTest, BmpLayoutsReadAsImageMagickDecodesThem)
{
    const auto topDown = [](QByteArray& bytes, const QImage&) {
        // The same rows stored top first, as the header's negative height says.
        const int offset = int(uchar(bytes[10]) | uchar(bytes[11]) << 8);
        const int width = int(uchar(bytes[18])), height = int(uchar(bytes[22]));
        const int bits = int(uchar(bytes[28]));
        const int rowBytes = (width * bits + 31) / 32 * 4;
        QByteArray rows;
        for (int y = height - 1; y >= 0; --y)
            rows += bytes.mid(offset + y * rowBytes, rowBytes);
        bytes.replace(offset, rows.size(), rows);
        const int negative = -height;
        for (int i = 0; i < 4; ++i)
            bytes[22 + i] = char(negative >> (8 * i));
    };
    // The source's pixels as 32-bit words of 10-bit R, G and B, under a
    // 40-byte header and its three masks.
    const auto tenBitFields = [](QByteArray& bytes, const QImage& source) {
        QByteArray rows;
        for (int y = source.height() - 1; y >= 0; --y)
            for (int x = 0; x < source.width(); ++x) {
                const QRgb p = source.pixel(x, y);
                rows += bmptest::le(quint32(qRed(p)) << 22 | quint32(qGreen(p)) << 12 | quint32(qBlue(p)) << 2, 4);
            }
        const QByteArray info =
            bmptest::info(40, source.width(), source.height(), 32, 3, rows.size(), 0, {0x3FF00000, 0xFFC00, 0x3FF});
        bytes = bmptest::file(info, {}, rows);
    };
    const ToolFile cases[] = {
        {"1-bit", "convert", "convert {in} -monochrome BMP3:{out}", "bmp", Outcome::Reads, 9, 7, 0},
        {"4-bit palette", "convert", "convert {in} -colors 16 -compress None BMP3:{out}", "bmp", Outcome::Reads, 9, 7,
         0},
        {"24-bit", "convert", "convert {in} -type TrueColor BMP3:{out}", "bmp", Outcome::Reads, 9, 7, 0},
        {"24-bit top down", "convert", "convert {in} -type TrueColor BMP3:{out}", "bmp", Outcome::Reads, 9, 7, 0,
         topDown},
        {"32-bit with an alpha mask", "convert", "convert {alpha} BMP:{out}", "bmp", Outcome::Reads, 9, 7, 0},
        {"32-bit with an alpha mask, top down", "convert", "convert {alpha} BMP:{out}", "bmp", Outcome::Reads, 9, 7, 0,
         topDown},
        {"written by ffmpeg, 32-bit", "ffmpeg", "ffmpeg -v warning -i {in} -frames:v 1 -update 1 -pix_fmt bgra {out}",
         "bmp", Outcome::Reads, 9, 7, 0},
        // 16 bits a pixel: each channel's few bits widened to the full 8
        // (white stays white), plain 5-5-5 rows and bit fields with the
        // 40-byte header and with the longest one.
        {"16-bit 5-5-5 bit fields", "convert", "convert {in} -type TrueColor -define bmp:subtype=RGB555 BMP:{out}",
         "bmp", Outcome::Reads, 9, 7, 0},
        {"16-bit 5-6-5 bit fields", "convert", "convert {in} -type TrueColor -define bmp:subtype=RGB565 BMP:{out}",
         "bmp", Outcome::Reads, 9, 7, 0},
        {"16-bit 5-6-5 bit fields, top down", "convert",
         "convert {in} -type TrueColor -define bmp:subtype=RGB565 BMP:{out}", "bmp", Outcome::Reads, 9, 7, 0, topDown},
        {"written by ffmpeg, 16-bit 5-5-5", "ffmpeg",
         "ffmpeg -v warning -i {in} -frames:v 1 -update 1 -pix_fmt rgb555le {out}", "bmp", Outcome::Reads, 9, 7, 0},
        {"written by ffmpeg, 16-bit 5-6-5", "ffmpeg",
         "ffmpeg -v warning -i {in} -frames:v 1 -update 1 -pix_fmt rgb565le {out}", "bmp", Outcome::Reads, 9, 7, 0},
        // Channels of 10 bits, which the toolkit would read as black: refused.
        {"32-bit 10-10-10 bit fields", nullptr, "", "bmp", Outcome::Refused, 9, 7, 0, tenBitFields},
    };
    for (const ToolFile& c : cases)
        check(c);
}

// TGA: true colour with and without alpha in either row order reads as
// ImageMagick decodes it; run-length, grey and colour-mapped files, which
// the decoder does not take, are refused.
TEST_F(StillFilesOfOtherToolsTest, TgaLayoutsReadAsImageMagickDecodesThemOrAreRefused)
{
    // ImageMagick keeps a TGA's rows in file order and notes the corner they
    // start in as the picture's orientation: its decode is turned by that.
    const ToolFile cases[] = {
        {"24-bit", "convert", "convert {in} -type TrueColor {out}", "tga", Outcome::Reads, 9, 7, 0, {}, kTurned},
        {"32-bit with alpha",
         "convert",
         "convert {alpha} -type TrueColorAlpha {out}",
         "tga",
         Outcome::Reads,
         9,
         7,
         0,
         {},
         kTurned},
        {"24-bit top down",
         "convert",
         "convert {in} -type TrueColor -orient TopLeft {out}",
         "tga",
         Outcome::Reads,
         9,
         7,
         0,
         {},
         kTurned},
        {"32-bit right to left",
         "convert",
         "convert {alpha} -type TrueColorAlpha -orient BottomRight {out}",
         "tga",
         Outcome::Reads,
         9,
         7,
         0,
         {},
         kTurned},
        {"1 x 1", "convert", "convert {tiny} -type TrueColor {out}", "tga", Outcome::Reads, 1, 1, 0},
        {"run-length", "convert", "convert {in} -type TrueColor -compress RLE {out}", "tga", Outcome::Refused, 0, 0, 0},
        {"grey", "convert", "convert {in} -colorspace Gray {out}", "tga", Outcome::Refused, 0, 0, 0},
        {"colour-mapped", "convert", "convert {in} -type Palette {out}", "tga", Outcome::Refused, 0, 0, 0},
    };
    for (const ToolFile& c : cases)
        check(c);
}
