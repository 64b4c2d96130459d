// libFuzzer entry for Switchdesk's clip audio import: the input's first byte
// picks the suffix the file is given (WAV, AIFF, AU, CAF or MP3), the rest is
// the file, read as an import reads it (libsndfile, or the decoder for what
// it cannot open) and resampled to the switcher's rate.
#include <QCoreApplication>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "ClipAudioFile.h"
#include "FuzzFile.h"

using namespace ClipAudioFile;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const char* const suffixes[] = {"wav", "aif", "au", "caf", "mp3"};
    const std::string path = fuzzfile::write(std::string("clip.") + suffixes[data[0] % 5], data + 1, size - 1);
    int frames = 0;
    double rate = 0;
    std::vector<std::int32_t> samples;
    QByteArray comment;
    // A second at most, as a preview would, keeps each run short.
    if (readAudioFile(QString::fromStdString(path), 1.0, frames, rate, samples, comment) == ReadStatus::Ok)
        resample(rate, 48000.0, frames, samples);
    int channels = 0;
    (void)probeAudioFile(QString::fromStdString(path), &channels);
    return 0;
}
