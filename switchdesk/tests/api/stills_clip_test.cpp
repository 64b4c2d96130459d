// The stills and clip wrappers against the simulated media pool: a whole
// transfer (lock, upload, outcome, the re-read properties), the events each
// wrapper re-reads, its flush, and every action's answer.
#include "APIStills.h"
#include "TestSupport.h"
#include "qmxsdk/QMXSimTestSink.h"

#include <QCryptographicHash>

#include <atomic>
#include <functional>

using namespace testsupport;

namespace {

class StillsClipTest : public SimTest {
public:
    COMPtr<IQMXSwitcherFrame> frame(std::uint8_t seed, QByteArray* bytes = nullptr)
    {
        COMPtr<IQMXSwitcherFrame> f;
        EXPECT_EQ(S_OK, pool()->CreateFrame(qmxPixelFormat10BitYUVA, 1920, 1080, f.releaseAndGetAddressOf()));
        void* p = nullptr;
        f->GetBytes(&p);
        auto* b = static_cast<std::uint8_t*>(p);
        for (std::size_t i = 0; i < 1920u * 1080u * 4u; ++i)
            b[i] = std::uint8_t(i * 13 + seed);
        if (bytes)
            *bytes = QByteArray(reinterpret_cast<const char*>(b), 1920 * 1080 * 4);
        return f;
    }
    // Runs the clock until the log shows a transfer outcome.
    static bool runUntilOutcome(QueuedSignalLog& log)
    {
        for (int i = 0; i < 200; ++i) {
            sim().advanceFrames(1);
            settle();
            for (std::uint32_t o : {qmxFourCC("cmpt"), qmxFourCC("fail"), qmxFourCC("cncl")})
                if (!log.entries.filter(QString("notify(%1,").arg(o)).isEmpty())
                    return true;
        }
        return false;
    }
};

const QString kCmpt = QString::number(qmxFourCC("cmpt"));
QString code(const char (&c)[5]) { return QString::number(qmxFourCC(c)); }

} // namespace

TEST_F(StillsClipTest, StillUploadUnderPriorityLockEndsInCompleteThenValidNameAndHash)
{
    APIStills stills;
    stills.setObject(this->stills().get());
    QueuedSignalLog log(&stills);
    EXPECT_TRUE(log.unqueueable.isEmpty());
    auto lock = makeSink<CountingLock>();
    ASSERT_TRUE(stills.priorityLock(lock.get(), 5));
    settle();
    ASSERT_EQ(1, lock->obtained.load());

    QByteArray pixels;
    ASSERT_TRUE(stills.upload(5, "Logo", frame(3, &pixels)));
    ASSERT_TRUE(runUntilOutcome(log));
    double progress = 0;
    ASSERT_TRUE(stills.getProgress(progress));
    EXPECT_DOUBLE_EQ(1.0, progress);
    settle();
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex());
    EXPECT_EQ((QStringList{"notify(" + code("lbsy") + ",null,-1)", "lockStatusChanged(1)",
                           "notify(" + kCmpt + ",frame,5)", "notify(" + code("vlid") + ",null,5)",
                           "validChanged(5,1)", "notify(" + code("name") + ",null,5)", "nameChanged(5,Logo)",
                           "notify(" + code("hash") + ",null,5)", "hashChanged(5," + md5 + ")"}),
              log.entries);
    QMXSwitcherHash hash{};
    ASSERT_TRUE(stills.getHash(5, hash));
    EXPECT_EQ(md5, hashText(hash));
    bool valid = false;
    ASSERT_TRUE(stills.isValid(5, valid));
    EXPECT_TRUE(valid);

    log.clear();
    ASSERT_TRUE(stills.unlock(lock.get()));
    settle();
    EXPECT_EQ((QStringList{"notify(" + code("lidl") + ",null,-1)", "lockStatusChanged(0)"}), log.entries);
    EXPECT_EQ(1u, lock->refs.load());

    // A failed transfer ends in 'fail' only.
    ASSERT_TRUE(stills.lock(lock.get()));
    settle();
    ASSERT_EQ(S_OK, sim().device().forceTransferOutcome("mediapool/stills", qmxMediaPoolEventTransferFailed, 2));
    log.clear();
    ASSERT_TRUE(stills.upload(6, "", frame(4)));
    ASSERT_TRUE(runUntilOutcome(log));
    EXPECT_EQ(QStringList{"notify(" + code("fail") + ",null,6)"}, log.entries.filter("notify("));
    ASSERT_TRUE(stills.isValid(6, valid));
    EXPECT_FALSE(valid);
    stills.unlock(lock.get());
    settle();
}

