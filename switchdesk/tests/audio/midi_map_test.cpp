// Mackie Control messages to actions and back.
#include "MidiMap.h"

#include <gtest/gtest.h>

namespace {

struct Decoded {
    MidiMessage message;
    bool ok;
    int action;
    int channel;
    int value;
};

TEST(MidiMapMackieControl, Decode)
{
    const MidiMapMackieControl map;
    const Decoded cases[] = {
        {{0xE0, 0x00, 0x40}, true, MidiActionFader, 0, 0},
        {{0xE8, 0x7F, 0x7F}, true, MidiActionFader, 8, 8191},
        {{0xE0, 0x00, 0x00}, true, MidiActionFader, 0, -8192},
        {{0xE9, 0x00, 0x00}, false, 0, 0, 0},
        {{0x90, 0x10, 0x7F}, true, MidiActionMute, 0, 1},
        {{0x90, 0x10, 0x00}, true, MidiActionMute, 0, 0},
        {{0x80, 0x10, 0x40}, false, 0, 0, 0},
        {{0xB0, 0x12, 0x41}, true, MidiActionVPot, 2, -1},
        {{0xB0, 0x12, 0x03}, true, MidiActionVPot, 2, 3},
        {{0xB0, 0x12, 0x40}, true, MidiActionVPot, 2, 64},
        {{0xB0, 0x12, 0x7F}, true, MidiActionVPot, 2, -63},
        {{0x90, 46, 0x7F}, true, MidiActionBank, 0, 1},
        {{0x90, 47, 0x00}, true, MidiActionBank, 1, 0},
        {{0x90, 0x03, 0x7F}, true, MidiActionRecord, 3, 1},
        {{0x90, 0x0F, 0x7F}, true, MidiActionSolo, 7, 1},
        {{0x90, 0x1F, 0x7F}, true, MidiActionSelect, 7, 1},
        {{0x90, 0x20, 0x7F}, true, MidiActionVPotPress, 0, 1},
        {{0x91, 0x10, 0x7F}, false, 0, 0, 0}, // MIDI channel 2
        {{0x90, 0x10}, false, 0, 0, 0},       // too short
        // Data bytes with the top bit set are malformed, not large values.
        {{0xE0, 0x80, 0x40}, false, 0, 0, 0},
        {{0xE0, 0x00, 0xC0}, false, 0, 0, 0},
        {{0xE0, 0xFF, 0xFF}, false, 0, 0, 0},
        {{0xB0, 0x12, 0x81}, false, 0, 0, 0},
    };
    for (const Decoded& c : cases) {
        int action = -1;
        unsigned char channel = 0xFF;
        short value = -1;
        const bool ok = map.decode(c.message, &action, &channel, &value);
        ASSERT_EQ(ok, c.ok) << int(c.message[0]) << " " << int(c.message.size() > 1 ? c.message[1] : 0);
        if (!ok)
            continue;
        EXPECT_EQ(action, c.action);
        EXPECT_EQ(channel, c.channel);
        EXPECT_EQ(value, c.value);
    }
}

struct Encoded {
    int action;
    int channel;
    int value;
    bool ok;
    std::deque<MidiMessage> messages;
};

TEST(MidiMapMackieControl, Encode)
{
    const MidiMapMackieControl map;
    EXPECT_EQ(map.stripCount(), 8);
    EXPECT_EQ(map.masterCount(), 1);
    const Encoded cases[] = {
        {MidiActionFader, 3, -8192, true, {{0xE3, 0x00, 0x00}}},
        {MidiActionFader, 3, 8191, true, {{0xE3, 0x7F, 0x7F}}},
        {MidiActionFader, 0, -1502, true, {{0xE0, 0x22, 0x34}}},
        {MidiActionVPot, 0, 0, true, {{0xB0, 0x30, 6}}},
        {MidiActionVPot, 2, -5, true, {{0xB0, 0x32, 1}}},
        {MidiActionVPot, 0, 255, true, {{0xB0, 0x30, 0}}},
        {MidiActionBank, 0, 3, true, {{0xB0, 0x4B, 0x30}, {0xB0, 0x4A, 0x33}}},
        {MidiActionBank, 0, 120, true, {{0xB0, 0x4B, 0x30}, {0xB0, 0x4A, 0x30}}},
        {MidiActionBank, 0, -4, true, {{0xB0, 0x4B, 0x30}, {0xB0, 0x4A, 0x30}}},
        {MidiActionSolo, 9, 1, false, {}},
        {MidiActionSolo, 2, 1, true, {{0x90, 0x0A, 0x7F}}},
        {MidiActionMute, 0, 0, true, {{0x90, 0x10, 0x00}}},
        {MidiActionSelect, 7, 1, true, {{0x90, 0x1F, 0x7F}}},
        {MidiActionRecord, 1, 0, true, {{0x90, 0x01, 0x00}}},
        {4, 0, 1, false, {}},
    };
    for (const Encoded& c : cases) {
        std::deque<MidiMessage> out;
        EXPECT_EQ(map.encode(c.action, (unsigned char)c.channel, (short)c.value, out), c.ok)
            << c.action << "/" << c.channel << "/" << c.value;
        EXPECT_EQ(out, c.messages) << c.action << "/" << c.channel << "/" << c.value;
    }
}

} // namespace
