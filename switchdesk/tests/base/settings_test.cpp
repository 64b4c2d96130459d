#include "Settings.h"

#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

// Every test gets its own store in a fresh folder; "reopening" copies the
// file to another fresh folder, so that the new store has to parse the text
// written by the first, as a later run of the program does.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        useFolder(m_root.filePath(QStringLiteral("run1")));
    }

    void useFolder(const QString& folder)
    {
        QDir().mkpath(folder);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder);
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, folder);
        m_folder = folder;
        m_settings = std::make_unique<Settings>();
    }

    QString fileName() const { return m_settings->fileName(); }

    Settings& reopen()
    {
        m_settings->sync();
        const QString written = fileName();
        EXPECT_TRUE(written.startsWith(m_folder)) << written.toStdString();
        m_settings.reset();
        const QString next = m_root.filePath(QStringLiteral("run%1").arg(++m_runs + 1));
        const QString target = QString(written).replace(m_folder, next);
        QDir().mkpath(QFileInfo(target).path());
        EXPECT_TRUE(QFile::copy(written, target));
        useFolder(next);
        return *m_settings;
    }

    void writeStoreText(const QByteArray& text)
    {
        const QString path = fileName();
        m_settings.reset();
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // A fresh folder again, so that nothing parsed before is reused.
        const QString next = m_root.filePath(QStringLiteral("run%1").arg(++m_runs + 1));
        const QString target = QString(path).replace(m_folder, next);
        QDir().mkpath(QFileInfo(target).path());
        ASSERT_TRUE(QFile::copy(path, target));
        useFolder(next);
    }

    Settings& s() { return *m_settings; }

    QTemporaryDir m_root;
    QString m_folder;
    int m_runs = 0;
    std::unique_ptr<Settings> m_settings;
};

constexpr qint32 kModelA = 0x61346b32; // 'a4k2'
constexpr qint32 kModelB = 0x61317275; // 'a1ru'

} // namespace

TEST_F(SettingsTest, StoreIsIsolatedAndNamed)
{
    EXPECT_EQ(s().organizationName(), QStringLiteral("Vantrel Design"));
    EXPECT_EQ(s().applicationName(), QStringLiteral("Switchdesk"));
    EXPECT_TRUE(fileName().startsWith(m_root.path())) << fileName().toStdString();
}

TEST_F(SettingsTest, EmptyStoreDefaults)
{
    EXPECT_EQ(s().ipAddress(), QStringLiteral("192.168.10.240"));
    for (int button = 0; button < 20; ++button) {
        EXPECT_EQ(s().buttonExternalInput(kModelA, button), button);
        EXPECT_TRUE(s().buttonCameraMapped(kModelA, button));
    }
    EXPECT_EQ(s().cameraPreviewOutputAux(kModelA), -1);
    EXPECT_FALSE(s().isABMode());
    EXPECT_TRUE(s().getProfileAutosave());
    EXPECT_EQ(s().profilePath(), QDir::homePath());
    QWidget widget;
    EXPECT_FALSE(s().restoreWindowGeometry(&widget));

    CaptureSettings record;
    record.deviceName = QStringLiteral("untouched");
    record.quality = 77;
    EXPECT_FALSE(s().captureSettings(record));
    EXPECT_EQ(record.deviceName, QStringLiteral("untouched"));
    EXPECT_EQ(record.quality, 77);

    QStringList expected = QStandardPaths::standardLocations(QStandardPaths::HomeLocation).mid(0, 1);
    QString examples;
    if (s().exampleGraphicsPath(examples))
        expected << examples;
    EXPECT_EQ(s().mediaFavourites(), expected);
    EXPECT_FALSE(s().contains(QStringLiteral("mediaFavourites"))) << "nothing is written back";
    EXPECT_TRUE(s().allKeys().isEmpty());
}

