// A stand-in for the image editor: loads an export plug-in by path, opens an
// image file as the document and runs the export (or the about box) the way
// the editor does.
#include "editor_host/host.h"

#include <QApplication>
#include <QImage>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Returns 2 so that main can end with "return usage();". A bad command line is thereby told apart
// from a module or image that cannot be loaded, which exits with 1.
int usage()
{
    std::fprintf(stderr,
                 "usage: editor-host [--about] [--depth 8|16|32] [--mode N] [--no-handle-procs] <module> <image>\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv); // the plug-in's dialogs need one
    bool about = false, handleProcs = true;
    int depth = 8, mode = editorhost::plugInModeRGBColor;
    std::string modulePath, imagePath;
    const QStringList args = QCoreApplication::arguments();
    // A value option counts only when another argument follows it, so a trailing --depth falls
    // through to the "--" test and prints the usage. toInt gives 0 for text that is no number,
    // which the depth check after the loop turns down.
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args[i];
        if (a == "--about")
            about = true;
        else if (a == "--no-handle-procs")
            handleProcs = false;
        else if (a == "--depth" && i + 1 < args.size())
            depth = args[++i].toInt();
        else if (a == "--mode" && i + 1 < args.size())
            mode = args[++i].toInt();
        else if (a.startsWith("--"))
            return usage();
        else if (modulePath.empty())
            modulePath = a.toStdString();
        else if (imagePath.empty())
            imagePath = a.toStdString();
        else
            return usage();
    }
    if (modulePath.empty() || (!about && imagePath.empty()) || (depth != 8 && depth != 16 && depth != 32))
        return usage();

    editorhost::ExportModule module;
    std::string error;
    if (!module.load(modulePath, error)) {
        std::fprintf(stderr, "editor-host: %s: %s\n", modulePath.c_str(), error.c_str());
        return 1;
    }
    std::printf("module: %s\n", module.properties().name.c_str());

    editorhost::ExportHost host;
    host.setHandleProcsAvailable(handleProcs);
    // Handled before the image is opened, so --about works with a module path alone, and an image
    // path given with it is not read.
    if (about) {
        host.call(module.entry(), editorhost::exportSelectorAbout);
        std::printf("about: done\n");
        return 0;
    }

    QImage image(QString::fromStdString(imagePath));
    if (image.isNull()) {
        std::fprintf(stderr, "editor-host: cannot read image %s\n", imagePath.c_str());
        return 1;
    }
    const bool alpha = image.hasAlphaChannel();
    const int w = image.width(), h = image.height();
    if (w > 32767 || h > 32767) {
        std::fprintf(stderr, "editor-host: image larger than 32767 pixels\n");
        return 1;
    }
    if (depth == 8) {
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
        // The products are taken in size_t because they can pass the range of int: 32767 * 32767 *
        // 4 is 4294705156. Rows lie packed in this buffer, w * 4 bytes each, with no scan-line
        // padding carried over from QImage.
        std::vector<std::uint8_t> pixels(std::size_t(w) * std::size_t(h) * 4);
        for (int y = 0; y < h; ++y)
            std::memcpy(&pixels[std::size_t(y) * std::size_t(w) * 4], rgba.constScanLine(y), std::size_t(w) * 4);
        host.setDocumentRgba8(w, h, pixels.data(), alpha);
    } else {
        // The editor's 16-bit samples run from 0 to 32768. A 32-bit document
        // declares that depth for its channels (the samples stay 16-bit):
        // enough for a plug-in that refuses it before reading a value.
        const QImage rgba = image.convertToFormat(QImage::Format_RGBA64);
        std::vector<editorhost::ChannelPlane> rgb(3);
        auto transparency = alpha ? std::make_unique<editorhost::ChannelPlane>() : nullptr;
        // Without alpha the fourth pointer is null, and the test below skips it.
        for (auto* p : {&rgb[0], &rgb[1], &rgb[2], transparency.get()})
            if (p) {
                p->depth = depth;
                p->samples.resize(std::size_t(w) * std::size_t(h));
            }
        for (int y = 0; y < h; ++y) {
            // Format_RGBA64 holds four 16-bit values for a pixel, in the order red, green, blue,
            // alpha, so component c of pixel x is line[x * 4 + c].
            const auto* line = reinterpret_cast<const std::uint16_t*>(rgba.constScanLine(y));
            for (int x = 0; x < w; ++x) {
                const std::size_t i = std::size_t(y) * std::size_t(w) + std::size_t(x);
                for (int c = 0; c < 4; ++c) {
                    // Adding 32767, half the divisor, rounds to the nearest value: 65535 becomes
                    // 32768, and 51400 becomes 25700. The largest sum, 65535 * 32768 + 32767, is
                    // 2147483647 and still fits in 32 bits.
                    const std::uint32_t v = (std::uint32_t(line[x * 4 + c]) * 32768u + 32767u) / 65535u;
                    if (c < 3)
                        rgb[std::size_t(c)].samples[i] = std::uint16_t(v);
                    else if (transparency)
                        transparency->samples[i] = std::uint16_t(v);
                }
            }
        }
        host.setDocument(w, h, depth, std::move(rgb), std::move(transparency));
    }
    host.setFileName(imagePath);
    host.setImageMode(std::int16_t(mode));
    // The plug-in's own result goes to standard output and does not change the exit status: 0 says
    // that the export was run, so a caller must read the "result:" line to learn how it ended.
    const std::int16_t result = host.runExport(module.entry());
    std::printf("result: %d\n", int(result));
    return 0;
}
