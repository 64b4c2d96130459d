// Switcher frames as images and files: a frame shown as a QImage, an image
// file turned into a frame of the video mode's size, and frames stored as
// PNG frame files that carry the item's content hash and the time of
// writing in a private chunk, and the switcher's own frame in another, so
// that reading one back is lossless. Nothing here keeps shared state: any
// thread may use it with its own objects.
#pragma once

#include "APITypes.h"
#include "COMPtr.h"

#include <QImage>
#include <QString>

#include <cstdint>

class StillPixelBuffer;

// The value with its four bytes reversed.
std::uint32_t byteSwap32(std::uint32_t value);
// The byte-reversed 64-bit value (high:low).
std::uint64_t byteSwap64(std::uint32_t low, std::uint32_t high);

class SwitcherFrameImage {
public:
    SwitcherFrameImage(COMPtr<IQMXSwitcher> switcher, COMPtr<IQMXSwitcherFrame> frame);
    // A '2vuy' or 'yuva' frame as a 32-bit image; a null image on any failure.
    QImage toImage() const;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherFrame> m_frame;
    QMXSwitcherHash m_hash{};
};

class SwitcherFrameFileReader {
public:
    explicit SwitcherFrameFileReader(COMPtr<IQMXSwitcher> switcher);
    // Reads the image file, fits it into the switcher's current video mode
    // and makes a 'yuva' frame of it through the media pool. A frame file
    // that carries a switcher frame of exactly that layout, written with the
    // picture it holds, gives that frame's bytes unchanged.
    bool loadFile(const QString& path);
    COMPtr<IQMXSwitcherFrame> frame() const { return m_frame; }
    // After a failed load: the file itself could not be read as a picture
    // (false when the switcher's side failed).
    bool fileUnreadable() const { return m_fileUnreadable; }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherFrame> m_frame;
    bool m_fileUnreadable = false;
    QMXSwitcherHash m_hash{};
};

class SwitcherFrameFileWriter {
public:
    SwitcherFrameFileWriter(COMPtr<IQMXSwitcher> switcher, COMPtr<IQMXSwitcherFrame> frame,
                            const QMXSwitcherHash& hash);
    // The frame as a PNG frame file carrying the hash and, when the frame had
    // to be converted to 8-bit RGBA, the frame itself.
    bool saveFile(const QString& path) const;
    const COMPtr<IQMXSwitcher>& switcher() const { return m_switcher; }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherFrame> m_frame;
    QMXSwitcherHash m_hash{};
};

// Writes an 'argb' frame as a PNG frame file: IHDR, the private chunk, tIME,
// the pixels as 8-bit RGBA, then, given the switcher frame the picture was
// converted from (of the same size), that frame's exact bytes in a second
// private chunk. The file appears under its name only once it is complete; on
// failure an earlier file of that name stays as it was.
bool writePngFile(COMPtr<IQMXSwitcherFrame> frame, const QString& path, const QMXSwitcherHash& hash,
                  const COMPtr<IQMXSwitcherFrame>& raw = COMPtr<IQMXSwitcherFrame>());
// True when the file is a PNG frame file written for this hash and not
// re-saved since (its private chunk's time equals its tIME).
bool pngFileMatchesHash(const QString& path, const QMXSwitcherHash& hash);
inline bool frameFileMatchesHash(const QString& path, const QMXSwitcherHash& hash)
{
    return pngFileMatchesHash(path, hash);
}

// The frame in 'argb': an 'argb' frame as it is, the others converted into a
// new frame made by the switcher's media pool.
bool convertFrameToArgb(const SwitcherFrameFileWriter& writer, const COMPtr<IQMXSwitcherFrame>& frame,
                        COMPtr<IQMXSwitcherFrame>& out);
// Converts the buffer in place to 'yuva' and copies it into a new frame; the
// frame stays empty on any failure.
void createFrameFromPixels(COMPtr<IQMXSwitcherFrame>& out, StillPixelBuffer& buffer,
                           const COMPtr<IQMXSwitcher>& switcher);
