// Program and preview bus rows of one mix-effect block: the model that maps
// buttons to the switcher's inputs and writes presses, the row widget with
// its two lines of buttons, and the view that stacks two rows and handles
// the Shift bank and A/B direct mode.
#pragma once

#include "COMPtr.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QMap>
#include <QPair>
#include <QPoint>
#include <QSharedPointer>
#include <QTimer>
#include <QVector>
#include <QWidget>

// Shows a mix-effect block's program and preview inputs as two rows of lit buttons and turns
// presses into input changes. The view creates a model and a widget for each row and joins them
// only by signals. The widget sends its line and column counts, and the model answers with button
// ids, enabled states, names and colours. A press returns as an id, the model writes it to the
// block, and the colour changes only when the block reports back. Ids depend on the column count,
// so both sides must agree on the layout before an id means anything.
class APIInput;
class APIMixEffectBlockProgramPreviewCallback;
class QGridLayout;
class SwitcherControlBorder;
class SwitcherControlButton;
class SwitcherControlLabel;

class InputBusModel : public QObject {
    Q_OBJECT
public:
    // row x columnCount + column in the current layout.
    using ButtonId = int;
    using ButtonMappingList = QVector<QPair<QPoint, int>>;

    // One switcher input together with the wrapper that reports its name changes. A non-empty
    // label is shown instead of the switcher's short name.
    struct InputRecord {
        QMXSwitcherInputId id = 0;
        std::uint32_t portType = 0;
        QString label;
        COMPtr<IQMXSwitcherInput> input;
        QSharedPointer<APIInput> wrapper;
    };

    InputBusModel(IQMXSwitcher* switcher, int blockIndex, bool isProgram, QObject* parent = nullptr);
    ~InputBusModel() override;

    // Tells which bus the row shows and writes at present; setProgram can change it while the
    // model lives.
    bool isProgram() const { return m_program; }
    bool isShifted() const { return m_shifted; }
    // False when the block was not found or offers no inputs, in which case the model neither
    // writes nor colours anything.
    bool hasBlock() const { return bool(m_block); }
    // The input on a button, or null when the button has none.
    const InputRecord* recordForButton(ButtonId id) const { return m_buttons.value(id, nullptr); }
    // Includes the ids of empty buttons, whose record is null, in ascending order.
    QList<ButtonId> mappedButtons() const { return m_buttons.keys(); }

    static void registerMetaTypes();

Q_SIGNALS:
    void buttonMappingsChanged(InputBusModel::ButtonMappingList mappings);
    void buttonNameChanged(InputBusModel::ButtonId id, QString name);
    void buttonEnabledChanged(InputBusModel::ButtonId id, bool enabled);
    void buttonColourChanged(InputBusModel::ButtonId id, int colour);
    void programChanged(bool isProgram);
    void shiftOffsetChanged(int offset);

public Q_SLOTS:
    void userButtonPressed(InputBusModel::ButtonId id);
    void setButtonLayout(int rowCount, int colCount);
    void setShifted(bool isShifted);
    void setProgram(bool isProgram);

protected Q_SLOTS:
    void onExternalInputButtonMappingChanged();
    void updateButtonsFromAPI();
    void onInputShortNameChanged(QString shortName);

private:
    void buildInputs();
    void mapSpecialButtons(ButtonMappingList& mappings);
    QList<InputRecord*> recordsOfType(std::uint32_t portType) const;

    int m_blockIndex;
    bool m_program;
    bool m_shifted = false;
    // Both counts stay 0 until the row reports its layout; fewer than one row or four columns maps
    // nothing.
    int m_rowCount = 0;
    int m_columnCount = 0;
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMixEffectBlock> m_block;
    // Owns the records, which the destructor deletes. Iteration runs by ascending input id, and
    // the button preferences depend on that order.
    QMap<QMXSwitcherInputId, InputRecord*> m_inputs;
    // Borrows its records from m_inputs. A null value means a mapped but empty button, which
    // differs from an id that is absent.
    QMap<ButtonId, InputRecord*> m_buttons;
    QSharedPointer<APIMixEffectBlockProgramPreviewCallback> m_blockWrapper;
    // Delays the recolouring after setProgram; any direct refresh cancels it.
    QTimer m_refreshTimer;
};

