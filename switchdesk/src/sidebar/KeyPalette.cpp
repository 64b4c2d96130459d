// The upstream key palette: its tab row and page stack, switched by the key
// type the keyer model reports.
#include "KeyPalette.h"

#include "KeyModels.h"
#include "KeyWidgets.h"
#include "SidebarButtons.h"
#include "StyledControls.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace {
// The position in this table is the tab number and the page number at once. The tab labels and
// m_pages in the constructor must keep this order, or a tab would ask for one key type and show
// another's page.
const QMXSwitcherKeyType kTypes[4] = {qmxKeyTypeLuma, qmxKeyTypeChroma, qmxKeyTypePattern, qmxKeyTypeDVE};
} // namespace

SidebarWidgetUpstreamKey::SidebarWidgetUpstreamKey(QWidget* parent) : SidebarWidgetSwitchingModel(parent)
{
    setAttribute(Qt::WA_NoSystemBackground);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    setFixedWidth(304);
    m_border = new SidebarWidgetBorder(this, true);
    m_stack = new ResizableStackedWidget(this);
    m_tabs = new SidebarWidgetTabButtons(this);
    m_tabs->setFixedHeight(27);
    connect(m_tabs, &SidebarWidgetTabButtons::currentChanged, this, &SidebarWidgetUpstreamKey::userChangedTab);
    const char* labels[4] = {"Luma", "Chroma", "Pattern", "DVE"};
    for (int i = 0; i < 4; ++i)
        m_tabs->addTab(QCoreApplication::translate("sidebar tab", labels[i]));
    m_pages << new SidebarWidgetUpstreamLumaKey(this) << new SidebarWidgetUpstreamChromaKey(this)
            << new SidebarWidgetUpstreamPatternKey(this) << new SidebarWidgetUpstreamDVEKey(this);
    for (SidebarWidgetUpstreamKeyWidget* page : qAsConst(m_pages))
        m_stack->addWidget(page);
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(m_tabs);
    box->addWidget(m_stack);
}

void SidebarWidgetUpstreamKey::userChangedTab(int tabIndex)
{
    if (tabIndex >= 0 && tabIndex < 4)
        Q_EMIT userChangedKeyType(kTypes[tabIndex]);
}

// Looks the type up in kTypes and moves the tab and the page together. A type that is not in the
// table changes nothing, so the page shown before stays.
void SidebarWidgetUpstreamKey::onKeyTypeChanged(QMXSwitcherKeyType type)
{
    for (int i = 0; i < 4; ++i) {
        if (kTypes[i] == type) {
            m_tabs->setCurrent(i);
            m_stack->setCurrentIndex(i);
            // The palette takes the height of the page it shows.
            m_stack->updateGeometry();
            // With the 27 pixel tab row, a page whose size hint is 400 high makes the palette 427
            // high. Without this the palette would keep the height of the previous page.
            setFixedHeight(m_tabs->height() + m_pages[i]->sizeHint().height());
            return;
        }
    }
}

void SidebarWidgetUpstreamKey::connectModel(QObject* object)
{
    auto* model = qobject_cast<SidebarModelUpstreamKey*>(object);
    if (!model)
        return;
    // Tab 3 is the DVE tab. A keyer without DVE parameters keeps the tab visible but disabled.
    m_tabs->setTabEnabled(3, model->dveKey() != nullptr);
    m_connections << connect(model, &SidebarModelUpstreamKey::keyTypeChanged, this,
                             &SidebarWidgetUpstreamKey::onKeyTypeChanged)
                  << connect(this, &SidebarWidgetUpstreamKey::userChangedKeyType, model,
                             &SidebarModelUpstreamKey::userChangedKeyType);
    for (SidebarWidgetUpstreamKeyWidget* page : qAsConst(m_pages))
        page->connectModel(model);
}

// Drops the palette's own two connections first, then lets the pages drop theirs. Call it before
// connecting another model, because connectModel adds to the list without clearing it.
void SidebarWidgetUpstreamKey::disconnectModel(QObject* model)
{
    for (const QMetaObject::Connection& c : qAsConst(m_connections))
        disconnect(c);
    m_connections.clear();
    for (SidebarWidgetUpstreamKeyWidget* page : qAsConst(m_pages))
        page->disconnectModel(model);
}
