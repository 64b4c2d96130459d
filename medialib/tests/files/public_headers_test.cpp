// The public headers keep serving the code written against them: each
// declaration a header gave before it moved is still reached through it.
// This file includes nothing else of the library on purpose.
#include <gtest/gtest.h>

#include "medialib/FileFormats.h"

TEST(PublicHeaders, FileFormatsStillDeclaresTheFormatRegistration)
{
    MediaLib::registerFileFormats();
    std::shared_ptr<MediaLib::FileWriter> writer;
    MediaLib::MediaFormat f;
    f.container = MediaLib::containerAvi;
    f.frameDuration = 1;
    f.frameDurationScale = 25;
    f.image.codec = MediaLib::image2vuy;
    f.image.width = 64;
    f.image.height = 32;
    EXPECT_EQ(MediaLib::FileWriter::create(f, writer), MediaLib::Errors::Success);
    EXPECT_NE(writer, nullptr);
}
