// Kelvare's side of the switcher SDK: connecting by address, learning the
// still slots and media players, preparing and uploading a still under the
// stills priority lock, pointing a media player at it, and turning the SDK's
// events into the worker's notifications.
#pragma once

#include "export_worker.h"

#include <string>

namespace kelvare {

class TransferCore;

class SwitcherTransfer final : public TransferTarget {
public:
    // Creates the SDK's discovery object; throws when it cannot.
    explicit SwitcherTransfer(ExportWorker& worker);
    ~SwitcherTransfer() override;
    SwitcherTransfer(const SwitcherTransfer&) = delete;
    SwitcherTransfer& operator=(const SwitcherTransfer&) = delete;

    void connect(const std::u16string& address) override;
    void exportStill(const std::u16string& name, int stillIndex, PixelBuffer pixels, bool hasAlpha, bool premultiply,
                     int mediaPlayer) override;

private:
    TransferCore* m_core; // reference counted: SDK callbacks may still hold it
};

} // namespace kelvare
