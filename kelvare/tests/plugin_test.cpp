// The module as the host sees it, the entry's selectors, and whole exports
// through the test host with the dialog on the offscreen platform.
#include "export_dialog.h"
#include "export_worker.h"
#include "kelvare_test_support.h"
#include "plugin_entry.h"
#include "preferences.h"
#include "still_image.h"

#include "editor_host/host.h"
#include "registry/registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kelvare;
using editorhost::ExportHost;
using kelvaretest::ay10;
using kelvaretest::pumpUntil;
using kelvaretest::sim;
using kelvaretest::wordAt;

namespace {

TEST(Module, BothNamesLoadAsTheSameExportModule)
{
    for (const char* path : {KELVARE_MODULE, KELVARE_MODULE_64}) {
        SCOPED_TRACE(path);
        editorhost::ExportModule module;
        std::string error;
        ASSERT_TRUE(module.load(path, error)) << error;
        const auto& p = module.properties();
        EXPECT_EQ(p.kind, editorhost::kExportModuleKind);
        EXPECT_EQ(p.name, "OVIK Switcher Media Pool...");
        EXPECT_EQ(p.version, 0x40000u);
        EXPECT_EQ(p.entryName, "KelvareMain");
        EXPECT_EQ(p.modes, (std::vector<std::uint8_t>{0x10, 0, 0, 0}));
        EXPECT_EQ(p.enableExpression, "in (PSHOP_ImageMode, RGBMode, RGB48Mode)");

        // Selectors that need no dialog, through the loaded entry.
        ExportHost host;
        std::vector<std::uint8_t> rgba(4 * 4 * 4, 9);
        host.setDocumentRgba8(4, 4, rgba.data(), false);
        host.exportRecord().maxData = 1000;
        EXPECT_EQ(host.call(module.entry(), editorhost::exportSelectorPrepare), 0);
        EXPECT_EQ(host.exportRecord().maxData, 48);
        host.setImageMode(2);
        EXPECT_EQ(host.call(module.entry(), editorhost::exportSelectorStart), editorhost::exportBadModeErr);
        EXPECT_EQ(host.dataWord(), 0);
        EXPECT_EQ(host.liveHandles(), 0);
    }
    // The property list as stored: six properties; the name takes 32 bytes.
    std::uint32_t size = 0;
    const auto* pipl = static_cast<const std::uint8_t*>(moduleResource(editorhost::kPiplResourceType, 16000, &size));
    ASSERT_TRUE(pipl);
    EXPECT_EQ(pipl[0], 1);
    EXPECT_EQ(pipl[6], 6);
    const std::uint8_t* name = pipl + 10 + 16 + 4; // after 'kind'
    EXPECT_EQ(name[12], 32);
    EXPECT_EQ(name[16], 27);
    EXPECT_EQ(moduleResource(editorhost::kPiplResourceType, 16001, &size), nullptr);
}

TEST(Module, TheEditorHostProgramLoadsItAndGetsTheModeRefusal)
{
    // As the editor would: a greyscale-mode document is refused before any dialog.
    QTemporaryDir dir;
    const QString image = dir.filePath("pic.png");
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(image));
    for (const char* path : {KELVARE_MODULE, KELVARE_MODULE_64}) {
        QProcess host;
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(EDITOR_HOST_EXE, {"--mode", "1", QString::fromUtf8(path), image});
        ASSERT_TRUE(host.waitForFinished(-1));
        const QString out = QString::fromUtf8(host.readAll());
        EXPECT_EQ(host.exitCode(), 0) << out.toStdString();
        EXPECT_TRUE(out.contains("module: OVIK Switcher Media Pool...")) << out.toStdString();
        EXPECT_TRUE(out.contains("result: -30201")) << out.toStdString();
    }
}

