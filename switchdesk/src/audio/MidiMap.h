// Translation between the raw MIDI messages of a control surface and the
// surface-independent actions the MIDI mixer understands.
#pragma once

#include <deque>
#include <map>
#include <vector>

using MidiMessage = std::vector<unsigned char>;

enum MidiAction : int {
    MidiActionRecord = 0,
    MidiActionSolo = 1,
    MidiActionMute = 2,
    MidiActionSelect = 3,
    MidiActionVPotPress = 5,
    MidiActionBank = 6,  // channel 0 bank left, 1 bank right; encoded: the bank number on the display
    MidiActionFader = 7, // -8192..8191
    MidiActionVPot = 8,  // decoded: signed relative steps; encoded: ring position -5..+5
};

class MidiMap {
public:
    virtual ~MidiMap();
    virtual bool decode(const MidiMessage& message, int* action, unsigned char* channel, short* value) const = 0;
    virtual bool encode(int action, unsigned char channel, short value, std::deque<MidiMessage>& messages) const = 0;
    virtual unsigned char stripCount() const { return 0; }
    virtual unsigned char masterCount() const { return 0; }
};

// Surfaces speaking the Mackie Control protocol: eight strips with motor
// faders, V-Pots and four buttons each, a master fader, bank buttons and a
// two-character assignment display.
class MidiMapMackieControl : public MidiMap {
public:
    MidiMapMackieControl();
    bool decode(const MidiMessage& message, int* action, unsigned char* channel, short* value) const override;
    bool encode(int action, unsigned char channel, short value, std::deque<MidiMessage>& messages) const override;
    unsigned char stripCount() const override { return 8; }
    unsigned char masterCount() const override { return 1; }

private:
    struct Entry {
        int action;
        unsigned char channel;
    };
    void showOnDisplay(const char* text, std::deque<MidiMessage>& messages) const;

    std::map<unsigned short, Entry> m_map;
};
