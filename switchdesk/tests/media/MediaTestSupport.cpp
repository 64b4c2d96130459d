#include "MediaTestSupport.h"

#include <QFile>

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace mediatest {

bool writeSound(const QString& path, int format, int rate, int channels, int frames,
                const std::function<double(int, int)>& sample)
{
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* f = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    if (!f)
        return false;
    std::vector<double> block(std::size_t(channels) * 1024);
    bool ok = true;
    for (int done = 0; done < frames && ok;) {
        const int n = std::min(1024, frames - done);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[std::size_t(i * channels + c)] = sample(done + i, c);
        ok = sf_writef_double(f, block.data(), n) == n;
        done += n;
    }
    sf_close(f);
    return ok;
}

bool cacheBarrier(TransferCacheWorker& worker)
{
    ResultSink sink;
    auto job = QSharedPointer<CacheJob>::create();
    job->type = CacheJob::RemoveEntry;
    job->sink = &sink;
    if (!worker.post(job))
        return false;
    return sink.wait();
}

} // namespace mediatest