TEST_F(SettingsTest, ValuesSurviveAReopen)
{
    s().setIpAddress(QStringLiteral("10.1.2.3"));
    s().setButtonExternalInput(kModelA, 3, 7);
    s().setButtonCameraMapped(kModelA, 4, false);
    s().setCameraPreviewOutputAux(kModelA, 2);
    s().setABMode(true);
    s().setProfileAutosave(false);
    s().setProfilePath(m_root.path());
    s().setMediaFavourites({QStringLiteral("/media/a"), QStringLiteral("/media/b, with comma")});
    CaptureSettings record;
    record.deviceName = QStringLiteral("Capture Card 1");
    record.quality = 80;
    record.folder = QStringLiteral("/tmp/caps");
    record.projectName = QStringLiteral("Show");
    record.formatIndex = 3;
    record.videoEnabled = false;
    record.timeLine = true;
    s().setCaptureSettings(record);

    Settings& r = reopen();
    EXPECT_EQ(r.ipAddress(), QStringLiteral("10.1.2.3"));
    EXPECT_EQ(r.buttonExternalInput(kModelA, 3), 7);
    EXPECT_FALSE(r.buttonCameraMapped(kModelA, 4));
    EXPECT_TRUE(r.buttonCameraMapped(kModelA, 5));
    EXPECT_EQ(r.cameraPreviewOutputAux(kModelA), 2);
    EXPECT_TRUE(r.isABMode());
    EXPECT_FALSE(r.getProfileAutosave());
    EXPECT_EQ(r.profilePath(), m_root.path());
    EXPECT_EQ(r.mediaFavourites(), QStringList({QStringLiteral("/media/a"), QStringLiteral("/media/b, with comma")}));
    CaptureSettings back;
    ASSERT_TRUE(r.captureSettings(back));
    EXPECT_EQ(back.deviceName, record.deviceName);
    EXPECT_EQ(back.quality, 80);
    EXPECT_EQ(back.folder, record.folder);
    EXPECT_EQ(back.projectName, record.projectName);
    EXPECT_EQ(back.formatIndex, 3);
    EXPECT_TRUE(back.videoEnabled) << "video capture always reads as enabled";
    EXPECT_TRUE(back.timeLine) << "a stored bool reads back as the same bool after a reopen";
}

TEST_F(SettingsTest, EveryBoolKeyKeepsBothValuesAcrossAReopen)
{
    for (bool value : {true, false}) {
        SCOPED_TRACE(value);
        s().setABMode(value);
        s().setProfileAutosave(value);
        s().setButtonCameraMapped(kModelA, 0, value);
        CaptureSettings record;
        record.deviceName = QStringLiteral("dev");
        record.timeLine = value;
        s().setCaptureSettings(record);
        Settings& r = reopen();
        EXPECT_EQ(r.isABMode(), value);
        EXPECT_EQ(r.getProfileAutosave(), value);
        EXPECT_EQ(r.buttonCameraMapped(kModelA, 0), value);
        CaptureSettings back;
        ASSERT_TRUE(r.captureSettings(back));
        EXPECT_EQ(back.timeLine, value);
    }
}

TEST_F(SettingsTest, AutosaveSetToWhatTheStoreGivesLeavesTheStoreUnwritten)
{
    // Every start sets the menu's check from the store, which calls the
    // setter with the value read: on an empty store nothing may be written.
    s().setProfileAutosave(s().getProfileAutosave());
    s().sync();
    EXPECT_FALSE(QFile::exists(fileName())) << "an unchanged value made the store write itself";

    s().setProfileAutosave(false);
    s().setProfileAutosave(true);
    Settings& r = reopen();
    EXPECT_TRUE(r.getProfileAutosave()) << "a change back to the default is still stored";
    EXPECT_TRUE(r.contains(QStringLiteral("profileAutosave")));
}

TEST_F(SettingsTest, StoredTextForms)
{
    // As earlier runs may have left them: bool words, numbers, junk.
    writeStoreText("[General]\n"
                   "captureDeviceName=dev\n"
                   "captureTimeLine=1\n"
                   "captureVideo=false\n"
                   "isABMode=true\n"
                   "profileAutosave=0\n"
                   "switcher1630825266button2=abc\n"
                   "switcher1630825266button3=5\n"
                   "switcher1630825266cameraPreviewOutputAux=xyz\n"
                   "mediaFavourites=@Invalid()\n");
    CaptureSettings back;
    ASSERT_TRUE(s().captureSettings(back));
    EXPECT_TRUE(back.timeLine);
    EXPECT_TRUE(back.videoEnabled);
    EXPECT_TRUE(s().isABMode());
    EXPECT_FALSE(s().getProfileAutosave());
    EXPECT_EQ(s().buttonExternalInput(kModelA, 2), 2) << "a non-number reads as the button index";
    EXPECT_EQ(s().buttonExternalInput(kModelA, 3), 5);
    EXPECT_EQ(s().cameraPreviewOutputAux(kModelA), 0) << "a stored non-number reads as 0";
    EXPECT_TRUE(s().mediaFavourites().isEmpty()) << "a stored empty list stays empty";

    writeStoreText("[General]\ncaptureDeviceName=dev\ncaptureTimeLine=true\n");
    ASSERT_TRUE(s().captureSettings(back));
    EXPECT_TRUE(back.timeLine);
    writeStoreText("[General]\ncaptureDeviceName=dev\ncaptureTimeLine=false\n");
    ASSERT_TRUE(s().captureSettings(back));
    EXPECT_FALSE(back.timeLine);
}

