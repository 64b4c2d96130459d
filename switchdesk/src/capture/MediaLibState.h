// The capture state the capture worker owns and the controller, the
// streaming sink and the capture palette receive.
#pragma once

#include "medialib/MediaFormat.h"

#include <QMetaType>

// 0 capture off, 1 capture starting, 2 capturing without recording, 3 capture
// stopping, 4 recording being prepared, 5 recording starting, 6 recording,
// 7 recording stopping (then back to 2). 4 to 7 are the recording states.
enum MediaLibState {
    MediaLibStateOff = 0,
    MediaLibStateCaptureStarting = 1,
    MediaLibStateCapturing = 2,
    MediaLibStateCaptureStopping = 3,
    MediaLibStateRecordPreparing = 4,
    MediaLibStateRecordStarting = 5,
    MediaLibStateRecording = 6,
    MediaLibStateRecordStopping = 7,
};
Q_DECLARE_METATYPE(MediaLibState)
Q_DECLARE_METATYPE(MediaLib::MediaTime)

inline bool isRecordingState(int state) { return state >= MediaLibStateRecordPreparing && state <= MediaLibStateRecordStopping; }
