// The pages of the switcher settings dialog. The "General" page writes each
// confirmed choice to the switcher at once; what it shows always comes back
// from the switcher's notifications.
#pragma once

#include "APIAudio.h"
#include "APIMediaPool.h"
#include "APISwitcher.h"
#include "COMPtr.h"

#include <QIntValidator>
#include <QList>
#include <QSharedPointer>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QGridLayout;
class QPushButton;
class StyledLabel;
class StyledLineEdit;
class StyledPushButton;
class StyledRadioButton;
class StyledSlider;
class SwitcherComboBox;

class QComboBox;

// Shared by the pages: a section's title, and choosing a list entry without
// the list reporting it as the user's choice (an index below 0 does nothing).
StyledLabel* makeSectionHeader(const QString& text, QWidget* parent);
void selectBlocked(QComboBox* list, int index);

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr) : QWidget(parent) {}
    virtual void setSwitcher(IQMXSwitcher* switcher) { Q_UNUSED(switcher); }

Q_SIGNALS:
    void enableDialogButtons(bool enable);

public Q_SLOTS:
    virtual void applyChanges() {}
    virtual void resetChanges() {}

protected:
    // A change the user asked for whose calls failed: when the connection
    // has ended (the window not yet told), says so; a refusal stays silent.
    void tellIfConnectionEnded(IQMXSwitcher* switcher, const QString& title, const QString& text);
};

// Takes any text; the split step clamps the numbers itself. (Named apart
// from the sidebar's rotation-turns validator, which shares the program.)
class SettingsIntValidator : public QIntValidator {
    Q_OBJECT
public:
    explicit SettingsIntValidator(QObject* parent = nullptr) : QIntValidator(parent) {}
    State validate(QString&, int&) const override { return Acceptable; }
};

class SettingsPageGeneral : public SettingsPage {
    Q_OBJECT
public:
    explicit SettingsPageGeneral(QWidget* parent = nullptr);
    ~SettingsPageGeneral() override;
    void setSwitcher(IQMXSwitcher* switcher) override;

    // For the tests and the dialog's screenshots.
    SwitcherComboBox* videoList() const { return m_videoList; }
    SwitcherComboBox* multiViewList() const { return m_multiViewList; }
    SwitcherComboBox* downConversionList() const { return m_downList; }
    StyledLabel* downConversionLabel() const { return m_downLabel; }
    StyledPushButton* videoSetButton() const { return m_videoSet; }
    StyledLabel* audioLabel() const { return m_audioLabel; }
    StyledRadioButton* programAudioButton() const { return m_programAudio; }
    StyledRadioButton* monitorAudioButton() const { return m_monitorAudio; }
    StyledSlider* clipSlider(int clip) const { return clip == 0 ? m_clip1Slider : m_clip2Slider; }
    StyledLineEdit* clipField(int clip) const { return clip == 0 ? m_clip1Field : m_clip2Field; }
    StyledPushButton* mediaPoolSetButton() const { return m_poolSet; }
    StyledLabel* mediaPoolInfo() const { return m_poolInfo; }
    SwitcherComboBox* auxList() const { return m_auxList; }
    int downConversionKind() const { return m_downKind; }

public Q_SLOTS:
    void resetChanges() override;

protected Q_SLOTS:
    void switcherVideoModeChanged(QMXSwitcherVideoMode newMode);
    void videoModeIndexActivated(int newIndex);
    void applyVideoModeChange();
    void switcherMethodForDownConvertedSDChanged(QMXSwitcherDownConversionMethod newMethod);
    void switcherMultiViewVideoModeChanged(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode newMode);
    void switcherDownConvertedHDVideoModeChanged(QMXSwitcherVideoMode coreMode, QMXSwitcherVideoMode newMode);
    void downConverterModeIndexActivated(int newIndex);
    void multiViewVideoModeIndexActivated(int newIndex);
    void audioRadioButtonClicked(int id);
    void audioMonitorChanged(bool enabled);
    void clip1SliderChanged();
    void clip2SliderChanged();
    void clip1TextChanged();
    void clip2TextChanged();
    void onClipFrameMaxCountsChanged(QList<uint32_t> maxFrameCounts);
    void onTotalClipFrameCountChanged(uint32_t count);
    void applyMediaPoolChanges();

private Q_SLOTS:
    void onAuxComboChanged(int comboIndex);
    void updateCurrentAux();

private:
    IQMXSwitcher* switcher() const { return m_switcher.object().get(); }
    void fillVideoList();
    void fillMultiViewAndDownConversion();
    void fillDownConversion(IQMXSwitcher* switcher);
    void applySetButtonRule();
    // The video, multiview and down-conversion lists as the switcher holds them.
    void showSwitchersVideoModes();
    void fillAuxList();
    bool productCode(qint32& code) const;
    void splitClips(int a, int b);
    StyledLabel* addCaption(int row, const QString& text);
    void addSectionStart(int& row, const QString& header);
    void addSectionEnd(int& row);
    void addGap(int& row, int height);
    SwitcherComboBox* makeList();
    // A "Set" button, disabled until there is something to set.
    StyledPushButton* makeSetButton(const QString& text);
    QWidget* makeClipBox(StyledSlider*& slider, StyledLineEdit*& field);
    // The constructor's steps: one section of the page each, top to bottom,
    // then the wiring.
    void buildVideoSection(int& row);
    void buildAudioSection(int& row);
    void buildMediaPoolSection(int& row);
    void buildCameraSection(int& row);
    void connectSwitcherReports();
    void connectControls();

