// The main window: builds the pages (switcher, audio, camera, media), swaps
// them with the disconnected body as the connection comes and goes, and asks
// before exiting or disconnecting while a recording or a session save runs.
#include "SwitcherWindow.h"
#include "StartUp.h"

#include "AudioFrame.h"
#include "BuildInfo.h"
#include "CameraControlContainer.h"
#include "CameraControlModel.h"
#include "Dialogs.h"
#include "ImageScaling.h"
#include "KeyboardShortcuts.h"
#include "MacroProfileNodes.h"
#include "MacrosDialog.h"
#include "MainWindowFurniture.h"
#include "MediaLibController.h"
#include "MediaServices.h"
#include "ModalShortcutGuard.h"
#include "ProfileAreaNodes.h"
#include "ProfileMediaPool.h"
#include "Settings.h"
#include "SettingsDialogs.h"
#include "SwitcherControlView.h"
#include "SwitcherFrameRateTracker.h"
#include "SwitcherMenus.h"
#include "Tabs.h"
#include "TimerFlipFlop.h"
#include "UiColours.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPaintEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char* const kWarningWhite = ":/Common_icon_warning_white.png";
const char* const kWarningRed = ":/Common_icon_warning_red.png";
// The overlay of a running macro reaches this far above the pages.
constexpr int kOverlayRise = 23;
} // namespace

