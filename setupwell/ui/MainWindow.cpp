// The main window: the device taken, readiness, updates, settings, and the
// device leaving at any step.
#include "ui/MainWindow.h"
#include "model/SwitcherPortavio.h"
#include "model/SwitcherXmega.h"
#include "ui/AboutUI.h"
#include "ui/AddressRules.h"
#include "ui/Fonts.h"
#include "ui/IpAddressEdit.h"
#include "usb/DeviceChangeWindow.h"

#include <QAbstractButton>

#include <algorithm>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpacerItem>
#include <QStyle>
#include <QTextEdit>
#include <QThread>

using namespace QMX::SwitcherConfig;

namespace {

const Qt::WindowFlags kTitleBarOnly = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

QString trc(const char* text) { return QCoreApplication::translate("SwitcherConfig", text); }
QString hex(std::uint32_t value, int width) { return QStringLiteral("%1").arg(value, width, 16, QLatin1Char('0')); }
QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* makeLabel(const QString& text, QWidget* parent, const char* name, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

template <class T> T* make(QWidget* parent, const char* name, QRect geometry)
{
    auto* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    w->setGeometry(geometry);
    return w;
}

// Processes events for up to `stepMs`, then sleeps what is left of it.
void passStep(int stepMs)
{
    QElapsedTimer t;
    t.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, stepMs);
    const qint64 left = stepMs - t.elapsed();
    if (left > 0)
        QThread::msleep(static_cast<unsigned long>(left));
}

// Required CPU file-system id per switcher product.
int requiredFilesystemId(std::uint16_t pid)
{
    switch (pid) {
    case 0xBD52:
    case 0xBD6E:
    case 0xBD81:
    case 0xBD87:
    case 0xBDA0:
        return 0;
    case 0xBD48:
    case 0xBD5C:
        return 1;
    default:
        return -1;
    }
}

} // namespace

MainWindow::MainWindow(const Timings& timings, QWidget* parent) : QMainWindow(parent), m_timings(timings)
{
    qRegisterMetaType<ISwitcher*>("ISwitcher*");
    qRegisterMetaType<DeviceUpdater::UpdateResult>("DeviceUpdater::UpdateResult");
    buildForm();
    applyPushButton->setEnabled(false);
    setWindowTitle(trc("Not Connected"));

    // Room for the menu bar above the form.
    setFixedSize(395, 446);
    centralWidget()->resize(395, 446);
    widget_body->move(widget_body->x(), widget_body->y() + 20);
    widget_footer->move(widget_footer->x(), widget_footer->y() + 20);
    applyPushButton->setGeometry(applyPushButton->x(), applyPushButton->y(), 100, 25);
    hintLabel->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 11, QFont::Normal, false));
    setGpiTallySectionsVisible(false);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move((g.width() - width()) / 2, (g.height() - height()) / 2);
    }

    auto* menuBar = new QMenuBar(centralWidget());
    menuBar->setObjectName(QStringLiteral("menuBar"));
    QMenu* help = menuBar->addMenu(trc("&Help"));
    m_helpMenuAction = help->menuAction();
    QAction* about = help->addAction(trc("About"));
    connect(about, &QAction::triggered, this, &MainWindow::displayAboutDialog);
    // The form leaves 20 pixels for the bar; a bar lower than its items hides
    // them behind its extension button, so it takes the height its font needs
    // (it overlaps only the empty top margin of the body).
    menuBar->setGeometry(0, 0, 395, std::max(20, menuBar->fontMetrics().height() + 12));

    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);

    connect(&m_updater, &DeviceUpdater::progressed, this, &MainWindow::updateProgressed);
    connect(&m_updater, &DeviceUpdater::complete, this, &MainWindow::updateComplete);
    connect(applyPushButton, &QPushButton::clicked, this, &MainWindow::settingsApply);
    const std::pair<QTimer*, void (MainWindow::*)()> timers[] = {
        {&m_readyCheckTimer, &MainWindow::deviceReadyCheck},
        {&m_readyTimeoutTimer, &MainWindow::deviceReadyTimedOut},
        {&m_animationTimer, &MainWindow::progressAnimate},
        {&m_saveCheckTimer, &MainWindow::saveSettingsCheck},
        {&m_saveTimeoutTimer, &MainWindow::saveSettingsTimedOut},
        {&m_notifierPollTimer, &MainWindow::pollNotifier},
        {&m_dhcpPollTimer, &MainWindow::pollDhcp},
        {&m_tallyPowerTimer, &MainWindow::pollForGpiTallyStillPowered},
    };
    for (const auto& [timer, slot] : timers)
        connect(timer, &QTimer::timeout, this, slot);
    connect(easterEggWidget, &EasterEggWidget::activated, this, &MainWindow::easterEggActivated);
    for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit, switcherIpEdit})
        connect(e, &QLineEdit::textEdited, this, &MainWindow::settingsChanged);
    connect(radioButton_useDHCP, &QRadioButton::toggled, this, &MainWindow::networkModeChanged);
    connect(buttonGroup, &QButtonGroup::idClicked, this, &MainWindow::settingsChanged);
    QTimer::singleShot(0, this, &MainWindow::started);
}

MainWindow::~MainWindow()
{
    for (QTimer* t : {&m_readyCheckTimer, &m_readyTimeoutTimer, &m_animationTimer, &m_saveCheckTimer,
                      &m_saveTimeoutTimer, &m_notifierPollTimer, &m_dhcpPollTimer, &m_tallyPowerTimer})
        t->stop();
    m_updater.wait();
    if (m_panelNotifier)
        m_panelNotifier->destroy();
    if (m_switcherUsbNotifier)
        m_switcherUsbNotifier->destroy();
    if (m_switcherXmegaNotifier)
        m_switcherXmegaNotifier->destroy();
    if (m_switcherPortavioNotifier)
        m_switcherPortavioNotifier->destroy();
    if (m_gpiTallyNotifier)
        m_gpiTallyNotifier->destroy();
    m_currentSwitcher.reset();
    m_currentPanel.reset();
    m_currentGpiTally.reset();
}

