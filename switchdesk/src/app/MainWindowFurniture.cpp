// The main window's fixed parts: the header with title and logo, the footer
// with the page tabs and the profile indicator, the body shown while
// disconnected, the about box and the splash screen.
#include "MainWindowFurniture.h"

#include "Artwork.h"
#include "ProfileMenu.h"
#include "ProgramFont.h"
#include "StartUp.h"
#include "Tabs.h"
#include "UiColours.h"

#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The positions are in the widget's own pixels and the colours run only downwards, so a brush made
// once serves at every width. A bar whose height changed would need a new one.
QBrush verticalGradient(int top, int bottom)
{
    QLinearGradient g(0, top, 0, bottom);
    g.setColorAt(0, UiColours::footerBackground);
    g.setColorAt(1, UiColours::headerBackground);
    return QBrush(g);
}

// The footer's settings button: its artwork centred, shrunk to fit when
// larger, with the pressed picture while held down. Painted here rather
// than through a style-sheet image, which Qt reads by asking every
// image-format plugin it has, at start-up.
class FooterSettingsButton : public QPushButton {
public:
    explicit FooterSettingsButton(QWidget* parent)
        : QPushButton(parent), m_normal(QStringLiteral(":/Footer_Settings.png")),
          m_pressed(QStringLiteral(":/Footer_Settings_Push.png"))
    {}

protected:
    // Replaces the whole button painting, so no frame or text is drawn. A missing picture leaves
    // the button blank, though it still takes clicks.
    void paintEvent(QPaintEvent*) override
    {
        const SwitcherPixmap& pixmap = isDown() ? m_pressed : m_normal;
        if (pixmap.isNull())
            return;
        QSize size = pixmap.logicalSize();
        // Artwork that already fits keeps its logical size; it is never enlarged.
        if (size.width() > width() || size.height() > height())
            size.scale(this->size(), Qt::KeepAspectRatio);
        QRect target(QPoint(0, 0), size);
        target.moveCenter(rect().center());
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawPixmap(target, pixmap);
    }

private:
    SwitcherPixmap m_normal;
    SwitcherPixmap m_pressed;
};
} // namespace

// ---------------------------------------------------------------- header

MainHeader::MainHeader(QWidget* parent) : QWidget(parent)
{
    initWidgetArtwork();
    setFixedHeight(76);
    m_title = new QLabel(QStringLiteral("Switchdesk"), this);
    m_title->setFont(programFont(0, 0));
    QPalette pal = m_title->palette();
    pal.setColor(QPalette::WindowText, UiColours::headerText);
    m_title->setPalette(pal);
    m_title->setForegroundRole(QPalette::WindowText);
    auto* logo = new QLabel(this);
    logo->setPixmap(SwitcherPixmap(QStringLiteral(":/Header_Vantrel_logo.png")));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(25, 0, 25, 0);
    layout->setSpacing(0);
    layout->addWidget(m_title);
    layout->addStretch();
    layout->addWidget(logo);
    // Needs the fixed height set above: height() is 76 by now, so the gradient runs from 1 to 75.
    m_background = verticalGradient(1, height() - 1);
}

void MainHeader::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    SwitcherPainter p(this);
    p->setPen(Qt::NoPen);
    p->setBrush(m_background);
    // A QRect made from two points includes both, so this fills rows 1 to h - 2 and leaves the
    // first and last row to the lines below.
    p->drawRect(QRect(QPoint(0, 1), QPoint(w - 1, h - 2)));
    p.setPen(QPen(UiColours::frameDark));
    p.drawAlignedLines({QLine(0, 0, w, 0)});
    p.setPen(QPen(UiColours::black));
    p.drawAlignedLines({QLine(0, h - 1, w, h - 1)});
}

// ---------------------------------------------------------------- footer

