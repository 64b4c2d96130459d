// The upstream key palette: four tabs (Luma, Chroma, Pattern, DVE) over the
// pages of one mix-effect block's keyer. The page shown follows the key type
// the switcher reports; a tab click only asks for the type.
#pragma once

#include "SidebarWidgets.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QList>
#include <QMetaObject>

class ResizableStackedWidget;
class SidebarWidgetTabButtons;
class SidebarWidgetUpstreamKeyWidget;

class SidebarWidgetUpstreamKey : public SidebarWidgetSwitchingModel {
    Q_OBJECT
public:
    explicit SidebarWidgetUpstreamKey(QWidget* parent = nullptr);

    void connectModel(QObject* model) override;
    void disconnectModel(QObject* model) override;

    SidebarWidgetTabButtons* tabs() const { return m_tabs; }
    ResizableStackedWidget* stack() const { return m_stack; }
    // 0 luma, 1 chroma, 2 pattern, 3 DVE.
    SidebarWidgetUpstreamKeyWidget* page(int index) const { return m_pages.value(index); }

Q_SIGNALS:
    void userChangedKeyType(QMXSwitcherKeyType type);

private Q_SLOTS:
    void onKeyTypeChanged(QMXSwitcherKeyType type);
    void userChangedTab(int tabIndex);

private:
    QList<QMetaObject::Connection> m_connections;
    SidebarWidgetBorder* m_border;
    ResizableStackedWidget* m_stack;
    SidebarWidgetTabButtons* m_tabs;
    QList<SidebarWidgetUpstreamKeyWidget*> m_pages;
};