void MainWindow::buildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("SwitcherConfig"));
    setCentralWidget(form);
    widget_body = make<QWidget>(form, "widget_body", {0, 0, 395, 382});
    groupBox = make<QGroupBox>(widget_body, "groupBox", {20, 20, 355, 356});

    topContainer = make<QWidget>(groupBox, "topContainer", {0, 0, 355, 78});
    radioButton_useStatic = make<QRadioButton>(topContainer, "radioButton_useStatic", {158, 45, 134, 21});
    radioButton_useStatic->setText(trc("Using a static IP"));
    radioButton_useDHCP = make<QRadioButton>(topContainer, "radioButton_useDHCP", {158, 23, 130, 21});
    radioButton_useDHCP->setText(trc("Using DHCP"));
    label_networkMode = makeLabel(trc("Configure address:"), topContainer, "label_networkMode", {29, 22, 123, 22});

    midContainer = make<QWidget>(groupBox, "midContainer", {0, 78, 355, 106});
    gatewayEdit = make<IpAddressEdit>(midContainer, "gatewayEdit", {158, 73, 170, 20});
    label_subnet = makeLabel(trc("Subnet mask:"), midContainer, "label_subnet", {25, 42, 126, 22});
    label_address = makeLabel(trc("IP address:"), midContainer, "label_address", {25, 11, 126, 22});
    subnetEdit = make<IpAddressEdit>(midContainer, "subnetEdit", {158, 42, 170, 20});
    ipAddressEdit = make<IpAddressEdit>(midContainer, "ipAddressEdit", {158, 11, 170, 20});
    label_gateway = makeLabel(trc("Gateway:"), midContainer, "label_gateway", {25, 73, 126, 22});

    botContainer = make<QWidget>(groupBox, "botContainer", {0, 184, 355, 162});
    switcherIpEdit = make<IpAddressEdit>(botContainer, "switcherIpEdit", {158, 32, 170, 20});
    label_switcherAddress =
        makeLabel(trc("Switcher address:"), botContainer, "label_switcherAddress", {25, 31, 126, 22});
    line = make<QFrame>(botContainer, "line", {13, 0, 328, 20});
    radioButton_tallyInputs1to8 =
        make<QRadioButton>(botContainer, "radioButton_tallyInputs1to8", {158, 90, 171, 21});
    radioButton_tallyInputs1to8->setText(trc("Switcher Inputs 1-8"));
    label_tally = makeLabel(trc("Set tally outputs to:"), botContainer, "label_tally", {21, 89, 131, 22});
    radioButton_tallyInputs9to16 =
        make<QRadioButton>(botContainer, "radioButton_tallyInputs9to16", {158, 112, 171, 21});
    radioButton_tallyInputs9to16->setText(trc("Switcher Inputs 9-16"));
    line_2 = make<QFrame>(botContainer, "line_2", {13, 62, 328, 20});
    radioButton_tallyInputs17to24 =
        make<QRadioButton>(botContainer, "radioButton_tallyInputs17to24", {158, 134, 170, 21});
    radioButton_tallyInputs17to24->setText(trc("Switcher Inputs 17-24"));
    for (QFrame* f : {line, line_2}) {
        f->setFrameShape(QFrame::HLine);
        f->setFrameShadow(QFrame::Sunken);
    }

    widget_footer = make<QWidget>(form, "widget_footer", {0, 386, 395, 40});
    widget_footer->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    widget_footer->setMaximumSize(395, 40);
    easterEggWidget = make<EasterEggWidget>(widget_footer, "easterEggWidget", {0, 25, 15, 15});
    applyPushButton = make<QPushButton>(widget_footer, "applyPushButton", {273, 1, 110, 32});
    applyPushButton->setText(trc("Apply"));
    hintLabel = make<QLabel>(widget_footer, "hintLabel", {20, 7, 220, 17});
    hintLabel->setText(trc("Connect to switcher or panel via USB!"));

    buttonGroup = new QButtonGroup(this);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->setExclusive(true);
    buttonGroup->addButton(radioButton_tallyInputs1to8, 0);
    buttonGroup->addButton(radioButton_tallyInputs9to16, 8);
    buttonGroup->addButton(radioButton_tallyInputs17to24, 16);

    QWidget* order[] = {radioButton_useDHCP, radioButton_useStatic, ipAddressEdit, subnetEdit, gatewayEdit,
                        switcherIpEdit, radioButton_tallyInputs1to8, radioButton_tallyInputs9to16, applyPushButton};
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}

// ---------------------------------------------------------------- message boxes

void MainWindow::prepareBox(QMessageBox& box, int spacerWidth)
{
    box.setWindowFlags(kTitleBarOnly);
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
        grid->addItem(new QSpacerItem(spacerWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding),
                      grid->rowCount(), 0, 1, grid->columnCount());
}

QAbstractButton* MainWindow::runBox(QMessageBox& box)
{
    if (m_responder) {
        QAbstractButton* button = m_responder(box);
        if (button)
            button->click();
        return button;
    }
    // The button clicked in this run: the box's clickedButton() keeps naming
    // a button of an earlier run (maybe deleted since) when this one ends
    // without a click.
    QAbstractButton* clicked = nullptr;
    const QMetaObject::Connection c =
        connect(&box, &QMessageBox::buttonClicked, &box, [&clicked](QAbstractButton* b) { clicked = b; });
    box.exec();
    disconnect(c);
    return clicked;
}

void MainWindow::clearPromptButtons()
{
    // The box only lets go of a removed button; the buttons of the last
    // prompt are deleted here.
    for (QAbstractButton* b : m_promptBox.buttons()) {
        m_promptBox.removeButton(b);
        delete b;
    }
}

