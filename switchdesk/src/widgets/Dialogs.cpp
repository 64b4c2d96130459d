// The program's dialogs: the overlay that dims the window, the drop shadow,
// the modal dialog with its button row, the tabbed and frameless dialogs,
// and the pop-up message, all of which can be dismissed at once.
#include "Dialogs.h"

#include "Artwork.h"
#include "ProgramFont.h"
#include "StyledControls.h"
#include "Tabs.h"
#include "UiColours.h"
#include "heldpress/HeldPress.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsPathItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>

namespace {
int g_visibleOverlays = 0;
int g_shownDialogs = 0; // in-window dialogs and dialog windows shown, for the watch

QList<PopupDialog*>& popups()
{
    static QList<PopupDialog*> list;
    return list;
}
} // namespace

// ---------------------------------------------------------------- overlay

BackgroundOverlay::BackgroundOverlay(QWidget* host, QWidget* dialog) : QWidget(host), m_host(host), m_dialog(dialog)
{
    move(0, 0);
    if (host)
        resize(host->size());
    setFocusPolicy(Qt::ClickFocus);
    QWidget::setVisible(false);
    setAutoFillBackground(true);
    if (dialog)
        dialog->setParent(this);
    if (host)
        host->installEventFilter(this);
    if (dialog) {
        dialog->installEventFilter(this);
        m_shadow = new DropShadowWidget(this, dialog);
        m_shadow->setRadius(4);
        m_shadow->lower();
    }
}

DialogOverlayWatch* DialogOverlayWatch::instance()
{
    // Never deleted: overlays may go after static objects at exit.
    static auto* watch = [] {
        auto* w = new DialogOverlayWatch;
        if (QCoreApplication* app = QCoreApplication::instance())
            app->installEventFilter(w);
        return w;
    }();
    return watch;
}

bool DialogOverlayWatch::anyShown()
{
    instance(); // watching from now on
    return g_shownDialogs > 0;
}

void DialogOverlayWatch::countShown(int delta)
{
    const bool before = g_shownDialogs > 0;
    g_shownDialogs += delta;
    if (before != (g_shownDialogs > 0))
        Q_EMIT instance()->anyShownChanged(g_shownDialogs > 0);
}

// A dialog window over the main window (or of its own) is one the window
// manager puts under the tool windows, which it keeps above the main window:
// they stood in front of a question or a file dialog. A tool window's own
// dialogs stay over it and count for nothing.
bool DialogOverlayWatch::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    // A window minimised or restored with its owner is not one shown or
    // closed.
    if ((type == QEvent::Show || type == QEvent::Hide) && !event->spontaneous() && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->isWindow() && qobject_cast<QDialog*>(widget)) {
            const QWidget* over = widget->parentWidget() ? widget->parentWidget()->window() : nullptr;
            if (!(over && over->windowType() == Qt::Tool))
                setWindowShown(widget, type == QEvent::Show);
        }
    }
    return false;
}

void DialogOverlayWatch::setWindowShown(QObject* window, bool shown)
{
    if (shown == m_windows.contains(window))
        return;
    if (shown) {
        m_windows.insert(window);
        // Deleted while shown, it may never be hidden first.
        connect(window, &QObject::destroyed, this, [this, window] { setWindowShown(window, false); });
    } else {
        m_windows.remove(window);
        disconnect(window, &QObject::destroyed, this, nullptr);
    }
    countShown(shown ? 1 : -1);
}

// An overlay destroyed while shown (its host deleted on disconnect) must
// give its count back, or no later dialog would ever dim again.
BackgroundOverlay::~BackgroundOverlay()
{
    if (m_counted) {
        --g_visibleOverlays;
        DialogOverlayWatch::countShown(-1);
    }
    // The dialog is our child and its destructor reaches back for us: it
    // goes now, while this is still a whole overlay, not among the children
    // QWidget's destructor deletes after this one has ended.
    if (QWidget* dialog = m_dialog.data()) {
        m_dialog = nullptr;
        dialog->removeEventFilter(this);
        delete dialog;
    }
}

