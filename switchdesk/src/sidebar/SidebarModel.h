// What the sidebar lists and how each entry is made: the model decides which
// palettes exist and in which order; each palette item owns a header (the
// title bar with its M/E block buttons) and a body that embeds the palette's
// widget, built by the item's factory the first time the palette opens.
#pragma once

#include "COMPtr.h"
#include "qmxsdk/QMXSwitcherAPI.h"

#include <QFont>
#include <QGraphicsProxyWidget>
#include <QGraphicsWidget>
#include <QList>
#include <QObject>

class HeldPressWatch;
class SwitcherGraphicsButton;

class SidebarItem : public QGraphicsWidget {
    Q_OBJECT
public:
    explicit SidebarItem(QGraphicsItem* parent = nullptr);
};

class SidebarHeader : public SidebarItem {
    Q_OBJECT
public:
    SidebarHeader(const QString& title, QGraphicsItem* parent = nullptr);
    QString title() const { return m_title; }
    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return m_collapsed; }
    int meBlockButtonCount() const { return m_buttons.size(); }
    SwitcherGraphicsButton* meBlockButton(int i) const { return m_buttons.value(i, nullptr); }

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

Q_SIGNALS:
    void pressed();
    void meBlockPressed(int index);

public Q_SLOTS:
    void setMeBlockCount(int count);
    void setMeBlockVisible(bool visible);
    void setMeBlockLit(int block);

protected:
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void resizeEvent(QGraphicsSceneResizeEvent* event) override;

private:
    void layoutButtons();
    // Gives the mouse back where the release is lost: the scene would send
    // the next press anywhere to this header, which would fold again.
    HeldPressWatch* m_held;
    QString m_title;
    bool m_collapsed = false;
    QList<SwitcherGraphicsButton*> m_buttons;
};

// Renders its widget straight into the scene on high-density displays so
// palettes stay sharp.
class CustomGraphicsProxyWidget : public QGraphicsProxyWidget {
    Q_OBJECT
public:
    explicit CustomGraphicsProxyWidget(QGraphicsItem* parent = nullptr);
    bool directRendering() const { return m_direct; }
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    bool m_direct;
};

class SidebarPalette : public SidebarItem {
    Q_OBJECT
public:
    explicit SidebarPalette(QGraphicsItem* parent = nullptr);
    // Takes the widget; the one held before is deleted.
    void setWidget(QWidget* widget);
    QWidget* widget() const;
    CustomGraphicsProxyWidget* proxy() const { return m_proxy; }

private:
    CustomGraphicsProxyWidget* m_proxy;
};

class SidebarModelItem : public QObject {
    Q_OBJECT
public:
    explicit SidebarModelItem(const QString& title);
    ~SidebarModelItem() override;

    SidebarHeader* header() const { return m_header; }
    SidebarPalette* palette() const { return m_palette; }
    void setActiveMEBlocks(const QList<int>& blocks);
    QList<int> activeMEBlocks() const { return m_active; }
    void refreshMeBlockButtons();

Q_SIGNALS:
    void visibilityToggled(SidebarItem* item);

protected:
    // Builds the palette's models (as children of this item) and widget; null
    // when the switcher offers nothing for the palette.
    virtual QWidget* createWidget() = 0;

protected Q_SLOTS:
    void onHeaderPressed();
    void onHeaderMeIndexPressed(int index);
    void onPaletteVisibilityChanged();

private:
    SidebarHeader* m_header;
    SidebarPalette* m_palette;
    QList<int> m_active;
};

// The palette items. Each holds the switcher it was made for; the palettes
// whose widgets are not part of the program yet open empty.
class SidebarModelItemColourGenerators : public SidebarModelItem {
    Q_OBJECT
public:
    explicit SidebarModelItemColourGenerators(IQMXSwitcher* switcher);

protected:
    QWidget* createWidget() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

class SidebarModelItemMediaPlayers : public SidebarModelItem {
    Q_OBJECT
public:
    explicit SidebarModelItemMediaPlayers(IQMXSwitcher* switcher);

protected:
    QWidget* createWidget() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

class SidebarModelItemSuperSource : public SidebarModelItem {
    Q_OBJECT
public:
    SidebarModelItemSuperSource(IQMXSwitcher* switcher, IQMXSwitcherInputSuperSource* superSource);

protected:
    QWidget* createWidget() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherInputSuperSource> m_superSource;
};

class SidebarModelItemUpstreamKey : public SidebarModelItem {
    Q_OBJECT
public:
    SidebarModelItemUpstreamKey(IQMXSwitcher* switcher, const QList<COMPtr<IQMXSwitcherKey>>& keys, int keyIndex);
    int keyIndex() const { return m_keyIndex; }
    QList<COMPtr<IQMXSwitcherKey>> keys() const { return m_keys; }

protected:
    QWidget* createWidget() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
    int m_keyIndex;
    QList<COMPtr<IQMXSwitcherKey>> m_keys;
};

class SidebarModelItemTransitions : public SidebarModelItem {
    Q_OBJECT
public:
    explicit SidebarModelItemTransitions(IQMXSwitcher* switcher);

protected:
    QWidget* createWidget() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

class SidebarModelItemDownstreamKey : public SidebarModelItem {
    Q_OBJECT
public:
    explicit SidebarModelItemDownstreamKey(IQMXSwitcher* switcher);

protected:
    QWidget* createWidget() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

class SidebarModelItemFadeToBlack : public SidebarModelItem {
    Q_OBJECT
public:
    explicit SidebarModelItemFadeToBlack(IQMXSwitcher* switcher);

protected:
    QWidget* createWidget() override;

private:
    COMPtr<IQMXSwitcher> m_switcher;
};

class SidebarModel : public QObject {
    Q_OBJECT
public:
    SidebarModel(IQMXSwitcher* switcher, QObject* parent = nullptr);
    ~SidebarModel() override;
    void createItems();
    QList<SidebarModelItem*> items() const { return m_items; }

Q_SIGNALS:
    void itemCreated(SidebarItem* item);
    void itemRemoved(SidebarItem* item);
    void visibilityToggled(SidebarItem* item);
    void itemsCleared();

public Q_SLOTS:
    void setActiveMEBlocks(const QList<int>& blocks);

private:
    QList<SidebarModelItem*> m_items;
    COMPtr<IQMXSwitcher> m_switcher;
    QList<int> m_active;
};

// The header title font, shared with the capture palette's header.
QFont sidebarHeaderFont();