void MainWindow::showError(const QString& text)
{
    for (QMessageBox* old : findChildren<QMessageBox*>(text))
        old->close();
    auto* box = new QMessageBox(this);
    box->setObjectName(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowTitle(trc("Error"));
    box->setText(text);
    box->setIcon(QMessageBox::Critical);
    box->setModal(true);
    box->show();
}

bool MainWindow::askWarning(const QString& text)
{
    QMessageBox box(this);
    box.setObjectName(text);
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    box.setWindowTitle(trc("Warning"));
    box.setText(text);
    box.setIcon(QMessageBox::Warning);
    box.setModal(true);
    QAbstractButton* answer = runQuestion(box, Cut::ApplyNotStarted);
    return answer && answer == box.button(QMessageBox::Ok);
}

QAbstractButton* MainWindow::runQuestion(QMessageBox& box, Cut cut)
{
    const bool aboutDevice = hasCurrentDevice();
    const quint64 serial = m_deviceSerial;
    m_openQuestions.push_back(&box);
    QAbstractButton* answer = runBox(box);
    m_openQuestions.erase(std::find(m_openQuestions.begin(), m_openQuestions.end(), &box));
    if (aboutDevice && !stillCurrent(serial)) {
        reportCut(cut);
        return nullptr;
    }
    return answer;
}

bool MainWindow::stillCurrent(quint64 serial)
{
    if (m_deviceChanges)
        m_deviceChanges->deliver();
    return serial == m_deviceSerial && hasCurrentDevice();
}

void MainWindow::reportCut(Cut cut)
{
    QString text;
    switch (cut) {
    case Cut::ApplyNotStarted:
        text = trc("The %1 was disconnected before the settings were applied. Its settings are unchanged.");
        break;
    case Cut::ApplyMaybePartly:
        text = trc("The %1 was disconnected while the settings were being applied. They may be partly applied: "
                   "please reconnect it and check its settings.");
        break;
    case Cut::ApplyDone:
        text = trc("The settings were applied to the %1 before it was disconnected.");
        break;
    case Cut::UpdateNotStarted:
        text = trc("The %1 was disconnected before its software was updated. Its software is unchanged.");
        break;
    case Cut::UpdateUnfinished:
        text = trc("The %1 was disconnected during its software update. The update did not finish: please "
                   "reconnect it and update it again.");
        break;
    }
    text = text.arg(m_deviceName);
    // Not waited for: the window is usually inside a reset or a box's loop.
    for (QMessageBox* old : findChildren<QMessageBox*>(text))
        old->close();
    auto* box = new QMessageBox(this);
    box->setObjectName(text);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setStandardButtons(QMessageBox::Ok);
    box->setWindowTitle(trc("Device Disconnected"));
    box->setText(text);
    box->setIcon(cut == Cut::ApplyDone ? QMessageBox::Information : QMessageBox::Warning);
    box->setModal(true);
    box->show();
    m_cutNotices.emplace_back(box);
}

void MainWindow::showApplyFailure()
{
    QMessageBox box(QMessageBox::Critical, trc("Error"),
                    trc("Failed to apply settings to device, please power cycle your device and try again."),
                    QMessageBox::Ok, this);
    runBox(box);
}

// ---------------------------------------------------------------- device watching

void MainWindow::started()
{
    m_deviceChanges = new QMX::USB::DeviceChangeWindow(this);
    m_deviceChanges->addHandler([this](std::uintptr_t w, std::intptr_t l) {
        if (m_panelNotifier && m_panelNotifier->handleDeviceChange(w, l))
            return true;
        if (m_switcherUsbNotifier && m_switcherUsbNotifier->handleDeviceChange(w, l))
            return true;
        if (m_switcherXmegaNotifier && m_switcherXmegaNotifier->handleDeviceChange(w, l))
            return true;
        return m_gpiTallyNotifier && m_gpiTallyNotifier->handleDeviceChange(w, l);
    });
    const QMX::USB::HWND window = m_deviceChanges->handle();
    if ((m_panelNotifier = PanelNotifier::create()))
        m_panelNotifier->start(this, window);
    if ((m_switcherUsbNotifier = createSwitcherUSBNotifier()))
        m_switcherUsbNotifier->start(this, window);
    if ((m_switcherXmegaNotifier = createSwitcherXmegaUSBNotifier()))
        m_switcherXmegaNotifier->start(this, window);
    if ((m_switcherPortavioNotifier = createSwitcherPortavioAPINotifier()))
        m_switcherPortavioNotifier->start(this, window);
    if ((m_gpiTallyNotifier = GPITallyNotifier::create()))
        m_gpiTallyNotifier->start(this, window);
    m_notifierPollTimer.start(m_timings.notifierPoll);
}

void MainWindow::pollNotifier()
{
    if (m_switcherPortavioNotifier)
        m_switcherPortavioNotifier->poll();
}

// The notifiers report from their own threads: each report carries a
// reference of its own to the GUI thread, given back when the call has run
// (or is dropped with the window).
void MainWindow::switcherAdded(ISwitcher* s)
{
    QMetaObject::invokeMethod(this, [this, ref = DeviceRef<ISwitcher>(s)] { doSwitcherAdded(ref.get()); });
}

void MainWindow::switcherRemoved(ISwitcher* s)
{
    QMetaObject::invokeMethod(this, [this, ref = DeviceRef<ISwitcher>(s)] { doSwitcherRemoved(ref.get()); });
}

void MainWindow::switcherRequiresUpdate(ISwitcher* s)
{
    QMetaObject::invokeMethod(this,
                              [this, ref = DeviceRef<ISwitcher>(s)] { doSwitcherRequiresUpdate(ref.get()); });
}

bool MainWindow::deviceTaken(const std::string& name)
{
    ++m_deviceSerial;
    // What was said about the last device is stale now.
    for (const QPointer<QMessageBox>& notice : m_cutNotices)
        if (notice)
            notice->close();
    m_cutNotices.clear();
    hintLabel->hide();
    m_deviceName = q(name);
    m_readyCheckTimer.start(m_timings.readyCheck);
    return true;
}

void MainWindow::doSwitcherAdded(ISwitcher* s)
{
    if (!m_currentSwitcher && !m_currentPanel && !m_currentGpiTally) {
        m_currentSwitcher = DeviceRef<ISwitcher>(s);
        std::string name;
        if (!s->getModelName(&name)) {
            m_currentSwitcher.reset();
        } else {
            deviceTaken(name);
            m_readyTimeoutTimer.start(m_timings.readyTimeout);
        }
    }
}

void MainWindow::panelAdded(IPanel* p)
{
    if (m_currentSwitcher || m_currentPanel || m_currentGpiTally)
        return;
    m_currentPanel = DeviceRef<IPanel>(p);
    std::string name;
    if (!p->getModelName(name)) {
        m_currentPanel.reset();
        return;
    }
    deviceTaken(name);
    m_readyTimeoutTimer.start(m_timings.readyTimeout);
}

void MainWindow::gpiTallyAdded(IGPITally* t)
{
    if (m_currentSwitcher || m_currentPanel || m_currentGpiTally)
        return;
    m_currentGpiTally = DeviceRef<IGPITally>(t);
    std::string name;
    if (!t->getModelName(name)) {
        m_currentGpiTally.reset();
        return;
    }
    deviceTaken(name);
}

void MainWindow::doSwitcherRemoved(ISwitcher* s)
{
    if (!s)
        return;
    if (s == m_currentSwitcher) {
        // Kept until the reset has waited for an update writing to it.
        const DeviceRef<ISwitcher> gone = std::move(m_currentSwitcher);
        resetToDisconnected();
    }
}

void MainWindow::panelRemoved(IPanel* p)
{
    if (p != m_currentPanel)
        return;
    const DeviceRef<IPanel> gone = std::move(m_currentPanel);
    resetToDisconnected();
}

void MainWindow::gpiTallyRemoved(IGPITally* t)
{
    if (t != m_currentGpiTally)
        return;
    const DeviceRef<IGPITally> gone = std::move(m_currentGpiTally);
    setGpiTallySectionsVisible(false);
    resetToDisconnected();
}

void MainWindow::doSwitcherRequiresUpdate(ISwitcher* s)
{
    if (s == m_currentSwitcher) {
        m_readyCheckTimer.stop();
        m_readyTimeoutTimer.stop();
        setWindowTitle(m_deviceName);
        checkForUpdate(true);
    }
}

void MainWindow::pollForGpiTallyStillPowered()
{
    if (!m_currentGpiTally || m_currentGpiTally->isPowered())
        return;
    // Kept for the moment between forgetting the box and taking it again.
    const DeviceRef<IGPITally> box = std::move(m_currentGpiTally);
    setGpiTallySectionsVisible(false);
    resetToDisconnected();
    gpiTallyAdded(box.get());
}

void MainWindow::resetToDisconnected()
{
    ++m_deviceSerial;
    m_updatePromptShown = false;
    m_updater.waitAndClear();
    m_promptBox.close();
    // Questions about the device that left have no answer now.
    for (QMessageBox* question : m_openQuestions)
        question->close();
    setWindowTitle(trc("Not Connected"));
    loadSettings();
    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);
    hintLabel->setText(QString());
    for (QTimer* t : {&m_animationTimer, &m_readyCheckTimer, &m_readyTimeoutTimer, &m_saveCheckTimer,
                      &m_saveTimeoutTimer, &m_dhcpPollTimer, &m_tallyPowerTimer})
        t->stop();
    hintLabel->setText(trc("Connect to switcher or panel via USB!"));
    hintLabel->show();
    if (const std::optional<Cut> cut = std::exchange(m_applyAwaitingSave, std::nullopt))
        reportCut(*cut);
}

