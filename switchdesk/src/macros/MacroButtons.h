// The macro slot buttons of the macros window, their group and their pages.
#pragma once

#include "APIMacro.h"
#include "StyledControls.h"
#include "SwitcherPainter.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QMap>
#include <QSharedPointer>
#include <QStackedWidget>
#include <QVector>

// One macro slot of the macros window.
class MacroButton : public StyledPushButton {
    Q_OBJECT
public:
    explicit MacroButton(QWidget* parent);
    void setHasUnsupportedOps(bool hasUnsupportedOps);
    QString elidedText(const QString& text) const;
    QPoint toolTipPosition() const;

    bool valid = false;
    bool hasUnsupportedOps = false;
    bool ignoreEmptyClicks = false;
    bool recording = false;
    bool selected = false;
    QString fullName;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    SwitcherPixmap m_warning;
};

// Draws recording and selected buttons lit.
class MacroButtonStyle : public StyledPushButtonStyle {
    Q_OBJECT
public:
    // The widget argument defaults to null, so the flags of a MacroButton can be read only after
    // checking that one was passed.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
};

// Numbers the buttons and remembers the selected one.
class MacroButtonGroup : public QObject {
    Q_OBJECT
public:
    explicit MacroButtonGroup(QObject* parent = nullptr) : QObject(parent) {}
    void addButton(MacroButton* button, int index);
    void select(int index);
    int currentIndex() const;
    void setIgnoreEmptyClicks(bool ignore);
    void clear();

Q_SIGNALS:
    void buttonClicked(int id);

private Q_SLOTS:
    void onButtonClicked(bool checked);

private:
    // The map holds bare pointers and deletes no button, so an entry must not be used once its
    // button is gone.
    QMap<MacroButton*, int> m_buttons;
    MacroButton* m_current = nullptr;
};

// The pages of macro buttons, kept in step with the switcher's macro pool.
class MacroButtonStack : public QStackedWidget {
    Q_OBJECT
public:
    MacroButtonStack(int buttonsPerPage, QWidget* parent = nullptr);
    ~MacroButtonStack() override;
    void setSwitcher(IQMXSwitcher* switcher);
    bool isValid(int index) const;
    // Hides QStackedWidget::currentIndex(): the result here is the selected button of the group,
    // not the visible page. The base function isn't virtual, so the same call through a
    // QStackedWidget pointer still gives the page.
    int currentIndex() const { return m_group.currentIndex(); }
    void setSelectedIndex(int index) { m_group.select(index); }
    void setIgnoreEmptyClicks(bool ignore) { m_group.setIgnoreEmptyClicks(ignore); }
    // Hides QStackedWidget::count() in the same way, which would give the number of pages.
    int count() const { return m_count; }
    // An index outside 0 to m_count - 1, such as -1, gives null. Only m_count is tested, so
    // m_buttons must hold at least that many entries whenever m_count is raised.
    MacroButton* button(int index) const { return index >= 0 && index < m_count ? m_buttons[index] : nullptr; }

Q_SIGNALS:
    void buttonClicked(int index);

public Q_SLOTS:
    // The inherited setCurrentIndex() still works on pages, unlike currentIndex() above.
    // QStackedWidget ignores a page number it has no widget for.
    void setPage(int page) { setCurrentIndex(page); }
    void nextPage();
    void previousPage();

private Q_SLOTS:
    void macroValidChanged(uint index, bool valid);
    void macroHasUnsupportedOpsChanged(uint index, bool hasUnsupportedOps);
    void macroNameChanged(uint index, QString name);
    void recordStatusChanged(QMXSwitcherMacroRecordStatus status, uint32_t index);

private:
    void buildPages();

    QSharedPointer<APIMacroPoolCallback> m_pool;
    QSharedPointer<APIMacroControlCallback> m_control;
    int m_count = 0;
    int m_buttonsPerPage;
    MacroButtonGroup m_group;
    QVector<MacroButton*> m_buttons;
};