SwitcherWindow::SwitcherWindow() : QMainWindow(nullptr)
{
    startGdiplus();
    setMinimumSize(1360, 756);
    setFocusPolicy(Qt::ClickFocus);
    m_waitRound = [] {
        QThread::msleep(1);
        QCoreApplication::processEvents();
    };

    programFlashTimer = new TimerFlipFlop(this);
    m_frameRate = new SwitcherFrameRateTracker(this);

    m_captureController = new MediaLibController(this);
    connect(&m_switcher, &APISwitcher::videoModeChanged, m_captureController, &MediaLibController::setCaptureVideoMode);

    auto* central = new QWidget(this);
    setCentralWidget(central);
    m_header = new MainHeader(central);
    m_disconnectedBody = new DisconnectedBody(central);
    m_pageStack = new QStackedWidget(central);
    m_pageStack->hide();

    m_switcherPage = new SwitcherControlView(m_captureController, m_pageStack);
    m_pageStack->insertWidget(kSwitcherPageIndex, m_switcherPage);
    // The media, audio and camera pages are hundreds of styled controls and
    // a pool of thumbnails that nobody sees at start: each is built when its
    // tab first opens or something asks for it, and until then an empty
    // stand-in keeps its place in the stack.
    for (int index : {kMediaPageIndex, kAudioPageIndex, kCameraPageIndex})
        m_pageStack->insertWidget(index, new QWidget(m_pageStack));
    connect(KeyboardShortcuts::instance(), &KeyboardShortcuts::controlLockChanged, m_switcherPage,
            &SwitcherControlView::controlLockChanged);
    // The bus rows light their Shift bank from the keyboard, and tell the
    // shortcuts which bank the number keys reach.
    connect(Keyboard::instance(), &Keyboard::globalKeyPressed, m_switcherPage,
            [this](QMXKey key) { m_switcherPage->onGlobalKeyPressed(int(key)); });
    connect(Keyboard::instance(), &Keyboard::globalKeyReleased, m_switcherPage,
            [this](QMXKey key) { m_switcherPage->onGlobalKeyReleased(int(key)); });
    connect(m_switcherPage, &SwitcherControlView::shortcutShiftOffsetChanged, KeyboardShortcuts::instance(),
            &KeyboardShortcuts::setShiftOffset);

    // The settings dialog (three pages of controls) is made when first
    // opened or asked for; until then the fan-out has nothing to tell it.
    m_footer = new MainFooter(central);
    m_footer->hide();
    connect(m_footer->tabs(), &Tabs::tabActivated, this, &SwitcherWindow::showPage);
    connect(m_footer, &MainFooter::settingsButtonClicked, this, [this] { settingsDialog()->show(); });

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_disconnectedBody);
    layout->addWidget(m_pageStack);
    layout->addWidget(m_footer);

    // The macros window is made when first opened or asked for, like the
    // preferences dialog below.
    registerMacroProfileNodes();
    registerMediaPoolProfileNodes();
    registerSwitcherStateProfileNodes();
    m_macroStatusOverlay = new MacroStatusOverlay(central);
    m_pageStack->installEventFilter(this);

    buildMenus();
    new ModalShortcutGuard(this);

    connect(m_footer->profileIndicator(), &ProfileIndicator::cancelPressed, m_profileMenu, &ProfileMenu::cancelTask);
    connect(m_footer->profileIndicator(), &ProfileIndicator::detailsPressed, m_profileMenu, &ProfileMenu::showDetails);
    connect(m_profileMenu, &ProfileMenu::taskStatusChanged, this, &SwitcherWindow::onProfileTaskStatusChanged);
    connect(&m_connectThread, &SwitcherConnectThread::disconnected, m_profileMenu, &ProfileMenu::onDisconnect);
    connect(&m_connectThread, &SwitcherConnectThread::connected, this, &SwitcherWindow::connectingFinished);
    connect(&m_connectThread, &SwitcherConnectThread::disconnected, this, &SwitcherWindow::disconnected);
    connect(&m_connectThread, &SwitcherConnectThread::displayPreferences, this,
            &SwitcherWindow::displayPreferencesDialog);
    connect(&m_connectThread, &SwitcherConnectThread::displayOldFirmware, this,
            &SwitcherWindow::displayOldFirmwareDialog);

    m_hasDiscovery = m_connectThread.createDiscovery();

    // The preferences dialog (twenty button-mapping rows) is made when first
    // shown or asked for; until then the fan-out has nothing to tell it.

    // So is the firmware pop-up, the first time a switcher asks for newer
    // software; the same one serves every later report.

    m_midiController = std::make_unique<MidiController>();
    m_midiMixer = std::make_shared<MidiMixer>();
    m_midiMixer->setMap(new MidiMapMackieControl);
    m_midiController->open(m_midiMixer);

    m_mediaSync = new MediaSync(this);
    // An autosave is taken once the pool's media is in the transfer cache,
    // so that it holds the pictures as well as their names.
    m_profileMenu->autosave()->setMediaReady(
        [sync = m_mediaSync](IQMXSwitcher* switcher) { return sync->isSettled(switcher); });
    connect(m_mediaSync, &MediaSync::settled, m_profileMenu->autosave(), &ProfileAutosave::mediaSettled);

    distributeSwitcher(nullptr);

    if (!Settings::instance()->restoreWindowGeometry(this))
        centreOnScreen();

    Keyboard::instance()->addListener(this);
}

SwitcherWindow::~SwitcherWindow()
{
    m_fanOutObserver = nullptr;
    Keyboard::instance()->removeListener(this);
    m_connectThread.killConnect();
    m_connectThread.detachSwitcher();
    distributeSwitcher(nullptr);
    delete m_macrosDialog;
    m_macrosDialog = nullptr;
    delete m_macroStatusOverlay;
    m_macroStatusOverlay = nullptr;
    delete m_firmwarePopup;
    m_firmwarePopup = nullptr;
    delete m_presetsMenu;
    m_presetsMenu = nullptr;
    delete m_profileMenu;
    m_profileMenu = nullptr;
    stopGdiplus();
    m_midiMixer.reset();
    m_midiController.reset();
    m_auxMenus.clear();
    // The connection thread and the switcher wrapper go with the members;
    // the QMainWindow teardown deletes the remaining Qt children.
    if (programFlashTimer && programFlashTimer->parent() == this)
        programFlashTimer = nullptr;
}

