#pragma once
// The clip's dynamic-media properties inside media files, through the XMP
// toolkit (Exempi). Every toolkit error is swallowed: XMP is an extra, the
// file stays as it was when the toolkit cannot handle it.
#include <string>

struct _Xmp;

namespace MediaLib {

class MetaDataStore;

namespace Xmp {

// Sets the store's timecode, tape, field order, description, shot, frame
// size, time scale and modification date on a toolkit object; false when the
// toolkit is not available.
bool writeDynamicMedia(const MetaDataStore& store, _Xmp* meta);
// An XMP packet of exactly 'length' bytes with those properties; false when they do not fit.
bool serializeDynamicMedia(const MetaDataStore& store, size_t length, std::string& packet);
// Merges every XMP property of the file into the store under its path
// ("xmpDM:tapeName", "dc:description[1]"); the library's own "MediaLib"
// properties never come from files. False when the file has no XMP.
bool load(const std::string& path, MetaDataStore& store);
// The path to hand the toolkit for a file: a relative path made absolute.
// The toolkit misreads a relative path whose first folder has a one-letter
// name ("k/clip.mov"): its checks for folder-based formats read past that
// name, and it then refuses the file (or, with other stack contents, crashes).
std::string toolkitPath(const std::string& path);

} // namespace Xmp
} // namespace MediaLib