// ---------------------------------------------------------------- readiness

void MainWindow::deviceReadyCheck()
{
    if (m_currentSwitcher) {
        if (m_currentSwitcher->isReady()) {
            m_readyCheckTimer.stop();
            m_readyTimeoutTimer.stop();
            setWindowTitle(m_deviceName);
            loadSettings();
            groupBox->setEnabled(true);
            checkForUpdate(false);
        }
    } else if (m_currentPanel) {
        if (m_currentPanel->isReady()) {
            m_readyCheckTimer.stop();
            m_readyTimeoutTimer.stop();
            panelReady();
        }
    } else if (m_currentGpiTally) {
        if (m_currentGpiTally->isPowered()) {
            if (!m_readyTimeoutTimer.isActive())
                m_readyTimeoutTimer.start(m_timings.readyTimeout);
            if (m_currentGpiTally->isReady()) {
                m_readyCheckTimer.stop();
                m_readyTimeoutTimer.stop();
                gpiTallyReady();
            }
        }
    }
}

void MainWindow::panelReady()
{
    const quint64 serial = m_deviceSerial;
    setWindowTitle(m_deviceName);
    loadSettings();
    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);
    m_updater.setDevice(m_currentPanel.get());
    if (!m_currentPanel->isSoftwareUpToDate() && askForUpdate())
        startUpdate(serial);
}

void MainWindow::gpiTallyReady()
{
    const quint64 serial = m_deviceSerial;
    setWindowTitle(m_deviceName);
    IGPITally* box = m_currentGpiTally.get();
    bool mode = false;
    if (!box->getSwitcherMode(mode)) {
        m_updater.setDevice(box);
        if (askForUpdate())
            startUpdate(serial);
        return;
    }
    if (!mode) {
        if (!confirmSwitcherMode())
            return; // declined, or the box left (then told)
        m_updater.setDevice(box);
        // A package that cannot be written is told before the box changes
        // over, so that it is not left half changed.
        if (!box->isSoftwareUpToDate() && packageProblemReported())
            return;
        if (!stillCurrent(serial))
            return reportCut(Cut::UpdateNotStarted);
        const bool set = box->setSwitcherMode(true);
        if (!set || !box->isSoftwareUpToDate())
            startUpdate(serial);
        return;
    }
    m_updater.setDevice(box);
    if (!box->isSoftwareUpToDate() && askForUpdate())
        startUpdate(serial);
    if (!stillCurrent(serial))
        return; // gone while asked or updated
    setGpiTallySectionsVisible(true);
    loadSettings();
    groupBox->setEnabled(true);
    m_dhcpPollTimer.start(m_timings.dhcpPoll);
    m_tallyPowerTimer.start(m_timings.tallyPower);
    ipAddressEdit->setFocus();
}

void MainWindow::deviceReadyTimedOut()
{
    m_readyCheckTimer.stop();
    m_readyTimeoutTimer.stop();
    m_updatePromptShown = false;
    if (m_currentSwitcher) {
        setWindowTitle(m_deviceName);
        checkForUpdate(true);
    } else if (m_currentPanel || m_currentGpiTally) {
        const quint64 serial = m_deviceSerial;
        setWindowTitle(m_deviceName);
        m_updater.setDevice(m_currentPanel ? static_cast<QMX::SwitcherConfig::IDevice*>(m_currentPanel.get())
                                           : m_currentGpiTally.get());
        if (askForUpdate())
            startUpdate(serial);
    }
}

// ---------------------------------------------------------------- updates

void MainWindow::checkForUpdate(bool force)
{
    ISwitcher* sw = m_currentSwitcher.get();
    if (!sw)
        return;
    // After every box below the switcher may have left (it is then told).
    const quint64 serial = m_deviceSerial;
    m_updater.setDevice(sw);
    if (!force && sw->isSoftwareUpToDate())
        return;
    if (m_updater.checkDevicePackage() != DeviceUpdater::PackageReady) {
        // Said once per device, as the offer is.
        if (!m_updatePromptShown) {
            m_updatePromptShown = true;
            packageProblemReported();
        }
        return;
    }
    std::string mac;
    sw->getMacAddress(&mac);
    bool proceed = false;
    if (!m_restartPendingMac.empty() && m_restartPendingMac == mac) {
        m_restartPendingMac.clear();
        proceed = true;
    } else {
        proceed = askForUpdate();
    }
    if (!stillCurrent(serial))
        return;
    std::uint16_t pid = 0xFFFF;
    std::uint8_t fsId = 0xFF;
    if (!sw->getProductId(&pid))
        pid = 0xFFFF;
    if (!sw->getCpuFilesystemId(&fsId))
        fsId = 0xFF;
    const int required = requiredFilesystemId(pid);
    if (required >= 0 && fsId != required)
        proceed = confirmInstallEverything();
    if (!proceed)
        return;
    bool restart = false;
    if (!m_updater.deviceNeedsRestart(&restart)) {
        if (!stillCurrent(serial))
            return reportCut(Cut::UpdateNotStarted);
        QMessageBox box(QMessageBox::Warning, trc("Error"),
                        trc("Software Update Failed. Please power cycle your device and try again."),
                        QMessageBox::Ok, this);
        runBox(box);
        return;
    }
    if (restart) {
        m_restartPendingMac = mac;
        return;
    }
    if (m_switcherPortavioNotifier)
        m_switcherPortavioNotifier->setEnabled(false);
    startUpdate(serial);
    if (m_switcherPortavioNotifier)
        m_switcherPortavioNotifier->setEnabled(true);
}