// A comma in a hand-edited value makes the file store read a list, and an
// "@Rect(...)" another kind of value: neither is one text or one flag, so
// the key reads as its default, as if absent. Qt's conversion made them the
// empty text or false (autosave off, cameras unmapped, no address at all).
TEST_F(SettingsTest, ValuesOfAnotherKindReadAsTheDefault)
{
    writeStoreText("[General]\n"
                   "ipAddress=10.0.0.1, 10.0.0.2\n"
                   "isABMode=@Rect(0 0 1 1)\n"
                   "profileAutosave=true, false\n"
                   "profilePath=/tmp, /usr\n"
                   "switcher1630825266button4cameraMapped=true, true\n"
                   "captureDeviceName=Card A, Card B\n");
    EXPECT_EQ(s().ipAddress(), QStringLiteral("192.168.10.240"));
    EXPECT_FALSE(s().isABMode());
    EXPECT_TRUE(s().getProfileAutosave());
    EXPECT_EQ(s().profilePath(), QDir::homePath());
    EXPECT_TRUE(s().buttonCameraMapped(kModelA, 4));
    CaptureSettings record;
    record.deviceName = QStringLiteral("untouched");
    EXPECT_FALSE(s().captureSettings(record)) << "no device name is stored";
    EXPECT_EQ(record.deviceName, QStringLiteral("untouched"));

    // Beside a readable device name, the other capture texts and the flag.
    writeStoreText("[General]\n"
                   "captureDeviceName=Card\n"
                   "captureFolder=/a, /b\n"
                   "captureProjectName=x, y\n"
                   "captureTimeLine=1, 1\n");
    ASSERT_TRUE(s().captureSettings(record));
    EXPECT_EQ(record.deviceName, QStringLiteral("Card"));
    EXPECT_TRUE(record.folder.isEmpty());
    EXPECT_TRUE(record.projectName.isEmpty());
    EXPECT_FALSE(record.timeLine);

    // Autosave set to its default over an unreadable value is not written.
    writeStoreText("[General]\nprofileAutosave=true, false\n");
    s().setProfileAutosave(true);
    EXPECT_EQ(s().value(QStringLiteral("profileAutosave")).toStringList(),
              (QStringList{QStringLiteral("true"), QStringLiteral("false")}));
}

TEST_F(SettingsTest, CaptureRecordWithOnlyTheDevice)
{
    s().setValue(QStringLiteral("captureDeviceName"), QStringLiteral("Card"));
    s().setValue(QStringLiteral("captureVideo"), false);
    CaptureSettings back;
    back.quality = 9;
    back.folder = QStringLiteral("x");
    back.projectName = QStringLiteral("y");
    back.formatIndex = 4;
    back.timeLine = true;
    back.videoEnabled = false;
    ASSERT_TRUE(s().captureSettings(back));
    EXPECT_EQ(back.deviceName, QStringLiteral("Card"));
    EXPECT_EQ(back.quality, 0);
    EXPECT_TRUE(back.folder.isEmpty());
    EXPECT_TRUE(back.projectName.isEmpty());
    EXPECT_EQ(back.formatIndex, 0);
    EXPECT_TRUE(back.videoEnabled);
    EXPECT_FALSE(back.timeLine);
}

TEST_F(SettingsTest, ModelsKeepSeparateMappings)
{
    s().setButtonExternalInput(kModelA, 1, 9);
    s().setButtonCameraMapped(kModelA, 1, false);
    s().setCameraPreviewOutputAux(kModelA, 3);
    EXPECT_TRUE(s().contains(QStringLiteral("switcher1630825266button1")));
    EXPECT_TRUE(s().contains(QStringLiteral("switcher1630825266button1cameraMapped")));
    EXPECT_TRUE(s().contains(QStringLiteral("switcher1630825266cameraPreviewOutputAux")));
    EXPECT_EQ(s().buttonExternalInput(kModelB, 1), 1);
    EXPECT_TRUE(s().buttonCameraMapped(kModelB, 1));
    EXPECT_EQ(s().cameraPreviewOutputAux(kModelB), -1);
    // Codes with the top bit set are written as negative numbers.
    const qint32 negative = qint32(0xF0000001u);
    s().setButtonExternalInput(negative, 0, 4);
    EXPECT_TRUE(s().contains(QStringLiteral("switcher-268435455button0")));
    EXPECT_EQ(s().buttonExternalInput(negative, 0), 4);
    // Writers store without checking.
    s().setButtonExternalInput(kModelB, 0, -1);
    EXPECT_EQ(s().buttonExternalInput(kModelB, 0), -1);
}

