// The export dialog and the about box, and the dialog-wide state that lives
// as long as the host keeps the module loaded.
#pragma once

#include <vector>

#include "editor_host/export_module.h"
#include "export_worker.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace kelvare {

// The contents of the plug-in data handle, rewritten on every call.
struct PluginGlobals {
    std::int16_t* result;
    editorhost::ExportRecord* record;
};

// State kept between exports while the module stays loaded.
struct DialogState {
    std::string address;       // the current address
    bool addressValid = true;
    bool premultiply = true;   // not stored
    int mediaPlayer = 0;       // 0 "Do Nothing", 1-4 the players; not stored
    int stillIndex = 0;
    bool pendingConnect = false;
    bool connecting = false;
    int progress = 0;
};
DialogState& dialogState();
// Back to the state of a freshly loaded module.
void resetDialogState();

// Reconnection after a failed attempt or a lost switcher waits, doubling
// from the first delay up to the last, and starts again after a success.
constexpr int kFirstRetryDelayMs = 250;
constexpr int kLongestRetryDelayMs = 4000;

// The window the host names, when it is one of ours to parent to.
QWidget* hostWindow(const editorhost::PlatformData* platform);

class ExportDialog : public QDialog, private UICommandHandler {
public:
    ExportDialog(PluginGlobals* globals, QWidget* parent);
    ~ExportDialog() override;

    // The set-up of a new dialog; false when it has closed itself (the
    // switcher SDK missing).
    bool initialise();

    // The retry timer, so a caller can see a reconnection waiting.
    const QTimer& retryTimer() const { return m_retry; }
    int nextRetryDelayMs() const { return m_retryDelay; }

    void done(int code) override;

private:
    class Listener;

    // UICommandHandler
    void connectionChanged(bool connected, std::uint32_t reason, int stillCount, int playerCount) override;
    void transferFinished(bool success) override;
    void stillChanged(int index, bool valid, const std::u16string& name) override;
    void disconnected() override;
    void showError(const std::u16string& caption, const std::u16string& text) override;

    void buildControls();
    void fitCaptionColumn(const std::vector<QLabel*>& captions);
    void onAddressChanged(const QString& text);
    void onExport();
    void onProgressTick();
    void requestConnect();
    void scheduleRetry();
    void enableExportControls();
    void selectSavedStill();
    void disableExportControls();
    void setControlsEnabled(bool on);
    void disableMissingPlayers();
    void fillStillList(int count);
    void updateAddressColour();
    void centreDialog();
    void closeExportDialog();

    PluginGlobals* m_globals;
    ExportWorker* m_worker = nullptr;
    std::unique_ptr<Listener> m_listener;
    bool m_preferencesLoaded = false;
    bool m_closed = false;
    int m_playerCount = 4;

    QLabel* m_banner = nullptr;
    QLineEdit* m_address = nullptr;
    QLineEdit* m_name = nullptr;
    QComboBox* m_stills = nullptr;
    QCheckBox* m_premultiply = nullptr;
    QButtonGroup* m_playerGroup = nullptr;
    QRadioButton* m_players[5] = {};
    QLabel* m_progress = nullptr;
    QPushButton* m_close = nullptr;
    QPushButton* m_export = nullptr;
    QTimer m_progressTimer;
    QTimer m_retry;
    int m_retryDelay = kFirstRetryDelayMs;
};

class AboutBox : public QDialog {
public:
    explicit AboutBox(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// Centres a dialog over the parent's area (the screen without one), a third
// of the way down, kept on the screen.
void centreOver(QWidget* dialog, QWidget* parent);

} // namespace kelvare
