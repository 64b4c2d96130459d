/*
 * Checks how writers are chosen by container code, how free disk space is judged before recording,
 * what a bare stream answers, and how the recording and playback conversion chains are put
 * together. FakeWriter and PassNode take the place of a real file writer and a real codec, and
 * factory functions registered with the library create them on request. The free space function
 * and the codec factory are set for the library, not for one object, so the tests that install
 * them set them back to null at their end.
 */
#include <gtest/gtest.h>

#include "graph_test_support.h"
#include "medialib/AudioNodes.h"
#include "medialib/CoreUtil.h"
#include "medialib/FileWriter.h"

using namespace MediaLib;
using namespace testsupport;

namespace {

class FakeWriter : public FileWriter {
public:
    explicit FakeWriter(const MediaFormat& f) : FileWriter(f) {}
    // Both branches return 0; the comma expression counts only data that carries no status.
    int write(MediaData& data) override { return data.hasStatus() ? 0 : (++writes, 0); }
    int open() override
    {
        ++opens;
        // Set whatever openResult holds, so an open that reports an error still leaves isOpen()
        // true.
        m_open = true;
        return openResult;
    }
    int close() override
    {
        m_open = false;
        return 0;
    }
    bool isOpen() const override { return m_open; }
    int writes = 0, opens = 0, openResult = 0;

private:
    bool m_open = false;
};

Errors::Error makeFake(const MediaFormat& f, std::shared_ptr<FileWriter>& out)
{
    out = std::make_shared<FakeWriter>(f);
    return Errors::Success;
}

// Leaves the output pointer untouched, so create() has an error to pass on and no writer to hand
// out.
Errors::Error failWithFive(const MediaFormat&, std::shared_ptr<FileWriter>&) { return Errors::CannotOpenFile; }

// fakeFreeSpace is a plain function without captures, so the test tells it what to report through
// this global.
uint64_t fakeAvailable = 0;
bool fakeFreeSpace(const std::string&, uint64_t& available)
{
    available = fakeAvailable;
    return true;
}

std::u16string tempFolder() { return QMX::Core::utf8ToWString(::testing::TempDir().c_str()); }

} // namespace

TEST(FileWriterCreate, ByContainerCode)
{
    ASSERT_TRUE(FileWriter::registerWriter(containerAvi, &makeFake));
    ASSERT_TRUE(FileWriter::registerWriter(containerDpx, &failWithFive));
    EXPECT_FALSE(FileWriter::registerWriter(containerWav, &makeFake)) << "WAV has no writer";
    // Container 0 is Refused, while a known container without a writer is Unsupported. The DPX row
    // has a factory that fails, and the factory's own error comes out of create() unchanged.
    struct {
        int32_t container;
        Errors::Error code;
        bool made;
    } cases[] = {{0, Errors::Refused, false},       {containerMxf, Errors::Unsupported, false},
                 {containerWav, Errors::Unsupported, false}, {containerAiff, Errors::Unsupported, false},
                 {containerMov, Errors::Unsupported, false}, // no writer registered yet
                 {containerDpx, Errors::CannotOpenFile, false}, {containerAvi, Errors::Success, true}};
    for (const auto& c : cases) {
        MediaFormat f;
        f.container = c.container;
        std::shared_ptr<FileWriter> writer;
        EXPECT_EQ(FileWriter::create(f, writer), c.code) << c.container;
        EXPECT_EQ(bool(writer), c.made) << c.container;
        if (writer) {
            EXPECT_EQ(writer->self(), writer);
            EXPECT_EQ(writer->targetFormat().container, c.container);
            EXPECT_EQ(writer->numberingMode(), 0);
            writer->setNumberingMode(1);
            EXPECT_EQ(writer->numberingMode(), 1);
        }
    }
}

