// Build tool: decodes a picture once, when the program is built, into the
// premultiplied 32-bit pixels the program draws it from, and writes them as
// a C++ source file with one function that hands them out. Reading the
// picture file at start-up instead means inflating it into fresh memory
// every time, for the same pixels.
//   rawpicture <picture> <output .cpp> <function name>
#include <QFile>
#include <QImage>

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <picture> <output .cpp> <function name>\n", argv[0]);
        return 2;
    }
    QImage picture(QString::fromLocal8Bit(argv[1]));
    if (picture.isNull()) {
        std::fprintf(stderr, "cannot read the picture %s\n", argv[1]);
        return 1;
    }
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);

    QByteArray out;
    out += "// Made by the build from ";
    out += QFile::encodeName(QFile::decodeName(argv[1]).section(QLatin1Char('/'), -1));
    out += "; do not edit.\n#include \"BuiltInPictures.h\"\n\nnamespace {\n";
    out += "alignas(16) const char kPixels[] =\n";
    static const char hex[] = "0123456789abcdef";
    for (int y = 0; y < picture.height(); ++y) {
        const uchar* line = picture.constScanLine(y);
        const int bytes = picture.width() * 4;
        for (int x = 0; x < bytes; x += 64) {
            out += "    \"";
            for (int i = x; i < bytes && i < x + 64; ++i) {
                out += "\\x";
                out += hex[line[i] >> 4];
                out += hex[line[i] & 15];
            }
            out += "\"\n";
        }
    }
    out += "    ;\n} // namespace\n\nBuiltInPicture ";
    out += argv[3];
    out += "()\n{\n    return {reinterpret_cast<const unsigned char*>(kPixels), ";
    out += QByteArray::number(picture.width()) + ", " + QByteArray::number(picture.height());
    out += "};\n}\n";

    QFile file(QString::fromLocal8Bit(argv[2]));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(out) != out.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