TEST(Module, WholeExportThroughTheLoadedModule)
{
    // The module carries its own switcher SDK, whose simulated switcher runs
    // on its own clock; the dialog must close by itself once the still is in.
    editorhost::ExportModule module;
    std::string error;
    ASSERT_TRUE(module.load(KELVARE_MODULE, error)) << error;
    ExportHost host;
    std::vector<std::uint8_t> rgba(64 * 48 * 4, 200);
    host.setDocumentRgba8(64, 48, rgba.data(), true);
    host.setFileName("/home/me/pictures/card.png");
    auto dialog = []() -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "kelvareExportDialog" && w->isVisible())
                return w;
        return nullptr;
    };
    bool connected = false, closed = false;
    QString name;
    QTimer::singleShot(0, [&] {
        if (!pumpUntil([&] { return dialog() != nullptr; }))
            return;
        connected = pumpUntil([&] { return dialog()->findChild<QPushButton*>("export")->isEnabled(); });
        name = dialog()->findChild<QLineEdit*>("name")->text();
        if (connected) {
            dialog()->findChild<QPushButton*>("export")->click();
            closed = pumpUntil([&] { return dialog() == nullptr; });
        }
        if (QWidget* d = dialog())
            d->close();
    });
    EXPECT_EQ(host.call(module.entry(), editorhost::exportSelectorPrepare), 0);
    EXPECT_EQ(host.call(module.entry(), editorhost::exportSelectorStart), 1);
    EXPECT_TRUE(connected);
    EXPECT_TRUE(closed);
    EXPECT_EQ(name, "card");
    EXPECT_EQ(host.liveHandles(), 0);
    module.unload(); // its switcher's threads keep running: the code must stay
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

