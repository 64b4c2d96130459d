// The capture setup dialog the capture palette opens: capture device,
// capture format, quality and capture file. Every choice goes to the capture
// controller at once; Cancel restores what was set when the list was last
// refreshed, Select checks the file path and stores the choices.
#pragma once

#include "Dialogs.h"
#include "StyledControls.h"
#include "SwitcherPainter.h"

#include <QPointer>
#include <QPushButton>

class MediaLibController;
#include <QFileDialog>
class SidebarWidgetComboBox;
class SidebarWidgetSpinBox;
class StyledLabel;
class StyledLineEdit;
class StyledSlider;

// A push button without text that shows a picture in its middle.
class ButtonWithIcon : public StyledPushButton {
    Q_OBJECT
public:
    ButtonWithIcon(const SwitcherPixmap& pixmap, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SwitcherPixmap m_pixmap;
};

class CaptureSetupDialog : public SwitcherModalDialog {
    Q_OBJECT
public:
    enum ButtonId { SelectButton = 0, CancelButton = 1 };

    CaptureSetupDialog(MediaLibController* controller, QWidget* parent);

    void refreshDeviceList();
    void openDialog();

    SidebarWidgetComboBox* deviceCombo() const { return m_device; }
    SidebarWidgetComboBox* formatCombo() const { return m_format; }
    StyledSlider* qualitySlider() const { return m_slider; }
    SidebarWidgetSpinBox* qualitySpinBox() const { return m_spin; }
    StyledLineEdit* fileEdit() const { return m_file; }
    ButtonWithIcon* browseButton() const { return m_browse; }
    QList<StyledLabel*> captions() const { return m_captions; }
    bool wasCapturing() const { return m_wasCapturing; }
    QFileDialog* fileDialog() const { return m_fileDialog; }

Q_SIGNALS:
    void accepted();
    void rejected();

protected Q_SLOTS:
    void onDeviceSelected(int index);
    void onFormatSelected(int index);
    void qualitySliderChanged();
    void qualitySpinnerChanged();
    void fileNameChanged();
    void doFileBrowse();
    void onRejected();
    void onAccepted();
    void setFileName(QString name);
    void onButtonClicked(int id);

private:
    void refreshFormats();
    // Sends a whole percentage the user chose, unless it is the one shown.
    void chooseQuality(int v);
    void applyFileName(const QString& name);
    void setQualityControls(int value);

    QPointer<MediaLibController> m_controller;
    SidebarWidgetComboBox* m_device;
    SidebarWidgetComboBox* m_format;
    StyledSlider* m_slider;
    SidebarWidgetSpinBox* m_spin;
    StyledLineEdit* m_file;
    ButtonWithIcon* m_browse;
    QList<StyledLabel*> m_captions;
    QPointer<QFileDialog> m_fileDialog;

    // What Cancel restores.
    int m_savedRow = -1;
    int m_savedDeviceId = -1;
    int m_savedFormatIndex = -1;
    int m_savedQuality = -1;
    QString m_savedFilePath;
    bool m_wasCapturing = false;
};