void MainWindow::startUpdate(quint64 serial)
{
    // An update in progress is not started again. A finished one may still be
    // on its way out of its thread, and starting a running thread does
    // nothing: its completion would never come and the dialog would wait for
    // ever. So wait for it to leave first.
    if (m_updateDialog)
        return;
    // Every way into an update passes here, so none writes a package that
    // is not whole, nor a device other than the one the user was asked about.
    if (packageProblemReported())
        return;
    if (!stillCurrent(serial))
        return reportCut(Cut::UpdateNotStarted);
    m_updater.wait();
    m_updateSerial = serial;
    m_updater.start();
    showUpdateDialog();
}

bool MainWindow::packageProblemReported()
{
    // An update that cannot succeed is not offered: the user learns why now,
    // not after agreeing to it.
    const DeviceUpdater::PackageCheck package = m_updater.checkDevicePackage();
    if (package == DeviceUpdater::PackageReady)
        return false;
    QMessageBox box(QMessageBox::Warning, trc("Error"),
                    package == DeviceUpdater::PackageMissing
                        ? trc("It appears some files are missing.\nPlease download and install the latest version "
                              "of OVIK Software.")
                        : trc("The software update file for your %1 is damaged.\nPlease download and install the "
                              "latest version of OVIK Software.")
                              .arg(m_deviceName),
                    QMessageBox::Ok, this);
    runBox(box);
    return true;
}

bool MainWindow::askForUpdate()
{
    if (m_updatePromptShown)
        return false;
    m_updatePromptShown = true;
    if (packageProblemReported())
        return false;
    clearPromptButtons();
    m_promptBox.setText(trc("Software Update Required!"));
    m_promptBox.setInformativeText(
        trc("Your %1 needs a software update. This update takes only a few minutes, and makes sure you have the "
           "latest features and compatibility. Would you like to update now?")
            .arg(m_deviceName));
    m_promptBox.setIconPixmap(QPixmap(QStringLiteral(":/Icon")));
    QPushButton* yes = m_promptBox.addButton(trc("Update Now"), QMessageBox::YesRole);
    QPushButton* no = m_promptBox.addButton(trc("Don't Update"), QMessageBox::NoRole);
    m_promptBox.setDefaultButton(yes);
    m_promptBox.setEscapeButton(no);
    prepareBox(m_promptBox, 400);
    QAbstractButton* answer = runQuestion(m_promptBox, Cut::UpdateNotStarted);
    return answer && answer == yes;
}