TEST(Entry, SelectorResultsAndTheDataHandle)
{
    struct Case {
        const char* what;
        bool handleProcs;
        std::int16_t mode, depth, planes, rows, cols;
        std::int32_t maxData;
        std::int16_t selector;
        std::int16_t result;
        std::int32_t maxDataAfter;
    };
    const Case cases[] = {
        {"prepare lowers", true, 3, 8, 3, 100, 200, 1000000, 4, 0, 60000},
        {"prepare keeps a smaller budget", true, 3, 8, 3, 100, 200, 50000, 4, 0, 50000},
        {"prepare in 64 bits", true, 3, 16, 4, 32767, 32767, 0x7FFFFFFF, 4, 0, 0x7FFFFFFF},
        {"not RGB", true, 4, 8, 3, 10, 10, 1000, 1, editorhost::exportBadModeErr, 1000},
        {"not RGB, own memory", false, 4, 8, 3, 10, 10, 1000, 1, editorhost::exportBadModeErr, 1000},
        {"prepare, own memory", false, 3, 8, 3, 10, 10, 1000, 4, 0, 300},
        {"continue", true, 3, 8, 3, 10, 10, 1000, 2, 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExportHost host;
        host.setHandleProcsAvailable(c.handleProcs);
        auto& r = host.exportRecord();
        r.imageMode = c.mode;
        r.depth = c.depth;
        r.planes = c.planes;
        r.imageSize = {c.rows, c.cols};
        r.maxData = c.maxData;
        EXPECT_EQ(host.call(kelvareMain, c.selector), c.result);
        EXPECT_EQ(r.maxData, c.maxDataAfter);
        if (c.selector != 1) {
            EXPECT_NE(host.dataWord(), 0) << "the globals stay between calls";
            EXPECT_EQ(host.call(kelvareMain, editorhost::exportSelectorFinish), 0);
        }
        EXPECT_EQ(host.dataWord(), 0);
        EXPECT_EQ(host.liveHandles(), 0);
    }
}

TEST(Entry, AboutBoxClosesOnEscapeAndLeavesTheResult)
{
    ExportHost host;
    bool seen = false;
    QTimer::singleShot(0, [&] {
        auto about = [] {
            QWidget* w = QApplication::activeModalWidget();
            return w && w->objectName() == "kelvareAboutBox" ? w : nullptr;
        };
        pumpUntil([&] { return about() != nullptr; });
        QWidget* box = about();
        ASSERT_TRUE(box);
        seen = box->findChild<QLabel*>("version")->text() == "Version 1.0";
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
    });
    std::int16_t result = 77;
    kelvareMain(editorhost::exportSelectorAbout, &host.aboutRecord(), &host.dataWord(), &result);
    EXPECT_EQ(result, 77);
    EXPECT_TRUE(seen);
}

// ---- whole exports through the dialog ---------------------------------------

// Each stored value is read whole as the type it is written with, or its
// default stays: nothing is cut or converted into another address or slot.
TEST(Preferences, StoredValuesAreTakenWholeOrLeft)
{
    struct Case {
        const char* what;
        const char* name;
        reg::DWORD type;
        std::string bytes;
        std::string address;
        std::int32_t stillIndex;
    };
    const std::string longest(63, '1');
    const auto dword = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const Case cases[] = {
        {"an address", "Address", reg::REG_SZ, std::string("10.1.2.3\0", 9), "10.1.2.3", 0},
        {"an address without its zero", "Address", reg::REG_SZ, "10.1.2.3", "10.1.2.3", 0},
        {"the longest address", "Address", reg::REG_SZ, longest + '\0', longest, 0},
        {"an address past 64 bytes", "Address", reg::REG_SZ, longest + "12" + '\0', kDefaultAddress, 0},
        {"an address as a number", "Address", reg::REG_DWORD, dword(0x0A010203), kDefaultAddress, 0},
        {"an address as a list", "Address", reg::REG_MULTI_SZ, std::string("10.1.2.3\0\0", 10), kDefaultAddress, 0},
        {"a slot", "StillIndex", reg::REG_DWORD, dword(7), kDefaultAddress, 7},
        {"the last slot there can be", "StillIndex", reg::REG_DWORD, dword(0x7FFFFFFF), kDefaultAddress, 0x7FFFFFFF},
        {"a slot as text", "StillIndex", reg::REG_SZ, std::string("7\0", 2), kDefaultAddress, 0},
        {"a slot of two bytes", "StillIndex", reg::REG_DWORD, std::string("\x07\x00", 2), kDefaultAddress, 0},
        {"a slot of eight bytes", "StillIndex", reg::REG_QWORD, dword(7) + dword(0), kDefaultAddress, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelvaretest::ScopedKeyStore store;
        reg::Key key;
        ASSERT_EQ(reg::Key(reg::Hive::CurrentUser).createSubKey(kPreferencesKey, reg::KEY_ALL_ACCESS, key),
                  reg::ERROR_SUCCESS);
        ASSERT_EQ(key.setValue(c.name, c.type, c.bytes.data(), reg::DWORD(c.bytes.size())), reg::ERROR_SUCCESS);
        Preferences p;
        ASSERT_TRUE(loadPreferences(p));
        EXPECT_EQ(p.address, c.address);
        EXPECT_EQ(p.stillIndex, c.stillIndex);
    }
}

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kelvaretest::resetSimulator();
        resetDialogState();
        // A red 1000 x 1000 document with transparency (opaque everywhere).
        std::vector<std::uint8_t> rgba(1000u * 1000u * 4u, 0);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = 255;
            rgba[i + 3] = 255;
        }
        host.setDocumentRgba8(1000, 1000, rgba.data(), true);
        host.setFileName("C:\\pics\\logo.final.psd");
    }
    static void storeAddress(const char* address)
    {
        Preferences p;
        p.address = address;
        p.stillIndex = 0;
        ASSERT_TRUE(savePreferences(p));
    }
    static ExportDialog* dialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "kelvareExportDialog" && w->isVisible())
                return static_cast<ExportDialog*>(w);
        return nullptr;
    }
    template <class T>
    static T* control(const char* name)
    {
        return dialog()->findChild<T*>(name);
    }
    static bool connected()
    {
        return dialog() && control<QPushButton>("export")->isEnabled() &&
               dialog()->windowTitle() == "OVIK Switcher Media Pool";
    }
    // Runs the export selectors; `scenario` runs inside the dialog's loop.
    std::int16_t runDialog(const std::function<void()>& scenario)
    {
        QTimer::singleShot(0, [&] {
            // A dialog that cannot start says so in a box instead.
            if (!pumpUntil([&] { return dialog() != nullptr || !boxes.boxes.empty(); }) || !dialog())
                return;
            scenario();
            if (QPointer<ExportDialog> d = dialog())
                d->close();
        });
        EXPECT_EQ(host.call(kelvareMain, editorhost::exportSelectorPrepare), 0);
        return host.call(kelvareMain, editorhost::exportSelectorStart);
    }
    static void fireRetry() { QMetaObject::invokeMethod(const_cast<QTimer*>(&dialog()->retryTimer()), "timeout"); }
    kelvaretest::ScopedKeyStore store;
    kelvaretest::MessageBoxCatcher boxes;
    ExportHost host;
};