// Lets the list travel in a QVariant or a queued signal. The model also registers it by name at
// run time.
Q_DECLARE_METATYPE(InputBusModel::ButtonMappingList)

class InputBusWidget : public QWidget {
    Q_OBJECT
public:
    explicit InputBusWidget(QWidget* parent = nullptr);

    bool isWide() const { return m_wide; }
    QString title() const;
    // Null for an id that the current mapping does not contain.
    SwitcherControlButton* button(InputBusModel::ButtonId id) const { return m_buttonsById.value(id, nullptr); }
    QList<SwitcherControlButton*> visibleButtons() const { return m_visibleButtons; }
    QList<SwitcherControlButton*> allButtons() const { return m_allButtons; }

    static constexpr int kWideColumns = 13;
    // Five buttons for externals and the three special ones; the wide row has ten for externals.
    static constexpr int kNarrowColumns = 8;

Q_SIGNALS:
    void buttonLayoutChanged(int rows, int columns);
    void buttonPressed(InputBusModel::ButtonId id);

public Q_SLOTS:
    // Repeats the present layout for a receiver that was connected after the row laid itself out.
    void flush();
    void setIsProgram(bool isProgram);
    void updateButtonMappings(InputBusModel::ButtonMappingList mappings);
    void setButtonName(InputBusModel::ButtonId id, QString name);
    void setButtonEnabled(InputBusModel::ButtonId id, bool enabled);
    void setButtonColour(InputBusModel::ButtonId id, int colour);

protected Q_SLOTS:
    void onButtonPress();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void createButtons();
    void updateLayout(bool force);

    QGridLayout* m_grid;
    SwitcherControlLabel* m_title;
    bool m_wide = false;
    SwitcherControlBorder* m_border;
    QList<SwitcherControlButton*> m_allButtons; // grid row 1 then row 3, left to right
    // Filled line by line, so column x of line y is at columns * y + x. The mapping code depends
    // on that order.
    QList<SwitcherControlButton*> m_visibleButtons;
    QMap<InputBusModel::ButtonId, SwitcherControlButton*> m_buttonsById;
    // Kept so that setButtonEnabled can tell whether an id lies in the last two columns.
    QMap<InputBusModel::ButtonId, QPoint> m_positionsById;
};

class BusSelectionView : public QWidget {
    Q_OBJECT
public:
    explicit BusSelectionView(int blockIndex, QWidget* parent = nullptr);
    ~BusSelectionView() override;

    void setSwitcher(IQMXSwitcher* switcher);
    void setProgramOnTop(bool top);

    QList<InputBusModel*> models() const { return m_models; }
    QList<InputBusWidget*> rows() const { return m_rows; }

    // The Shift key of the keyboard table.
    static constexpr int kShiftKey = 0;

Q_SIGNALS:
    void shiftedChanged(bool shifted);
    // The bank the number-key shortcuts should address (sent only while the
    // view is shown).
    void shortcutShiftOffsetChanged(int offset);

public Q_SLOTS:
    void onTransitionPositionTopChanged(bool isTop);
    // Keys reported by the program-wide keyboard listener.
    void onGlobalKeyReleased(int key);
    void onGlobalKeyPressed(int key);

protected Q_SLOTS:
    void onABModeChanged(bool isABMode);
    void onShiftOffsetChanged(int count);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void rebuild();

    int m_blockIndex;
    QGridLayout* m_grid;
    // Index 0 is the upper row and index 1 the lower, matching m_rows. Both lists are empty until
    // a switcher is set.
    QList<InputBusModel*> m_models;
    QList<InputBusWidget*> m_rows;
    COMPtr<IQMXSwitcher> m_switcher;
};
