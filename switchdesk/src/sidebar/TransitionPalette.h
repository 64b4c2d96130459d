// The transitions palette: five tabs (Mix, Dip, Wipe, Stinger, DVE) over the
// pages of one mix-effect block's models; the tab follows the block's
// active transition style.
#pragma once

#include "SidebarWidgets.h"
#include "qmxsdk/QMXSwitcherAPI.h"

// Declares a sidebar widget that shows one of five transition pages at a time and can be attached
// to and detached from a model. The page types are only named here, as pointers need no more.
class QStackedWidget;
class SidebarWidgetTabButtons;
class SidebarWidgetMixTransition;
class SidebarWidgetDipTransition;
class SidebarWidgetWipeTransition;
class SidebarWidgetStingerTransition;
class SidebarWidgetDVETransition;

class SidebarWidgetTransitions : public SidebarWidgetSwitchingModel {
    Q_OBJECT
public:
    explicit SidebarWidgetTransitions(QWidget* parent = nullptr);

    // Both take a plain QObject and ignore anything that isn't a SidebarModelTransitions.
    void disconnectModel(QObject* model) override;
    void connectModel(QObject* model) override;

    SidebarWidgetTabButtons* tabs() const { return m_tabs; }
    QStackedWidget* stack() const { return m_stack; }
    SidebarWidgetBorder* border() const { return m_border; }
    SidebarWidgetMixTransition* mixPage() const { return m_mix; }
    SidebarWidgetDipTransition* dipPage() const { return m_dip; }
    SidebarWidgetWipeTransition* wipePage() const { return m_wipe; }
    SidebarWidgetStingerTransition* stingerPage() const { return m_stinger; }
    SidebarWidgetDVETransition* dvePage() const { return m_dve; }

public Q_SLOTS:
    void setCurrentTabByStyle(QMXSwitcherTransitionStyle style);
    // Also called directly, because the stack doesn't signal an unchanged index.
    void onTabChanged(int index);

private:
    // Plain pointers, set once in the constructor and owned through Qt's parent chain; adding the
    // pages to the stack makes it their parent.
    SidebarWidgetBorder* m_border;
    QStackedWidget* m_stack;
    SidebarWidgetTabButtons* m_tabs;
    SidebarWidgetMixTransition* m_mix;
    SidebarWidgetDipTransition* m_dip;
    SidebarWidgetWipeTransition* m_wipe;
    SidebarWidgetStingerTransition* m_stinger;
    SidebarWidgetDVETransition* m_dve;
};
