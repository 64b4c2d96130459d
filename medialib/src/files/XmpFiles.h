#pragma once
// The clip's dynamic-media properties inside media files, through the XMP
// toolkit (Exempi). Every toolkit error is swallowed: XMP is an extra, the
// file stays as it was when the toolkit cannot handle it.
#include <string>

namespace MediaLib {

class MetaDataStore;

namespace Xmp {

// An XMP packet of exactly 'length' bytes with the store's timecode, tape,
// field order, description and shot properties; false when they do not fit.
bool serializeDynamicMedia(const MetaDataStore& store, size_t length, std::string& packet);
// Copies those properties from the file's XMP into the store; false when the file has none.
bool load(const std::string& path, MetaDataStore& store);

} // namespace Xmp
} // namespace MediaLib
