#pragma once
// Helpers of the codec tests: smooth synthetic pictures, ffmpeg-made
// fixtures demuxed with libavformat, ffmpeg's own decodes, picture distance.
#include <cstdint>
#include <string>
#include <vector>

#include "files_test_support.h"
#include "medialib/MediaPacket.h"

namespace codectest {

// A smooth video-range '2vuy' picture (ramps and soft bars) of whole pairs.
std::vector<uint8_t> smooth2vuy(int width, int height, uint32_t rowBytes, int seed = 0);

// A video frame whose buffer holds the given bytes (page-aligned pool memory).
MediaLib::MediaData frameOf(const MediaLib::MediaFormat& format, const std::vector<uint8_t>& bytes);

struct Movie {
    uint32_t codecTag = 0; // as a four-character code, first character most significant
    int width = 0;
    int height = 0;
    std::vector<std::vector<uint8_t>> packets;
};
// The first video stream's packets of a file.
bool demux(const std::string& path, Movie& out);

// Runs ffmpeg with the given arguments (output path last); true when it succeeded.
bool ffmpeg(const std::string& arguments);
// ffmpeg's own decode of a file's first frame as raw bytes in a pixel format,
// optionally scaled ("1920x1080"), or extra output options.
std::vector<uint8_t> ffmpegDecode(const std::string& path, const std::string& outputOptions);

// Peak signal-to-noise ratio of two 8-bit byte ranges (inf when equal).
double psnr(const uint8_t* a, const uint8_t* b, size_t n);
// Same over width x height '2vuy' rows of possibly different row bytes.
double psnr2vuy(const uint8_t* a, uint32_t rowA, const uint8_t* b, uint32_t rowB, int width, int height);

} // namespace codectest

#define SKIP_WITHOUT_FFMPEG()                                                             \
    do {                                                                                  \
        if (!filestest::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";  \
    } while (0)