MainFooter::MainFooter(QWidget* parent) : QWidget(parent)
{
    initWidgetArtwork();
    setFixedHeight(50);
    m_profileIndicator = new ProfileIndicator(this);
    m_tabs = new Tabs(this);
    struct TabDesc {
        const char* text;
        const char* icon;
        const char* activeIcon;
    };
    // The order here gives the tab ids and the places in m_tabButtons. setSwitcher finds the
    // Camera button at index 3, so moving that row means changing the index there too.
    static const TabDesc kTabs[] = {
        {"Switcher", ":/Footer_Switcher.png", ":/Footer_Switcher_active.png"},
        {"Media", ":/Footer_Media.png", ":/Footer_Media_active.png"},
        {"Audio", ":/Footer_Audio.png", ":/Footer_Audio_active.png"},
        {"Camera", ":/Footer_Camera.png", ":/Footer_Camera_active.png"},
    };
    int id = 0;
    for (const TabDesc& desc : kTabs) {
        auto* button = new TabButton(tr(desc.text), QLatin1String(desc.icon), QLatin1String(desc.activeIcon), m_tabs);
        // Kept apart from m_tabs so that the Camera button can still be found after it has been
        // taken out of the tabs.
        m_tabButtons.append(button);
        m_tabs->insertButton(id++, button);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The stretches on both sides share the free width equally. With a footer of 1000, tabs of 400
    // and an indicator of 100, the negative spacing cancels the 100 and each side gets 300. The
    // indicator's width is read once, here.
    layout->addStretch();
    layout->addWidget(m_tabs);
    layout->addStretch();
    // Keeps the tabs centred in the whole footer despite the indicator.
    layout->addSpacing(-m_profileIndicator->width());
    layout->addWidget(m_profileIndicator, 0, Qt::AlignCenter);

    m_settingsButton = new FooterSettingsButton(this);
    // A click on the button must not take the keyboard from the widget that has it.
    m_settingsButton->setFocusPolicy(Qt::NoFocus);
    // Placed by hand, outside the layout, so it takes no part in centring the tabs.
    m_settingsButton->setGeometry(9, 14, 30, 23);
    connect(m_settingsButton, &QPushButton::clicked, this, &MainFooter::settingsButtonClicked);
    // The 50 repeats the fixed height set at the top; change both together.
    m_background = verticalGradient(2, 50 - 2);
}

// Shows the Camera tab only for a switcher that offers camera control. The tab is there from
// construction until the first call, and a null switcher takes it away.
void MainFooter::setSwitcher(IQMXSwitcher* switcher)
{
    TabButton* camera = m_tabButtons.value(3);
    if (!camera)
        return;
    // Taken out first in every case, so repeated calls cannot insert the button twice.
    m_tabs->removeButton(camera);
    if (!switcher)
        return;
    IQMXSwitcherCameraControl* control = nullptr;
    if (switcher->QueryInterface(IID_IQMXSwitcherCameraControl, reinterpret_cast<void**>(&control)) >= 0 && control) {
        // With the button removed, count() is the id after the last remaining tab, so Camera goes
        // back to the end.
        m_tabs->insertButton(m_tabs->count(), camera);
        // Only the presence of the interface matters here; the reference QueryInterface handed out
        // is given back at once.
        control->Release();
    }
}

void MainFooter::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    SwitcherPainter p(this);
    p->setPen(Qt::NoPen);
    p->setBrush(m_background);
    // Starts at row 2 because the footer has two lines at its top, black on row 0 and the frame
    // colour on row 1. The bottom black line takes row h - 1.
    p->drawRect(QRect(QPoint(0, 2), QPoint(w - 1, h - 2)));
    p.setPen(QPen(UiColours::frameDark));
    p.drawAlignedLines({QLine(0, 1, w, 1)});
    p.setPen(QPen(UiColours::black));
    p.drawAlignedLines({QLine(0, 0, w, 0), QLine(0, h - 1, w, h - 1)});
}

// ---------------------------------------------------------------- body

DisconnectedBody::DisconnectedBody(QWidget* parent) : QWidget(parent)
{
    initWidgetArtwork();
    // A plain child widget does not paint its palette's Window brush unless this is set.
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Set for all colour groups, so the panel looks the same when its window is inactive or the
    // widget disabled.
    pal.setBrush(QPalette::All, QPalette::Window, UiColours::panelBackground);
    pal.setBrush(QPalette::All, QPalette::WindowText, UiColours::labelText);
    setPalette(pal);
    auto* icon = new QLabel(this);
    icon->setPixmap(SwitcherPixmap(QStringLiteral(":/Common_icon_no_device.png")));
    auto* text = new QLabel(tr("No Device Connected."), this);
    text->setObjectName(QStringLiteral("disconnectedText"));
    text->setFont(programFont(2, 1));
    text->setPalette(pal);
    auto* layout = new QVBoxLayout(this);
    layout->addStretch();
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addSpacing(15);
    layout->addWidget(text, 0, Qt::AlignHCenter);
    layout->addStretch();
}

// ---------------------------------------------------------------- about box

SwitcherAboutBox::SwitcherAboutBox(QWidget* parent) : QDialog(parent, Qt::FramelessWindowHint)
{
    // paintEvent places everything at fixed heights meant for this size, so a change here means
    // changing the rectangles there.
    setFixedSize(285, 288);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(242, 242, 242));
    setPalette(pal);
    setAutoFillBackground(true);
}

// The %1 stays in the translated text and paintEvent puts the year in, so translations must keep
// it.
QString SwitcherAboutBox::noticeText() { return tr("Copyright \u00a9 %1 Vantrel Design.\nAll rights reserved."); }

