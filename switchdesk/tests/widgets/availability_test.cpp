/*
 * Checks in a table which inputs an aux menu and an input combo offer: the menu needs one bit
 * common to availability and mask, the combo every bit of a mask other than 0. Titles count from
 * 1.
 */
#include "InputAvailability.h"

#include <gtest/gtest.h>

TEST(InputAvailability, AuxAnyBitComboAllBits)
{
    struct Row {
        qint64 availability;
        qint32 mask;
        bool aux;
        bool combo;
    };
    // Bits 32 to 63, which a negative 32-bit mask gains when it is sign-extended to 64 bits.
    const qint64 high = qint64(0xffffffff) << 32;
    const Row rows[] = {
        {0x1, 0x0, false, false},        // mask 0 lists nothing
        {0x1, 0x1, true, true},
        {0x1, 0x3, true, false},         // one common bit is enough for an aux only
        {0x3, 0x3, true, true},
        {0x4, 0x3, false, false},
        {0x80000000, qint32(0x80000000), true, false}, // bit 31 widens to bits 31..63
        {0x80000000 | high, qint32(0x80000000), true, true},
        {high, qint32(0x80000000), true, false},
        {-1, -1, true, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(auxMenuOffersInput(r.availability, r.mask), r.aux) << std::hex << r.availability << " " << r.mask;
        EXPECT_EQ(inputComboOffersInput(r.availability, r.mask), r.combo) << std::hex << r.availability << " " << r.mask;
    }
    EXPECT_EQ(auxMenuTitle(0), QStringLiteral("Aux1"));
    EXPECT_EQ(auxMenuTitle(5), QStringLiteral("Aux6"));
}
