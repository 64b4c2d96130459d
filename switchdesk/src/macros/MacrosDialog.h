// The macros window, its command panels and the macro name and notes dialog.
#pragma once

#include "APIMacro.h"
#include "COMPtr.h"
#include "Dialogs.h"
#include "MacroButtons.h"
#include "MacroStatusOverlay.h"
#include "StyledControls.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QPointF>
#include <QSharedPointer>
#include <QWidget>

class QButtonGroup;
class QLabel;
class QStackedWidget;
class SidebarCarouselPageIndicator;
class SidebarWidgetPixmapButton;
class SidebarWidgetPixmapButtonWithText;
class TimerFlipFlop;

class MacroEditDialogTextEdit : public StyledTextEdit {
    Q_OBJECT
public:
    using StyledTextEdit::StyledTextEdit;

protected:
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// Asks for a macro's name and notes, before recording or when editing.
class MacroEditDialog : public SwitcherFramelessDialog {
    Q_OBJECT
public:
    explicit MacroEditDialog(QWidget* parent);
    void setCreating(bool create);
    void setNoteVisible(bool visible);
    QString name() const;
    void setName(const QString& name);
    QString notes() const;
    void setNotes(const QString& notes);
    QString title() const;
    bool noteVisible() const;
    StyledLineEdit* nameField() const { return m_name; }
    MacroEditDialogTextEdit* notesField() const { return m_notes; }
    QPushButton* acceptButton() const { return m_accept; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_title;
    QWidget* m_noteBox;
    QLabel* m_note;
    StyledLineEdit* m_name;
    MacroEditDialogTextEdit* m_notes;
    QPushButton* m_accept;
};

// The Create and Run panels of the macros window; the Create panel shows the
// name of the macro being recorded while the window is minimised.
class MacroCommandPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double borderFade READ borderFade WRITE setBorderFade)
public:
    explicit MacroCommandPanel(QWidget* parent = nullptr) : QWidget(parent) {}
    double borderFade() const { return m_borderFade; }
    void setBorderFade(double fade)
    {
        m_borderFade = fade;
        update();
    }
    QString text;
    QRect textRect;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_borderFade = 0;
};

// The floating window that records, edits, deletes, runs, loops, stops and
// continues the switcher's macros. It shows what the switcher reports.
class MacrosDialog : public QWidget {
    Q_OBJECT
public:
    explicit MacrosDialog(QWidget* parent = nullptr);
    ~MacrosDialog() override;
    void setSwitcher(IQMXSwitcher* switcher);
    IQMXSwitcher* switcher() const { return m_switcher.get(); }
    // Shown while a dialog is up over the main window, the window waits for
    // the dialog to go: it would stand in front of it.
    void setVisible(bool visible) override;

    // For tests and the window's own wiring.
    MacroButtonStack* buttonStack() const { return m_buttons; }
    MacroEditDialog* editDialog() const { return m_editDialog; }
    SidebarWidgetPixmapButton* recordButton() const { return m_record; }
    SidebarWidgetPixmapButton* editButton() const { return m_edit; }
    SidebarWidgetPixmapButton* deleteButton() const { return m_delete; }
    SidebarWidgetPixmapButton* loopButton() const { return m_loop; }
    SidebarWidgetPixmapButton* playButton() const { return m_play; }
    SidebarWidgetPixmapButton* stopButton() const { return m_stop; }
    SidebarWidgetPixmapButton* minimiseButton() const { return m_minimise; }
    QAbstractButton* recallAndRunButton() const { return m_recallAndRun; }
    QAbstractButton* tabButton(int tab) const;
    SidebarCarouselPageIndicator* pageIndicator() const { return m_indicator; }
    QStackedWidget* helpLabels() const { return m_helpLabels; }
    StyledTextEdit* descriptionField() const { return m_description; }
    MacroCommandPanel* createPanel() const { return m_createPanel; }
    int currentTab() const;
    int runningIndex() const { return m_runningIndex; }
    int recordingIndex() const { return m_recordingIndex; }
    bool waiting() const { return m_waiting; }
    uint macroCount() const { return m_macroCount; }

private Q_SLOTS:
    void runStatusChanged(QMXSwitcherMacroRunStatus status, bool loop, uint32_t index);
    void recordStatusChanged(QMXSwitcherMacroRecordStatus status, uint32_t index);
    void macroDescriptionChanged(uint index, QString description);
    void updateDescription();
    void runClicked();
    void loopClicked(bool checked);
    void stopClicked();
    void recordClicked();
    void editMacro();
    void deleteClicked();
    void macroButtonClicked(int index);
    void tabChanged(int tab);
    void flipFlopTimeout(bool on);
    void minimiseDialog(bool checked);
    void animationFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's steps, top to bottom, then the wiring.
    void buildTitleBar();
    void buildTabs();
    QWidget* buildCommandPanels();
    QWidget* buildDescription();
    QWidget* buildPager();
    void connectControls();
    void stepAsideForDialogs(bool dialogUp);
    void selectMacro(int index);
    int showEditDialog(int index, bool create);
    // Writes the fields given; null leaves that field as the switcher holds it.
    void applyEdit(int index, const QString* name, const QString* notes);
    void runMacroNow(int index);
    void setPlayPixmaps(const QString& normal, const QString& pressed, const QString& disabled = QString());
    QString poolText(HRESULT (IQMXSwitcherMacroPool::*get)(std::uint32_t, BSTR*), int index) const;

    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMacroPool> m_poolInterface;
    COMPtr<IQMXSwitcherMacroControl> m_controlInterface;
    QSharedPointer<APIMacroPoolCallback> m_pool;
    QSharedPointer<APIMacroControlCallback> m_control;
    uint m_macroCount = 0;
    int m_runningIndex = -1;
    bool m_waiting = false;
    int m_recordingIndex = -1;
    TitleBandDrag m_drag{this, 40};
    bool m_positioned = false;
    // Hidden only while a dialog is up over the main window.
    bool m_steppedAside = false;

    QLabel* m_title;
    SidebarWidgetPixmapButton* m_close;
    SidebarWidgetPixmapButton* m_minimise;
    QButtonGroup* m_tabs;
    SidebarWidgetPixmapButtonWithText* m_createTab;
    SidebarWidgetPixmapButtonWithText* m_runTab;
    QWidget* m_content;
    QStackedWidget* m_commands;
    MacroCommandPanel* m_createPanel;
    MacroCommandPanel* m_runPanel;
    SidebarWidgetPixmapButton* m_record;
    SidebarWidgetPixmapButton* m_edit;
    SidebarWidgetPixmapButton* m_delete;
    QAbstractButton* m_recallAndRun;
    SidebarWidgetPixmapButton* m_loop;
    SidebarWidgetPixmapButton* m_play;
    SidebarWidgetPixmapButton* m_stop;
    MacroButtonStack* m_buttons;
    StyledTextEdit* m_description;
    QStackedWidget* m_helpLabels;
    SidebarCarouselPageIndicator* m_indicator;
    SidebarWidgetPixmapButton* m_pagerLeft;
    SidebarWidgetPixmapButton* m_pagerRight;
    QWidget* m_overlay;
    MacroEditDialog* m_editDialog;
    // The name and notes the edit dialog was opened with.
    QString m_editOpenedName, m_editOpenedNotes;
    TimerFlipFlop* m_flipFlop;
};