// The window is frameless and has no close button, so a press of any mouse button closes it.
void SwitcherAboutBox::mousePressEvent(QMouseEvent*) { accept(); }

void SwitcherAboutBox::paintEvent(QPaintEvent*)
{
    const int w = width();
    SwitcherPainter p(this);
    if (!m_pixmap.isNull())
        p->drawPixmap((w - m_pixmap.logicalWidth() + 1) / 2, 54, m_pixmap);
    // Without a name or picture its place stays empty; the lines below do not move up.
    if (!m_productName.isEmpty()) {
        p->setPen(Qt::black);
        p->setFont(makeScaledFont(QStringLiteral("QMX Open Sans Light"), 22, 25, false));
        p->drawText(QRect(QPoint(0, 125), QPoint(w - 1, 149)), Qt::AlignCenter, m_productName);
    }
    p->setPen(Qt::black);
    p->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 12, -1, false));
    p->drawText(QRect(QPoint(0, 165), QPoint(w - 1, 184)), Qt::AlignCenter, tr("Version %1").arg(m_version));
    p.setPen(QPen(QColor(193, 193, 193)));
    // From 26 to 258 in a width of 285 leaves 26 pixels free on either side.
    p.drawAlignedLines({QLine(26, 205, 258, 205)});
    p->setPen(Qt::black);
    p->setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 11, -1, false));
    p->drawText(QRect(QPoint(0, 220), QPoint(w - 1, 259)), Qt::AlignCenter, noticeText().arg(m_year));
}

// ---------------------------------------------------------------- splash

SwitcherSplashScreen::SwitcherSplashScreen(const SwitcherImage& image, QWidget* parent)
    : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint), m_image(image)
{
    // Without a picture the window shrinks to a single pixel, as there is no size to take from it.
    setFixedSize(m_image.isNull() ? QSize(1, 1) : m_image.logicalSize());
    // An accepted close deletes the object, so it must be created with new, and its pointer is no
    // longer good afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    // The splash draws itself whole and owes nothing to a style sheet: with
    // the style it was made with as its own, a sheet set for the application
    // while it is up does not have it drawn and sent to the display again
    // (a picture of most of a megabyte, which the first connection would
    // wait behind).
    setStyle(QApplication::style());
    if (!m_image.isNull() && m_image.hasAlphaChannel()) {
        QBitmap mask = QBitmap::fromImage(opaquePixelMask(m_image));
        // The mask is applied in window coordinates, so one made at a different pixel size is
        // scaled to the window's size.
        if (mask.size() != size())
            mask = mask.scaled(size());
        setMask(mask);
    }
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &SwitcherSplashScreen::onTimeout);
}

void SwitcherSplashScreen::setVersion(const QString& version)
{
    m_version = version;
    // Asks for a repaint, so the text can also be set while the splash is already up.
    update();
}

void SwitcherSplashScreen::setYear(const QString& year)
{
    m_year = year;
    update();
}

QString SwitcherSplashScreen::noticeText() { return tr("\u00a9 %1 Vantrel Design. All rights reserved."); }

void SwitcherSplashScreen::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen) {
        const QRect available = screen->availableGeometry();
        move((available.width() - width()) / 2, (available.height() - height()) / 2);
    }
    // Starts the minimum time at showing, not at construction, so slow work before the splash
    // appears does not use it up.
    m_timer.start(kMinimumShowMs);
    // Painted as soon as it is shown, before the event loop runs.
    backWindowBufferAtOnce(*this);
}

// A close during the minimum time is noted and refused, and onTimeout carries it out later. After
// that time the event is left accepted and the window closes at once.
void SwitcherSplashScreen::closeEvent(QCloseEvent* event)
{
    m_closeRequested = true;
    if (m_timer.isActive())
        event->ignore();
}

void SwitcherSplashScreen::onTimeout()
{
    // The timer must be inactive before close(), or closeEvent would refuse again. If nobody has
    // asked to close yet, the splash stays up until someone does.
    m_timer.stop();
    if (m_closeRequested)
        close();
}

void SwitcherSplashScreen::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawImage(0, 0, m_image);
    p.setPen(Qt::white);
    p.setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 16, -1, false));
    // This box and the notice's end at the same x, 485 + 200 = 385 + 300 = 685; move them
    // together. The positions are fixed to suit the picture and do not follow its size.
    p.drawText(QRect(485, 230, 200, 20), Qt::AlignRight | Qt::AlignHCenter, tr("Version %1").arg(m_version));
    p.setPen(QColor(255, 255, 255, 127));
    p.setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 11, -1, false));
    p.drawText(QRect(385, 253, 300, 25), Qt::AlignRight | Qt::AlignHCenter, noticeText().arg(m_year));
}
