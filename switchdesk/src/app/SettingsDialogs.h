// The switcher settings dialog and the local preferences dialog as the main
// window holds them. Their pages grow here.
#pragma once

#include "Dialogs.h"
#include "com/com.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <functional>

class ButtonMappingPreferences;
class ConnectionPreferences;
class IPAddressEdit;
class QAbstractButton;
class QButtonGroup;
class QPushButton;
class SettingsPage;
class StyledLabel;
class StyledRadioButton;

// Edits the settings that live in the switcher itself, on three pages.
class SettingsDialog : public TabbedDialog {
    Q_OBJECT
public:
    explicit SettingsDialog(QWidget* parent);
    ~SettingsDialog() override;
    // A null switcher hides the dialog.
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }
    const QList<SettingsPage*>& settingsPages() const { return m_pages; }
    QPushButton* closeButton() const { return m_closeButton; }
    QPushButton* saveButton() const { return m_saveButton; }

private Q_SLOTS:
    void onButtonClicked(int id);
    void onTabChanged(int index);

private:
    com::Ref<IQMXSwitcher> m_switcher;
    QList<SettingsPage*> m_pages;
    QPushButton* m_closeButton;
    QPushButton* m_saveButton;
};

// Edits the program's local preferences: the switcher's address, the
// keyboard button mapping and how transitions operate.
class PreferencesDialog : public SwitcherModalDialog {
    Q_OBJECT
public:
    // confirmStop asks the user before the address of a connected switcher
    // changes; false keeps the old address.
    PreferencesDialog(QWidget* host, std::function<bool()> hasSwitcher, std::function<bool()> confirmStop);
    ~PreferencesDialog() override;
    void setSwitcher(IQMXSwitcher* switcher);
    IPAddressEdit* addressEdit() const;
    ConnectionPreferences* connection() const { return m_connection; }
    ButtonMappingPreferences* buttonMapping() const { return m_buttonMapping; }
    StyledRadioButton* programPreviewButton() const { return m_programPreview; }
    StyledRadioButton* abDirectButton() const { return m_abDirect; }
    StyledLabel* transitionLabel() const { return m_transitionLabel; }

Q_SIGNALS:
    void closed(bool ipChanged);

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

protected Q_SLOTS:
    void onButtonClicked(int id);
    void onAccepted();
    void onBusModeChanged(QAbstractButton* button);

private:
    void showBusMode();

    ConnectionPreferences* m_connection;
    ButtonMappingPreferences* m_buttonMapping;
    StyledLabel* m_transitionLabel;
    StyledRadioButton* m_programPreview;
    StyledRadioButton* m_abDirect;
    QButtonGroup* m_busModeGroup;
    bool m_abMode = false;
    std::function<bool()> m_hasSwitcher;
    std::function<bool()> m_confirmStop;
};