TEST_F(SettingsTest, SignalsFollowTheWrite)
{
    struct Seen {
        int externalInput = -100;
        bool cameraMapped = true;
        bool abMode = false;
        int aux = -100;
    } seen;
    Settings& st = s();
    QObject::connect(&st, &Settings::buttonExternalInputChanged,
                     [&](int button) { seen.externalInput = st.buttonExternalInput(kModelA, button); });
    QObject::connect(&st, &Settings::buttonCameraMappedChanged,
                     [&](int button) { seen.cameraMapped = st.buttonCameraMapped(kModelA, button); });
    QObject::connect(&st, &Settings::isABModeChanged, [&](bool) { seen.abMode = st.isABMode(); });
    QObject::connect(&st, &Settings::cameraPreviewOutputAuxChanged,
                     [&](int) { seen.aux = st.cameraPreviewOutputAux(kModelA); });
    QSignalSpy inputs(&st, &Settings::buttonExternalInputChanged);
    QSignalSpy cameras(&st, &Settings::buttonCameraMappedChanged);
    QSignalSpy modes(&st, &Settings::isABModeChanged);
    QSignalSpy auxes(&st, &Settings::cameraPreviewOutputAuxChanged);

    st.setButtonExternalInput(kModelA, 6, 11);
    st.setButtonCameraMapped(kModelA, 6, false);
    st.setABMode(true);
    st.setCameraPreviewOutputAux(kModelA, 4);
    st.setIpAddress(QStringLiteral("10.0.0.9"));
    st.setProfileAutosave(false);

    ASSERT_EQ(inputs.count(), 1);
    EXPECT_EQ(inputs.at(0).at(0).toInt(), 6);
    ASSERT_EQ(cameras.count(), 1);
    EXPECT_EQ(cameras.at(0).at(0).toInt(), 6);
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes.at(0).at(0).toBool(), true);
    ASSERT_EQ(auxes.count(), 1);
    EXPECT_EQ(auxes.at(0).at(0).toInt(), 4);
    EXPECT_EQ(seen.externalInput, 11);
    EXPECT_FALSE(seen.cameraMapped);
    EXPECT_TRUE(seen.abMode);
    EXPECT_EQ(seen.aux, 4);
}

TEST_F(SettingsTest, ProfilePathValidation)
{
    const QString folder = m_root.filePath(QStringLiteral("profiles"));
    QDir().mkpath(folder);
    s().setProfilePath(folder);
    EXPECT_EQ(s().profilePath(), folder);
    QDir(folder).removeRecursively();
    EXPECT_EQ(s().profilePath(), QDir::homePath());
    EXPECT_EQ(s().value(QStringLiteral("profilePath")).toString(), folder) << "the stale value is kept";

    const QString computer = QFileSystemModel().myComputer().toString();
    ASSERT_FALSE(computer.isEmpty());
    s().setProfilePath(computer);
    EXPECT_EQ(s().profilePath(), computer);
    s().setProfilePath(QString());
    EXPECT_EQ(s().profilePath(), QDir::homePath());
}

TEST_F(SettingsTest, WindowGeometryRoundTrip)
{
    QWidget first;
    first.setGeometry(40, 50, 320, 240);
    s().saveWindowGeometry(&first);
    Settings& r = reopen();
    QWidget second;
    EXPECT_TRUE(r.restoreWindowGeometry(&second));
    EXPECT_EQ(second.size(), QSize(320, 240));
    r.setValue(QStringLiteral("windowGeometry"), QByteArray("not a geometry"));
    EXPECT_FALSE(r.restoreWindowGeometry(&second));
}

TEST_F(SettingsTest, InstanceIsOneObject)
{
    EXPECT_EQ(Settings::instance(), Settings::instance());
    EXPECT_EQ(Settings::instance()->applicationName(), QStringLiteral("Switchdesk"));
}

// Profile and autosave tasks read the store from their own threads while
// the GUI thread writes it.
TEST(SettingsThreads, ConcurrentReadsAndWritesOfTheSharedStore)
{
    Settings* store = Settings::instance();
    std::atomic<bool> wrong{false};
    QList<QThread*> threads;
    for (int t = 0; t < 4; ++t)
        threads << QThread::create([store, t, &wrong] {
            for (int i = 0; i < 500; ++i) {
                store->setButtonExternalInput(1000 + t, i % 7, i);
                if (store->buttonExternalInput(1000 + t, i % 7) != i)
                    wrong = true;
                store->getProfileAutosave();
            }
        });
    for (QThread* thread : threads)
        thread->start();
    for (int i = 0; i < 500; ++i)
        store->setProfileAutosave(i % 2 == 0);
    for (QThread* thread : threads) {
        thread->wait();
        delete thread;
    }
    EXPECT_FALSE(wrong.load());
    store->setProfileAutosave(true);
}
