// Writing a file of pieces around the system cache: what goes from where it
// is, what is gathered, and that the vectors hold the file's bytes in order
// on the device's grid, for the grids disks report.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "files/DirectIo.h"

using MediaLib::DirectIo::GridWrite;

namespace {

// Each table row lays pieces of a file into page-aligned blocks at chosen distances from a page
// boundary, plans them, and joins the resulting vectors again to compare them with the file's
// bytes. Block owns that memory and gives it back with free, as posix_memalign requires. The
// pieces hold bare pointers into the blocks, so the blocks must outlive the plan and the
// comparison.
struct Block {
    explicit Block(size_t bytes)
    {
        void* p = nullptr;
        EXPECT_EQ(::posix_memalign(&p, 4096, bytes), 0);
        data.reset(static_cast<uint8_t*>(p));
    }
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t, Free> data;
};

} // namespace

TEST(GridWrite, OnlyTheEdgesOfPiecesOnTheGridAreGathered)
{
    // Gathered counts whole units, padding included. Pieces of 2048 and 308480 bytes make 310528,
    // which is 606 blocks of 512 and 256 bytes over: one block is gathered. With 256 readable
    // bytes behind the last piece that block can go from where it is; 255 are one too few. With
    // 4096-byte blocks the header joins the first 2048 pixel bytes, and the last 3328 bytes fill a
    // second block, hence 8192.
    struct Case {
        const char* what;
        std::vector<size_t> bytes;   // each piece's length
        std::vector<size_t> offsets; // each piece's distance from a page boundary
        size_t lastRoom;             // bytes readable past the last piece
        size_t block, memory;
        bool planned;
        size_t gathered;
    } cases[] = {
        {"a header and pixels of whole blocks", {2048, 8294400}, {0, 2048}, 0, 512, 512, true, 0},
        {"pixels short of whole blocks: their tail", {2048, 308480}, {0, 2048}, 0, 512, 512, true, 512},
        {"the last piece's padding makes whole blocks", {2048, 308480}, {0, 2048}, 256, 512, 512, true, 0},
        {"padding short of a whole block", {2048, 308480}, {0, 2048}, 255, 512, 512, true, 512},
        {"4096-byte blocks: the header with the first pixels, and the tail",
         {2048, 308480},
         {0, 2048},
         0,
         4096,
         512,
         true,
         8192},
        {"a small memory alignment", {2048, 308480}, {0, 2048}, 0, 512, 4, true, 512},
        {"a header piece off the memory grid", {2048, 308480}, {16, 2048}, 0, 512, 512, true, 2560},
        {"three pieces", {2048, 5000, 300000}, {0, 2048, 2952}, 0, 512, 512, true, 1024},
        {"a small file off the grid is gathered whole", {32, 16384}, {0, 0}, 0, 512, 512, true, 16896},
        {"pixels off the memory grid", {2048, 8294400}, {0, 16}, 0, 512, 512, false, 0},
        // On the disk's grid, but their pages half a page off the file's.
        {"pixels at a page's start behind the header", {2048, 8294400}, {0, 0}, 0, 512, 512, false, 0},
        {"pixels a small alignment off the page grid", {2048, 308480}, {0, 2052}, 0, 512, 4, false, 0},
        {"no pieces", {}, {}, 0, 512, 512, false, 0},
        {"a block that is no power of two", {2048, 4096}, {0, 0}, 0, 1000, 512, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Block> blocks;
        std::vector<GridWrite::Piece> pieces;
        std::vector<uint8_t> file;
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            const size_t room = i + 1 == c.bytes.size() ? c.lastRoom : 0;
            // Growing the vector moves the Block objects but not the memory they own, so pointers
            // stored for earlier pieces stay valid.
            blocks.emplace_back(c.offsets[i] + c.bytes[i] + room);
            uint8_t* p = blocks.back().data.get() + c.offsets[i];
            // The pattern differs by piece and position, so swapped or shifted runs show. The room
            // behind the last piece is filled too, as it may be written as padding.
            for (size_t k = 0; k < c.bytes[i] + room; ++k)
                p[k] = uint8_t(k * 7 + i * 31 + k / 251);
            pieces.push_back({p, c.bytes[i], c.bytes[i] + room});
            file.insert(file.end(), p, p + c.bytes[i]);
        }
        GridWrite grid;
        ASSERT_EQ(grid.plan(pieces, c.block, c.memory), c.planned);
        if (!c.planned) {
            EXPECT_TRUE(grid.vectors().empty());
            continue;
        }
        EXPECT_EQ(grid.gatheredBytes(), c.gathered);
        std::vector<uint8_t> written;
        for (const struct iovec& v : grid.vectors()) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(v.iov_base) % c.memory, 0u);
            EXPECT_EQ(v.iov_len % c.block, 0u);
            EXPECT_EQ(v.iov_len % c.memory, 0u);
            const auto* p = static_cast<const uint8_t*>(v.iov_base);
            written.insert(written.end(), p, p + v.iov_len);
        }
        // The written length is the file's rounded up to the larger grid: 310528 bytes become
        // 310784 on 512.
        const size_t unit = std::max(c.block, c.memory);
        EXPECT_EQ(written.size(), (file.size() + unit - 1) / unit * unit);
        // Must hold before the comparison, which would otherwise read past the end of the written
        // bytes. Padding beyond the file's length is not compared.
        ASSERT_GE(written.size(), file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), written.begin()));
    }
}

// Planning again forgets the plan before.
TEST(GridWrite, APlanReplacesTheOneBefore)
{
    Block a(4096 + 100);
    GridWrite grid;
    // 4196 bytes are eight blocks of 512 that go from where they are and a tail of 100 that is
    // gathered into one block: two vectors.
    ASSERT_TRUE(grid.plan({{a.data.get(), 4096 + 100, 4096 + 100}}, 512, 512));
    EXPECT_EQ(grid.vectors().size(), 2u);
    EXPECT_EQ(grid.gatheredBytes(), 512u);
    // One byte off the memory grid. The table has a small file off the grid gathered whole when
    // the fourth argument is left out; with 0 there, this plan is refused, and nothing of the
    // first may remain.
    ASSERT_FALSE(grid.plan({{a.data.get() + 1, 4096 + 99, 4096 + 99}}, 512, 512, 0));
    EXPECT_TRUE(grid.vectors().empty());
    EXPECT_EQ(grid.gatheredBytes(), 0u);
}