SettingsDialog* SwitcherWindow::settingsDialog()
{
    if (!m_settingsDialog) {
        m_settingsDialog = new SettingsDialog(centralWidget());
        m_settingsDialog->setSwitcher(m_switcher.object().get());
    }
    return m_settingsDialog;
}

MacrosDialog* SwitcherWindow::macrosDialog()
{
    if (!m_macrosDialog) {
        m_macrosDialog = new MacrosDialog(this);
        m_macrosDialog->setSwitcher(m_switcher.object().get());
    }
    return m_macrosDialog;
}

PopupDialog* SwitcherWindow::firmwarePopup()
{
    if (!m_firmwarePopup)
        m_firmwarePopup = new PopupDialog(QLatin1String(kWarningRed), tr("Your switcher requires a software update"),
                                          tr("Please connect your switcher via USB and run the\nOVIK switcher utility"),
                                          tr("OK"), QString(), this);
    return m_firmwarePopup;
}

bool SwitcherWindow::isFirmwarePopupVisible() const { return m_firmwarePopup && m_firmwarePopup->isVisible(); }

PreferencesDialog* SwitcherWindow::preferencesDialog()
{
    if (!m_preferencesDialog) {
        m_preferencesDialog = new PreferencesDialog(
            this, [this] { return hasSwitcher(); }, [this] { return confirmStop(false); });
        connect(m_preferencesDialog, &PreferencesDialog::closed, this, &SwitcherWindow::preferencesClosed);
        m_preferencesDialog->setSwitcher(m_switcher.object().get());
    }
    return m_preferencesDialog;
}

// ---------------------------------------------------------------- pages

template <typename Page>
Page* SwitcherWindow::pageOnDemand(Page*& page, int index)
{
    if (!page) {
        page = new Page(m_pageStack);
        installPage(index, page);
        page->setSwitcher(m_switcher.object().get());
    }
    return page;
}

AudioFrame* SwitcherWindow::audioPage() { return pageOnDemand(m_audioPage, kAudioPageIndex); }

MediaWidget* SwitcherWindow::mediaPage() { return pageOnDemand(m_mediaPage, kMediaPageIndex); }

// The page only shows the camera model, which follows the switcher from the
// connection on (see distributeSwitcher): handing it the switcher again
// would make new cameras and drop what a profile restored into them.
CameraControlContainer* SwitcherWindow::cameraPage()
{
    if (!m_cameraPage) {
        m_cameraPage = new CameraControlContainer(m_pageStack);
        installPage(kCameraPageIndex, m_cameraPage);
    }
    return m_cameraPage;
}

bool SwitcherWindow::isPageBuilt(int index) const
{
    switch (index) {
    case kMediaPageIndex:
        return m_mediaPage != nullptr;
    case kAudioPageIndex:
        return m_audioPage != nullptr;
    case kCameraPageIndex:
        return m_cameraPage != nullptr;
    default:
        return true;
    }
}

void SwitcherWindow::installPage(int index, QWidget* page)
{
    QWidget* standIn = m_pageStack->widget(index);
    m_pageStack->insertWidget(index, page);
    m_pageStack->removeWidget(standIn);
    delete standIn;
}

void SwitcherWindow::showPage(int index)
{
    switch (index) {
    case kMediaPageIndex:
        mediaPage();
        break;
    case kAudioPageIndex:
        audioPage();
        break;
    case kCameraPageIndex:
        cameraPage();
        break;
    default:
        break;
    }
    m_pageStack->setCurrentIndex(index);
}

bool SwitcherWindow::isMediaLibraryReady() const { return m_captureController->isDeviceLayerReady(); }

bool SwitcherWindow::hasSwitcher() const { return static_cast<bool>(m_switcher.object()); }

void SwitcherWindow::setRecordingWaitRound(WaitRound round) { m_waitRound = std::move(round); }