TEST_F(StillsClipTest, StillsFlushReadsEverySlotAndFailedReadsEmitOnlyNotify)
{
    APIStills stills;
    stills.setObject(this->stills().get());
    QueuedSignalLog log(&stills);
    std::uint32_t count = 0;
    ASSERT_EQ(S_OK, this->stills()->GetCount(&count));
    ASSERT_EQ(20u, count);
    stills.flush();
    settle();
    EXPECT_EQ(60, log.entries.filter("notify(").size());
    EXPECT_EQ(20, log.entries.filter("validChanged(").size());
    EXPECT_EQ(20, log.entries.filter("nameChanged(").size());
    EXPECT_EQ(20, log.entries.filter("hashChanged(").size());
    EXPECT_EQ("notify(" + code("vlid") + ",null,0)", log.entries.value(0));
    EXPECT_EQ("validChanged(0,0)", log.entries.value(1));

    // The sink stays attached after the flush's re-attach.
    log.clear();
    ASSERT_EQ(S_OK, sim().device().lockAsOtherClient("mediapool/stills", true));
    settle();
    EXPECT_EQ(QStringList{"lockStatusChanged(1)"}, log.entries.filter("lockStatus"));

    log.clear();
    sim().injectFault("mediapool/stills", "GetHash", E_FAIL);
    sim().injectFault("mediapool/stills", "GetName", E_FAIL);
    stills.flush();
    settle();
    EXPECT_EQ(60, log.entries.filter("notify(").size());
    EXPECT_EQ(20, log.entries.filter("validChanged(").size());
    EXPECT_TRUE(log.entries.filter("hashChanged(").isEmpty());
    EXPECT_TRUE(log.entries.filter("nameChanged(").isEmpty());
    sim().clearFaults();

    // A 'cmpt' of its own re-reads nothing.
    log.clear();
    stills.Notify(qmxMediaPoolEventTransferCompleted, nullptr, 3);
    settle();
    EXPECT_EQ(QStringList{"notify(" + kCmpt + ",null,3)"}, log.entries);
}

TEST_F(StillsClipTest, ClipFramesAndAudioTravelAndWholeClipEventsAreTold)
{
    APIClip clip;
    clip.setObject(this->clip(1).get());
    QueuedSignalLog log(&clip);
    EXPECT_TRUE(log.unqueueable.isEmpty());
    auto lock = makeSink<CountingLock>();
    ASSERT_TRUE(clip.priorityLock(lock.get(), false));
    settle();
    ASSERT_EQ(1, lock->obtained.load());
    log.clear();

    QByteArray pixels;
    ASSERT_TRUE(clip.uploadFrame(0, frame(7, &pixels)));
    ASSERT_TRUE(runUntilOutcome(log));
    settle();
    const QString md5 = QString::fromLatin1(QCryptographicHash::hash(pixels, QCryptographicHash::Md5).toHex());
    EXPECT_EQ((QStringList{"notify(" + kCmpt + ",frame,0,null,1)", "notify(" + code("vlid") + ",null,0,null,1)",
                           "notify(" + code("hash") + ",null,0,null,1)", "frameHashChanged(1,0," + md5 + ")"}),
              log.entries);
    QMXSwitcherHash frameHash{};
    ASSERT_TRUE(clip.getFrameHash(0, frameHash));
    EXPECT_EQ(md5, hashText(frameHash));
    EXPECT_FALSE(clip.getFrameHash(-1, frameHash));

    log.clear();
    ASSERT_TRUE(clip.setValid("Intro", 1));
    settle();
    std::uint32_t frames = 0;
    ASSERT_TRUE(clip.getFrameCount(frames));
    EXPECT_EQ(1u, frames);
    EXPECT_EQ((QStringList{"notify(" + code("vlid") + ",null,-1,null,1)", "validChanged(1,1)",
                           "notify(" + code("name") + ",null,-1,null,1)", "nameChanged(1,Intro)"}),
              log.entries);

    COMPtr<IQMXSwitcherAudio> audio;
    ASSERT_EQ(S_OK, pool()->CreateAudio(600, audio.releaseAndGetAddressOf()));
    log.clear();
    ASSERT_TRUE(clip.uploadAudio("Track", audio.get()));
    ASSERT_TRUE(runUntilOutcome(log));
    settle();
    QMXSwitcherHash audioHash{};
    ASSERT_TRUE(clip.getAudioHash(audioHash));
    EXPECT_EQ((QStringList{"notify(" + kCmpt + ",null,-1,audio,1)", "notify(" + code("avld") + ",null,-1,null,1)",
                           "audioValidChanged(1,1)", "notify(" + code("anme") + ",null,-1,null,1)",
                           "audioNameChanged(1,Track)", "notify(" + code("ahsh") + ",null,-1,null,1)",
                           "audioHashChanged(1," + hashText(audioHash) + ")"}),
              log.entries);
    bool flag = false;
    ASSERT_TRUE(clip.isAudioValid(flag));
    EXPECT_TRUE(flag);

    // Flush: valid, name, audio valid, audio name for the whole clip.
    log.clear();
    clip.flush();
    settle();
    EXPECT_EQ((QStringList{"notify(" + code("vlid") + ",null,-1,null,1)", "validChanged(1,1)",
                           "notify(" + code("name") + ",null,-1,null,1)", "nameChanged(1,Intro)",
                           "notify(" + code("avld") + ",null,-1,null,1)", "audioValidChanged(1,1)",
                           "notify(" + code("anme") + ",null,-1,null,1)", "audioNameChanged(1,Track)"}),
              log.entries);

    // A frame's validity is not the clip's; a failed index read emits nothing.
    struct Case {
        std::int32_t frameIndex;
        const char* fault;
        int entries;
    };
    const Case cases[] = {{3, nullptr, 1}, {-1, nullptr, 2}, {-1, "GetIndex", 0}, {-1, "IsValid", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frameIndex);
        if (c.fault)
            sim().injectFault("mediapool/clip/1", c.fault, E_FAIL);
        log.clear();
        clip.Notify(qmxMediaPoolEventValidChanged, nullptr, c.frameIndex, nullptr, 0);
        settle();
        EXPECT_EQ(c.entries, log.entries.size()) << log.entries.join(' ').toStdString();
        sim().clearFaults();
    }
    ASSERT_TRUE(clip.unlock(lock.get()));
    settle();
}