bool MainWindow::confirmInstallEverything()
{
    QMessageBox box(this);
    box.setText(trc("You are about to install everything you will need to set up and operate your OVIK Switcher."));
    box.setIconPixmap(QPixmap(QStringLiteral(":/WarningIcon")));
    box.setInformativeText(trc("Please make sure you have saved a copy of all your files."));
    QPushButton* yes = box.addButton(trc("Update Now"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(trc("Don't Update"), QMessageBox::NoRole);
    box.setDefaultButton(no);
    box.setEscapeButton(no);
    prepareBox(box, 400);
    QAbstractButton* answer = runQuestion(box, Cut::UpdateNotStarted);
    return answer && answer == yes;
}

bool MainWindow::confirmSwitcherMode()
{
    if (!m_currentGpiTally || !(m_currentGpiTally->isReady() || m_currentGpiTally->isPowered()))
        return false;
    clearPromptButtons();
    m_promptBox.setText(trc("This %1 is configured for Routers").arg(m_deviceName));
    m_promptBox.setInformativeText(trc("Changing it to work with OVIK switchers will alter its current settings and "
                                      "firmware. Would you like to change it?"));
    m_promptBox.setIconPixmap(QPixmap(QStringLiteral(":/WarningIcon")));
    QPushButton* yes = m_promptBox.addButton(trc("Change to OVIK"), QMessageBox::YesRole);
    QPushButton* no = m_promptBox.addButton(trc("Don't Change"), QMessageBox::NoRole);
    m_promptBox.setDefaultButton(no);
    m_promptBox.setEscapeButton(no);
    prepareBox(m_promptBox, 450);
    QAbstractButton* answer = runQuestion(m_promptBox, Cut::UpdateNotStarted);
    return answer && answer == yes;
}

void MainWindow::showUpdateDialog()
{
    auto* dialog = new QDialog(this, kTitleBarOnly);
    m_updateDialog = dialog;
    dialog->setObjectName(QStringLiteral("SwitcherUpdate"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setFixedSize(460, 70);
    dialog->setWindowTitle(QCoreApplication::translate("SwitcherUpdate", "Updating Software..."));
    progressBar = make<QProgressBar>(dialog, "progressBar", {20, 31, 421, 20});
    progressBar->setMaximum(1000);
    progressBar->setValue(0);
    auto* label = make<QLabel>(dialog, "label", {20, 6, 420, 21});
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setText(QCoreApplication::translate(
        "SwitcherUpdate", "WARNING: Do not unplug the power until this update has completed!"));
    label->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 11, QFont::Normal, false));
    // The update may already have ended (its report is queued): the dialog
    // is then closed by that report from inside its own loop.
    dialog->exec();
}

void MainWindow::updateProgressed(float progress)
{
    if (!progressBar || !m_updateDialog)
        return;
    if (progress >= 1.0f) {
        showDeviceRestarting();
    } else if (progress >= 0) {
        progressBar->setRange(0, 1000);
        progressBar->setValue(int(progress * 1000));
    } else {
        progressBar->setRange(0, 0);
    }
}

void MainWindow::showDeviceRestarting()
{
    // Everything is written; the device now finishes and restarts, which can
    // take half a minute: a moving bar and the title say it is still working.
    if (!progressBar || !m_updateDialog)
        return;
    progressBar->setRange(0, 0);
    m_updateDialog->setWindowTitle(QCoreApplication::translate("SwitcherUpdate", "Restarting Device..."));
}

void MainWindow::updateComplete(DeviceUpdater::UpdateResult result)
{
    if (result == DeviceUpdater::UpdateSucceeded && m_currentGpiTally) {
        const QDateTime deadline = QDateTime::currentDateTime().addMSecs(m_timings.gpiModeWait);
        while (QDateTime::currentDateTime() < deadline) {
            if (!m_currentGpiTally || m_currentGpiTally->setSwitcherMode(true))
                break;
            passStep(m_timings.gpiModeStep);
        }
    } else if (result == DeviceUpdater::UpdateSucceeded && m_currentSwitcher) {
        showDeviceRestarting();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < m_timings.switcherReadyWait) {
            if (m_currentSwitcher && m_currentSwitcher->isReady())
                break;
            passStep(m_timings.switcherReadyStep);
        }
    }
    if (m_updateDialog) {
        QDialog* dialog = m_updateDialog;
        m_updateDialog = nullptr;
        progressBar = nullptr;
        dialog->done(0);
        dialog->deleteLater();
    }
    if (result == DeviceUpdater::UpdateSucceeded) {
        showPowerCycleNotice(false);
    } else if (result == DeviceUpdater::UpdateFailed && !stillCurrent(m_updateSerial)) {
        reportCut(Cut::UpdateUnfinished);
    } else {
        QMessageBox box(QMessageBox::Warning, trc("Error"),
                        result == DeviceUpdater::UpdateFilesMissing
                            ? trc("It appears some files are missing.\nPlease download and install the latest "
                                 "version of OVIK Software.")
                            : trc("Software Update Failed. Please power cycle your device and try again."),
                        QMessageBox::Ok, this);
        runBox(box);
    }
    groupBox->setEnabled(m_currentSwitcher != nullptr);
    if (!m_currentSwitcher)
        applyPushButton->setEnabled(false);
}

void MainWindow::showPowerCycleNotice(bool networkSettings)
{
    QMessageBox box(this);
    box.setText(trc("Please Power Cycle!"));
    box.setInformativeText(
        networkSettings ? trc("Please unplug both power and USB cables for the network settings to be applied!")
                        : trc("Please unplug both power and USB cables for this software update to be applied!"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/Icon")));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    prepareBox(box, 400);
    runBox(box);
}

// ---------------------------------------------------------------- about and information

void MainWindow::displayAboutDialog()
{
    auto* about = new AboutUI(this);
    about->setVersion(QString::fromLatin1(SetupwellBuild::kVersion));
    const QStringList parts = QString::fromLatin1(SetupwellBuild::kBuildDate).split(' ', Qt::SkipEmptyParts);
    about->setBuildYear(parts.isEmpty() ? QString() : parts.last());
    about->show();
}

QString MainWindow::deviceInformationText()
{
    QString text;
    if (m_currentSwitcher && m_currentSwitcher->isReady()) {
        ISwitcher* s = m_currentSwitcher.get();
        std::string name;
        if (s->getModelName(&name))
            text += QStringLiteral("** %1 Information: \n").arg(q(name));
        std::uint16_t pid = 0, fpga = 0;
        std::uint8_t cpu = 0, fs = 0;
        std::uint32_t checksum = 0;
        if (s->getProductId(&pid))
            text += QStringLiteral("\t Product Id:\t\t0x%1\n").arg(hex(pid, 4));
        if (s->getFpgaVersion(&fpga))
            text += QStringLiteral("\t FPGA Version:\t\t0x%1\n").arg(hex(fpga, 4));
        if (s->getCpuVersion(&cpu))
            text += QStringLiteral("\t CPU Version:\t\t0x%1\n").arg(hex(cpu, 2));
        if (s->getCpuChecksum(&checksum))
            text += QStringLiteral("\t CPU Checksum:\t0x%1\n").arg(hex(checksum, 8));
        if (s->getCpuFilesystemId(&fs))
            text += QStringLiteral("\t CPU Filesystem compatibility ID:\t0x%1\n").arg(hex(fs, 2));
        std::uint32_t a = 0, b = 0;
        if (auto* x = dynamic_cast<SwitcherXmega*>(s); x && x->getXmegaCrc(&a, &b))
            text += QStringLiteral("\t XMEGA CRC:\t\t0x%1\n").arg(hex(b, 8));
    } else if (m_currentPanel && m_currentPanel->isReady()) {
        IPanel* p = m_currentPanel.get();
        std::string name;
        if (p->getModelName(name))
            text += QStringLiteral("** %1 Information: \n").arg(q(name));
        std::uint16_t pid = 0;
        std::uint8_t fpga = 0, avr = 0;
        std::uint32_t checksum = 0;
        if (p->getProductId(&pid))
            text += QStringLiteral("\t Product Id:\t\t0x%1\n").arg(hex(pid, 4));
        if (p->getFpgaVersion(fpga))
            text += QStringLiteral("\t FPGA Version:\t\t0x%1\n").arg(hex(fpga, 2));
        if (p->getAvr32Version(avr))
            text += QStringLiteral("\t AVR32 Version:\t0x%1\n").arg(hex(avr, 2));
        if (p->getAvr32Checksum(checksum))
            text += QStringLiteral("\t AVR32 Checksum:\t0x%1\n").arg(hex(checksum, 8));
    } else if (m_currentGpiTally && m_currentGpiTally->isReady()) {
        IGPITally* t = m_currentGpiTally.get();
        std::string name;
        if (t->getModelName(name))
            text += QStringLiteral("** %1 Information: \n").arg(q(name));
        std::uint16_t pid = 0;
        std::uint8_t avr = 0;
        std::uint32_t checksum = 0;
        if (t->getProductId(&pid))
            text += QStringLiteral("\t Product Id:\t\t0x%1\n").arg(hex(pid, 4));
        if (t->getAvr32Version(avr))
            text += QStringLiteral("\t AVR32 Version:\t0x%1\n").arg(hex(avr, 2));
        if (t->getAvr32Checksum(checksum))
            text += QStringLiteral("\t AVR32 Checksum:\t0x%1\n").arg(hex(checksum, 8));
    }

    text += QStringLiteral("\n** This application's built-in firmware:\n");
    const struct {
        std::uint16_t pid;
        const char* name;
    } products[] = {{0xBD52, "OVIK Corrin"},   {0xBD48, "OVIK Halden 1"}, {0xBD5C, "OVIK Halden 2"},
                    {0xBD6E, "OVIK Wendra S"}, {0xBD81, "OVIK Wendra 1"}, {0xBD87, "OVIK Wendra 2"},
                    {0xBDA0, "OVIK Lorvic 2"}, {0xBD4A, "OVIK Tessel 1"}, {0xBD57, "OVIK Tessel 2"},
                    {0xBD50, "Cuebox"}};
    for (const auto& p : products) {
        text += QStringLiteral("\t%1:\n").arg(QLatin1String(p.name));
        if (const ExpectedSoftware* e = expectedSoftware(p.pid)) {
            text += QStringLiteral("\t\tProduct Id:\t\t0x%1\n\t\tFPGA Version:\t\t0x%2\n\t\tCPU Version:\t\t0x%3\n"
                                   "\t\tCPU Checksum:\t0x%4\n")
                        .arg(hex(p.pid, 4), hex(e->fpgaVersion, 4), hex(e->cpuVersion, 2), hex(e->cpuChecksum, 8));
            if (e->xmegaCrc)
                text += QStringLiteral("\t\tXMEGA CRC:\t\t0x%1\n").arg(hex(e->xmegaCrc, 8));
        } else if (const ExpectedPanelSoftware* e = expectedPanelSoftware(p.pid)) {
            if (p.pid == 0xBD50)
                text += QStringLiteral("\t\tProduct Id:\t\t0x%1\n\t\tAVR32 Version:\t0x%2\n\t\tAVR32 Checksum:\t0x%3\n")
                            .arg(hex(p.pid, 4), hex(e->avr32Version, 2), hex(e->avr32Checksum, 8));
            else
                text += QStringLiteral("\t\tProduct Id:\t\t0x%1\n\t\tFPGA Version:\t\t0x%2\n\t\tAVR32 Version:\t0x%3\n"
                                       "\t\tAVR32 Checksum:\t0x%4\n")
                            .arg(hex(p.pid, 4), hex(e->fpgaVersion, 2), hex(e->avr32Version, 2),
                                 hex(e->avr32Checksum, 8));
        }
    }
    text += QStringLiteral("\n** Build Information: \n\tTime:\t\t%1\n\tRC Tag:\t\t%2\n\tRevision:\t%3\n")
                .arg(QLatin1String(SetupwellBuild::kTimeStamp), QLatin1String(SetupwellBuild::kTag),
                     QLatin1String(SetupwellBuild::kRevision));
    return text;
}

void MainWindow::easterEggActivated()
{
    QMessageBox box;
    box.setText(trc("OVIK Switcher Information"));
    auto* edit = new QTextEdit;
    edit->setObjectName(QStringLiteral("informationText"));
    edit->setReadOnly(true);
    edit->setFixedSize(460, 300);
    edit->setPlainText(deviceInformationText());
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
        grid->addItem(new QSpacerItem(460, 0, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 0, 1,
                      grid->columnCount());
        grid->addWidget(edit, 1, 0, 1, grid->columnCount());
    }
    box.setStandardButtons(QMessageBox::Close);
    QPushButton* force = box.addButton(trc("Force Update!"), QMessageBox::ApplyRole);
    force->setObjectName(QStringLiteral("forceUpdate"));
    force->setIcon(style()->standardIcon(QStyle::SP_MessageBoxCritical));
    force->setEnabled(hasCurrentDevice());
    const quint64 serial = m_deviceSerial;
    // A device that left while the box was open is not the one the user
    // chose to update.
    if (runBox(box) == force && stillCurrent(serial))
        deviceReadyTimedOut();
}

// ---------------------------------------------------------------- settings

void MainWindow::loadSettings()
{
    if (!loadSettingsFromDevice())
        showError(trc("Failed to get settings from device"));
}

bool MainWindow::loadSettingsFromDevice()
{
    setAddressFieldsEnabled(true);
    {
        const QSignalBlocker block(radioButton_useStatic);
        radioButton_useStatic->setChecked(true);
    }
    if (m_currentSwitcher) {
        ISwitcher* s = m_currentSwitcher.get();
        int mode = 0;
        if (!s->getAddressMode(&mode))
            return false;
        if (mode != 0 && (!s->setAddressMode(0) || !s->saveSettings()))
            return false;
        std::string ip, mask, gateway;
        if (!s->getIpAddress(&ip) || !s->getSubnetMask(&mask) || !s->getGateway(&gateway))
            return false;
        ipAddressEdit->setText(q(ip));
        subnetEdit->setText(q(mask));
        gatewayEdit->setText(q(gateway));
    } else if (m_currentGpiTally) {
        IGPITally* t = m_currentGpiTally.get();
        int mode = 0;
        if (!t->getAddressMode(mode))
            return false;
        showGpiTallyAddresses(mode == 1);
        {
            const QSignalBlocker a(radioButton_useDHCP), b(radioButton_useStatic);
            (mode == 1 ? radioButton_useDHCP : radioButton_useStatic)->setChecked(true);
        }
        std::string address;
        if (!t->getSwitcherAddress(address))
            return false;
        switcherIpEdit->setText(q(address));
        std::uint8_t byte = 0, higher = 0;
        for (int output = 7; output >= 0; --output) {
            if (!t->readTallyByte(std::uint8_t(output), byte))
                return false;
            if (output < 7 && higher != 0 && byte != higher - 1)
                return false;
            higher = byte;
        }
        QAbstractButton* bank = buttonGroup->button(byte);
        if (!bank)
            return false;
        const QSignalBlocker block(buttonGroup);
        bank->setChecked(true);
    } else if (m_currentPanel) {
        for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit})
            e->setText(trc("Set via panel menu"));
    } else {
        for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit})
            e->clear();
    }
    rememberSettings();
    return true;
}

