// The 'esds' descriptor parser. Each descriptor is read within its own
// stated length, so one-byte and padded four-byte length forms both work,
// and the optional ES fields are skipped when their flags are set.
#include "Esds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MediaLib {

int DataReaderMem::read(void* destination, size_t n)
{
    if (!m_end || n > size_t(m_end - m_cursor))
        return kReaderEndOfStream;
    if (n)
        std::memcpy(destination, m_cursor, n);
    m_cursor += n;
    return kReaderOk;
}

int DataReaderMem::move(size_t n)
{
    if (!m_end || n > size_t(m_end - m_cursor))
        return kReaderEndOfStream;
    m_cursor += n;
    return kReaderOk;
}

int DataReaderMem::setPosition(uint64_t position)
{
    if (position < this->position())
        reset();
    return move(size_t(position - this->position()));
}

int DataReaderMem::seek(double offset)
{
    if (!(offset >= 0) || offset >= double(size()))
        return kReaderEndOfStream;
    m_cursor = m_start + size_t(offset);
    return kReaderOk;
}

namespace {

int retrying(DataReaderMem& r, void* out, size_t n)
{
    int e;
    while ((e = r.read(out, n)) == kReaderNotEnoughData && !r.atEnd()) {}
    return e;
}

} // namespace

int readBytes(DataReaderMem& r, void* out, size_t n) { return retrying(r, out, n); }

int takeBE16(DataReaderMem& r, uint16_t& out)
{
    uint8_t b[2];
    const int e = retrying(r, b, 2);
    if (e == kReaderOk)
        out = uint16_t((b[0] << 8) | b[1]);
    return e;
}

int takeBE24(DataReaderMem& r, uint32_t& out)
{
    uint8_t b[3];
    const int e = retrying(r, b, 3);
    if (e == kReaderOk)
        out = (uint32_t(b[0]) << 16) | (uint32_t(b[1]) << 8) | b[2];
    return e;
}

int takeBE32(DataReaderMem& r, uint32_t& out)
{
    uint8_t b[4];
    const int e = retrying(r, b, 4);
    if (e == kReaderOk)
        out = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    return e;
}

int readDescriptorLength(DataReaderMem& r, uint32_t& out)
{
    out = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b = 0;
        const int e = retrying(r, &b, 1);
        if (e != kReaderOk)
            return e;
        out = (out << 7) | (b & 0x7F);
        if (!(b & 0x80))
            break;
    }
    return kReaderOk;
}

int parseEsds(DataReaderMem& r, EsdsInfo& out)
{
    out = EsdsInfo();
    uint8_t version = 0, tag = 0;
    uint32_t flags = 0, length = 0;
    if (readBytes(r, &version, 1) || takeBE24(r, flags))
        return kReaderEndOfStream;
    out.version = version;
    out.flags = flags;
    if (readBytes(r, &tag, 1) || tag != 3)
        return kReaderEndOfStream;
    if (readDescriptorLength(r, length))
        return kReaderEndOfStream;
    const uint64_t esEnd = std::min<uint64_t>(r.position() + length, r.size());
    uint8_t esFlags = 0;
    if (takeBE16(r, out.esId) || readBytes(r, &esFlags, 1))
        return kReaderEndOfStream;
    out.streamDependenceFlag = esFlags & 0x80;
    out.urlFlag = esFlags & 0x40;
    out.ocrStreamFlag = esFlags & 0x20;
    out.streamPriority = esFlags & 0x1F;
    // Optional fields: the stream it depends on, a URL, the OCR stream.
    if (out.streamDependenceFlag && r.move(2))
        return kReaderEndOfStream;
    if (out.urlFlag) {
        uint8_t urlLength = 0;
        if (readBytes(r, &urlLength, 1) || r.move(urlLength))
            return kReaderEndOfStream;
    }
    if (out.ocrStreamFlag && r.move(2))
        return kReaderEndOfStream;

    while (r.position() < esEnd) {
        if (readBytes(r, &tag, 1) || readDescriptorLength(r, length))
            break;
        const uint64_t end = std::min<uint64_t>(r.position() + length, esEnd);
        if (tag == 4) { // DecoderConfigDescriptor, with the DecSpecificInfo inside
            uint8_t b[2];
            if (readBytes(r, b, 2) || takeBE24(r, out.bufferSizeDB) || takeBE32(r, out.maxBitrate) ||
                takeBE32(r, out.avgBitrate))
                break;
            out.objectTypeIndication = b[0];
            out.streamType = b[1];
            while (r.position() < end) {
                uint8_t inner = 0;
                uint32_t innerLength = 0;
                if (readBytes(r, &inner, 1) || readDescriptorLength(r, innerLength))
                    break;
                // An inner tag and length may themselves run past the descriptor's end.
                const uint64_t left = r.position() < end ? end - r.position() : 0;
                if (inner == 5 && out.decoderSpecificInfo.empty()) {
                    if (innerLength > left)
                        break; // not inside its descriptor
                    out.decoderSpecificInfoOffset = r.position();
                    out.decoderSpecificInfo.assign(innerLength, 0);
                    if (innerLength && readBytes(r, out.decoderSpecificInfo.data(), innerLength)) {
                        out.decoderSpecificInfo.clear();
                        break;
                    }
                } else if (r.move(std::min<uint64_t>(innerLength, left))) {
                    break;
                }
            }
        }
        r.setPosition(end);
        if (r.position() != end)
            break;
    }
    return kReaderOk;
}

