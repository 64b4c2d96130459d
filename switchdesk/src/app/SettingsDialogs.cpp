#include "SettingsDialogs.h"

#include "Settings.h"
#include "StyledControls.h"

#include <QKeyEvent>

SettingsDialog::SettingsDialog(QWidget* parent) : TabbedDialog(parent)
{
    setFixedSize(715, 658);
    addButton(tr("Done", "close dialog button"), 1);
    addButton(tr("Save", "save and close dialog button"), 0);
    connect(this, &SwitcherModalDialog::buttonClicked, this, &SettingsDialog::onButtonClicked);
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
    if (!switcher)
        hide();
}

void SettingsDialog::onButtonClicked(int)
{
    hide();
}

PreferencesDialog::PreferencesDialog(QWidget* host, std::function<bool()> hasSwitcher,
                                     std::function<bool()> confirmStop)
    : SwitcherModalDialog(host), m_hasSwitcher(std::move(hasSwitcher)), m_confirmStop(std::move(confirmStop))
{
    setWindowTitle(tr("Preferences"));
    setFixedSize(618, 200 + headerHeight());
    auto* label = new StyledLabel(tr("IP Address:"), this);
    m_address = new StyledLineEdit(this);
    m_address->setGeometry(285, 68, 116, 25);
    label->setFixedHeight(25);
    label->move(285 - label->sizeHint().width() - 10, 68);
    addButton(tr("Cancel", "preferences dialog button"), 1);
    QPushButton* ok = addButton(tr("OK", "preferences dialog button"), 0);
    ok->setDefault(true);
    connect(this, &SwitcherModalDialog::buttonClicked, this, &PreferencesDialog::onButtonClicked);
}

PreferencesDialog::~PreferencesDialog() = default;

void PreferencesDialog::setSwitcher(IQMXSwitcher*) {}

void PreferencesDialog::showEvent(QShowEvent* event)
{
    SwitcherModalDialog::showEvent(event);
    m_address->setText(Settings::instance()->ipAddress());
    m_address->setFocus(Qt::OtherFocusReason);
}

void PreferencesDialog::keyPressEvent(QKeyEvent* event)
{
    SwitcherModalDialog::keyPressEvent(event);
    if (event->key() == Qt::Key_Escape)
        onButtonClicked(1);
}

void PreferencesDialog::onButtonClicked(int id)
{
    if (id == 1) {
        Q_EMIT closed(false);
        hide();
        return;
    }
    const QString stored = Settings::instance()->ipAddress();
    if (m_address->text() != stored && m_hasSwitcher && m_hasSwitcher() && m_confirmStop && !m_confirmStop()) {
        m_address->setText(stored);
        return;
    }
    onAccepted();
}

void PreferencesDialog::onAccepted()
{
    Settings* settings = Settings::instance();
    const bool ipChanged = m_address->text() != settings->ipAddress();
    settings->setIpAddress(m_address->text());
    Q_EMIT closed(ipChanged);
    hide();
}