void MainWindow::rememberSettings()
{
    m_rememberedDhcp = radioButton_useDHCP->isChecked();
    m_rememberedSwitcherAddress = switcherIpEdit->text();
    if (!m_rememberedDhcp) {
        m_rememberedIp = ipAddressEdit->text();
        m_rememberedMask = subnetEdit->text();
        m_rememberedGateway = gatewayEdit->text();
    }
    m_rememberedTallyBank = buttonGroup->checkedId();
}

void MainWindow::showGpiTallyAddresses(bool current)
{
    IGPITally* t = m_currentGpiTally.get();
    if (!t || !t->isPowered())
        return;
    std::string ip, mask, gateway;
    const bool ok = current ? (t->getCurrentIpAddress(ip) && t->getCurrentSubnetMask(mask) &&
                               t->getCurrentGateway(gateway))
                            : (t->getIpAddress(ip) && t->getSubnetMask(mask) && t->getGateway(gateway));
    if (!ok) {
        showError(trc("Failed to get settings from device"));
        return;
    }
    setAddressFieldsEnabled(!current);
    ipAddressEdit->setText(q(ip));
    subnetEdit->setText(q(mask));
    gatewayEdit->setText(q(gateway));
}

void MainWindow::setAddressFieldsEnabled(bool enabled)
{
    for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit})
        e->setEnabled(enabled);
}

void MainWindow::settingsChanged()
{
    const bool dhcp = radioButton_useDHCP->isChecked();
    bool changed = dhcp != m_rememberedDhcp || (m_rememberedDhcp && radioButton_useStatic->isChecked());
    changed = changed || switcherIpEdit->text() != m_rememberedSwitcherAddress;
    changed = changed || buttonGroup->checkedId() != m_rememberedTallyBank;
    changed = changed || (!dhcp && (ipAddressEdit->text() != m_rememberedIp || subnetEdit->text() != m_rememberedMask ||
                                    gatewayEdit->text() != m_rememberedGateway));
    applyPushButton->setEnabled(changed);
}