void SwitcherWindow::setFanOutObserver(FanOutObserver observer) { m_fanOutObserver = std::move(observer); }

void SwitcherWindow::paintEvent(QPaintEvent* event)
{
    // The window's own background, where no page covers it: the program's
    // style sheet is not given to the main window (ProgramSheet).
    QPainter painter(this);
    painter.fillRect(event->rect(), UiColours::panelBackground);
}

// ---------------------------------------------------------------- menus

void SwitcherWindow::buildMenus()
{
    auto* bar = new QMenuBar(nullptr);
    setMenuBar(bar);

    auto* preferences = new QAction(tr("Preferences"), this);
    preferences->setShortcuts({QKeySequence(Qt::CTRL + Qt::Key_Comma)});
    preferences->setStatusTip(tr("Modify Preferences"));
    connect(preferences, &QAction::triggered, this, &SwitcherWindow::displayPreferencesDialog);

    auto* exitAction = new QAction(tr("Exit"), this);
    exitAction->setShortcuts(QKeySequence::Quit);
    exitAction->setStatusTip(tr("Exit"));
    connect(exitAction, &QAction::triggered, this, &QWidget::close);

    QMenu* file = new QMenu(tr("&File"), bar);
    bar->addMenu(file);
    file->addSeparator();
    m_profileMenu = new ProfileMenu(this, file);
    connect(m_profileMenu, &ProfileMenu::taskStatusChanged, m_footer->profileIndicator(), &ProfileIndicator::update);
    connect(m_profileMenu, &ProfileMenu::detailsOffered, m_footer->profileIndicator(),
            &ProfileIndicator::setDetailsOffered);
    file->addSeparator();
    m_presetsMenu = new PresetsMenu(file);
    file->addSeparator();
    file->addAction(preferences);
    file->addSeparator();
    file->addAction(exitAction);

    m_helpMenu = new QMenu(tr("&Help"), bar);
    QAction* about = m_helpMenu->addAction(tr("About"));
    connect(about, &QAction::triggered, this, &SwitcherWindow::displayAboutDialog);

    m_macrosMenu = new QMenu(tr("Macros"), bar);
    QAction* macros = m_macrosMenu->addAction(tr("Macros"));
    macros->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_M));
    connect(macros, &QAction::triggered, this, &SwitcherWindow::toggleMacroDialog);

    bar->addMenu(m_macrosMenu);
    bar->addMenu(m_helpMenu);
}