    APISwitcher m_switcher;
    COMPtr<IQMXSwitcherMediaPool> m_mediaPool;
    APIMediaPoolCallback m_mediaPoolCallback;
    COMPtr<IQMXSwitcherAudioMonitorOutput> m_monitor;
    QSharedPointer<APIAudioMonitorOutputCallback> m_monitorCallback;
    int m_downKind = 0;

    QGridLayout* m_grid;
    SwitcherComboBox* m_videoList;
    StyledPushButton* m_videoSet;
    StyledLabel* m_multiViewLabel;
    SwitcherComboBox* m_multiViewList;
    StyledLabel* m_downLabel;
    SwitcherComboBox* m_downList;
    StyledLabel* m_audioLabel;
    StyledRadioButton* m_programAudio;
    StyledRadioButton* m_monitorAudio;
    QButtonGroup* m_audioGroup;
    StyledLabel* m_clip1Label;
    StyledLabel* m_clip2Label;
    StyledSlider* m_clip1Slider;
    StyledSlider* m_clip2Slider;
    StyledLineEdit* m_clip1Field;
    StyledLineEdit* m_clip2Field;
    StyledPushButton* m_poolSet;
    StyledLabel* m_poolInfo;
    SettingsIntValidator* m_clipValidator;
    SwitcherComboBox* m_auxList;
};

class APIInputCallback;
class APIMultiViewCallback;
class SwitcherInputComboBox;
class QStackedWidget;

// One row of the "Input Labels" page: an external input's connector, long
// name and short name, written only by the page's "Save".
class SettingsInputWidget : public QWidget {
    Q_OBJECT
public:
    SettingsInputWidget(int index, QWidget* parent = nullptr);
    ~SettingsInputWidget() override;
    void setInput(IQMXSwitcherInput* input);
    // False when a write the row needed failed.
    bool apply();
    bool isChanged() const { return m_changed; }
    SwitcherComboBox* connectorList() const { return m_connectors; }
    StyledLineEdit* longNameField() const { return m_longName; }
    StyledLineEdit* shortNameField() const { return m_shortName; }

Q_SIGNALS:
    void valuesChanged();

public Q_SLOTS:
    void availableInputTypesChanged(int availableTypes);
    void updateFromSwitcher();
    void updateLongNameFromSwitcher(QString name);
    void updateShortNameFromSwitcher(QString name);
    void updateInputTypeFromSwitcher();

protected Q_SLOTS:
    void widgetContentsChanged();

private:
    void setChanged(bool changed);
    bool readString(QMXSwitcherInputPropertyId id, QString& out) const;
    // Selects the connector the switcher uses; false when it cannot be read
    // or the list does not offer it.
    bool selectSwitchersConnector();

    COMPtr<IQMXSwitcherInput> m_input;
    QSharedPointer<APIInputCallback> m_callback;
    bool m_changed = false;
    StyledLabel* m_number;
    SwitcherComboBox* m_connectors;
    StyledLineEdit* m_longName;
    StyledLineEdit* m_shortName;
};

