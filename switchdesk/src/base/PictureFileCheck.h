// Whether a picture file holds all the pixel data it announces. The
// toolkit's JPEG, BMP, GIF and XBM readers answer a file cut short (a download or
// copy that stopped half way) with a picture whose missing part is grey or
// garbage, and call it a success; a still must not go up that way.
#pragma once

#include <QByteArray>

class QIODevice;

namespace picturefile {

// True when a file of the given format (the toolkit's name: "jpeg", "bmp",
// ...) holds all of its pixel data undamaged. A JPEG is entropy-decoded in
// full, and any loss of data the decoder reports (the data ending early, a
// damaged code, a lost restart marker) makes it false, as does a file the
// decoder refuses; data after the last scan, or a missing end marker, is
// harmless. An uncompressed BMP must hold every row its header declares, a
// run-length one its data up to its end-of-picture code (or its last row),
// a GIF every data block of its first picture (the one a still shows), an
// XBM a byte value for every 8 pixels of each row its size declares.
// Other formats are not looked at here: true.
bool holdsWholePicture(const QByteArray& bytes, const QByteArray& format);

// Whether holdsWholePicture looks at files of the format at all.
bool isChecked(const QByteArray& format);

// The bits of each channel of a BMP stored with 16 or 32 bits a pixel, from
// the start of its file (its masks, or the 5-5-5 and 8-8-8 layouts of plain
// rows); all zero for any other file. The toolkit reads a channel of fewer
// than 8 bits as value << (8 - bits), so that its white is 248 (its callers
// widen it: expandChannel), and one of more than 8 bits as zero.
struct ChannelBits {
    int red = 0, green = 0, blue = 0, alpha = 0;
    bool widerThan8() const { return red > 8 || green > 8 || blue > 8 || alpha > 8; }
};
ChannelBits bmpChannelBits(const QByteArray& head);
// The number of bytes of a file bmpChannelBits reads at most.
constexpr int kBmpHeadBytes = 70;
// Whether a TIFF's first picture has a layout the toolkit's reader decodes
// wrong, from the tags of its first directory: grey or palette colours with
// an extra sample (its alpha dropped, an associated one left multiplied in),
// samples of more than 8 bits in separate planes (rows of garbage) and
// floating-point samples. False for any other file, and where the file is
// not a TIFF the check can read (the reader decides about those).
bool tiffDecodedWrong(QIODevice& file);
// A channel of 1 to 7 bits, read as value << (8 - bits), to the full 8 bits
// by repeating its bits (31 of 5 bits is 255, 15 is 123), as the other
// tools read it.
int expandChannel(int value, int bits);

} // namespace picturefile