void SwitcherWindow::rebuildAuxMenus()
{
    QMenuBar* bar = menuBar();
    for (QMenu* open : bar->findChildren<QMenu*>())
        if (open->isVisible())
            open->close();
    for (AuxMenu* menu : qAsConst(m_auxMenus)) {
        menu->close();
        bar->removeAction(menu->menuAction());
    }
    qDeleteAll(m_auxMenus);
    m_auxMenus.clear();

    const COMPtr<IQMXSwitcher> switcher = m_switcher.object();
    if (!switcher) {
        m_macrosMenu->menuAction()->setVisible(false);
        return;
    }
    m_macrosMenu->menuAction()->setVisible(true);
    COMPtr<IQMXSwitcherInputIterator> it;
    if (switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return;
    int auxIndex = 0;
    for (;;) {
        COMPtr<IQMXSwitcherInput> input;
        if (it->Next(input.releaseAndGetAddressOf()) != S_OK || !input)
            break;
        const COMPtr<IQMXSwitcherInputAux> aux = input.query<IQMXSwitcherInputAux>();
        if (!aux)
            continue;
        // Owned by the bar that shows it: it shares the bar's sheet (ProgramSheet)
        // instead of taking a copy of its own as a window of the main window would.
        auto* menu = new AuxMenu(switcher.get(), aux.get(), auxIndex++, bar);
        m_auxMenus.append(menu);
        bar->insertMenu(m_helpMenu->menuAction(), menu);
    }
}

// ---------------------------------------------------------------- fan-out

void SwitcherWindow::showRecordingStopped(bool connected)
{
    auto* popup = new PopupDialog(
        QLatin1String(kWarningRed), tr("Recording Stopped"),
        connected ? tr("The recording was stopped because the connection changed to another switcher. What was "
                       "recorded until then is kept.")
                  : tr("The recording was stopped because the switcher was disconnected. What was recorded until "
                       "then is kept."),
        tr("OK", "dialog button"), QString(), this);
    popup->setObjectName(QStringLiteral("recordingStoppedPopup"));
    popup->setAttribute(Qt::WA_DeleteOnClose);
    // Not modal, so that the window (and Exit) can still be used while it is up.
    popup->show();
}

void SwitcherWindow::step(const char* name, IQMXSwitcher* switcher)
{
    if (switcher)
        startupMark(name);
    if (m_fanOutObserver)
        m_fanOutObserver(name, switcher);
}

void SwitcherWindow::distributeSwitcher(IQMXSwitcher* s)
{
    if (!s)
        PopupDialog::rejectAll();

    bool recordingStopped = false;
    if (hasSwitcher()) {
        // The recording ends before anything learns that the switcher
        // changed; the wait keeps the window responsive.
        // A take that a stop already ends (the user's Stop still finishing
        // the file) is not the disconnect's doing: no claim that it is.
        recordingStopped = m_captureController->isRecording() && !m_captureController->isTakeEnding();
        m_captureController->stopRecord();
        for (int round = 0; round < kRecordingWaitRounds && m_captureController->isRecording(); ++round)
            m_waitRound();
        m_captureController->setCaptureEnabled(false);
    }

    step("switcher wrapper", s);
    m_switcher.setObject(s);
    m_switcher.flush();

    step("frame rate", s);
    m_frameRate->setSwitcher(s);

    step("menus", s);
    rebuildAuxMenus();

    step("presets menu", s);
    m_presetsMenu->setSwitcher(s);

    // Before the profile menu, whose autosave reads the cameras at once: the
    // camera settings belong in every profile, camera tab opened or not.
    step("camera model", s);
    CameraControlModel::instance()->setSwitcher(s);
    if (s && CameraControlModel::instance()->monitorModel())
        CameraControlModel::instance()->monitorModel()->flush();

    step("profile menu", s);
    m_profileMenu->setSwitcher(s);

    step("transfer cache", s);
    TransferCache::instance()->setSwitcher(s);

    step("transfer queue", s);
    TransferQueue::instance()->setSwitcher(s);

    step("visibility", s);
    m_pageStack->setVisible(s != nullptr);
    m_footer->setVisible(s != nullptr);
    m_disconnectedBody->setVisible(s == nullptr);

    step("media page", s);
    if (m_mediaPage)
        m_mediaPage->setSwitcher(s);

    step("settings dialog", s);
    if (m_settingsDialog)
        m_settingsDialog->setSwitcher(s);

    step("MIDI mixer", s);
    COMPtr<IUnknown> audioMixer;
    if (s) {
        s->QueryInterface(IID_IQMXSwitcherAudioMixer, audioMixer.releaseAndGetVoidAddressOf());
        m_midiMixer->setAudioMixer(reinterpret_cast<IQMXSwitcherAudioMixer*>(audioMixer.get()));
    } else {
        m_midiMixer->setAudioMixer(nullptr);
    }

    step("title", s);
    if (s) {
        QString name;
        if (m_switcher.getProductName(name))
            setWindowTitle(name);
    } else {
        m_captureController->stopRecord();
        setWindowTitle(tr("Not Connected"));
    }
    audioMixer.release();

    step("switcher page", s);
    m_switcherPage->setSwitcher(s);

    step("audio page", s);
    if (m_audioPage)
        m_audioPage->setSwitcher(s);

    step("media sync", s);
    m_mediaSync->setSwitcher(s);

    step("footer", s);
    m_footer->setSwitcher(s);

    step("keyboard shortcuts", s);
    KeyboardShortcuts::instance()->setSwitcher(s);

    step("preferences dialog", s);
    if (m_preferencesDialog)
        m_preferencesDialog->setSwitcher(s);

    step("macros window", s);
    if (m_macrosDialog)
        m_macrosDialog->setSwitcher(s);

    step("macro status overlay", s);
    if (m_macroStatusOverlay)
        m_macroStatusOverlay->setSwitcher(s);

    // Once the window has settled: an operator must learn that the take
    // ended with the connection, not find out later.
    // A take that left nothing, or a file it could not finish, has said so
    // itself; "what was recorded is kept" would contradict it.
    if (recordingStopped && !m_captureController->lastTakeLeftNothing() && !m_captureController->lastTakeUnfinished())
        QTimer::singleShot(0, this, [this, connected = s != nullptr] { showRecordingStopped(connected); });
}

// ---------------------------------------------------------------- slots

void SwitcherWindow::connectToSwitcher(QString addr)
{
    distributeSwitcher(nullptr);
    m_connectThread.startConnect(addr);
}

void SwitcherWindow::connectingFinished()
{
    COMPtr<IQMXSwitcher> s;
    s.attach(m_connectThread.takeSwitcher());
    startupMark("connected");
    // The notice comes queued, so the switcher may have been lost since the
    // thread found it alive: it is not shown (every page built on a
    // switcher that answers nothing) but takes the way of any loss, and its
    // own notice of the loss, still to come, is dropped.
    if (s && APISwitcher::connectionEnded(s.get())) {
        m_connectThread.reconnect();
        return;
    }
    distributeSwitcher(s.get());
    startupMark("handed out");
}

void SwitcherWindow::disconnected() { distributeSwitcher(nullptr); }

void SwitcherWindow::displayPreferencesDialog()
{
    if ((m_preferencesDialog && m_preferencesDialog->isVisible()) || isFirmwarePopupVisible())
        return;
    m_connectThread.killConnect();
    m_connectThread.setFirmwarePopupArmed(true);
    m_connectThread.setPreferencesOnNoResponse(false);
    preferencesDialog()->show();
}

void SwitcherWindow::preferencesClosed(bool ipChanged)
{
    if (hasSwitcher() && !ipChanged)
        return;
    m_connectThread.wait();
    const QString address = Settings::instance()->ipAddress();
    distributeSwitcher(nullptr);
    m_connectThread.startConnect(address);
}

void SwitcherWindow::displayOldFirmwareDialog()
{
    if (!(m_preferencesDialog && m_preferencesDialog->isVisible()) && !isFirmwarePopupVisible())
        firmwarePopup()->exec();
    const QString address = Settings::instance()->ipAddress();
    distributeSwitcher(nullptr);
    m_connectThread.startConnect(address);
}

void SwitcherWindow::displayAboutDialog()
{
    SwitcherAboutBox about(this);
    about.setPixmap(SwitcherPixmap(QStringLiteral(":/Common_Icon.png")));
    about.setProductName(QStringLiteral("Switchdesk"));
    about.setYear(QLatin1String(switchdeskYear()));
    about.setVersion(QLatin1String(switchdeskVersion()));
    about.exec();
}

void SwitcherWindow::toggleMacroDialog()
{
    // The Macros menu is hidden without a switcher, but its shortcut stays
    // with the window: there is nothing to show or record then.
    if (!hasSwitcher()) {
        if (m_macrosDialog)
            m_macrosDialog->hide();
        return;
    }
    MacrosDialog* dialog = macrosDialog();
    dialog->setVisible(!dialog->isVisible());
}

void SwitcherWindow::onProfileTaskStatusChanged(ProfileMenu::TaskStatus status) { m_profileTaskStatus = status; }

// ---------------------------------------------------------------- guards

bool SwitcherWindow::askGuard(const QString& title, const QString& exitingText, const QString& disconnectingText,
                              bool exiting)
{
    PopupDialog popup(QLatin1String(kWarningWhite), title, exiting ? exitingText : disconnectingText,
                      exiting ? tr("Exit") : tr("Disconnect"), exiting ? tr("Don't Exit") : tr("Don\u2019t Disconnect"),
                      this);
    return popup.exec() == QDialog::Accepted;
}

bool SwitcherWindow::confirmStopRecording(bool exiting)
{
    if (!m_captureController->isRecording())
        return true;
    return askGuard(tr("OVIK is currently recording"),
                    tr("Exiting will stop your recording and could\ndamage your file."),
                    tr("Disconnecting will stop your recording and could\ndamage your file."), exiting);
}

bool SwitcherWindow::confirmStopSaving(bool exiting)
{
    if (m_profileTaskStatus != ProfileMenu::Saving)
        return true;
    return askGuard(tr("OVIK is trying to save"), tr("Exiting will stop saving your session."),
                    tr("Disconnecting will stop saving your session."), exiting);
}

bool SwitcherWindow::confirmStop(bool exiting) { return confirmStopRecording(exiting) && confirmStopSaving(exiting); }

// ---------------------------------------------------------------- events

void SwitcherWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
    Settings::instance()->saveWindowGeometry(this);
}

