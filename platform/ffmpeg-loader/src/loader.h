// What the generated trampolines and the loader share, and what the tests
// reach. Nothing outside this folder includes it: callers use FFmpeg's own
// headers.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#define SD_FFMPEG_HIDDEN __attribute__((visibility("hidden")))

struct SdFfmpegFunction {
    const char* name;
    unsigned char library; // index into sd_ffmpeg_library_names
};

// Generated from the libraries this build compiles against.
extern SD_FFMPEG_HIDDEN const char* const sd_ffmpeg_library_names[];
extern SD_FFMPEG_HIDDEN const unsigned sd_ffmpeg_library_count;
extern SD_FFMPEG_HIDDEN const struct SdFfmpegFunction sd_ffmpeg_functions[];
extern SD_FFMPEG_HIDDEN const unsigned sd_ffmpeg_function_count;

// Where each trampoline jumps; null until its first call.
extern SD_FFMPEG_HIDDEN void* sd_ffmpeg_slots[];

// The first call of function `index`: opens the libraries if they are not
// open yet, fills the function's slot and returns its address. Ends the
// process with a message when the libraries or the function cannot be found:
// the call cannot go on, and the caller has no way to hear of a failure.
SD_FFMPEG_HIDDEN void* sd_ffmpeg_resolve(unsigned index);

// Opens the libraries now (once). Returns 1 when they are open; otherwise 0,
// with the loader's reason in *error when error is not null.
SD_FFMPEG_HIDDEN int sd_ffmpeg_open(const char** error);

// For the tests: empties every slot, so the next call of each function takes
// the first-call path again. The libraries stay open.
SD_FFMPEG_HIDDEN void sd_ffmpeg_forget_functions(void);

#ifdef __cplusplus
}
#endif
