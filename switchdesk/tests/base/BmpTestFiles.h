// BMP files made byte by byte for the still tests: the layouts no tool on the
// test machine writes (4-bit run-length rows, 10-bit bit fields, an alpha mask
// in 16-bit words).
#pragma once

#include <QByteArray>

#include <initializer_list>

namespace bmptest {

// v as n little-endian bytes.
inline QByteArray le(quint32 v, int n)
{
    QByteArray b;
    for (int i = 0; i < n; ++i)
        b += char(v >> (8 * i));
    return b;
}

// An info header declaring `size` bytes (40, or a longer one whose remaining
// fields are zero), for width x height pixels of `bits` with `compression`,
// `rowBytes` of pixel data and `colours` palette entries; the masks follow
// its first 40 bytes.
inline QByteArray info(int size, int width, int height, int bits, int compression, int rowBytes, int colours,
                       std::initializer_list<quint32> masks = {})
{
    QByteArray b = le(quint32(size), 4) + le(quint32(width), 4) + le(quint32(height), 4) + le(1, 2) +
                   le(quint32(bits), 2) + le(quint32(compression), 4) + le(quint32(rowBytes), 4) + le(2835, 4) +
                   le(2835, 4) + le(quint32(colours), 4) + le(0, 4);
    for (const quint32 mask : masks)
        b += le(mask, 4);
    if (b.size() < size)
        b += QByteArray(size - b.size(), '\0');
    return b;
}

// The whole file: the 14-byte file header, then the info header, the
// palette and the rows.
inline QByteArray file(const QByteArray& info, const QByteArray& palette, const QByteArray& rows)
{
    const quint32 offset = quint32(14 + info.size() + palette.size());
    return "BM" + le(offset + quint32(rows.size()), 4) + le(0, 4) + le(offset, 4) + info + palette + rows;
}

} // namespace bmptest
