// The "Multi View" settings page: the layout of each multiview and the
// source of each of its windows.
#include "SettingsPages.h"

#include "APIMultiView.h"
#include "ComboMenus.h"
#include "GraphicsItems.h"
#include "StyledControls.h"
#include "SwitcherInputComboBox.h"
#include "UiColours.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QStackedWidget>

#include <algorithm>

namespace {

struct LayoutButtonSpec {
    QMXSwitcherMultiViewLayout code;
    const char* name;
};
const LayoutButtonSpec kLayoutButtons[] = {{qmxMultiViewLayoutProgramTop, "top"},
                                           {qmxMultiViewLayoutProgramBottom, "bottom"},
                                           {qmxMultiViewLayoutProgramLeft, "left"},
                                           {qmxMultiViewLayoutProgramRight, "right"}};

struct CellPlace {
    int row, column, rowSpan, columnSpan;
};

} // namespace

LayoutButtons::LayoutButtons(QWidget* parent) : QWidget(parent)
{
    setFixedSize(211, 27);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int k = 0; k < 4; ++k) {
        auto* button = new RadioButtonWithId(this);
        button->id = static_cast<int>(kLayoutButtons[k].code);
        button->setObjectName(QString::fromLatin1(kLayoutButtons[k].name));
        button->setFixedSize(40, 27);
        button->setFocusPolicy(Qt::NoFocus);
        button->move(57 * k, 0);
        const QString n = QString::fromLatin1(kLayoutButtons[k].name);
        button->setStyleSheet(
            QStringLiteral("::indicator { image: url(:/Settings_btn_layout_%1_default.png); }").arg(n) +
            QStringLiteral("::indicator::disabled { image: url(:/Settings_btn_layout_%1_push.png); }").arg(n) +
            QStringLiteral("::indicator:hover { image: url(:/Settings_btn_layout_%1_hover.png); }").arg(n) +
            QStringLiteral("::indicator:checked { image: url(:/Settings_btn_layout_%1_active.png); }").arg(n));
        m_group->addButton(button);
    }
}

LayoutButtons::~LayoutButtons() = default;

QAbstractButton* LayoutButtons::button(QMXSwitcherMultiViewLayout layout) const
{
    for (QAbstractButton* b : m_group->buttons())
        if (static_cast<RadioButtonWithId*>(b)->id == static_cast<int>(layout))
            return b;
    return nullptr;
}

void LayoutButtons::setMultiView(IQMXSwitcherMultiView* multiView)
{
    m_callback.reset();
    m_multiView.release();
    if (!multiView)
        return;
    m_multiView = COMPtr<IQMXSwitcherMultiView>(multiView);
    m_callback = QSharedPointer<APIMultiViewCallback>::create(multiView);
    connect(m_callback.data(), &APIMultiViewCallback::layoutChanged, this, &LayoutButtons::onLayoutChanged);
    for (QAbstractButton* b : m_group->buttons())
        connect(static_cast<RadioButtonWithId*>(b), &RadioButtonWithId::toggledOnId, this, &LayoutButtons::setLayout,
                Qt::UniqueConnection);
    m_callback->flush();
}

void LayoutButtons::setLayout(int id)
{
    if (!m_multiView)
        return;
    m_multiView->SetLayout(static_cast<QMXSwitcherMultiViewLayout>(id));
    // The button checked itself: a layout the switcher refused or kept
    // without a report must not stay shown.
    m_callback->flush();
}

void LayoutButtons::onLayoutChanged(QMXSwitcherMultiViewLayout id)
{
    QAbstractButton* b = button(id);
    if (!b)
        return;
    const bool blocked = b->blockSignals(true);
    b->click();
    b->blockSignals(blocked);
}

void LayoutCell::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(UiColours::overlayBackground);
    p.drawRoundedRect(rect(), 4, 4);
    p.setBrush(UiColours::footerBackground);
    p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 4, 4);
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!m_icon.isNull())
        p.drawPixmap(m_iconPos, m_icon);
}

PrevProgLayoutCell::PrevProgLayoutCell(const QString& caption, QWidget* parent) : LayoutCell(parent), m_caption(caption)
{
    m_icon = QPixmap(QStringLiteral(":/Settings_icon_tv_screen.png"));
    m_iconPos = QPoint(100, 57);
    setFixedSize(321, 201);
}

void PrevProgLayoutCell::paintEvent(QPaintEvent* event)
{
    LayoutCell::paintEvent(event);
    QPainter p(this);
    p.setPen(UiColours::captionGrey);
    p.drawText(QRect(QPoint(0, 135), QPoint(width() - 1, 160)), Qt::AlignCenter, m_caption);
}