TEST_F(StillsClipTest, ActionsAnswerFalseWhenDetachedRefusedOrWithoutPriorityLock)
{
    auto lock = makeSink<CountingLock>();
    APIStills stills;
    APIClip clip;
    QMXSwitcherHash hash{};
    double progress = -1;
    bool flag = true;
    sim().clearCallLog();
    const std::vector<std::function<bool()>> detached = {
        [&] { return stills.setInvalid(0); }, [&] { return stills.lock(lock.get()); },
        [&] { return stills.priorityLock(lock.get(), 0); }, [&] { return stills.unlock(lock.get()); },
        [&] { return stills.upload(0, "x", COMPtr<IQMXSwitcherFrame>()); }, [&] { return stills.download(0); },
        [&] { return stills.cancelTransfer(); }, [&] { return stills.getHash(0, hash); },
        [&] { return stills.getProgress(progress); }, [&] { return stills.isValid(0, flag); },
        [&] { return clip.setValid("x", 1); }, [&] { return clip.setInvalid(); },
        [&] { return clip.setAudioInvalid(); }, [&] { return clip.lock(lock.get()); },
        [&] { return clip.priorityLock(lock.get(), true); }, [&] { return clip.unlock(lock.get()); },
        [&] { return clip.uploadFrame(0, COMPtr<IQMXSwitcherFrame>()); }, [&] { return clip.downloadFrame(0); },
        [&] { return clip.uploadAudio("x", nullptr); }, [&] { return clip.downloadAudio(); },
        [&] { return clip.cancelTransfer(); }, [&] { return clip.getAudioHash(hash); },
        [&] { return clip.getProgress(progress); }, [&] { return clip.isAudioValid(flag); },
        [&] { return clip.isValid(flag); }, [&] { return clip.getFrameHash(0, hash); },
        [&] {
            std::uint32_t frames = 7;
            return clip.getFrameCount(frames) || frames != 7;
        },
    };
    for (std::size_t i = 0; i < detached.size(); ++i)
        EXPECT_FALSE(detached[i]()) << i;
    EXPECT_TRUE(sim().callLog().empty());
    EXPECT_EQ(-1, progress);
    EXPECT_TRUE(flag);

    // Refusals are failures (cancel included); a clip without the priority
    // lock interface cannot be priority locked.
    stills.setObject(this->stills().get());
    clip.setObject(this->clip(0).get());
    EXPECT_TRUE(stills.cancelTransfer());
    sim().injectFault("mediapool/stills", "CancelTransfer", E_FAIL);
    EXPECT_FALSE(stills.cancelTransfer());
    EXPECT_FALSE(stills.download(0));      // not locked
    sim().injectFault("mediapool/clip/0", "IsAudioValid", E_FAIL);
    EXPECT_FALSE(clip.isAudioValid(flag));
    EXPECT_TRUE(flag);
    sim().clearFaults();
    sim().refuseInterface("mediapool/clip/0", IID_IQMXSwitcherClipPriorityLock);
    EXPECT_FALSE(clip.priorityLock(lock.get(), false));
    sim().refuseInterface("mediapool/stills", IID_IQMXSwitcherStillsPriorityLock);
    EXPECT_FALSE(stills.priorityLock(lock.get(), 2));
    sim().clearFaults();
    settle();
    EXPECT_EQ(0, lock->obtained.load());
    EXPECT_EQ(1u, lock->refs.load());
}
