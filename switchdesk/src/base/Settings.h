// The program's local preferences, kept in the user's settings store. Every
// read goes to the store; nothing is cached here. Callable from any thread.
#pragma once

#include <QRecursiveMutex>
#include <QSettings>
#include <QString>
#include <QStringList>

class QWidget;

// The address the program connects to until the user sets another one.
extern const char* const kDefaultSwitcherAddress;

// The capture settings, written and read as one record.
struct CaptureSettings {
    QString deviceName;
    int quality = 0; // a percentage
    QString folder;
    QString projectName;
    int formatIndex = 0;
    bool videoEnabled = true;
    bool timeLine = false;
};

class Settings : public QSettings {
    Q_OBJECT
public:
    // The process-wide store; first called on the GUI thread during start-up.
    static Settings* instance();

    // Opens the store ("Vantrel Design", "Switchdesk"). The program uses
    // instance(); tests open their own over an isolated location.
    explicit Settings(QObject* parent = nullptr);
    ~Settings() override;

    QString ipAddress();
    void setIpAddress(const QString& address);

    // Per switcher model: productCode is the switcher's 32-bit product code.
    // An unmapped button n selects the n-th external input.
    int buttonExternalInput(qint32 productCode, int buttonIndex);
    void setButtonExternalInput(qint32 productCode, int buttonIndex, int externalInput);
    bool buttonCameraMapped(qint32 productCode, int buttonIndex);
    void setButtonCameraMapped(qint32 productCode, int buttonIndex, bool mapped);
    int cameraPreviewOutputAux(qint32 productCode);
    void setCameraPreviewOutputAux(qint32 productCode, int auxIndex);

    // False, leaving the record untouched, while no capture device is stored.
    bool captureSettings(CaptureSettings& settings);
    void setCaptureSettings(const CaptureSettings& settings);

    QStringList mediaFavourites();
    void setMediaFavourites(const QStringList& folders);

    bool isABMode();
    void setABMode(bool enabled);

    bool restoreWindowGeometry(QWidget* widget);
    void saveWindowGeometry(QWidget* widget);

    QString profilePath();
    void setProfilePath(const QString& folder);

    // The "Example Graphics" folder beside the program; true when it exists.
    bool exampleGraphicsPath(QString& path);

public Q_SLOTS:
    bool getProfileAutosave();
    void setProfileAutosave(bool enabled);

Q_SIGNALS:
    void buttonExternalInputChanged(int buttonIndex);
    void buttonCameraMappedChanged(int buttonIndex);
    void isABModeChanged(bool abModeEnabled);
    void cameraPreviewOutputAuxChanged(int auxIndex);

private:
    // Profile and autosave tasks read the store from their threads; QSettings
    // itself is only reentrant. Signals are emitted after it is released.
    QRecursiveMutex m_mutex;
};