InputLayoutCell::InputLayoutCell(int window, QWidget* parent) : LayoutCell(parent)
{
    m_icon = QPixmap(QStringLiteral(":/Settings_icon_camera_connect.png"));
    m_iconPos = QPoint(59, 20);
    m_list = new SwitcherInputComboBox(this);
    m_list->setId(window);
    m_list->setGeometry(11, 60, 136, 26);
}

SettingsMultiViewWindowLayout::SettingsMultiViewWindowLayout(QWidget* parent) : QWidget(parent)
{
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(5);
    m_cells << new PrevProgLayoutCell(tr("Preview", "preview video"), this)
            << new PrevProgLayoutCell(tr("Program", "program video"), this);
    for (int window = 2; window <= 9; ++window) {
        auto* cell = new InputLayoutCell(window, this);
        connect(cell->list(), QOverload<int, QMXSwitcherInputId>::of(&SwitcherInputComboBox::inputSelected), this,
                &SettingsMultiViewWindowLayout::setWindowInput);
        m_cells << cell;
    }
    onLayoutChanged(qmxMultiViewLayoutProgramTop);
}

SettingsMultiViewWindowLayout::~SettingsMultiViewWindowLayout() = default;

SwitcherInputComboBox* SettingsMultiViewWindowLayout::windowList(int window) const
{
    if (window < 2 || window > 9)
        return nullptr;
    return static_cast<InputLayoutCell*>(m_cells[window])->list();
}

void SettingsMultiViewWindowLayout::setMultiView(IQMXSwitcher* switcher, IQMXSwitcherMultiView* multiView)
{
    m_callback.reset();
    m_multiView.release();
    if (!multiView)
        return;
    m_multiView = COMPtr<IQMXSwitcherMultiView>(multiView);
    m_callback = QSharedPointer<APIMultiViewCallback>::create(multiView);
    connect(m_callback.data(), &APIMultiViewCallback::windowChanged, this,
            &SettingsMultiViewWindowLayout::onWindowChanged);
    connect(m_callback.data(), &APIMultiViewCallback::layoutChanged, this,
            &SettingsMultiViewWindowLayout::onLayoutChanged);
    std::int32_t mask = 0;
    BOOL routable = 0;
    multiView->GetInputAvailabilityMask(&mask);
    multiView->CanRouteInputs(&routable);
    for (int window = 2; window <= 9; ++window) {
        windowList(window)->populate(switcher, mask);
        windowList(window)->setEnabled(routable != 0);
    }
    m_callback->flush();
}

void SettingsMultiViewWindowLayout::onLayoutChanged(QMXSwitcherMultiViewLayout id)
{
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);
    const CellPlace* big = nullptr;
    const QPoint* small = nullptr;
    static const CellPlace kTop[2] = {{0, 0, 2, 2}, {0, 2, 2, 2}};
    static const CellPlace kBottom[2] = {{2, 0, 2, 2}, {2, 2, 2, 2}};
    static const CellPlace kLeft[2] = {{0, 0, 2, 2}, {2, 0, 2, 2}};
    static const CellPlace kRight[2] = {{0, 2, 2, 2}, {2, 2, 2, 2}};
    // (row, column) of windows 2 to 9.
    static const QPoint kTopSmall[8] = {{2, 0}, {2, 1}, {2, 2}, {2, 3}, {3, 0}, {3, 1}, {3, 2}, {3, 3}};
    static const QPoint kBottomSmall[8] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}};
    static const QPoint kLeftSmall[8] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 2}, {2, 3}, {3, 2}, {3, 3}};
    static const QPoint kRightSmall[8] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {3, 0}, {3, 1}};
    switch (id) {
    case qmxMultiViewLayoutProgramTop:
        big = kTop;
        small = kTopSmall;
        break;
    case qmxMultiViewLayoutProgramBottom:
        big = kBottom;
        small = kBottomSmall;
        break;
    case qmxMultiViewLayoutProgramLeft:
        big = kLeft;
        small = kLeftSmall;
        break;
    case qmxMultiViewLayoutProgramRight:
        big = kRight;
        small = kRightSmall;
        break;
    default:
        return;
    }
    for (int i = 0; i < 2; ++i)
        m_grid->addWidget(m_cells[i], big[i].row, big[i].column, big[i].rowSpan, big[i].columnSpan);
    for (int i = 0; i < 8; ++i)
        m_grid->addWidget(m_cells[2 + i], small[i].x(), small[i].y(), 1, 1);
}