int BackgroundOverlay::visibleOverlayCount() { return g_visibleOverlays; }

void BackgroundOverlay::setVisible(bool visible)
{
    const bool changed = visible != m_counted;
    if (changed) {
        QPalette p = palette();
        if (visible) {
            QColor dim = UiColours::overlayBackground;
            dim.setAlpha(229);
            p.setBrush(QPalette::All, QPalette::Window, g_visibleOverlays == 0 ? dim : QColor(Qt::transparent));
            ++g_visibleOverlays;
            m_counted = true;
            setPalette(p);
            raise();
        } else {
            p.setBrush(QPalette::All, QPalette::Window, QColor(Qt::transparent));
            --g_visibleOverlays;
            m_counted = false;
            setPalette(p);
        }
    }
    QWidget::setVisible(visible);
    if (changed)
        DialogOverlayWatch::countShown(visible ? 1 : -1);
}

bool BackgroundOverlay::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_host && event->type() == QEvent::Resize)
        resize(static_cast<QResizeEvent*>(event)->size());
    else if (object == m_dialog && event->type() == QEvent::Resize)
        centreDialog();
    return false;
}

void BackgroundOverlay::resizeEvent(QResizeEvent*) { centreDialog(); }

void BackgroundOverlay::centreDialog()
{
    if (m_dialog)
        m_dialog->move((width() - m_dialog->width()) / 2, (height() - m_dialog->height()) / 2);
}

void BackgroundOverlay::focusInEvent(QFocusEvent*)
{
    if (m_dialog)
        m_dialog->setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------- drop shadow

DropShadowWidget::DropShadowWidget(QWidget* parent, QWidget* target) : QWidget(parent), m_target(target)
{
    // The effect draws into a picture of ours (shadowImage), never onto the
    // widget: see the class comment.
    m_effect = new QGraphicsDropShadowEffect(this);
    m_effect->setColor(UiColours::headerBackground);
    m_effect->setOffset(0, 0);
    m_effect->setBlurRadius(30);
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    hide();
    if (target) {
        target->installEventFilter(this);
        followTarget();
        connect(target, &QObject::destroyed, this, &QObject::deleteLater);
    }
}

int DropShadowWidget::spread() const { return qCeil(m_effect->blurRadius()); }

void DropShadowWidget::setRadius(int radius)
{
    m_radius = radius;
    m_cache = QImage();
    update();
}

void DropShadowWidget::followTarget()
{
    if (!m_target)
        return;
    const int s = spread();
    setGeometry(m_target->geometry().adjusted(-s, -s, s, s));
}

bool DropShadowWidget::eventFilter(QObject* object, QEvent* event)
{
    if (object == m_target) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            followTarget();
            break;
        case QEvent::Show:
            followTarget();
            show();
            break;
        case QEvent::Hide:
            hide();
            break;
        default:
            break;
        }
    }
    return false;
}

QImage DropShadowWidget::shadowImage(qreal devicePixelRatio)
{
    const QSize pixels = (QSizeF(size()) * devicePixelRatio).toSize();
    if (!m_cache.isNull() && m_cache.size() == pixels)
        return m_cache;
    // The black panel under the target, blurred by the effect in a scene of
    // its own.
    const int s = spread();
    QGraphicsScene scene;
    auto* panel = new QGraphicsPathItem;
    QPainterPath path;
    path.addRoundedRect(QRectF(s, s, width() - 2 * s, height() - 2 * s), m_radius, m_radius, Qt::AbsoluteSize);
    panel->setPath(path);
    panel->setPen(Qt::NoPen);
    panel->setBrush(UiColours::black);
    auto* effect = new QGraphicsDropShadowEffect;
    effect->setColor(m_effect->color());
    effect->setOffset(m_effect->offset());
    effect->setBlurRadius(m_effect->blurRadius());
    panel->setGraphicsEffect(effect);
    scene.addItem(panel);
    scene.setSceneRect(0, 0, width(), height());
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, true);
        scene.render(&p, QRectF(0, 0, pixels.width(), pixels.height()), scene.sceneRect());
    }
    image.setDevicePixelRatio(devicePixelRatio);
    m_cache = image;
    return m_cache;
}

void DropShadowWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    p.setClipRegion(event->region());
    p.drawImage(QPoint(0, 0), shadowImage(devicePixelRatioF()));
}

// ---------------------------------------------------------------- modal dialog

SwitcherModalDialog::SwitcherModalDialog(QWidget* host) : QWidget(nullptr), m_titleFont(programFont(5, 2))
{
    m_overlay = new BackgroundOverlay(host, this);
    m_buttonBar = new QWidget(this);
    m_buttonBar->setFocusPolicy(Qt::NoFocus);
    m_buttonLayout = new QHBoxLayout(m_buttonBar);
    m_buttonLayout->setAlignment(Qt::AlignRight | Qt::AlignTop);
    m_buttonLayout->setContentsMargins(33, 0, 33, 0);
    m_buttonLayout->setSpacing(22);
    m_buttons = new QButtonGroup(m_buttonBar);
    connect(m_buttons, &QButtonGroup::idClicked, this, &SwitcherModalDialog::buttonClicked);
}

SwitcherModalDialog::~SwitcherModalDialog()
{
    if (m_overlay)
        m_overlay->deleteLater();
}

QPushButton* SwitcherModalDialog::addButton(const QString& text, int id)
{
    auto* button = new StyledPushButton(text, m_buttonBar);
    m_buttonLayout->addWidget(button);
    m_buttons->addButton(button, id);
    return button;
}

void SwitcherModalDialog::setHeaderHeight(int height)
{
    m_headerHeight = height;
    update();
}

void SwitcherModalDialog::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (m_overlay)
        m_overlay->setVisible(visible);
    if (!visible)
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
}

void SwitcherModalDialog::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    setFocus(Qt::OtherFocusReason);
    layoutButtonBar();
}

void SwitcherModalDialog::resizeEvent(QResizeEvent* event)
{
    // The overlay has centred the dialog already (it filters our resizes).
    QWidget::resizeEvent(event);
    layoutButtonBar();
}

void SwitcherModalDialog::layoutButtonBar() { m_buttonBar->setGeometry(0, height() - 47, width(), 47); }

void SwitcherModalDialog::keyPressEvent(QKeyEvent* event)
{
    // Every key stops here; nothing reaches the window behind the dialog.
    event->accept();
    if (event->key() == Qt::Key_Escape) {
        if (m_escapeButton && m_escapeButton->isVisible() && m_escapeButton->isEnabled())
            m_escapeButton->click();
        return;
    }
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter)
        return;
    for (QAbstractButton* button : m_buttons->buttons()) {
        auto* push = qobject_cast<QPushButton*>(button);
        if (push && push->isDefault()) {
            push->click();
            return;
        }
    }
}

bool SwitcherModalDialog::focusNextPrevChild(bool next)
{
    QWidget* start = focusWidget();
    if (!start)
        start = this; // the dialog itself holds the focus after showing
    QWidget* w = start;
    for (;;) {
        w = next ? w->nextInFocusChain() : w->previousInFocusChain();
        if (!w || w == start)
            break;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisible() && w->isEnabled() && isAncestorOf(w)) {
            w->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            return true;
        }
    }
    setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void SwitcherModalDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width(), h = height(), hh = m_headerHeight;
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(UiColours::dialogBorder);
    p.drawRoundedRect(QRect(0, 0, w, hh + 4), 4, 4);
    p.setBrush(UiColours::dialogBackground);
    p.drawRoundedRect(QRect(0, hh, w, h - hh), 4, 4);
    p.drawRect(QRect(0, hh, w, 4));
    p.setRenderHint(QPainter::Antialiasing, false);
    if (!windowTitle().isEmpty()) {
        p.setPen(UiColours::headerText);
        p.setFont(m_titleFont);
        p.drawText(QRect(0, 0, w, hh), Qt::AlignCenter, windowTitle());
    }
}