bool SwitcherWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pageStack && m_macroStatusOverlay) {
        if (event->type() == QEvent::Move)
            m_macroStatusOverlay->move(m_pageStack->pos() - QPoint(0, kOverlayRise));
        else if (event->type() == QEvent::Resize)
            m_macroStatusOverlay->resize(m_pageStack->size() + QSize(0, kOverlayRise));
    }
    return QMainWindow::eventFilter(watched, event);
}

void SwitcherWindow::keyPressEvent(QKeyEvent* event)
{
    QMainWindow::keyPressEvent(event);
    if (!event->isAutoRepeat())
        Q_EMIT nativeKeyDown(Keyboard::keyCodeOf(event));
}

void SwitcherWindow::keyReleaseEvent(QKeyEvent* event)
{
    QMainWindow::keyReleaseEvent(event);
    if (!event->isAutoRepeat())
        Q_EMIT nativeKeyUp(Keyboard::keyCodeOf(event));
}

int SwitcherWindow::currentBlockIndex() const
{
    if (m_footer->tabs()->currentIndex() != 0)
        return -1;
    return m_switcherPage->firstVisibleBlockIndex();
}

void SwitcherWindow::keyDown(int key)
{
    if (!hasSwitcher())
        return;
    KeyboardShortcuts::instance()->onKeyPressed(key, currentBlockIndex());
    // Nor do the pages or blocks step behind a modal dialog.
    if (ModalShortcutGuard::modalDialogUp())
        return;
    Keyboard* keyboard = Keyboard::instance();
    const bool horizontal = key == QMXKeyLeft || key == QMXKeyRight;
    const int direction = key == QMXKeyLeft ? -1 : 1;
    if (horizontal && keyboard->isPressed(QMXKeyShift))
        m_footer->tabs()->stepTab(direction);
    else if (horizontal && keyboard->isPressed(QMXKeyAlt))
        m_switcherPage->selectAdjacentBlock(direction);
}

void SwitcherWindow::keyUp(int key)
{
    if (!hasSwitcher())
        return;
    KeyboardShortcuts::instance()->onKeyReleased(key, currentBlockIndex());
}

void SwitcherWindow::centreOnScreen()
{
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    const QSize frame = frameGeometry().size();
    const int x = available.left() + (available.width() - frame.width()) / 2;
    int y = available.top() + (available.height() - frame.height()) / 2;
    if (y < available.top())
        y = available.top();
    move(x, y);
}