TEST_F(DialogTest, ExportToSlotFiveOntoPlayerTwoLandsAndCloses)
{
    bool closedByItself = false;
    const std::int16_t result = runDialog([&] {
        ASSERT_TRUE(pumpUntil(connected));
        EXPECT_EQ(control<QComboBox>("stills")->count(), 20);
        EXPECT_EQ(control<QComboBox>("stills")->itemText(0), "1. Empty");
        EXPECT_EQ(control<QLineEdit>("name")->text(), "logo");
        EXPECT_EQ(control<QLineEdit>("address")->text(), QString(kDefaultAddress));
        EXPECT_TRUE(control<QRadioButton>("player2")->isEnabled());
        EXPECT_FALSE(control<QRadioButton>("player3")->isEnabled()) << "the switcher has two players";
        EXPECT_TRUE(control<QCheckBox>("premultiply")->isChecked());
        control<QComboBox>("stills")->setCurrentIndex(5);
        control<QRadioButton>("player2")->click();
        control<QPushButton>("export")->click();
        EXPECT_FALSE(control<QLineEdit>("address")->isEnabled());
        EXPECT_FALSE(control<QPushButton>("export")->isEnabled());
        closedByItself = pumpUntil([] { return dialog() == nullptr; }, [] { sim().advanceFrames(1); });
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(closedByItself);
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_EQ(host.dataWord(), 0);
    EXPECT_EQ(host.liveHandles(), 0);

    // The still: 1920 x 1080 'yuva', transparent bands, red picture (Rec.709).
    std::vector<std::uint8_t> bytes;
    std::u16string name;
    ASSERT_TRUE(sim().device().stillContent(5, bytes, name));
    EXPECT_EQ(name, u"logo");
    ASSERT_EQ(bytes.size(), 1920u * 1080u * 4u);
    const std::size_t row = 540 * 1920;
    EXPECT_EQ(wordAt(bytes.data(), row + 0), ay10(64, 512, 64));
    EXPECT_EQ(wordAt(bytes.data(), row + 419), ay10(64, 512, 64));
    EXPECT_EQ(wordAt(bytes.data(), row + 960), ay10(250, 408, 940));
    EXPECT_EQ(wordAt(bytes.data(), row + 961), ay10(250, 959, 940));
    EXPECT_EQ(wordAt(bytes.data(), row + 1500), ay10(64, 512, 64));

    // Media player 2 shows still 5.
    com::Ref<IQMXSwitcherDiscovery> d;
    ASSERT_GE(CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                               reinterpret_cast<void**>(d.put())),
              0);
    com::Ref<IQMXSwitcher> sw;
    QMXSwitcherConnectToFailure reason{};
    BSTR a = com::allocBstrUtf8("127.0.0.1");
    d->ConnectTo(a, sw.put(), &reason);
    SysFreeString(a);
    ASSERT_TRUE(sw);
    com::Ref<IQMXSwitcherMediaPlayerIterator> it;
    ASSERT_GE(sw->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, reinterpret_cast<void**>(it.put())), 0);
    com::Ref<IQMXSwitcherMediaPlayer> first, second;
    ASSERT_EQ(it->Next(first.put()), S_OK);
    ASSERT_EQ(it->Next(second.put()), S_OK);
    QMXSwitcherMediaPlayerSourceType type{};
    std::uint32_t index = 0;
    ASSERT_GE(second->GetSource(&type, &index), 0);
    EXPECT_EQ(type, qmxMediaPlayerSourceTypeStill);
    EXPECT_EQ(index, 5u);
    ASSERT_GE(first->GetSource(&type, &index), 0);
    EXPECT_EQ(index, 0u) << "player 1 untouched";

    // The preferences hold the address and the slot.
    Preferences stored;
    stored.address.clear();
    ASSERT_TRUE(loadPreferences(stored));
    EXPECT_EQ(stored.address, kDefaultAddress);
    EXPECT_EQ(stored.stillIndex, 5);
}