// ---------------------------------------------------------------- tabbed dialog

TabbedDialog::TabbedDialog(QWidget* host) : SwitcherModalDialog(host)
{
    setHeaderHeight(44);
    m_pages = new QStackedWidget(this);
    m_tabs = new SettingsTabs(this);
    m_tabs->move(27, 6);
    connect(m_tabs, &Tabs::tabActivated, m_pages, &QStackedWidget::setCurrentIndex);
    connect(m_tabs, &Tabs::tabActivated, this, &TabbedDialog::tabChanged);
}

void TabbedDialog::addTab(const QString& title, QWidget* page)
{
    const int index = m_pages->addWidget(page);
    m_tabs->insertButton(index, new TextTabButton(title, m_tabs));
    m_tabs->adjustSize();
}

void TabbedDialog::layoutButtonBar()
{
    SwitcherModalDialog::layoutButtonBar();
    m_pages->setGeometry(33, headerHeight(), width() - 66, height() - 47 - headerHeight());
}

// ---------------------------------------------------------------- frameless dialog

TitleBandDrag::TitleBandDrag(QWidget* window, int bandHeight)
    : m_window(window), m_bandHeight(bandHeight), m_held(new HeldPressWatch(window, [this] { m_dragging = false; }))
{}

void TitleBandDrag::press(const QMouseEvent* event)
{
    if (!QRect(0, 0, m_window->width(), m_bandHeight).contains(event->pos()))
        return;
    m_dragging = true;
    m_start = event->screenPos();
    m_held->start(m_window);
}

bool TitleBandDrag::move(const QMouseEvent* event)
{
    if (!m_dragging)
        return false;
    const QPointF delta = event->screenPos() - m_start;
    m_window->move(m_window->pos() + delta.toPoint());
    m_start = event->screenPos();
    return true;
}

void TitleBandDrag::release()
{
    m_dragging = false;
    m_held->stop();
}

SwitcherFramelessDialog::SwitcherFramelessDialog(QWidget* parent, QWidget* host)
    : QDialog(parent, Qt::FramelessWindowHint)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    if (host)
        m_overlay = new BackgroundOverlay(host, nullptr);
}

SwitcherFramelessDialog::~SwitcherFramelessDialog()
{
    if (m_overlay)
        m_overlay->deleteLater();
}

void SwitcherFramelessDialog::setVisible(bool visible)
{
    if (m_overlay)
        m_overlay->setVisible(visible);
    QDialog::setVisible(visible);
}

void SwitcherFramelessDialog::mousePressEvent(QMouseEvent* event)
{
    m_drag.press(event);
    QDialog::mousePressEvent(event);
}

void SwitcherFramelessDialog::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag.move(event))
        update();
    QDialog::mouseMoveEvent(event);
}

void SwitcherFramelessDialog::mouseReleaseEvent(QMouseEvent* event)
{
    m_drag.release();
    QDialog::mouseReleaseEvent(event);
}

void SwitcherFramelessDialog::paintEvent(QPaintEvent*)
{
    SwitcherPainter sp(this);
    QPainter* p = sp.painter();
    const int w = width(), h = height();
    p->setPen(Qt::NoPen);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setBrush(UiColours::dialogBorder);
    p->drawRoundedRect(QRect(0, 0, w, 34), 4, 4);
    p->setBrush(UiColours::dialogBackground);
    p->drawRoundedRect(QRect(0, h - 8, w, 8), 4, 4);
    p->setRenderHint(QPainter::Antialiasing, false);
    sp.drawAlignedRect(QRect(0, 30, w, h - 34));
    p->setRenderHint(QPainter::Antialiasing, true);
    QColor edge = UiColours::black;
    edge.setAlphaF(0.4);
    sp.setPen(QPen(edge));
    p->setBrush(Qt::NoBrush);
    sp.drawRoundedRect(rect(), 4, 4, Qt::AbsoluteSize);
    p->setRenderHint(QPainter::Antialiasing, false);
}

