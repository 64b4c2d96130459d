// The one table of the file formats: container code -> writer, file
// extension -> reader.
#include <cctype>
#include <mutex>

#include "MovieWriters.h"
#include "medialib/FileFormats.h"

namespace MediaLib {

namespace {

struct WriterEntry {
    int32_t container;
    FileWriter::Factory create;
};
const WriterEntry kWriters[] = {
    {containerDpx, &FileWriterDpx::create},
    {containerCineon, &FileWriterDpx::create},
    {containerTga, &FileWriterTGA::create},
    {containerAvi, &FileWriterAvi::create},
    {containerMov, &FileWriterMov::create},
    {containerMp4, &FileWriterMp4::create},
};

// Readers by extension, compared without regard to case. Extensions whose
// reader is not built yet get the plain parser (status 6).
struct ReaderEntry {
    const char* extension;
    FileParser::Creator create;
};
const ReaderEntry kReaders[] = {
    {".avi", &FileParserAvi::create},
    {".mxf", &FileParserMXF::create},
    {".dpx", &FileParserDpx::create},
    {".cin", &FileParserDpx::create},
    {".wav", &FileParserWav::create},
    {".aif", &FileParserAiff::create},
    {".mov", &FileParserQT::create},
    {".mp4", &FileParserQT::create},
};

// Returns the dot with what follows it, so "/a/Clip.MOV" gives ".mov". Only ASCII letters are
// lowered. A dot before the last slash belongs to a folder: "/a.b/clip" gives an empty text, which
// matches no entry in kReaders.
std::u16string lowerExtension(const std::u16string& path)
{
    size_t slash = path.find_last_of(u'/');
    size_t dot = path.find_last_of(u'.');
    if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return std::u16string();
    std::u16string ext = path.substr(dot);
    for (auto& c : ext)
        if (c < 128) c = char16_t(std::tolower(int(c)));
    return ext;
}

} // namespace

// The once flag makes repeated or concurrent calls register the table a single time; a second
// caller waits until the first has finished.
void registerFileWriters()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (const auto& w : kWriters) FileWriter::registerWriter(w.container, w.create);
    });
}

// The caller gets an object in out even on failure, because an unknown extension or a reader that
// left out empty ends in the plain parser.
Errors::Error FileParser::create(const std::u16string& path, std::shared_ptr<FileParser>& out)
{
    const std::u16string ext = lowerExtension(path);
    Errors::Error result = Errors::Success;
    out.reset();
    for (const auto& r : kReaders)
        if (!path.empty() && ext == std::u16string(r.extension, r.extension + std::char_traits<char>::length(r.extension))) {
            result = r.create(path, out);
            break;
        }
    if (!out) {
        out = std::make_shared<FileParser>(path);
        result = out->m_status;
    }
    // The result is copied into m_status, so status() on the object agrees with the returned
    // error. m_self is set on success only.
    if (result == Errors::Success) out->m_self = out;
    out->m_status = result;
    return result;
}

} // namespace MediaLib
