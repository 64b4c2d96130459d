// The local preferences store: keys per switcher model for button and camera
// mappings, the connection address and the capture record; every read goes
// to the store.
#include "Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QMutexLocker>
#include <QStandardPaths>
#include <QVariant>
#include <QWidget>

const char* const kDefaultSwitcherAddress = "192.168.10.240";

namespace {

QString buttonKey(qint32 productCode, int buttonIndex)
{
    return QStringLiteral("switcher%1button%2").arg(productCode).arg(buttonIndex);
}

QString cameraMappedKey(qint32 productCode, int buttonIndex)
{
    return QStringLiteral("switcher%1button%2cameraMapped").arg(productCode).arg(buttonIndex);
}

QString cameraAuxKey(qint32 productCode)
{
    return QStringLiteral("switcher%1cameraPreviewOutputAux").arg(productCode);
}

// A text or flag key holds one value. Another kind (a list, which the file
// store makes of a comma-separated value, or a rectangle) cannot be read as
// one: the key's default stands, as for an absent key, rather than the empty
// text or false that Qt's conversion makes of it.
bool isOneText(const QVariant& v)
{
    return v.userType() == QMetaType::QString || v.userType() == QMetaType::QByteArray;
}

bool isOneFlag(const QVariant& v)
{
    switch (v.userType()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return true;
    default:
        return isOneText(v);
    }
}

QString textOr(const QVariant& v, const QString& fallback) { return isOneText(v) ? v.toString() : fallback; }

bool flagOr(const QVariant& v, bool fallback) { return isOneFlag(v) ? v.toBool() : fallback; }

} // namespace

Settings* Settings::instance()
{
    static Settings settings;
    return &settings;
}

Settings::Settings(QObject* parent)
    : QSettings(QStringLiteral("Vantrel Design"), QStringLiteral("Switchdesk"), parent)
{
}

Settings::~Settings() = default;

QString Settings::ipAddress()
{
    QMutexLocker lock(&m_mutex);
    return textOr(value(QStringLiteral("ipAddress")), QString::fromLatin1(kDefaultSwitcherAddress));
}

void Settings::setIpAddress(const QString& address)
{
    QMutexLocker lock(&m_mutex);
    setValue(QStringLiteral("ipAddress"), address);
}

int Settings::buttonExternalInput(qint32 productCode, int buttonIndex)
{
    QMutexLocker lock(&m_mutex);
    bool ok = false;
    const int input = value(buttonKey(productCode, buttonIndex)).toInt(&ok);
    return ok ? input : buttonIndex;
}

void Settings::setButtonExternalInput(qint32 productCode, int buttonIndex, int externalInput)
{
    QMutexLocker lock(&m_mutex);
    setValue(buttonKey(productCode, buttonIndex), externalInput);
    lock.unlock();
    Q_EMIT buttonExternalInputChanged(buttonIndex);
}

// Bool keys are read with a bool conversion: the file store keeps them as
// "true"/"false" text, which an integer conversion would read as 0, while
// toBool also takes any non-zero number as true.
bool Settings::buttonCameraMapped(qint32 productCode, int buttonIndex)
{
    QMutexLocker lock(&m_mutex);
    return flagOr(value(cameraMappedKey(productCode, buttonIndex)), true);
}

void Settings::setButtonCameraMapped(qint32 productCode, int buttonIndex, bool mapped)
{
    QMutexLocker lock(&m_mutex);
    setValue(cameraMappedKey(productCode, buttonIndex), mapped);
    lock.unlock();
    Q_EMIT buttonCameraMappedChanged(buttonIndex);
}

int Settings::cameraPreviewOutputAux(qint32 productCode)
{
    QMutexLocker lock(&m_mutex);
    const QVariant stored = value(cameraAuxKey(productCode));
    return stored.isValid() ? stored.toInt() : -1;
}

void Settings::setCameraPreviewOutputAux(qint32 productCode, int auxIndex)
{
    QMutexLocker lock(&m_mutex);
    setValue(cameraAuxKey(productCode), auxIndex);
    lock.unlock();
    Q_EMIT cameraPreviewOutputAuxChanged(auxIndex);
}

