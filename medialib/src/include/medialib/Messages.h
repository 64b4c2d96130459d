#pragma once
// Messages broadcast on a media hub.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medialib/Errors.h"
#include "medialib/MediaFormat.h"

namespace MediaLib {

class TimeLine;
class Clip;
class DeviceHandler;

// What a node below the clips reads of a time line: its format. The time
// line itself (TimeLine.h) is built on the clips.
class TimeLineView {
public:
    virtual ~TimeLineView() = default;
    virtual const MediaFormat& format() const = 0;
};

namespace Messaging {

enum MessageId : uint32_t {
    msgEndRecordingForTimeLine = 0x04,
    msgStartCapture = 0x05,
    msgCaptureTimeLine = 0x07,
    msgChannelMask = 0x0b,
    msgGrabStill = 0x0c,
    msgNumberingMode = 0x11,
    msgEncoderInputStarted = 0x12,
    msgTimeLine = 0x16,
    msgStartRecord = 0x17,
    msgStopRecord = 0x18,
    msgInputStatus = 0x19,
    msgPreviewCallback = 0x1b,
    msgSequenceNumber = 0x1c,
    msgRecordFinished = 0x20,
    msgFramesDropped = 0x23,
    msgDiskFull = 0x24,
    msgOutOfFileNumbers = 0x25,
    msgTick = 0x26,
    msgRecordStarted = 0x2d,
    msgReadyToRecord = 0x2e,
    msgDeviceHandlers = 0x2f,
    msgStopCapture = 0x30,
    msgInputFormatChanged = 0x31,
    // The capture node's input would not start (its enable or its streams
    // were refused): nothing is captured although the node runs.
    msgInputRefused = 0x32,
    // A stream's file can grow no further (EFBIG: the process's file-size
    // limit, or the largest file its format or file system holds): the take
    // ends, as on a full disk.
    msgFileFull = 0x33,
    // A stream's writer was given more than its format's header fields can
    // say (a length past 32 bits, say): the take ends, as on a full disk.
    msgTooLargeForFile = 0x34,
};

class Message {
public:
    explicit Message(uint32_t id_) : id(id_) {}
    virtual ~Message() = default;
    uint32_t id;
};

template <uint32_t Id, class T>
class ParamMessage : public Message {
public:
    static constexpr uint32_t messageId = Id;
    ParamMessage() : Message(Id), value() {}
    explicit ParamMessage(T v) : Message(Id), value(std::move(v)) {}
    T value;
};

template <uint32_t Id, class T1, class T2>
class ParamMessage2 : public Message {
public:
    static constexpr uint32_t messageId = Id;
    ParamMessage2() : Message(Id), first(), second() {}
    ParamMessage2(T1 a, T2 b) : Message(Id), first(std::move(a)), second(std::move(b)) {}
    T1 first;
    T2 second;
};

template <uint32_t Id, class T1, class T2, class T3>
class ParamMessage3 : public Message {
public:
    static constexpr uint32_t messageId = Id;
    ParamMessage3() : Message(Id), first(), second(), third() {}
    ParamMessage3(T1 a, T2 b, T3 c) : Message(Id), first(std::move(a)), second(std::move(b)), third(std::move(c)) {}
    T1 first;
    T2 second;
    T3 third;
};

struct PortavioVideoInputFormatChangedInfo {
    int events = 0;
    MediaFormat format;
    bool rgb = false;
};

using CaptureTimeLineMessage = ParamMessage<msgCaptureTimeLine, std::shared_ptr<TimeLine>>;
using ChannelMaskMessage = ParamMessage<msgChannelMask, uint16_t>;
using GrabStillMessage = ParamMessage2<msgGrabStill, std::u16string, std::u16string>;
using NumberingModeMessage = ParamMessage<msgNumberingMode, int32_t>;
using TimeLineMessage = ParamMessage<msgTimeLine, std::shared_ptr<TimeLineView>>;
using StartRecordMessage = ParamMessage3<msgStartRecord, unsigned, std::shared_ptr<Clip>, Errors::Error>;
using StopRecordMessage = ParamMessage2<msgStopRecord, unsigned, Errors::Error>;
using InputStatusMessage = ParamMessage2<msgInputStatus, int, unsigned>;
using PreviewCallbackMessage = ParamMessage<msgPreviewCallback, void*>;
using SequenceNumberMessage = ParamMessage2<msgSequenceNumber, unsigned, bool>;
// The recorded clips; how the recording ended (the writers' close result when
// nothing else ended it); and the close result itself: non-zero when a file
// could not be finished, whatever ended the recording.
class RecordFinishedMessage
    : public ParamMessage3<msgRecordFinished, std::vector<std::shared_ptr<Clip>>, Errors::Error, Errors::Error> {
public:
    RecordFinishedMessage() = default;
    RecordFinishedMessage(std::vector<std::shared_ptr<Clip>> clips, Errors::Error error, Errors::Error closeError,
                          int systemError_ = 0)
        : ParamMessage3(std::move(clips), error, closeError), systemError(systemError_)
    {}
    // The system's reason (an errno value) of the take's first write, open
    // or close that failed; 0 when none failed, or not by the system's doing.
    int systemError = 0;
};
using FramesDroppedMessage = ParamMessage2<msgFramesDropped, uint64_t, double>;
// The file name of the stream that found the disk full; and whether all it
// lost was the sound still queued when its take ended, its pictures whole.
class DiskFullMessage : public ParamMessage<msgDiskFull, std::u16string> {
public:
    DiskFullMessage() = default;
    explicit DiskFullMessage(std::u16string name, bool lastSoundOnly = false)
        : ParamMessage(std::move(name)), onlyTheLastSound(lastSoundOnly)
    {}
    bool onlyTheLastSound = false;
};
using OutOfFileNumbersMessage = ParamMessage<msgOutOfFileNumbers, std::u16string>;
// The file name of the stream whose file can grow no further.
using FileFullMessage = ParamMessage<msgFileFull, std::u16string>;
// The file name of the stream whose format can hold no more.
using TooLargeForFileMessage = ParamMessage<msgTooLargeForFile, std::u16string>;
using ReadyToRecordMessage = ParamMessage<msgReadyToRecord, bool>;
using DeviceHandlersMessage =
    ParamMessage2<msgDeviceHandlers, std::shared_ptr<DeviceHandler>, std::shared_ptr<DeviceHandler>>;
using InputFormatChangedMessage = ParamMessage2<msgInputFormatChanged, int, PortavioVideoInputFormatChangedInfo>;

using MessagePtr = std::shared_ptr<Message>;

// The message as its parameter type, or null when the id or the type differ.
template <class M>
M* messageAs(const MessagePtr& message)
{
    if (!message || message->id != M::messageId)
        return nullptr;
    return dynamic_cast<M*>(message.get());
}

} // namespace Messaging
} // namespace MediaLib
