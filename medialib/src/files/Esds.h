#pragma once
// The elementary-stream descriptor of AAC tracks ('esds' payload, ISO/IEC
// 14496-1) and the AudioSpecificConfig it carries (ISO/IEC 14496-3), read
// through a bounded in-memory reader.
#include <cstddef>
#include <cstdint>

#include "QtAtoms.h"

namespace MediaLib {

// Result codes of the reader (those of the audio codec kit).
enum : int {
    kReaderOk = 0,
    kReaderNotEnoughData = -996,
    kReaderEndOfStream = -895,
    kReaderCacheUnsupported = -878,
};

// A read cursor over [start, end) of caller memory. A read or move of n
// bytes succeeds while cursor + n does not pass the end (a read that ends
// exactly at the end succeeds); otherwise nothing moves.
class DataReaderMem {
public:
    DataReaderMem(const uint8_t* start, size_t size) : m_start(start), m_cursor(start), m_end(start + size) {}
    int open() { return kReaderOk; }
    void close() { m_cursor = m_end = nullptr; }
    void reset() { m_cursor = m_start; }
    int read(void* destination, size_t n);
    int move(size_t n);
    int cache() { return kReaderCacheUnsupported; }
    uint64_t position() const { return m_end ? uint64_t(m_cursor - m_start) : 0; }
    uint64_t size() const { return m_end ? uint64_t(m_end - m_start) : 0; }
    int setPosition(uint64_t position);
    int seek(double offset);
    bool atEnd() const { return !m_end || m_cursor >= m_end; }

private:
    const uint8_t* m_start;
    const uint8_t* m_cursor;
    const uint8_t* m_end;
};

using EsdsInfo = QMX::QT::EsDescriptor;

// The helpers retry while the reader reports it lacks data and is not at its end.
int takeBE16(DataReaderMem& reader, uint16_t& out);
int takeBE24(DataReaderMem& reader, uint32_t& out);
int takeBE32(DataReaderMem& reader, uint32_t& out);
int readBytes(DataReaderMem& reader, void* out, size_t n);
// The expandable length: up to four bytes, 7 bits each, most significant first.
int readDescriptorLength(DataReaderMem& reader, uint32_t& out);

// Parses the descriptor payload; 0 when an ES_Descriptor was read. The
// decoder-specific bytes are empty when none were found or could be read.
int parseEsds(DataReaderMem& reader, EsdsInfo& out);
// The leading fields of an AudioSpecificConfig; false when it is too short.
bool parseAudioSpecificConfig(const uint8_t* data, size_t size, QMX::QT::AudioSpecificConfig& out);
// The channel count of the AAC stream an 'esds' payload describes; 0 when unknown.
uint32_t aacChannelsOfEsds(const uint8_t* payload, size_t size);

} // namespace MediaLib