bool parseAudioSpecificConfig(const uint8_t* data, size_t size, QMX::QT::AudioSpecificConfig& out)
{
    static const uint32_t kRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                      22050, 16000, 12000, 11025, 8000,  7350};
    out = QMX::QT::AudioSpecificConfig();
    size_t bit = 0;
    auto bits = [&](int n, uint32_t& v) {
        if (bit + size_t(n) > size * 8)
            return false;
        v = 0;
        for (int i = 0; i < n; ++i, ++bit)
            v = (v << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
        return true;
    };
    auto objectType = [&](uint32_t& v) {
        if (!bits(5, v))
            return false;
        if (v == 31) {
            uint32_t ext = 0;
            if (!bits(6, ext))
                return false;
            v = 32 + ext;
        }
        return true;
    };
    auto frequency = [&](uint8_t& index, uint32_t& rate) {
        uint32_t i = 0;
        if (!bits(4, i))
            return false;
        index = uint8_t(i);
        if (i == 15)
            return bits(24, rate);
        rate = i < 13 ? kRates[i] : 0;
        return true;
    };
    uint32_t type = 0, channels = 0;
    if (!data || !objectType(type) || !frequency(out.samplingFrequencyIndex, out.samplingFrequency) ||
        !bits(4, channels))
        return false;
    out.audioObjectType = uint8_t(type);
    out.channelConfiguration = uint8_t(channels);
    if (type == 5 || type == 29) { // explicit SBR (and PS): the output rate, then the core's type
        out.sbrPresent = true;
        out.psPresent = type == 29;
        out.extensionObjectType = 5;
        uint8_t index = 0;
        if (!frequency(index, out.extensionSamplingFrequency) || !objectType(type))
            return false;
        out.audioObjectType = uint8_t(type);
    }
    return true;
}

uint32_t aacChannelsOfEsds(const uint8_t* payload, size_t size)
{
    DataReaderMem reader(payload, size);
    EsdsInfo info;
    if (parseEsds(reader, info) != kReaderOk || info.decoderSpecificInfo.empty())
        return 0;
    QMX::QT::AudioSpecificConfig asc;
    if (!parseAudioSpecificConfig(info.decoderSpecificInfo.data(), info.decoderSpecificInfo.size(), asc))
        return 0;
    static const uint32_t kChannels[] = {0, 1, 2, 3, 4, 5, 6, 8};
    return asc.channelConfiguration < 8 ? kChannels[asc.channelConfiguration] : 0;
}

} // namespace MediaLib