class SettingsPageInputLabels : public SettingsPage {
    Q_OBJECT
public:
    explicit SettingsPageInputLabels(QWidget* parent = nullptr);
    void setSwitcher(IQMXSwitcher* switcher) override;
    SettingsInputWidget* row(int i) const { return m_rows[i]; }
    StyledLabel* nameHeader(int column) const { return m_nameHeaders[column]; }

public Q_SLOTS:
    void applyChanges() override;
    void resetChanges() override;

protected Q_SLOTS:
    void hasLocalChanges();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();
    COMPtr<IQMXSwitcher> m_switcher;
    QList<SettingsInputWidget*> m_rows;
    StyledLabel* m_inputHeaders[2];
    StyledLabel* m_nameHeaders[2];
};

// The four layout buttons of one multiview.
class LayoutButtons : public QWidget {
    Q_OBJECT
public:
    explicit LayoutButtons(QWidget* parent = nullptr);
    ~LayoutButtons() override;
    void setMultiView(IQMXSwitcherMultiView* multiView);
    QAbstractButton* button(QMXSwitcherMultiViewLayout layout) const;

protected Q_SLOTS:
    void setLayout(int id);
    void onLayoutChanged(QMXSwitcherMultiViewLayout id);

private:
    COMPtr<IQMXSwitcherMultiView> m_multiView;
    QSharedPointer<APIMultiViewCallback> m_callback;
    QButtonGroup* m_group;
};

class LayoutCell : public QWidget {
    Q_OBJECT
public:
    explicit LayoutCell(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent* event) override;
    QPixmap m_icon;
    QPoint m_iconPos;
};

class PrevProgLayoutCell : public LayoutCell {
    Q_OBJECT
public:
    PrevProgLayoutCell(const QString& caption, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_caption;
};

class InputLayoutCell : public LayoutCell {
    Q_OBJECT
public:
    InputLayoutCell(int window, QWidget* parent = nullptr);
    SwitcherInputComboBox* list() const { return m_list; }

private:
    SwitcherInputComboBox* m_list;
};

// A miniature of one multiview's screen with a source list per small window.
class SettingsMultiViewWindowLayout : public QWidget {
    Q_OBJECT
public:
    explicit SettingsMultiViewWindowLayout(QWidget* parent = nullptr);
    ~SettingsMultiViewWindowLayout() override;
    void setMultiView(IQMXSwitcher* switcher, IQMXSwitcherMultiView* multiView);
    QWidget* cell(int index) const { return m_cells[index]; }
    SwitcherInputComboBox* windowList(int window) const;
    QGridLayout* grid() const { return m_grid; }

protected Q_SLOTS:
    void onLayoutChanged(QMXSwitcherMultiViewLayout id);
    void setWindowInput(int window, QMXSwitcherInputId inputId);
    void onWindowChanged(uint32_t window, QMXSwitcherInputId inputId);

private:
    COMPtr<IQMXSwitcherMultiView> m_multiView;
    QSharedPointer<APIMultiViewCallback> m_callback;
    QGridLayout* m_grid;
    QList<QWidget*> m_cells;
};

class SettingsPageMultiView : public SettingsPage {
    Q_OBJECT
public:
    explicit SettingsPageMultiView(QWidget* parent = nullptr);
    void setSwitcher(IQMXSwitcher* switcher) override;
    QButtonGroup* multiViewGroup() const { return m_group; }
    QStackedWidget* layoutButtonStack() const { return m_buttonStack; }
    QStackedWidget* windowStack() const { return m_windowStack; }
    StyledLabel* selectionHeader() const { return m_selectionHeader; }
    StyledLabel* layoutHeader() const { return m_layoutHeader; }

public Q_SLOTS:
    void resetChanges() override;

protected Q_SLOTS:
    void multiViewButtonClicked(int id);

private:
    QButtonGroup* m_group;
    QStackedWidget* m_buttonStack;
    QStackedWidget* m_windowStack;
    StyledLabel* m_selectionHeader;
    StyledLabel* m_layoutHeader;
    StyledLabel* m_cameraHeader;
};