// A saved slot the connected switcher does not have (saved with a model of
// more stills, or edited by hand) shows the first slot, and an export goes
// there; the saved slot is kept while nothing is exported.
TEST_F(DialogTest, ASavedSlotTheSwitcherLacksShowsTheFirstSlot)
{
    const struct {
        const char* what;
        std::int32_t saved;
    } cases[] = {{"past the 20 stills", 25}, {"negative", -4}, {"the largest number", 0x7FFFFFFF}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kelvaretest::resetSimulator();
        resetDialogState();
        Preferences p;
        p.address = kDefaultAddress;
        p.stillIndex = c.saved;
        ASSERT_TRUE(savePreferences(p));
        runDialog([&] {
            ASSERT_TRUE(pumpUntil(connected));
            EXPECT_EQ(control<QComboBox>("stills")->currentIndex(), 0);
        });
        Preferences kept;
        ASSERT_TRUE(loadPreferences(kept));
        EXPECT_EQ(kept.stillIndex, c.saved);

        runDialog([&] {
            ASSERT_TRUE(pumpUntil(connected));
            control<QPushButton>("export")->click();
            EXPECT_TRUE(pumpUntil([] { return dialog() == nullptr; }, [] { sim().advanceFrames(1); }));
        });
        EXPECT_TRUE(boxes.boxes.empty());
        std::vector<std::uint8_t> bytes;
        std::u16string name;
        EXPECT_TRUE(sim().device().stillContent(0, bytes, name));
        EXPECT_EQ(name, u"logo");
        ASSERT_TRUE(loadPreferences(kept));
        EXPECT_EQ(kept.stillIndex, 0);
    }
}

