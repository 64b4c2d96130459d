// The main window's construction: the form, its menu and its connections,
// and the teardown of the device notifiers.
#include "ui/MainWindow.h"
#include "ui/AboutUI.h"
#include "ui/Fonts.h"
#include "ui/IpAddressEdit.h"
#include "ui/MainWindowShared.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <QAction>
#include <QWidget>
#include <algorithm>

using namespace QMX::SwitcherConfig;
using namespace SetupwellUi;

namespace {

// The text is right-aligned so that captions of different lengths end at the same distance from
// their fields: a label at 25 with width 126 ends at 151, and its field starts at 158.
QLabel* makeLabel(const QString& text, QWidget* parent, const char* name, QRect geometry)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QLatin1String(name));
    l->setGeometry(geometry);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

} // namespace

MainWindow::MainWindow(const Timings& timings, QWidget* parent)
    : QMainWindow(parent), m_timings(timings), m_promptBox(this)
{
    // Queued calls can carry these types only once they are registered, under the names used in
    // the signatures.
    qRegisterMetaType<ISwitcher*>("ISwitcher*");
    qRegisterMetaType<DeviceUpdater::UpdateResult>("DeviceUpdater::UpdateResult");
    // This has to come before the rest of the constructor, which uses the controls it creates.
    buildForm();
    applyPushButton->setEnabled(false);
    setWindowTitle(trc("Not Connected"));

    // Room for the menu bar above the form.
    setFixedSize(395, 446);
    centralWidget()->resize(395, 446);
    // The form is laid out without a menu bar, so both parts move down by 20. The footer goes from
    // 386 to 406 and, being 40 high, ends exactly at the window's height of 446.
    widget_body->move(widget_body->x(), widget_body->y() + 20);
    widget_footer->move(widget_footer->x(), widget_footer->y() + 20);
    applyPushButton->setGeometry(applyPushButton->x(), applyPushButton->y(), 100, 25);
    hintLabel->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 11, QFont::Normal, false));
    setGpiTallySectionsVisible(false);
    // The window is centred using its fixed size, so this has to follow setFixedSize: a screen
    // 1920 wide gives x = 762. Without a primary screen the position is left to the system.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect g = screen->geometry();
        move((g.width() - width()) / 2, (g.height() - height()) / 2);
    }

    // The bar is an ordinary child of the form rather than the main window's own menu bar, so Qt
    // reserves no space for it and the body had to be moved by hand.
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

    // The settings stay locked at first, as there is no device yet to load them from or apply them
    // to.
    groupBox->setEnabled(false);
    applyPushButton->setEnabled(false);

    connect(&m_updater, &DeviceUpdater::progressed, this, &MainWindow::updateProgressed);
    connect(&m_updater, &DeviceUpdater::complete, this, &MainWindow::updateComplete);
    connect(applyPushButton, &QPushButton::clicked, this, &MainWindow::settingsApply);
    // The timers are only connected here, not started. A timer added to this table also belongs in
    // the destructor's list, which stops them before teardown.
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
    // textEdited reports only what the user types, so filling the fields from code does not count
    // as a change of the settings. The idClicked connection below likewise ignores a button
    // checked by code.
    for (IpAddressEdit* e : {ipAddressEdit, subnetEdit, gatewayEdit, switcherIpEdit})
        connect(e, &QLineEdit::textEdited, this, &MainWindow::settingsChanged);
    // The two network buttons exclude each other, so one button's toggled signal covers switching
    // in both directions.
    connect(radioButton_useDHCP, &QRadioButton::toggled, this, &MainWindow::networkModeChanged);
    connect(buttonGroup, &QButtonGroup::idClicked, this, &MainWindow::settingsChanged);
    // The zero timeout puts off started() until the event loop runs, when the window is fully
    // constructed.
    QTimer::singleShot(0, this, &MainWindow::started);
}

// The order matters. The timers stop first so that no poll runs during teardown, and the updater
// is waited for while the device it writes to is still held. The notifiers go next, while the
// window they call back as their delegate is still whole, and the device references are dropped
// last. A notifier pointer stays null if it was never created, hence the tests.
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

// Controls are placed by fixed coordinates relative to their parent, so moving or hiding a
// container takes its contents along. Inside the group box the three containers stack without
// gaps: 0 to 78, 78 to 184 and 184 to 346. The constructor later shifts the body and footer and
// resizes the Apply button, so the numbers here are not the final ones for those.
void MainWindow::buildForm()
{
    auto* form = new QWidget(this);
    form->setObjectName(QStringLiteral("SwitcherConfig"));
    setCentralWidget(form);
    widget_body = make<QWidget>(form, "widget_body", {0, 0, 395, 382});
    groupBox = make<QGroupBox>(widget_body, "groupBox", {20, 20, 355, 356});

    // Sharing this parent is what makes the static and DHCP buttons exclusive; they belong to no
    // button group.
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
    radioButton_tallyInputs1to8 = make<QRadioButton>(botContainer, "radioButton_tallyInputs1to8", {158, 90, 171, 21});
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
    // The widget draws nothing of its own and takes up the 15 pixel square in the footer's bottom
    // left corner.
    easterEggWidget = make<EasterEggWidget>(widget_footer, "easterEggWidget", {0, 25, 15, 15});
    applyPushButton = make<QPushButton>(widget_footer, "applyPushButton", {273, 1, 110, 32});
    applyPushButton->setText(trc("Apply"));
    hintLabel = make<QLabel>(widget_footer, "hintLabel", {20, 7, 220, 17});
    hintLabel->setText(trc("Connect to switcher or panel via USB!"));

    // Each id is the number of inputs before the bank: inputs 9-16 have id 8 and inputs 17-24 have
    // id 16. With no button checked the group reports -1, the same value m_rememberedTallyBank
    // starts with.
    buttonGroup = new QButtonGroup(this);
    buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    buttonGroup->setExclusive(true);
    buttonGroup->addButton(radioButton_tallyInputs1to8, 0);
    buttonGroup->addButton(radioButton_tallyInputs9to16, 8);
    buttonGroup->addButton(radioButton_tallyInputs17to24, 16);

    // The controls are created in a different order, the gateway field before the IP address field
    // for instance, so the Tab sequence has to be set explicitly to follow the form from top to
    // bottom.
    QWidget* order[] = {radioButton_useDHCP,
                        radioButton_useStatic,
                        ipAddressEdit,
                        subnetEdit,
                        gatewayEdit,
                        switcherIpEdit,
                        radioButton_tallyInputs1to8,
                        radioButton_tallyInputs9to16,
                        applyPushButton};
    // Each step links a control to the one before it, so the loop starts at 1 and nine controls
    // need eight links. The links have to be made in sequence for the chain to hold.
    for (std::size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}