void SettingsMultiViewWindowLayout::setWindowInput(int window, QMXSwitcherInputId inputId)
{
    if (!m_multiView)
        return;
    m_multiView->SetWindowInput(static_cast<std::uint32_t>(window), inputId);
    // The list shows the choice already: show the source the switcher holds.
    QMXSwitcherInputId held = 0;
    if (m_multiView->GetWindowInput(static_cast<std::uint32_t>(window), &held) >= 0)
        onWindowChanged(static_cast<std::uint32_t>(window), held);
}

void SettingsMultiViewWindowLayout::onWindowChanged(uint32_t window, QMXSwitcherInputId inputId)
{
    if (SwitcherInputComboBox* list = windowList(static_cast<int>(window)))
        list->setInput(inputId);
}

SettingsPageMultiView::SettingsPageMultiView(QWidget* parent) : SettingsPage(parent)
{
    setFixedWidth(649);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    m_selectionHeader = makeSectionHeader(tr("Multi View Selection", "select multi view"), this);
    m_selectionHeader->move(0, 15);
    m_selectionHeader->hide();
    m_layoutHeader = makeSectionHeader(tr("Layout", "select layout"), this);
    m_layoutHeader->move(0, 15);
    m_cameraHeader = makeSectionHeader(tr("Camera Layout", "camera layout"), this);
    m_cameraHeader->move(0, 108);
    m_buttonStack = new QStackedWidget(this);
    m_buttonStack->setGeometry(0, 50, 211, 27);
    m_windowStack = new QStackedWidget(this);
    m_windowStack->setGeometry(1, 143, 647, 407);
    auto* line = new HLineWidget(UiColours::settingsLine, this);
    line->setGeometry(0, 92, 649, 1);
}

void SettingsPageMultiView::setSwitcher(IQMXSwitcher* sw)
{
    for (QAbstractButton* b : m_group->buttons()) {
        m_group->removeButton(b);
        delete b;
    }
    while (m_buttonStack->count() > 0)
        delete m_buttonStack->widget(0);
    while (m_windowStack->count() > 0)
        delete m_windowStack->widget(0);

    COMPtr<IQMXSwitcherMultiViewIterator> it;
    const bool haveIterator =
        sw && sw->CreateIterator(IID_IQMXSwitcherMultiViewIterator, it.releaseAndGetVoidAddressOf()) >= 0 && it;
    if (sw && !haveIterator)
        return;
    if (haveIterator) {
        for (int k = 0;; ++k) {
            COMPtr<IQMXSwitcherMultiView> multiView;
            if (it->Next(multiView.releaseAndGetAddressOf()) != S_OK || !multiView)
                break;
            auto* radio = new StyledRadioButton(this);
            radio->setText(tr("Multi View %1").arg(k + 1));
            radio->id = k;
            radio->setGeometry(125 * k, 51, 110, 24);
            m_group->addButton(radio, k);
            connect(radio, &RadioButtonWithId::toggledOnId, this, &SettingsPageMultiView::multiViewButtonClicked);
            auto* buttons = new LayoutButtons;
            m_buttonStack->addWidget(buttons);
            buttons->setMultiView(multiView.get());
            auto* windows = new SettingsMultiViewWindowLayout;
            m_windowStack->addWidget(windows);
            windows->setMultiView(sw, multiView.get());
            windows->setGeometry(0, 0, 647, 407);
        }
    } else {
        auto* buttons = new LayoutButtons;
        buttons->setEnabled(false);
        m_buttonStack->addWidget(buttons);
        auto* windows = new SettingsMultiViewWindowLayout;
        windows->resize(647, 407);
        m_windowStack->addWidget(windows);
    }
    if (QAbstractButton* first = m_group->button(0))
        first->click();
    const bool several = m_group->buttons().size() > 1;
    m_selectionHeader->setVisible(several);
    for (QAbstractButton* b : m_group->buttons())
        b->setVisible(several);
    m_layoutHeader->move(several ? QPoint(441, 15) : QPoint(0, 15));
    m_buttonStack->move(several ? QPoint(438, 50) : QPoint(0, 50));
}

void SettingsPageMultiView::resetChanges()
{
    if (QAbstractButton* first = m_group->button(0))
        first->click();
}

void SettingsPageMultiView::multiViewButtonClicked(int id)
{
    m_buttonStack->setCurrentIndex(id);
    m_windowStack->setCurrentIndex(id);
}
