// The Mackie Control map: note and controller numbers to strip actions and
// back; pitch bend carries the faders. Malformed data bytes are refused.
#include "MidiMap.h"

#include <cstdio>

// Turns MIDI messages into an action, a channel and a value, and back. The constructor fills one
// table that serves both ways: decode looks a message up by its key, encode searches for the
// action. Faders bypass the table, and encode builds bank and VPot messages separately.
// MidiControlSurfaceUser calls both under its lock and sends encode's messages only when it
// returns true.
MidiMap::~MidiMap() = default;

namespace {
// The status fills the high byte, which keeps note 16 (0x9010) apart from controller 16 (0xB010).
// encode recovers the number from the low byte.
constexpr unsigned short key(unsigned char status, unsigned char data) { return (unsigned short)(status * 256 + data); }
} // namespace

MidiMapMackieControl::MidiMapMackieControl()
{
    m_map[key(0x90, 46)] = {MidiActionBank, 0};
    m_map[key(0x90, 47)] = {MidiActionBank, 1};
    // Strip 3, for example, gets notes 3, 11, 19, 27 and 35, and controller 19.
    for (unsigned char i = 0; i < 8; ++i) {
        m_map[key(0x90, 0 + i)] = {MidiActionRecord, i};
        m_map[key(0x90, 8 + i)] = {MidiActionSolo, i};
        m_map[key(0x90, 16 + i)] = {MidiActionMute, i};
        m_map[key(0x90, 24 + i)] = {MidiActionSelect, i};
        m_map[key(0x90, 32 + i)] = {MidiActionVPotPress, i};
        m_map[key(0xB0, 16 + i)] = {MidiActionVPot, i};
    }
}

bool MidiMapMackieControl::decode(const MidiMessage& m, int* action, unsigned char* channel, short* value) const
{
    if (m.size() < 3)
        return false;
    // Data bytes never have the top bit set; such a message is malformed.
    if ((m[1] & 0x80) || (m[2] & 0x80))
        return false;
    const unsigned char status = m[0];
    if (status >= 0xE0 && status <= 0xEF) {
        const unsigned char ch = status & 0x0F;
        if (ch >= masterCount() + stripCount())
            return false;
        // The low seven bits come first: bytes 0x00, 0x40 give 8192, so the value is 0. The full
        // range is -8192 to 8191.
        const int v = m[2] * 128 + m[1];
        if (v > 0x3FFF)
            return false;
        *action = MidiActionFader;
        *channel = ch;
        *value = short(v - 8192);
        return true;
    }
    // The status must match exactly, so a note-off (0x80) is refused; a release counts only as
    // 0x90 with velocity 0.
    const auto it = m_map.find(key(status, m[1]));
    if (it == m_map.end())
        return false;
    *action = it->second.action;
    *channel = it->second.channel;
    // For a VPot, 1 to 64 are positive steps and higher bytes negative: 65 gives -1, 127 gives
    // -63.
    const unsigned char d = m[2];
    if (it->second.action == MidiActionVPot)
        *value = d <= 64 ? short(d) : short(64 - d);
    else
        *value = d != 0 ? 1 : 0;
    return true;
}

void MidiMapMackieControl::showOnDisplay(const char* text, std::deque<MidiMessage>& messages) const
{
    if (!text || !*text)
        return;
    unsigned char codes[2] = {0, 0};
    const char* c = text;
    for (int i = 0; i < 2 && *c; ++i, ++c) {
        unsigned char ch = static_cast<unsigned char>(*c);
        if (ch >= 'a' && ch <= 'z')
            ch = static_cast<unsigned char>(ch - 'a' + 'A');
        unsigned char code = 0;
        if (ch >= 0x41 && ch <= 0x60)
            code = ch - 0x40;
        else if (ch >= 0x21 && ch <= 0x3F)
            code = ch;
        // A dot shares the cell of the character before it: "1.2" gives 0x71 and 0x32.
        if (c[1] == '.') {
            code |= 0x40;
            ++c;
        }
        codes[i] = code;
    }
    // Both cells are always sent, so a one-character text clears the second.
    messages.push_back({0xB0, 0x4B, codes[0]});
    messages.push_back({0xB0, 0x4A, codes[1]});
}

bool MidiMapMackieControl::encode(int action, unsigned char channel, short value, std::deque<MidiMessage>& messages) const
{
    switch (action) {
    case MidiActionFader: {
        // The inverse of decode: 0 becomes 8192, sent as 0x00, 0x40. Capping at 0x3FFF keeps
        // larger values within 14 bits.
        const int c = value < 8192 ? value + 8192 : 0x3FFF;
        messages.push_back({static_cast<unsigned char>(0xE0 + channel), static_cast<unsigned char>(c & 0x7F),
                            static_cast<unsigned char>(c >> 7)});
        return true;
    }
    case MidiActionVPot: {
        // -5 to 5 become 1 to 11, with 0 at 6; anything else sends 0.
        const unsigned char led = value >= -5 && value <= 5 ? static_cast<unsigned char>(value + 6) : 0;
        messages.push_back({0xB0, static_cast<unsigned char>(0x30 + channel), led});
        return true;
    }
    case MidiActionBank: {
        const int d = value < 0 || value > 99 ? 0 : value;
        char text[8];
        std::snprintf(text, sizeof text, "%.2d", d);
        showOnDisplay(text, messages);
        return true;
    }
    default:
        // VPot was handled above, so every entry that can match here is a note, which makes the
        // fixed 0x90 right.
        for (const auto& [k, entry] : m_map)
            if (entry.action == action && entry.channel == channel) {
                messages.push_back({0x90, static_cast<unsigned char>(k & 0xFF),
                                    static_cast<unsigned char>(value != 0 ? 127 : 0)});
                return true;
            }
        return false;
    }
}