// ---------------------------------------------------------------- pop-up

namespace {
// Lays a pop-up's text out in its column, one line under the other, and
// draws it at 'at' when given a painter; returns its height. Lines break
// between words, and inside a word only where one has nowhere to break
// (a long path): every character is shown, none runs past the column.
int layOutPopupText(const QString& text, const QFont& font, int width, QPainter* painter, QPoint at = QPoint())
{
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(lines, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    if (painter)
        layout.draw(painter, at);
    return qCeil(height);
}
} // namespace

QWidget* popupOwnerWindow(const QObject* owner)
{
    for (const QObject* o = owner; o; o = o->parent()) {
        if (o->isWidgetType())
            return static_cast<const QWidget*>(o)->window();
        // A graphics item's parents are items, not widgets: its scene's
        // view is where the user sees it.
        if (const auto* item = qobject_cast<const QGraphicsObject*>(o)) {
            const QGraphicsScene* scene = item->scene();
            if (scene && !scene->views().isEmpty())
                return scene->views().first()->window();
        }
    }
    return nullptr;
}

PopupDialog::PopupDialog(const QString& iconPath, const QString& title, const QString& message,
                         const QString& acceptText, const QString& rejectText, const QObject* owner)
    : QDialog(popupOwnerWindow(owner)), m_title(title), m_titleFont(programFont(4, 1)), m_message(message),
      m_messageFont(programFont(5, 1))
{
    DialogOverlayWatch::instance(); // so that tool windows step aside for it
    setAttribute(Qt::WA_NoSystemBackground, true);
    initWidgetArtwork();
    m_icon.load(iconPath);
    const int width = 525;
    const int iw = m_icon.logicalWidth();
    const int left = iw + 50;
    const int tw = width - iw - 80;
    // Long texts wrap at the text column and the dialog grows to show every
    // line: nothing the user is told may be cut off.
    m_titleRect = QRect(left, 30, tw, layOutPopupText(title, m_titleFont, tw, nullptr));
    m_messageRect = QRect(left, m_titleRect.bottom() + 6, tw, layOutPopupText(message, m_messageFont, tw, nullptr));

    if (!acceptText.isEmpty()) {
        auto* accept = new StyledPushButton(acceptText, this);
        connect(accept, &QPushButton::clicked, this, &QDialog::accept);
        m_buttonList.append(accept);
    }
    if (!rejectText.isEmpty()) {
        auto* reject = new StyledPushButton(rejectText, this);
        connect(reject, &QPushButton::clicked, this, &QDialog::reject);
        m_buttonList.append(reject);
    }
    if (!m_buttonList.isEmpty())
        m_buttonList.first()->setDefault(true);

    const int y = m_messageRect.bottom() + 21;
    int x = 495;
    int tallest = 0;
    for (QPushButton* button : m_buttonList) {
        const QSize hint = button->sizeHint();
        x -= hint.width();
        button->move(x, y);
        button->resize(hint);
        x -= 20;
        tallest = qMax(tallest, hint.height());
    }
    setFixedSize(width, y + tallest + 30);
    popups().append(this);
}

PopupDialog::~PopupDialog() { popups().removeAll(this); }

void PopupDialog::rejectAll()
{
    const QList<PopupDialog*> copy = popups();
    for (PopupDialog* popup : copy)
        if (popup->isVisible())
            popup->reject();
}

void PopupDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setPen(Qt::NoPen);
    p.fillRect(rect(), UiColours::frameDark);
    p.drawPixmap(30, 30, m_icon);
    p.setBrush(Qt::NoBrush);
    p.setPen(UiColours::popupText);
    layOutPopupText(m_title, m_titleFont, m_titleRect.width(), &p, m_titleRect.topLeft());
    p.setPen(UiColours::toolTipText);
    layOutPopupText(m_message, m_messageFont, m_messageRect.width(), &p, m_messageRect.topLeft());
}