TEST(FileWriterSpace, ThresholdAndFolders)
{
    FileWriter::setFreeSpaceFunction(&fakeFreeSpace);
    FakeWriter writer{MediaFormat()};
    writer.setTargetPath(tempFolder());
    // Asking for 0 applies the default threshold of 90000000, while asking for 100 is judged
    // against 100 itself. Having exactly the required amount is enough; one less is not.
    struct {
        uint64_t available, asked;
        bool enough;
    } cases[] = {{90000000, 0, true}, {89999999, 0, false}, {100, 100, true}, {99, 100, false}};
    for (const auto& c : cases) {
        fakeAvailable = c.available;
        EXPECT_EQ(writer.hasSpace(c.asked), c.enough) << c.available;
    }
    // With 0 available a judged folder would fail, so a true result here can only come from the
    // path not being a folder.
    fakeAvailable = 0;
    writer.setTargetPath(u"/nonexistent/folder");
    EXPECT_TRUE(writer.hasSpace(0)) << "not a folder: not judged";

    // setStream takes the clip folder and refuses to open on a full disk.
    auto stream = MediaStream::create();
    stream->setClipPath(tempFolder());
    // 1000 is below the 90000000 threshold, so setStream gives up before open(). It has taken over
    // the clip path even so, replacing the nonexistent folder set above.
    fakeAvailable = 1000;
    EXPECT_EQ(writer.setStream(stream), Errors::DiskFull);
    EXPECT_EQ(writer.opens, 0);
    EXPECT_EQ(writer.targetPath(), tempFolder());
    fakeAvailable = 90000000;
    // Once there is enough space, setStream returns the result of open() as it is.
    writer.openResult = 5;
    EXPECT_EQ(writer.setStream(stream), 5);
    EXPECT_EQ(writer.opens, 1);
    // Without this, later tests in the same process would still be given fakeAvailable as their
    // free space.
    FileWriter::setFreeSpaceFunction(nullptr);
}

TEST(MediaStreamShell, BasicState)
{
    auto stream = MediaStream::create();
    EXPECT_EQ(stream->status(), 0u);
    ReadResult r;
    EXPECT_EQ(stream->readVideo(MediaTime(), r, 0), 1u) << "no parser attached";
    EXPECT_EQ(stream->readAudio(MediaTime(), r), 1u);
    EXPECT_FALSE(stream->isOpen());
    auto writer = std::make_shared<FakeWriter>(MediaFormat());
    // Attaching a writer is enough for the stream to count as open: this writer's own isOpen() is
    // still false until open() is called below.
    stream->setWriter(writer);
    EXPECT_TRUE(stream->isOpen());
    writer->open();
    stream->close(true);
    EXPECT_FALSE(writer->isOpen());
    auto other = MediaStream::create();
    stream->setClipName(u"Take");
    other->setClipName(u"Take");
    EXPECT_TRUE(stream->isSameClip(*other));
    StreamConfiguration config;
    config.present = true;
    config.firstKeyUnit = MallocBuffer::createBuffer(4);
    stream->setConfiguration(config);
    EXPECT_EQ(stream->configuration().firstKeyUnit, config.firstKeyUnit) << "shared, not copied";
}

namespace {

// A node that accepts packets and does nothing, with no workers of its own. Starting and stopping
// happen in this class because virtual calls made while the base is being constructed or destroyed
// would not reach these overrides.
class PassNode : public ProcessNode {
public:
    PassNode(uint32_t s, uint32_t t) : from(s), to(t) { startWorkers(); }
    ~PassNode() override { stopWorkers(); }
    Errors::Error processVideo(const MediaPacketPtr&) override { return Errors::Success; }
    Errors::Error processAudio(const MediaPacketPtr&) override { return Errors::Success; }
    int videoWorkerCount() const override { return 0; }
    int audioWorkerCount() const override { return 0; }
    uint32_t from, to;
};

// Converts 2vuy <-> v210 and v210 -> r210 only.
bool fakeCodecs(uint32_t s, uint32_t t, std::shared_ptr<ProcessNode>& node)
{
    bool known = (s == image2vuy && t == imageV210) || (s == imageV210 && t == image2vuy) ||
                 (s == imageV210 && t == imageR210);
    // For an unknown pair the caller's pointer stays as it was; only the return value tells.
    if (known) node = createElement<PassNode>(s, t);
    return known;
}

// Size, channel count and default sample rate are fixed, so two formats built here differ only in
// what a test names.
MediaFormat av(uint32_t image, uint32_t audio, uint32_t rate = 48000)
{
    MediaFormat f;
    f.image.codec = image;
    f.image.width = 1920;
    f.image.height = 1080;
    f.audio.codec = audio;
    f.audio.channelCount = 2;
    f.audio.sampleRate = rate;
    return f;
}

// Takes its own copy of the pointer and walks downstream to the end; an empty chain gives 0. The
// chain must not loop back on itself.
size_t chainLength(std::shared_ptr<MediaNode> node)
{
    size_t n = 0;
    for (; node; node = node->downstream()) ++n;
    return n;
}

} // namespace

