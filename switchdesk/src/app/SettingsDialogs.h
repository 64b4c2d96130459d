// The switcher settings dialog and the local preferences dialog as the main
// window holds them. Their pages grow here.
#pragma once

#include "Dialogs.h"
#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <functional>

class StyledLineEdit;

// Edits the settings that live in the switcher itself.
class SettingsDialog : public TabbedDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent);
    ~SettingsDialog() override;
    // A null switcher hides the dialog.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }

private Q_SLOTS:
    void onButtonClicked(int id);

private:
    com::Ref<IQMXSwitcher> m_switcher;
};

// Edits the program's local preferences: the switcher's address.
class PreferencesDialog : public SwitcherModalDialog {
    Q_OBJECT
public:
    // confirmStop asks the user before the address of a connected switcher
    // changes; false keeps the old address.
    PreferencesDialog(QWidget* host, std::function<bool()> hasSwitcher, std::function<bool()> confirmStop);
    ~PreferencesDialog() override;
    void setSwitcher(IQMXSwitcher* switcher);
    StyledLineEdit* addressEdit() const { return m_address; }

Q_SIGNALS:
    void closed(bool ipChanged);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

protected Q_SLOTS:
    void onButtonClicked(int id);
    void onAccepted();

private:
    StyledLineEdit* m_address;
    std::function<bool()> m_hasSwitcher;
    std::function<bool()> m_confirmStop;
};
