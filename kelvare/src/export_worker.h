// The export dialog's worker: a FIFO of commands run on one thread, and the
// hand-over of notifications to the dialog's thread. The worker never
// touches the window; it asks the listener to wake the dialog and waits
// until the dialog has run the notification.
#pragma once

#include "still_image.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kelvare {

class SwitcherTransfer;

// The dialog's side of the notifications; every call runs on the dialog's thread.
class UICommandHandler {
public:
    virtual ~UICommandHandler() = default;
    virtual void connectionChanged(bool connected, std::uint32_t reason, int stillCount, int playerCount) = 0;
    virtual void transferFinished(bool success) = 0;
    virtual void stillChanged(int index, bool valid, const std::u16string& name) = 0;
    virtual void disconnected() = 0;
    virtual void showError(const std::u16string& caption, const std::u16string& text) = 0;
};

// Wakes the dialog's thread; called on the worker thread.
class ExportControlListener {
public:
    virtual ~ExportControlListener() = default;
    virtual void notifyPending() = 0;
};

enum ExportCommandKind : std::int32_t {
    commandConnect = 0,
    commandExport = 1,
    commandConnectionResult = 2,
    commandTransferFinished = 3,
    commandStillChanged = 4,
    commandDisconnected = 5,
    commandError = 6,
    commandWake = 7,
};

struct ExportCommand {
    std::int32_t kind = commandWake;
    bool flag = false;
    bool secondFlag = false;
    std::int32_t numberA = 0;
    std::int32_t numberB = 0;
    std::u16string text1;
    std::u16string text2;
    PixelBuffer pixels;
    std::uint32_t numberC = 0;
};

// The switcher work the worker runs for its commands.
class TransferTarget {
public:
    virtual ~TransferTarget() = default;
    virtual void connect(const std::u16string& address) = 0;
    virtual void exportStill(const std::u16string& name, int stillIndex, PixelBuffer pixels, bool hasAlpha,
                             bool premultiply, int mediaPlayer) = 0;
};

class ExportWorker {
public:
    using TargetFactory = std::function<std::unique_ptr<TransferTarget>(ExportWorker&)>;
    // Creates the worker with its thread and its switcher transfer; null when
    // any part cannot be made (the switcher SDK missing among them).
    static ExportWorker* create();
    // The same with another transfer target (tests of the queue alone).
    static ExportWorker* create(const TargetFactory& makeTarget);
    ~ExportWorker();
    ExportWorker(const ExportWorker&) = delete;
    ExportWorker& operator=(const ExportWorker&) = delete;

    // Ends the worker (joins its thread); the owner calls it once.
    void release();

    void setListener(ExportControlListener* listener);
    void setExportRecord(editorhost::ExportRecord* record);
    // Detaching from a closing dialog: a notification waiting for delivery is
    // abandoned first, so neither thread waits for the other.
    void detach();

    void queueConnect(const std::u16string& address);
    // Reads the document on the calling (dialog) thread; false when it cannot
    // be read, and then nothing is queued and `refused`, when given, holds
    // the error code of why (errorText).
    bool queueExport(const std::u16string& name, int stillIndex, bool premultiply, int mediaPlayer,
                     int* refused = nullptr);
    // Dialog thread: runs the pending notification on the handler.
    void deliverPending(UICommandHandler* handler);

    void postConnectionResult(bool connected, std::uint32_t reason, int stillCount, int playerCount);
    void postTransferFinished(bool success);
    void postStillChanged(int index, bool valid, const std::u16string& name);
    void postDisconnected();
    void postError(const std::u16string& caption, const std::u16string& text);

private:
    ExportWorker() = default;
    void push(std::unique_ptr<ExportCommand> command);
    void run();
    void dispatch(std::unique_ptr<ExportCommand>& command);

    std::mutex m_queueLock;
    std::condition_variable m_wake;
    std::deque<std::unique_ptr<ExportCommand>> m_queue;
    bool m_stopping = false;
    std::thread m_thread;

    std::mutex m_uiLock; // held for the whole of a command
    ExportControlListener* m_listener = nullptr;
    editorhost::ExportRecord* m_record = nullptr;                   // the worker's, under the UI lock
    std::atomic<editorhost::ExportRecord*> m_dialogRecord{nullptr}; // the dialog thread's

    std::mutex m_notificationLock;
    std::condition_variable m_notificationDone;
    ExportCommand* m_pending = nullptr;
    bool m_delivered = false;
    bool m_closing = false;

    std::unique_ptr<TransferTarget> m_target;
};

// Message texts of the preparation and transfer codes.
std::u16string errorText(int code);

} // namespace kelvare
