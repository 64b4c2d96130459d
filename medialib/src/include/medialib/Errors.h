#pragma once
// The media library's status codes.
#include <cstdint>

namespace MediaLib {
namespace Errors {

// Status codes of the media library; 0 is success. The values are fixed:
// they travel between nodes, writers and the application.
enum Error : int32_t {
    Success = 0,
    Refused = 1,              // refused, not supported, or nothing to do
    WriteFailed = 2,          // writing to a file failed
    BadSequencePath = 3,      // image-sequence frame path without two parent folders or a frame number
    InvalidPath = 4,          // a path that is invalid or does not exist
    CannotOpenFile = 5,       // a file cannot be created or opened
    Unsupported = 6,          // unsupported kind
    FileFormatError = 7,      // not a DPX or Cineon header; a movie that cannot be opened or is malformed;
                              // a movie-building call of the MOV or MP4 writer failed
    CannotMake = 8,           // an object or a buffer cannot be made
    SdkTooOld = 10,           // capture SDK older than required, or its version unreadable
    CardCallFailed = 11,      // a capture card SDK call failed, or the card offers no display mode
    EncoderCallFailed = 12,   // a streaming encoder call failed or it cannot be configured
    StillConversionFailed = 13,
    ReadFailed = 14,
    FormatMismatch = 15,      // a clip or stream whose format does not fit
    NoMatchingMode = 18,      // no display mode or pixel format fits the requested format
    DeckUserAbort = 19,
    DiskFull = 20,            // fewer than 90,000,000 bytes available at the target
    DeckDroppedFrames = 22,
    DeckOtherError = 23,
    DeckTimeoutError = 24,    // 'eter'
    DeckStartFailed = 25,     // 'mier', or a deck-controlled start failed
    DeckNotReady = 27,        // 'nter'
    DeckNoVideoFrames = 28,   // 'nvfc'
    OutOfFileNumbers = 29,
    SdkMissing = 30,
    TookCharge = 31,          // the processing step took charge of the packet; it is not passed on
    EncoderLostFormat = 33,
    TimeLineChanged = 34,     // a new time line (the capture starts again) ended a recording still running
    TooLargeForFile = 35,     // a picture size, length or count the file's header fields cannot hold: refused
                              // before anything is written, never stored cut to the field
};

} // namespace Errors
} // namespace MediaLib
