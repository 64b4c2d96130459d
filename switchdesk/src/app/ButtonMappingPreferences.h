// The "Button Mapping" section of the preferences: which external input each
// keyboard number button selects and whether it shows a camera, stored per
// switcher model at once and put back from a snapshot on Cancel.
#pragma once

#include "APISwitcher.h"
#include "COMPtr.h"
#include "ComboMenus.h"

#include <QList>
#include <QPair>
#include <QVector>

class APIInput;
class QPushButton;
class SidebarWidgetPixmapButton;
class StyledLabel;
class StyledPushButton;

// Position of an input among the switcher's external inputs (iterator order),
// -1 when it is not one or the walk fails.
int externalInputOrdinal(IQMXSwitcher* switcher, IQMXSwitcherInput* input);
// The external input at that position, null when there is none.
COMPtr<IQMXSwitcherInput> externalInputAt(IQMXSwitcher* switcher, int ordinal);

// The switcher's external inputs as "Input n: long name", then "(none)".
class SwitcherExternalInputComboBox : public SwitcherComboBox {
    Q_OBJECT
public:
    explicit SwitcherExternalInputComboBox(QWidget* parent = nullptr);
    ~SwitcherExternalInputComboBox() override;
    void setId(int id) { m_id = id; }
    int id() const { return m_id; }
    void setSwitcher(IQMXSwitcher* switcher, int availabilityMask);
    void clearInputs();
    // Selects that input's row without emitting; an unlisted input changes nothing.
    void setInput(QMXSwitcherInputId input);

Q_SIGNALS:
    void inputSelected(int id, QMXSwitcherInputId input);
    void inputNoneSelected();
    void inputNoneSelected(int id);

public Q_SLOTS:
    void setInputNone();

protected Q_SLOTS:
    void onExternalInputSelected(int listIndex);
    void refreshInputNames();

private:
    QList<APIInput*> m_entries; // one per row; null for "(none)"
    int m_id = -1;
};

class ButtonMappingPreferences : public QObject {
    Q_OBJECT
public:
    static constexpr int kRows = 20;
    // Widgets become children of the dialog.
    explicit ButtonMappingPreferences(QWidget* dialog);
    ~ButtonMappingPreferences() override;
    void setSwitcher(IQMXSwitcher* switcher);
    void load();
    void snapshot();
    void restore();

    StyledLabel* label(int i) const { return m_labels[i]; }
    SwitcherExternalInputComboBox* list(int i) const { return m_lists[i]; }
    SidebarWidgetPixmapButton* cameraButton(int i) const { return m_cameras[i]; }
    StyledPushButton* defaultsButton() const { return m_defaults; }

protected Q_SLOTS:
    void buttonInputSelected(int buttonIndex, QMXSwitcherInputId inputId);
    void buttonInputNoneSelected(int buttonIndex);
    void buttonCameraMappingPressed(bool checked);
    void resetToDefaults();

private:
    bool productCode(qint32& code) const;

    APISwitcher m_switcher;
    QVector<StyledLabel*> m_labels;
    QVector<SwitcherExternalInputComboBox*> m_lists;
    QVector<SidebarWidgetPixmapButton*> m_cameras;
    StyledPushButton* m_defaults;
    QList<QPair<int, bool>> m_snapshot;
};