// The recording chain by the recorder's name: the codec layer's encoding chain.
TEST(ConversionChains, AudioChain)
{
    // The mixer is always in the chain, and a codec adds a second node when the pictures differ.
    // These rows run before fakeCodecs is registered. The fourth row fails because of its sample
    // rate alone: 44100 against 48000.
    struct {
        MediaFormat source, target;
        int result;
        size_t length;
    } cases[] = {
        {av(image2vuy, audioPcm32), av(image2vuy, audioPcm16), 0, 1},  // mixer only
        {av(imageV210, audioPcm32), av(imageR210, audioPcm24), 0, 2},  // direct codec
        {av(image2vuy, audioPcm16), av(imageV210, audioPcm16), Errors::Unsupported, 0}, // no way to 10 bits
        {av(image2vuy, audioPcm16, 44100), av(image2vuy, audioPcm16), Errors::Unsupported, 0},
        {av(0, audioPcm32), av(imageBgra, audioPcm16), 0, 1},          // no picture to convert
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        std::shared_ptr<MediaNode> first, last;
        EXPECT_EQ(createAudioConversionChain(nullptr, cases[i].source, cases[i].target, first, last),
                  cases[i].result)
            << "case " << i;
        EXPECT_EQ(chainLength(first), cases[i].length) << "case " << i;
        if (first) {
            EXPECT_NE(std::dynamic_pointer_cast<AudioChannelMixer>(first), nullptr);
            EXPECT_EQ(last->downstream(), nullptr);
            EXPECT_EQ(first->hub(), last->hub()) << "linked nodes share one hub";
            first->shutdownHub();
        } else {
            // A failed build must leave both ends empty, not a half-built chain.
            EXPECT_EQ(last, nullptr);
        }
    }
    // This is the pair that the third row above could not convert. It works while the factory is
    // registered and fails again once the factory is removed.
    registerCodecFactory(&fakeCodecs);
    std::shared_ptr<ProcessNode> fake;
    EXPECT_TRUE(createCodec(image2vuy, imageV210, fake));
    if (fake) fake->shutdownHub();
    registerCodecFactory(nullptr);
    std::shared_ptr<ProcessNode> none;
    EXPECT_FALSE(createCodec(image2vuy, imageV210, none));
}

// The playback chain for a format: the codec layer's chain of a stream.
TEST(ConversionChains, VideoChain)
{
    std::vector<ImageFormat> targets(2);
    targets[0].codec = imageBgra;
    targets[1].codec = imageV210;
    std::shared_ptr<MediaNode> first, last;
    EXPECT_EQ(createVideoConversionChain(av(image2vuy, audioPcm16), targets, {}, first, last), 0);
    EXPECT_EQ(chainLength(first), 2u);
    EXPECT_NE(std::dynamic_pointer_cast<AudioDataMerger>(last), nullptr);
    // The next call overwrites first, so this chain's hub has to be shut down while it can still
    // be reached.
    first->shutdownHub();
    targets[1].codec = image2vuy; // already acceptable: only frames in BGRA are converted
    EXPECT_EQ(createVideoConversionChain(av(image2vuy, 0), targets, {}, first, last), 0);
    EXPECT_EQ(chainLength(first), 2u);
    first->shutdownHub();
    targets.assign(1, ImageFormat());
    targets[0].codec = imageBgra;
    // first still points to the previous chain at this point, so finding it null afterwards shows
    // that a failed call clears it.
    EXPECT_EQ(createVideoConversionChain(av(imageH264, 0), targets, {}, first, last), Errors::Unsupported);
    EXPECT_EQ(first, nullptr);
}
