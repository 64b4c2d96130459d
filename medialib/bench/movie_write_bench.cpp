// Writing 1080 'v210' QuickTime movies with 24-bit stereo sound: our movie
// writer against `ffmpeg -c copy` into a .mov followed by `sync --data` of
// that file, from the same raw frames and sound, both into the same folder
// (MEDIALIB_BENCH_DIR, else /tmp). Both runs end with the file on the disk
// and the same call: our close waits for it with fdatasync, the sync does so
// for ffmpeg's. ffmpeg's time includes its start-up and reading the raw data
// from the cache; ffmpeg_cpu_ms is the CPU time of ffmpeg and sync (not in
// the benchmark's own CPU column).
//
// A second measurement puts the clip's XMP into a finished movie of more
// than a gigabyte through the XMP toolkit and reports the time and the bytes
// the process wrote doing it (the samples must not move).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "files/MovieWriters.h"
#include "medialib/Buffer.h"
#include "medialib/FileFormats.h"
#include "medialib/Library.h"
#include "medialib/MetaData.h"
#include "util/TimeCode.h"

using namespace MediaLib;

namespace {

constexpr int kFrames = 60;
using bench::kHeight;
using bench::kWidth;

std::string folder()
{
    static const std::string path = bench::folder("moviebench");
    return path;
}

MediaFormat format()
{
    MediaFormat f = bench::v210Format(containerMov);
    f.image.fieldOrder = 1;
    f.audio.codec = audioPcm24;
    f.audio.channelCount = 2;
    f.audio.sampleRate = 48000;
    return f;
}

// Sample frames of sound up to the start of frame i.
int64_t soundBefore(int i) { return int64_t(i) * 48000 * 1001 / 30000; }

const std::vector<std::shared_ptr<IBuffer>>& pictures() { return bench::v210Pictures(); }

// The whole sound of the recording (6 bytes a sample frame).
const std::shared_ptr<IBuffer>& sound()
{
    static std::shared_ptr<IBuffer> s = [] {
        const uint32_t size = uint32_t(soundBefore(kFrames) * 6);
        auto b = MallocBuffer::createBuffer(size);
        for (uint32_t k = 0; k < size; ++k)
            b->data[k] = uint8_t(k * 13);
        return b;
    }();
    return s;
}

std::shared_ptr<MediaStream> takeStream(const MediaFormat& f, const std::u16string& name)
{
    auto stream = MediaStream::create();
    stream->setFormat(f);
    stream->setClipName(name);
    stream->setClipPath(u16(folder()));
    stream->metadata()->setStartTimeCode(QMX::Util::CTimeCode(QMX::Util::kRate29_97, "01:00:00:00"));
    stream->metadata()->setTapeName(u"Reel 7");
    return stream;
}

// Records 'frames' frames and their sound; false when the writer refused something.
bool record(const MediaFormat& f, const std::u16string& name, int frames)
{
    std::shared_ptr<FileWriter> writer;
    FileWriter::create(f, writer);
    if (!writer || writer->setStream(takeStream(f, name)) != 0)
        return false;
    bool ok = true;
    for (int i = 0; i < frames && ok; ++i) {
        MediaData v;
        v.format = f;
        v.flags = flagVideo;
        v.startTime = MediaTime(int64_t(i) * 1001, 30000);
        v.setBuffer(pictures()[size_t(i % 8)]);
        ok = writer->write(v) == 0;
        // The sound of the frame, lent from the one block.
        const int64_t first = soundBefore(i % kFrames), count = soundBefore(i % kFrames + 1) - first;
        MediaData a;
        a.format = f;
        a.flags = flagAudio;
        a.startTime = MediaTime(soundBefore(i), 48000);
        a.duration = count;
        auto view = std::make_shared<LentBuffer>(
            sound()->data + first * 6, uint32_t(count * 6), nullptr, [](void*) {}, nullptr);
        a.setBuffer(view);
        ok = ok && writer->write(a) == 0;
    }
    return writer->close() == 0 && ok;
}

void BM_OurMovieWriter(benchmark::State& state)
{
    registerFileFormats();
    const MediaFormat f = format();
    for (auto _ : state) {
        if (!record(f, u"ours", kFrames))
            state.SkipWithError("recording failed");
        state.PauseTiming();
        ::unlink((folder() + "/ours.mov").c_str());
        ::sync(); // every run starts without write-back pending
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * pictures()[0]->size);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
}

void BM_FfmpegCopyThenSync(benchmark::State& state)
{
    const std::string frames = folder() + "/frames.v210", pcm = folder() + "/sound.s24le";
    {
        std::ofstream out(frames, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < kFrames; ++i) {
            const auto& b = pictures()[size_t(i % 8)];
            out.write(reinterpret_cast<const char*>(b->data), b->size);
        }
        std::ofstream s(pcm, std::ios::binary | std::ios::trunc);
        s.write(reinterpret_cast<const char*>(sound()->data), sound()->size);
    }
    ::sync();
    const std::string command = "ffmpeg -v error -y -f v210 -video_size 1920x1080 -framerate 30000/1001 -i '" + frames +
                                "' -f s24le -ar 48000 -ac 2 -i '" + pcm + "' -c copy '" + folder() +
                                "/ffmpeg.mov' && sync --data '" + folder() + "/ffmpeg.mov'";
    double cpu = 0;
    for (auto _ : state) {
        const double ms = bench::runCommand(command);
        if (ms < 0)
            state.SkipWithError("ffmpeg or sync failed (ffmpeg installed?)");
        cpu += ms;
        state.PauseTiming();
        ::unlink((folder() + "/ffmpeg.mov").c_str());
        ::sync();
        state.ResumeTiming();
    }
    ::unlink(frames.c_str());
    ::unlink(pcm.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * kFrames * pictures()[0]->size);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()) * kFrames, benchmark::Counter::kIsRate);
    state.counters["ffmpeg_cpu_ms"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

// Bytes this process has written so far (write calls of every kind).
int64_t writtenBytes()
{
    std::ifstream io("/proc/self/io");
    std::string key;
    int64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:")
            return value;
    return -1;
}

void BM_XmpIntoGigabyteMovie(benchmark::State& state)
{
    registerFileFormats();
    const MediaFormat f = format();
    const std::string path = folder() + "/large.mov";
    for (auto _ : state) {
        state.PauseTiming();
        // A movie of 200 frames (1.1 GB) without XMP: straight through the storage.
        QMX::QT::MovieStorage storage;
        storage.create(path, QMX::QT::MovieStorage::quickTimeMovie);
        storage.setTimeScale(30000);
        auto* track = storage.newTrack(kWidth << 16, kHeight << 16, 0);
        auto* media = storage.newMedia(track, QMX::QT::Handler::vide, 30000);
        QMX::QT::VideoSampleEntry entry;
        Movie::imageDescription(f, entry);
        const std::vector<uint8_t> description = QMX::QT::sampleEntryBytes(entry);
        storage.beginMediaEdits(media);
        for (int i = 0; i < 200; ++i) {
            const auto& b = pictures()[size_t(i % 8)];
            storage.addMediaSample(media, b->data, b->size, 0, 1001, description, 1, 0, 0);
        }
        storage.endMediaEdits(media);
        storage.insertMediaIntoTrack(track);
        storage.addMovieToStorage();
        storage.closeStorage();
        ::sync();
        std::ifstream before(path, std::ios::binary | std::ios::ate);
        const int64_t sizeBefore = int64_t(before.tellg());
        const int64_t written = writtenBytes();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        Movie::putClipXmp(path, *takeStream(f, u"large")->metadata());
        ::sync();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        std::ifstream after(path, std::ios::binary | std::ios::ate);
        state.counters["file_bytes"] = double(sizeBefore);
        state.counters["grown_bytes"] = double(int64_t(after.tellg()) - sizeBefore);
        state.counters["xmp_written_bytes"] = double(writtenBytes() - written);
        state.counters["xmp_seconds"] = seconds;
        ::unlink(path.c_str());
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_OurMovieWriter)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegCopyThenSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_XmpIntoGigabyteMovie)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) { return bench::runThenRemove(argc, argv, folder()); }
