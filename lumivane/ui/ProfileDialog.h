// "Error Logging Profiles": browse, edit, add, delete and activate the error
// profiles, and "New Profile", which asks for a new profile's name.
#pragma once

#include "ErrorProfile.h"

#include <QDialog>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class ScopeCanvas;
class ScopeEngine;

// The dialog's integer copy of one profile.
struct ProfileEditBuffer {
    std::string name = "Default";
    std::string description;
    // RGB, luma, chroma: enabled, lower %, upper %, area %, duration ms,
    // sensitivity %; audio level and silence: enabled, dBFS, duration ms,
    // sensitivity %.
    int values[26] = {1, -5, 105, 1, 250, 80, 1, -3, 103, 0, 250, 80, 1, -5, 105, 0, 250, 80,
                      1, -12, 250, 80, 0, -40, 3000, 100};
    bool signalLoss = true;
    bool modeChange = true;
};

class ProfileNewDialog : public QDialog {
public:
    explicit ProfileNewDialog(QWidget* parent);
    std::string name() const;
    QLineEdit* field() const { return m_field; }

private:
    QLineEdit* m_field;
};

class ProfileDialog : public QDialog {
public:
    static constexpr int kProfileEditedMessage = 40036;

    ProfileDialog(ScopeCanvas* canvas, ScopeEngine* engine, QWidget* parent);
    ~ProfileDialog() override;

    void onSelectionChange();
    void onAddProfile();
    void onDeleteProfile();
    void onSetActive();
    void onRevert();
    bool saveEditedProfile();
    void onClose();
    void onProfileEdited();

    // Asks for a new profile's name (nothing: cancelled). Tests replace it.
    static std::function<std::optional<std::string>(QWidget*)> newProfileNamePrompt;

    // Controls by their numbers (fields, check boxes, buttons, label).
    QWidget* control(int id) const;
    QLineEdit* field(int id) const;
    QCheckBox* checkBox(int id) const;
    QListWidget* list() const { return m_list; }
    bool dirty() const { return m_dirty; }
    const ErrorProfile& loadedProfile() const { return m_loaded; }
    std::string selectedProfileName() const;
    bool selectProfileByName(const std::string& name);

private:
    void buildPages();
    void fillProfileList(int index = -1);
    void tellProfileProblems(const std::vector<ProfileFileProblem>& problems);
    int findProfileIndex(const std::string& name) const;
    void showProfile(const std::string& name);
    void profileToControls(const ErrorProfile& profile);
    bool controlsToProfile(ErrorProfile& profile);
    void updateReadOnlyState(const std::string& name);
    void showActiveProfileName();
    // Offers to save edits; false when a save was asked for and failed.
    bool offerToSave();
    void setClean();
    void reject() override { onClose(); }

    ScopeCanvas* m_canvas;
    ScopeEngine* m_engine;
    ProfileEditBuffer m_buffer;
    ErrorProfile m_loaded;
    bool m_dirty = false;
    bool m_wasFullScreen = false;
    bool m_selecting = false;
    QLabel* m_activeLabel = nullptr;
    QListWidget* m_list = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::map<int, QWidget*> m_controls;
    std::set<std::string> m_toldProblems;
};