TEST_F(DialogTest, FailedTransfersReenableTheControls)
{
    struct Case {
        const char* what;
        std::function<void()> arrange;
        std::vector<QString> texts; // message boxes expected
    };
    const Case cases[] = {
        {"cancelled quietly",
         [] { sim().device().forceTransferOutcome("mediapool/stills", qmxFourCC("cncl"), 1); },
         {}},
        {"upload refused",
         [] { sim().injectFault("mediapool/stills", "Upload", E_FAIL, 1); },
         {"An error occured during export."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelvaretest::resetSimulator();
        boxes.boxes.clear();
        bool reenabled = false, stillOpen = false, secondCloses = false;
        runDialog([&] {
            ASSERT_TRUE(pumpUntil(connected));
            c.arrange();
            control<QComboBox>("stills")->setCurrentIndex(2);
            control<QPushButton>("export")->click();
            reenabled = pumpUntil([] { return dialog() && control<QPushButton>("export")->isEnabled(); },
                                  [] { sim().advanceFrames(1); });
            stillOpen = dialog() != nullptr;
            EXPECT_TRUE(control<QLineEdit>("address")->isEnabled());
            EXPECT_TRUE(control<QLabel>("progress")->text().isEmpty());
            // The lock was given back: the next export goes through.
            control<QPushButton>("export")->click();
            secondCloses = pumpUntil([] { return dialog() == nullptr; }, [] { sim().advanceFrames(1); });
        });
        EXPECT_TRUE(reenabled);
        EXPECT_TRUE(stillOpen);
        EXPECT_TRUE(secondCloses);
        std::vector<QString> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.text);
        EXPECT_EQ(texts, c.texts);
        for (const auto& b : boxes.boxes)
            EXPECT_EQ(b.title, "Error");
    }
}

// A document the export cannot read is told at once with its reason, and
// the controls come back: the dialog used to stay "Exporting..." with every
// control off until it was closed, having queued nothing.
TEST_F(DialogTest, ADocumentThatCannotBeReadIsToldAndTheControlsComeBack)
{
    auto planesOf = [](int depth, int count) {
        std::vector<editorhost::ChannelPlane> p(static_cast<std::size_t>(count));
        for (auto& c : p) {
            c.depth = depth;
            c.samples.assign(16 * 16, 100);
        }
        return p;
    };
    struct Case {
        const char* what;
        std::function<void(ExportHost&)> arrange;
        QString text;
    };
    const QString formatText = QStringLiteral("Unable to export an image of this format. RGB 8/16 Bit Required. "
                                              "Resize the image to be less than or equal to the current switcher "
                                              "resolution. ");
    const Case cases[] = {
        // The format refusal says which of depth and size is wrong.
        {"32 bits a channel", [&](ExportHost& h) { h.setDocument(16, 16, 32, planesOf(32, 3)); },
         formatText + "The image's channels are neither 8 nor 16 bits deep."},
        {"a channel of another size",
         [&](ExportHost& h) {
             h.setDocument(16, 16, 8, planesOf(8, 3));
             h.exportRecord().imageSize.rows = 8;
         },
         formatText + "The image's channels are not the size of the image, or it has no pixels."},
        {"two channels", [&](ExportHost& h) { h.setDocument(16, 16, 8, planesOf(8, 2)); },
         QString::fromStdU16String(errorText(prepareFailed))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kelvaretest::resetSimulator();
        boxes.boxes.clear();
        c.arrange(host);
        bool told = false, reenabled = false, secondCloses = false;
        QString progress;
        runDialog([&] {
            ASSERT_TRUE(pumpUntil(connected));
            control<QComboBox>("stills")->setCurrentIndex(3);
            // Nothing goes to the worker, so the answer is there when the
            // click returns.
            control<QPushButton>("export")->click();
            told = !boxes.boxes.empty();
            reenabled = dialog() && control<QPushButton>("export")->isEnabled();
            if (!reenabled)
                return;
            progress = control<QLabel>("progress")->text();
            EXPECT_TRUE(control<QLineEdit>("address")->isEnabled());
            // A document that reads goes through from the same dialog.
            std::vector<std::uint8_t> rgba(16u * 16u * 4u, 255);
            host.setDocumentRgba8(16, 16, rgba.data(), false);
            control<QPushButton>("export")->click();
            secondCloses = pumpUntil([] { return dialog() == nullptr; }, [] { sim().advanceFrames(1); });
        });
        EXPECT_TRUE(told);
        EXPECT_TRUE(reenabled);
        EXPECT_TRUE(progress.isEmpty()) << progress.toStdString();
        EXPECT_TRUE(secondCloses);
        std::vector<std::string> texts;
        for (const auto& b : boxes.boxes)
            texts.push_back(b.text.toStdString());
        EXPECT_EQ(texts, std::vector<std::string>{c.text.toStdString()});
        for (const auto& b : boxes.boxes)
            EXPECT_EQ(b.title, "Error");
        std::vector<std::uint8_t> bytes;
        std::u16string name;
        EXPECT_TRUE(sim().device().stillContent(3, bytes, name)) << "the second export landed";
    }
}

TEST_F(DialogTest, ClosingWhileExportingKeepsTheChoicesAndEndsTheWorker)
{
    runDialog([&] {
        ASSERT_TRUE(pumpUntil(connected));
        control<QComboBox>("stills")->setCurrentIndex(9);
        control<QPushButton>("export")->click();
        // Closed at once, with the worker busy and notifications on their way.
        control<QPushButton>("close")->click();
    });
    EXPECT_TRUE(dialog() == nullptr);
    sim().advanceFrames(100);
    sim().drain();
    Preferences stored;
    stored.stillIndex = -1;
    ASSERT_TRUE(loadPreferences(stored));
    EXPECT_EQ(stored.stillIndex, 9);
    EXPECT_EQ(stored.address, kDefaultAddress);
    EXPECT_EQ(host.liveHandles(), 0);
}

TEST_F(DialogTest, OldFirmwareShowsTheUpdateTextOnceAndDoesNotRetry)
{
    sim().setAddressOutcomes("10.0.0.7", {{qmxFourCC("cfif"), 0}});
    storeAddress("10.0.0.7");
    runDialog([&] {
        ASSERT_TRUE(pumpUntil([&] { return !boxes.boxes.empty() && !dialogState().connecting; }));
        for (int i = 0; i < 50; ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(dialog()->retryTimer().isActive());
        EXPECT_EQ(dialog()->windowTitle(), "No communication");
        EXPECT_FALSE(control<QPushButton>("export")->isEnabled());
        EXPECT_TRUE(control<QLineEdit>("address")->isEnabled());
    });
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "OVIK Switcher software update required");
    EXPECT_EQ(boxes.boxes[0].text, "Please connect the switcher via USB and run the OVIK Switcher Utility");
    EXPECT_EQ(sim().connectAttempts("10.0.0.7"), 1);
}

TEST_F(DialogTest, UnansweredAddressIsRetriedWithGrowingDelays)
{
    sim().setAddressOutcomes("10.0.0.9", {{qmxFourCC("cfnr"), 0}});
    storeAddress("10.0.0.9");
    std::vector<int> intervals, attempts;
    runDialog([&] {
        for (int round = 0; round < 6; ++round) {
            ASSERT_TRUE(pumpUntil([] { return dialog()->retryTimer().isActive(); }));
            intervals.push_back(dialog()->retryTimer().interval());
            attempts.push_back(sim().connectAttempts("10.0.0.9"));
            fireRetry();
        }
    });
    EXPECT_EQ(intervals, (std::vector<int>{250, 500, 1000, 2000, 4000, 4000}));
    EXPECT_EQ(attempts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(DialogTest, LostSwitcherReconnectsAfterADelay)
{
    bool back = false;
    runDialog([&] {
        ASSERT_TRUE(pumpUntil(connected));
        sim().device().disconnect();
        ASSERT_TRUE(pumpUntil([] { return dialog()->retryTimer().isActive(); }));
        EXPECT_FALSE(control<QPushButton>("export")->isEnabled());
        EXPECT_EQ(dialog()->windowTitle(), "No communication");
        EXPECT_EQ(control<QComboBox>("stills")->count(), 0) << "no slot list without a switcher";
        fireRetry();
        back = pumpUntil(connected);
        EXPECT_GT(control<QComboBox>("stills")->count(), 0);
    });
    EXPECT_TRUE(back);
}

TEST_F(DialogTest, AddressFieldTakesDigitsAndDotsAndShowsBadAddressesInRed)
{
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {{"10.0.0", false}, {"255.255.255.255", false}, {"1.2.3.256", false}, {"127.0.0.1", true}};
    runDialog([&] {
        ASSERT_TRUE(pumpUntil(connected));
        auto* address = control<QLineEdit>("address");
        address->setFocus();
        const QString before = address->text();
        for (const char* key : {"a", " ", "-"}) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromLatin1(key));
            QApplication::sendEvent(address, &press);
        }
        EXPECT_EQ(address->text(), before) << "letters are swallowed";
        EXPECT_EQ(address->maxLength(), 15);
        for (const Case& c : cases) {
            address->setText(c.text);
            if (c.valid) {
                EXPECT_TRUE(pumpUntil(connected)) << c.text;
            } else {
                EXPECT_FALSE(control<QPushButton>("export")->isEnabled()) << c.text;
                EXPECT_EQ(dialog()->windowTitle(), "No communication") << c.text;
            }
            EXPECT_EQ(address->palette().color(QPalette::Text), c.valid ? QColor(0, 0, 0) : QColor(255, 0, 0))
                << c.text;
        }
    });
    Preferences stored;
    ASSERT_TRUE(loadPreferences(stored));
    EXPECT_EQ(stored.address, "127.0.0.1") << "the last valid address is kept";
}

// A stored address longer than the field's 15 characters (edited by hand) is
// shown whole and refused; it is not cut to an address that connects
// somewhere else. The next address typed connects as usual.
TEST_F(DialogTest, AStoredAddressTooLongForTheFieldIsRefusedWhole)
{
    storeAddress("100.100.100.1009");
    runDialog([&] {
        auto* address = control<QLineEdit>("address");
        EXPECT_EQ(address->text(), QStringLiteral("100.100.100.1009"));
        EXPECT_EQ(address->palette().color(QPalette::Text), QColor(255, 0, 0));
        address->setText(QStringLiteral("127.0.0.1"));
        EXPECT_TRUE(pumpUntil(connected));
    });
    EXPECT_EQ(sim().connectAttempts("100.100.100.100"), 0);
}

TEST_F(DialogTest, MissingSdkShowsTheInstallationMessageAndKeepsThePreferences)
{
    storeAddress("10.20.30.40");
    std::int16_t result = 0;
    {
        com::ScopedClassRemoval gone(CLSID_QMXSwitcherDiscovery);
        result = runDialog([] {});
    }
    EXPECT_EQ(result, 1);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].title, "Corrupt Installation Detected");
    EXPECT_EQ(boxes.boxes[0].text, "Your Daduzovad installation is missing some components, please try re-installing "
                                   "the Vantrel OVIK Software.");
    Preferences stored;
    ASSERT_TRUE(loadPreferences(stored));
    EXPECT_EQ(stored.address, "10.20.30.40");
}

} // namespace

TEST_F(DialogTest, CaptionLabelsShowTheirWholeTextBesideTheirFields)
{
    storeAddress("127.0.0.1");
    runDialog([&] {
        ASSERT_TRUE(pumpUntil(connected));
        int checked = 0;
        for (QLabel* l : dialog()->findChildren<QLabel*>()) {
            if (!l->text().endsWith(':'))
                continue;
            ++checked;
            const QSize need = l->fontMetrics().size(Qt::TextSingleLine, l->text());
            EXPECT_GE(l->width(), need.width()) << l->text().toStdString();
            EXPECT_GE(l->height(), need.height()) << l->text().toStdString();
            EXPECT_GE(l->x(), 0) << l->text().toStdString();
            // The caption still ends where its field begins.
            EXPECT_LE(l->geometry().right(), control<QLineEdit>("address")->x()) << l->text().toStdString();
        }
        EXPECT_EQ(checked, 5);
        const QString dir = qEnvironmentVariable("SD_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            QDir().mkpath(dir);
            EXPECT_TRUE(
                dialog()->grab().toImage().save(QDir(dir).filePath(QStringLiteral("kelvare_export_dialog.png"))));
        }
    });
}