bool Settings::captureSettings(CaptureSettings& settings)
{
    QMutexLocker lock(&m_mutex);
    const QVariant deviceName = value(QStringLiteral("captureDeviceName"));
    if (!isOneText(deviceName))
        return false;
    settings.deviceName = deviceName.toString();
    settings.quality = value(QStringLiteral("captureQuality")).toInt();
    settings.folder = textOr(value(QStringLiteral("captureFolder")), QString());
    settings.projectName = textOr(value(QStringLiteral("captureProjectName")), QString());
    settings.formatIndex = value(QStringLiteral("captureFormatIndex")).toInt();
    // Video capture is always on; the stored flag is kept for older readers.
    settings.videoEnabled = true;
    settings.timeLine = flagOr(value(QStringLiteral("captureTimeLine")), false);
    return true;
}

void Settings::setCaptureSettings(const CaptureSettings& settings)
{
    QMutexLocker lock(&m_mutex);
    setValue(QStringLiteral("captureDeviceName"), settings.deviceName);
    setValue(QStringLiteral("captureQuality"), settings.quality);
    setValue(QStringLiteral("captureFolder"), settings.folder);
    setValue(QStringLiteral("captureProjectName"), settings.projectName);
    setValue(QStringLiteral("captureFormatIndex"), settings.formatIndex);
    setValue(QStringLiteral("captureVideo"), settings.videoEnabled);
    setValue(QStringLiteral("captureTimeLine"), settings.timeLine);
}

QStringList Settings::mediaFavourites()
{
    QMutexLocker lock(&m_mutex);
    if (contains(QStringLiteral("mediaFavourites")))
        return value(QStringLiteral("mediaFavourites")).toStringList();
    QStringList folders;
    const QStringList homes = QStandardPaths::standardLocations(QStandardPaths::HomeLocation);
    if (!homes.isEmpty())
        folders << homes.first();
    QString examples;
    if (exampleGraphicsPath(examples))
        folders << examples;
    return folders;
}

void Settings::setMediaFavourites(const QStringList& folders)
{
    QMutexLocker lock(&m_mutex);
    setValue(QStringLiteral("mediaFavourites"), folders);
}

bool Settings::isABMode()
{
    QMutexLocker lock(&m_mutex);
    return flagOr(value(QStringLiteral("isABMode")), false);
}

void Settings::setABMode(bool enabled)
{
    QMutexLocker lock(&m_mutex);
    setValue(QStringLiteral("isABMode"), enabled);
    lock.unlock();
    Q_EMIT isABModeChanged(enabled);
}

bool Settings::restoreWindowGeometry(QWidget* widget)
{
    QMutexLocker lock(&m_mutex);
    if (!widget || !contains(QStringLiteral("windowGeometry")))
        return false;
    return widget->restoreGeometry(value(QStringLiteral("windowGeometry")).toByteArray());
}

void Settings::saveWindowGeometry(QWidget* widget)
{
    QMutexLocker lock(&m_mutex);
    if (widget)
        setValue(QStringLiteral("windowGeometry"), widget->saveGeometry());
}

QString Settings::profilePath()
{
    QMutexLocker lock(&m_mutex);
    QString folder = textOr(value(QStringLiteral("profilePath")), QString());
    if (!folder.isEmpty()) {
        // The "computer" entry of the file system model is a valid choice
        // although it is no folder; a folder that no longer exists is not.
        QFileSystemModel model;
        const QString computer = model.myComputer().toString();
        if (folder != computer && !QDir(folder).exists())
            folder.clear();
    }
    return folder.isEmpty() ? QDir::homePath() : folder;
}

void Settings::setProfilePath(const QString& folder)
{
    QMutexLocker lock(&m_mutex);
    setValue(QStringLiteral("profilePath"), folder);
}

bool Settings::exampleGraphicsPath(QString& path)
{
    QMutexLocker lock(&m_mutex);
    path = QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("Example Graphics"));
    return QDir(path).exists();
}

bool Settings::getProfileAutosave()
{
    QMutexLocker lock(&m_mutex);
    return flagOr(value(QStringLiteral("profileAutosave")), true);
}

void Settings::setProfileAutosave(bool enabled)
{
    QMutexLocker lock(&m_mutex);
    // The profile menu sets its check from the store at every start, and so
    // calls this with the value the store gives already. Written all the
    // same, the store would save itself to disk (file lock, flushes) on the
    // event loop's first turn, before the main window first paints.
    const QString key = QStringLiteral("profileAutosave");
    if (flagOr(value(key), true) == enabled)
        return;
    setValue(key, enabled);
}