void MainWindow::networkModeChanged()
{
    settingsChanged();
    showGpiTallyAddresses(radioButton_useDHCP->isChecked());
}

void MainWindow::pollDhcp()
{
    if (!m_updater.isBusy() && radioButton_useDHCP->isChecked())
        showGpiTallyAddresses(true);
}

bool MainWindow::validateAddresses(const QString& ip, const QString& mask, const QString& gateway)
{
    const AddressVerdict verdict = checkAddresses(ip, mask, gateway);
    switch (verdict.kind) {
    case AddressVerdict::Refused:
        showError(verdict.text);
        return false;
    case AddressVerdict::NeedsConfirmation:
        return askWarning(verdict.text);
    default:
        return true;
    }
}

bool MainWindow::applyToSwitcher(ISwitcher& s)
{
    return s.setIpAddress(ipAddressEdit->text().toStdString()) &&
           s.setSubnetMask(subnetEdit->text().toStdString()) && s.setGateway(gatewayEdit->text().toStdString()) &&
           s.saveSettings();
}

bool MainWindow::applyToGpiTally(IGPITally& t)
{
    const bool dhcp = radioButton_useDHCP->isChecked();
    // The mode write is checked like every other: a box left in the old mode
    // must not be reported as applied.
    if (!t.setAddressMode(dhcp ? 1 : 0))
        return false;
    if (!dhcp &&
        !(t.setIpAddress(ipAddressEdit->text().toStdString()) && t.setSubnetMask(subnetEdit->text().toStdString()) &&
          t.setGateway(gatewayEdit->text().toStdString())))
        return false;
    if (!t.setSwitcherAddress(switcherIpEdit->text().toStdString()))
        return false;
    const int bank = buttonGroup->checkedId();
    for (int i = 0; i < 8; ++i)
        if (!t.writeTallyByte(std::uint8_t(i), std::uint8_t(bank + i)))
            return false;
    const bool networkChanged = dhcp != m_rememberedDhcp || switcherIpEdit->text() != m_rememberedSwitcherAddress ||
                                (!dhcp && (ipAddressEdit->text() != m_rememberedIp ||
                                           subnetEdit->text() != m_rememberedMask ||
                                           gatewayEdit->text() != m_rememberedGateway));
    return !networkChanged || t.applyNetworkSettings();
}

void MainWindow::settingsApply(bool)
{
    // References of our own for the whole apply: the device may leave during
    // the address warning or between two writes.
    const DeviceRef<ISwitcher> sw = m_currentSwitcher;
    const DeviceRef<IGPITally> box = m_currentGpiTally;
    if (!sw && !box)
        return;
    const quint64 serial = m_deviceSerial;
    if ((sw || !radioButton_useDHCP->isChecked()) &&
        !validateAddresses(ipAddressEdit->text(), subnetEdit->text(), gatewayEdit->text()))
        return; // refused, cancelled, or the device left (then told)
    if (!stillCurrent(serial))
        return reportCut(Cut::ApplyNotStarted);
    const bool ok = sw ? applyToSwitcher(*sw.get()) : applyToGpiTally(*box.get());
    if (!stillCurrent(serial)) {
        // Any write may have reached the device before it left. A switcher
        // keeps what it was sent only once it confirms its save; a GPI/tally
        // box takes the settings as they are written.
        return reportCut(ok && box ? Cut::ApplyDone : Cut::ApplyMaybePartly);
    }
    if (!ok) {
        showApplyFailure();
        if (stillCurrent(serial))
            loadSettings();
        return;
    }
    m_applyAwaitingSave = sw ? Cut::ApplyMaybePartly : Cut::ApplyDone;
    m_saveCheckTimer.start(m_timings.saveCheck);
    m_saveTimeoutTimer.start(m_timings.saveTimeout);
    rememberSettings();
    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);
    startApplyingAnimation();
}

void MainWindow::startApplyingAnimation()
{
    m_animationStep = 0;
    m_animationTimer.start(m_timings.animation);
    hintLabel->setText(trc("Applying"));
    // The hint is hidden while a device is current; the animation is the
    // only sign that an apply (several seconds) is under way.
    hintLabel->show();
}

void MainWindow::stopApplyingAnimation()
{
    m_animationTimer.stop();
    hintLabel->setText(QString());
    hintLabel->hide();
}

void MainWindow::progressAnimate()
{
    m_animationStep = (m_animationStep + 1) % 4;
    hintLabel->setText(trc("Applying%1").arg(QString(m_animationStep, QLatin1Char('.'))));
}

void MainWindow::saveSettingsCheck()
{
    const bool saved = (m_currentSwitcher && m_currentSwitcher->isSettingsSaved()) || m_currentGpiTally;
    if (!saved)
        return;
    m_applyAwaitingSave.reset();
    m_saveCheckTimer.stop();
    m_saveTimeoutTimer.stop();
    stopApplyingAnimation();
    const quint64 serial = m_deviceSerial;
    if (!m_currentGpiTally)
        showPowerCycleNotice(true);
    // The notice asks for the cables to be pulled: a form without a device
    // stays disabled.
    if (stillCurrent(serial))
        groupBox->setEnabled(true);
}

void MainWindow::saveSettingsTimedOut()
{
    m_applyAwaitingSave.reset();
    m_saveCheckTimer.stop();
    m_saveTimeoutTimer.stop();
    saveSettingsComplete(false);
}

void MainWindow::saveSettingsComplete(bool success)
{
    stopApplyingAnimation();
    const quint64 serial = m_deviceSerial;
    if (!success) {
        showApplyFailure();
        if (stillCurrent(serial))
            loadSettings();
    } else if (!m_currentGpiTally) {
        showPowerCycleNotice(true);
    }
    if (stillCurrent(serial))
        groupBox->setEnabled(true);
}

void MainWindow::setGpiTallySectionsVisible(bool visible)
{
    if (visible == m_tallySectionsVisible)
        return;
    const int top = topContainer->height();
    const int d = (top + botContainer->height()) * (visible ? 1 : -1);
    topContainer->setVisible(visible);
    botContainer->setVisible(visible);
    setFixedSize(width(), height() + d);
    centralWidget()->resize(width(), height());
    midContainer->move(midContainer->x(), midContainer->y() + (visible ? top : -top));
    groupBox->resize(groupBox->width(), groupBox->height() + d);
    widget_body->resize(widget_body->width(), widget_body->height() + d);
    widget_footer->move(widget_footer->x(), widget_footer->y() + d);
    m_tallySectionsVisible = visible;
}
