// The worker thread's command FIFO and the hand-over of its notifications to
// the dialog's thread.
#include "export_worker.h"

#include "switcher_transfer.h"

#include <new>

namespace kelvare {

namespace {
const char16_t kFormatText[] = u"Unable to export an image of this format. RGB 8/16 Bit Required. Resize the image "
                               u"to be less than or equal to the current switcher resolution";
} // namespace

std::u16string errorText(int code)
{
    // The format text names both the depth and the size; the refusals that
    // know which of them is wrong say so in a sentence of their own.
    switch (code) {
    case 1:
        return u"There is not enough memory available to run OVIK Switcher Media Pool";
    case 2:
        return u"An error occured during export.";
    case prepareBadFormat:
        return kFormatText;
    case prepareBadDepth:
        return kFormatText + std::u16string(u". The image's channels are neither 8 nor 16 bits deep.");
    case prepareBadSize:
        return kFormatText + std::u16string(u". The image's channels are not the size of the image, or it has no "
                                            u"pixels.");
    case prepareNoVideoMode:
        return kFormatText + std::u16string(u". The switcher's video mode, and so the size it takes, could not be "
                                            u"read.");
    case 4:
        return u"Unable to connect to the switcher device.";
    default:
        return u"An unknown error has occured.";
    }
}

ExportWorker* ExportWorker::create()
{
    return create([](ExportWorker& worker) -> std::unique_ptr<TransferTarget> {
        return std::make_unique<SwitcherTransfer>(worker);
    });
}

ExportWorker* ExportWorker::create(const TargetFactory& makeTarget)
{
    std::unique_ptr<ExportWorker> worker(new (std::nothrow) ExportWorker);
    if (!worker)
        return nullptr;
    try {
        worker->m_thread = std::thread([w = worker.get()] { w->run(); });
        worker->m_target = makeTarget(*worker);
    } catch (...) {
        worker->m_target.reset();
    }
    if (!worker->m_target)
        return nullptr; // the destructor stops the thread
    return worker.release();
}

ExportWorker::~ExportWorker()
{
    // The transfer goes first, so no SDK event posts into a stopping queue.
    m_target.reset();
    if (m_thread.joinable()) {
        {
            std::lock_guard<std::mutex> lock(m_queueLock);
            m_stopping = true;
            m_queue.push_back(std::make_unique<ExportCommand>());
        }
        m_wake.notify_one();
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

void ExportWorker::release() { delete this; }

void ExportWorker::setListener(ExportControlListener* listener)
{
    if (!listener) {
        detach();
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_notificationLock);
        m_closing = false;
    }
    std::lock_guard<std::mutex> lock(m_uiLock);
    m_listener = listener;
}

void ExportWorker::setExportRecord(editorhost::ExportRecord* record)
{
    m_dialogRecord = record;
    if (!record) {
        // Abandon a waiting notification before waiting for the command.
        std::lock_guard<std::mutex> lock(m_notificationLock);
        m_closing = true;
        m_pending = nullptr;
        m_notificationDone.notify_all();
    }
    std::lock_guard<std::mutex> lock(m_uiLock);
    m_record = record;
}

void ExportWorker::detach()
{
    {
        std::lock_guard<std::mutex> lock(m_notificationLock);
        m_closing = true;
        m_pending = nullptr;
        m_notificationDone.notify_all();
    }
    m_dialogRecord = nullptr;
    std::lock_guard<std::mutex> lock(m_uiLock);
    m_listener = nullptr;
    m_record = nullptr;
}

void ExportWorker::push(std::unique_ptr<ExportCommand> command)
{
    {
        std::lock_guard<std::mutex> lock(m_queueLock);
        m_queue.push_back(std::move(command));
    }
    m_wake.notify_one();
}

void ExportWorker::queueConnect(const std::u16string& address)
{
    auto c = std::make_unique<ExportCommand>();
    c->kind = commandConnect;
    c->text1 = address;
    push(std::move(c));
}

bool ExportWorker::queueExport(const std::u16string& name, int stillIndex, bool premultiply, int mediaPlayer,
                               int* refused)
{
    int code = prepareFailed;
    if (!refused)
        refused = &code;
    // Not under the UI lock: the worker may hold it while it waits for this
    // very thread to take a notification.
    editorhost::ExportRecord* record = m_dialogRecord.load();
    if (!record)
        return false;
    auto c = std::make_unique<ExportCommand>();
    bool hasAlpha = false;
    *refused = readCompositePixels(*record, c->pixels, hasAlpha);
    if (*refused != prepareOk)
        return false;
    c->kind = commandExport;
    c->flag = premultiply;
    c->secondFlag = hasAlpha;
    c->numberA = stillIndex;
    c->numberB = mediaPlayer;
    c->text1 = name;
    push(std::move(c));
    return true;
}

void ExportWorker::postConnectionResult(bool connected, std::uint32_t reason, int stillCount, int playerCount)
{
    auto c = std::make_unique<ExportCommand>();
    c->kind = commandConnectionResult;
    c->flag = connected;
    c->numberC = reason;
    c->numberA = stillCount;
    c->numberB = playerCount;
    push(std::move(c));
}

void ExportWorker::postTransferFinished(bool success)
{
    auto c = std::make_unique<ExportCommand>();
    c->kind = commandTransferFinished;
    c->flag = success;
    push(std::move(c));
}

void ExportWorker::postStillChanged(int index, bool valid, const std::u16string& name)
{
    auto c = std::make_unique<ExportCommand>();
    c->kind = commandStillChanged;
    c->numberA = index;
    c->flag = valid;
    c->text1 = name;
    push(std::move(c));
}

void ExportWorker::postDisconnected()
{
    auto c = std::make_unique<ExportCommand>();
    c->kind = commandDisconnected;
    push(std::move(c));
}

void ExportWorker::postError(const std::u16string& caption, const std::u16string& text)
{
    auto c = std::make_unique<ExportCommand>();
    c->kind = commandError;
    c->text1 = caption;
    c->text2 = text;
    push(std::move(c));
}

void ExportWorker::run()
{
    std::unique_lock<std::mutex> lock(m_queueLock);
    while (!m_stopping) {
        if (m_queue.empty()) {
            m_wake.wait(lock);
            continue;
        }
        std::unique_ptr<ExportCommand> command = std::move(m_queue.front());
        m_queue.pop_front();
        lock.unlock();
        dispatch(command);
        command.reset();
        lock.lock();
    }
}

void ExportWorker::dispatch(std::unique_ptr<ExportCommand>& command)
{
    std::lock_guard<std::mutex> ui(m_uiLock);
    if (!m_listener)
        return;
    switch (command->kind) {
    case commandConnect:
        if (m_target)
            m_target->connect(command->text1);
        break;
    case commandExport:
        if (m_target)
            m_target->exportStill(command->text1, command->numberA, std::move(command->pixels), command->secondFlag,
                                  command->flag, command->numberB);
        if (m_record)
            m_record->theRect = {0, 0, 0, 0};
        break;
    case commandConnectionResult:
    case commandTransferFinished:
    case commandStillChanged:
    case commandDisconnected:
    case commandError: {
        std::unique_lock<std::mutex> lock(m_notificationLock);
        if (m_closing)
            break;
        m_pending = command.get();
        m_delivered = false;
        m_listener->notifyPending();
        m_notificationDone.wait(lock, [this] { return m_delivered || m_closing; });
        m_pending = nullptr;
        break;
    }
    default:
        break;
    }
}

void ExportWorker::deliverPending(UICommandHandler* handler)
{
    // The handler may open a modal box; it runs on a copy, without the lock,
    // so a close inside that box can still abandon the hand-over.
    ExportCommand c;
    {
        std::lock_guard<std::mutex> lock(m_notificationLock);
        if (!m_pending || !handler)
            return;
        c.kind = m_pending->kind;
        c.flag = m_pending->flag;
        c.numberA = m_pending->numberA;
        c.numberB = m_pending->numberB;
        c.numberC = m_pending->numberC;
        c.text1 = m_pending->text1;
        c.text2 = m_pending->text2;
        m_pending = nullptr;
    }
    switch (c.kind) {
    case commandConnectionResult:
        handler->connectionChanged(c.flag, c.numberC, c.numberA, c.numberB);
        break;
    case commandTransferFinished:
        handler->transferFinished(c.flag);
        break;
    case commandStillChanged:
        handler->stillChanged(c.numberA, c.flag, c.text1);
        break;
    case commandDisconnected:
        handler->disconnected();
        break;
    case commandError:
        handler->showError(c.text1, c.text2);
        break;
    default:
        break;
    }
    std::lock_guard<std::mutex> lock(m_notificationLock);
    m_delivered = true;
    m_notificationDone.notify_all();
}

} // namespace kelvare
