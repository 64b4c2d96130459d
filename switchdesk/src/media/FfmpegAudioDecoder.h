// The decoder behind audio files that libsndfile does not read for us
// (MP3 and other compressed formats). FFmpeg decodes the first audio stream
// to 16-bit PCM; the samples come back in the working sample layout of the
// clip-audio import (32-bit, interleaved stereo, v × 65536).
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class MediaFoundationGuard {
public:
    // The process-wide decoder, made on first use.
    static MediaFoundationGuard& instance();

    // Whether the decoder may be used at all.
    bool ok() const { return m_ok; }

    // Decodes at most limitSeconds of the file (0 or less: all of it, up to
    // the import's frame bound). Only 1 or 2 channels are accepted; mono is
    // written to both channels. True when at least one frame was decoded;
    // on false the out-arguments are left alone.
    bool readAudio(const QString& path, double limitSeconds, int& frames, double& sampleRate,
                   std::vector<std::int32_t>& samples) const;

private:
    MediaFoundationGuard();
    bool m_ok = false;
};
