// The switcher settings dialog: the general, multiview and input label pages
// as tabs; Save applies every page's changes, Done drops them.
#include "SettingsDialogs.h"

#include "ButtonMappingPreferences.h"
#include "ConnectionPreferences.h"
#include "ProgramFont.h"
#include "Settings.h"
#include "SettingsPages.h"
#include "StyledControls.h"
#include "UiColours.h"

#include <QButtonGroup>
#include <QPainter>
#include <QPushButton>

SettingsDialog::SettingsDialog(QWidget* parent) : TabbedDialog(parent)
{
    setFixedSize(715, 658);
    m_closeButton = addButton(tr("Done", "close dialog button"), 1);
    m_saveButton = addButton(tr("Save", "save and close dialog button"), 0);
    setEscapeButton(m_closeButton);
    m_pages << new SettingsPageGeneral(this) << new SettingsPageMultiView(this) << new SettingsPageInputLabels(this);
    addTab(tr("General", "general audio/video settings page"), m_pages[0]);
    addTab(tr("Multi View", "multi view settings page"), m_pages[1]);
    addTab(tr("Input Labels", "input labels settings page"), m_pages[2]);
    connect(this, &SwitcherModalDialog::buttonClicked, this, &SettingsDialog::onButtonClicked);
    connect(this, &TabbedDialog::tabChanged, this, &SettingsDialog::onTabChanged);
    onTabChanged(0);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
    for (SettingsPage* page : qAsConst(m_pages))
        page->setSwitcher(switcher);
    if (!switcher)
        hide();
}

void SettingsDialog::onButtonClicked(int id)
{
    if (id != 0 && id != 1)
        return;
    hide();
    for (SettingsPage* page : qAsConst(m_pages)) {
        if (id == 0)
            page->applyChanges();
        else
            page->resetChanges();
    }
}

void SettingsDialog::onTabChanged(int index)
{
    const bool labels = index == 2;
    m_saveButton->setVisible(labels);
    m_closeButton->setText(labels ? tr("Cancel", "cancel dialog button") : tr("Done", "close dialog button"));
}

PreferencesDialog::PreferencesDialog(QWidget* host, std::function<bool()> hasSwitcher,
                                     std::function<bool()> confirmStop)
    : SwitcherModalDialog(host), m_hasSwitcher(std::move(hasSwitcher)), m_confirmStop(std::move(confirmStop))
{
    setWindowTitle(tr("Preferences"));
    setFixedSize(618, 654 + headerHeight());

    auto* description = new StyledLabel(
        tr("This is the network location of your OVIK Switcher chassis. This address must be correct to allow "
           "communication with your switcher. If you are unsure of the correct IP address for your switcher, then "
           "please use Switcher Utility directly connected to your switcher chassis via USB to check the switchers "
           "chassis network settings."),
        this);
    description->setGeometry(40, 109, 467, 70);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    description->setFont(programFont(7, 1));

    m_connection = new ConnectionPreferences(this);
    m_buttonMapping = new ButtonMappingPreferences(this);

    m_transitionLabel = new StyledLabel(tr("Transitions operate as:", "preferences dialog"), this);
    m_transitionLabel->setFixedHeight(24);
    m_transitionLabel->move(33, 598);
    m_programPreview = new StyledRadioButton(this);
    m_programPreview->setText(tr("Program/Preview", "preferences dialog"));
    m_programPreview->setFixedHeight(24);
    m_programPreview->move(m_transitionLabel->sizeHint().width() + 53, 598);
    m_abDirect = new StyledRadioButton(this);
    m_abDirect->setText(tr("A/B Direct", "preferences dialog"));
    m_abDirect->setFixedHeight(24);
    m_abDirect->move(m_programPreview->x() + m_programPreview->sizeHint().width() + 25, 598);
    m_busModeGroup = new QButtonGroup(this);
    m_busModeGroup->setExclusive(true);
    m_busModeGroup->addButton(m_programPreview);
    m_busModeGroup->addButton(m_abDirect);
    connect(m_busModeGroup, QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked), this,
            &PreferencesDialog::onBusModeChanged);
    m_transitionLabel->setEnabled(false);
    m_programPreview->setEnabled(false);
    m_abDirect->setEnabled(false);
    m_programPreview->setChecked(true);

    setEscapeButton(addButton(tr("Cancel", "preferences dialog button"), 1));
    QPushButton* ok = addButton(tr("OK", "preferences dialog button"), 0);
    ok->setDefault(true);
    connect(this, &SwitcherModalDialog::buttonClicked, this, &PreferencesDialog::onButtonClicked);
}

PreferencesDialog::~PreferencesDialog() = default;

IPAddressEdit* PreferencesDialog::addressEdit() const { return m_connection->edit(); }

void PreferencesDialog::setSwitcher(IQMXSwitcher* switcher)
{
    m_buttonMapping->setSwitcher(switcher);
    const bool enable = switcher != nullptr;
    m_transitionLabel->setEnabled(enable);
    m_programPreview->setEnabled(enable);
    m_abDirect->setEnabled(enable);
    showBusMode();
}

void PreferencesDialog::showBusMode() { (m_abMode ? m_abDirect : m_programPreview)->setChecked(true); }

void PreferencesDialog::showEvent(QShowEvent* event)
{
    SwitcherModalDialog::showEvent(event);
    m_buttonMapping->snapshot();
    m_buttonMapping->load();
    m_connection->load();
    m_abMode = Settings::instance()->isABMode();
    showBusMode();
    m_connection->focus();
}

void PreferencesDialog::paintEvent(QPaintEvent* event)
{
    SwitcherModalDialog::paintEvent(event);
    QPainter p(this);
    p.setFont(programFont(5, 1));
    p.setPen(UiColours::textLight);
    p.drawText(QPoint(33, 57), tr("Network Settings", "preferences dialog"));
    p.drawText(QPoint(33, 216), tr("Button Mapping", "preferences dialog"));
    p.drawText(QPoint(33, 581), tr("Transition Control", "preferences dialog"));
    p.setPen(UiColours::settingsLine);
    p.drawLine(33, 186, width() - 34, 186);
    p.drawLine(33, 550, width() - 34, 550);
}

void PreferencesDialog::onBusModeChanged(QAbstractButton* button) { m_abMode = button == m_abDirect; }

void PreferencesDialog::onButtonClicked(int id)
{
    if (id == 1) {
        m_buttonMapping->restore();
        Q_EMIT closed(false);
        hide();
        return;
    }
    if (id != 0)
        return;
    if (m_connection->addressChanged() && m_hasSwitcher && m_hasSwitcher() && m_confirmStop && !m_confirmStop()) {
        m_connection->load();
        return;
    }
    onAccepted();
}

void PreferencesDialog::onAccepted()
{
    const bool ipChanged = m_connection->addressChanged();
    m_connection->store();
    Settings::instance()->setABMode(m_abMode);
    Q_EMIT closed(ipChanged);
    hide();
}
