// Renders the main controls in their states into one picture under the
// build folder, so a person can look at the program's look.
#include "ComboMenus.h"
#include "Dialogs.h"
#include "GraphicsControls.h"
#include "GraphicsItems.h"
#include "ProgramFont.h"
#include "StyledControls.h"
#include "Tabs.h"
#include "UiColours.h"
#include "artwork/ArtworkPainters.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QActionGroup>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsView>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <gtest/gtest.h>

namespace {
// Paints one control picture at 1x directly from the artwork painters, without going through the
// resource files. The kind selects the drawing and the parameters its state, such as lit or
// pressed.
SwitcherPixmap kit(const QString& kind, QSize size, QMap<QString, QString> params = {})
{
    const ArtworkEntry entry{QStringLiteral("kit"), size, kind, params};
    return SwitcherPixmap(QPixmap::fromImage(renderArtwork(entry, 1)));
}

QLabel* caption(const QString& text, QWidget* parent, int x, int y)
{
    auto* label = new QLabel(text, parent);
    label->setFont(programFont(7, 2));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, UiColours::captionGrey);
    label->setPalette(p);
    label->move(x, y);
    // Comes after the text and font are set, because the size is measured from both.
    label->adjustSize();
    return label;
}

// Moves a widget and sizes it in one of three ways: from its size hint when no width is given, at
// a given width with the hint's height, or at a fixed width and height. For example, (20, 106,
// 160) keeps the natural height of a field. The hint is read at once, so text or items added later
// do not widen the widget. The widget is returned with its own type, which lets the caller set it
// up further.
template <typename W>
W* place(W* widget, int x, int y, int w = -1, int h = -1)
{
    widget->move(x, y);
    if (w > 0)
        widget->resize(w, h > 0 ? h : widget->sizeHint().height());
    else
        widget->resize(widget->sizeHint());
    return widget;
}

// Uses SD_GALLERY_DIR when it is set and not empty, otherwise a gallery folder under the current
// directory. The folder is made if needed. A failure to make it is not reported here but shows up
// when a picture cannot be saved.
QString galleryDir()
{
    QString dir = qEnvironmentVariable("SD_GALLERY_DIR");
    if (dir.isEmpty())
        dir = QDir::currentPath() + QStringLiteral("/gallery");
    QDir().mkpath(dir);
    return dir;
}

// The scene controls, as the camera page and sidebar header would show them.
QGraphicsView* sceneControls(QWidget* parent)
{
    // A view does not own its scene, so the scene gets the same parent and is destroyed with it.
    // Its 600 by 230 matches the view's size, and with no frame or scroll bars one scene unit is
    // one pixel in the picture.
    auto* scene = new QGraphicsScene(0, 0, 600, 230, parent);
    scene->setBackgroundBrush(UiColours::viewBackground);
    auto* view = new QGraphicsView(scene, parent);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->resize(600, 230);

    const QSize bs(52, 52);
    struct ButtonSpec {
        const char* text;
        const char* lit;
        bool pressed;
    };
    // An empty second text means an unlit button and adds no parameter; the loop tests this by the
    // text's first character.
    const ButtonSpec buttons[] = {{"CAM 1", "", false}, {"CAM 2", "red", false}, {"CAM 3", "green", false},
                                  {"CAM 4", "amber", false}, {"BARS", "", true}, {"MEDIA\n1", "yellow", false}};
    for (int i = 0; i < 6; ++i) {
        QMap<QString, QString> params;
        if (*buttons[i].lit)
            params.insert(QStringLiteral("lit"), QLatin1String(buttons[i].lit));
        if (buttons[i].pressed)
            params.insert(QStringLiteral("pressed"), QStringLiteral("1"));
        // The pressed look comes from the picture passed in, not from a press: the button itself
        // stays up, and the other three pictures are left empty.
        auto* b = new SwitcherGraphicsButton(kit(QStringLiteral("button"), bs, params), {}, {}, {});
        b->setText(QLatin1String(buttons[i].text));
        b->setFont(programFont(8, 2));
        const bool lit = *buttons[i].lit;
        // Lit buttons have a bright face, so their text turns nearly black; the unlit ones keep
        // the light text.
        b->setTextColours(lit ? QColor(0x14, 0x14, 0x14) : UiColours::textLight, UiColours::white, UiColours::textDim);
        scene->addItem(b);
        // A step of 60 leaves 8 units between buttons 52 wide. The sixth starts at 310 and ends at
        // 362, clear of the round button at 380.
        b->setGeometry(QRectF(10 + i * 60, 10, 52, 52));
    }
    auto* round = new SwitcherGraphicsButton(
        kit(QStringLiteral("button"), QSize(40, 40), {{QStringLiteral("shape"), QStringLiteral("round")}}), {}, {}, {});
    round->setText(QStringLiteral("AF"));
    round->setTextColours(UiColours::textLight, UiColours::accentOrange, UiColours::textDim);
    scene->addItem(round);
    round->setGeometry(QRectF(380, 16, 40, 40));
    auto* roundLit = new SwitcherGraphicsButton(
        kit(QStringLiteral("button"), QSize(40, 40),
            {{QStringLiteral("shape"), QStringLiteral("round")}, {QStringLiteral("lit"), QStringLiteral("orange")}}),
        {}, {}, {});
    roundLit->setText(QStringLiteral("AI"));
    roundLit->setTextColours(QColor(0x14, 0x14, 0x14), UiColours::white, UiColours::textDim);
    scene->addItem(roundLit);
    roundLit->setGeometry(QRectF(428, 16, 40, 40));

    auto* lights = new SwitcherGraphicsLights(kit(QStringLiteral("light"), QSize(12, 4), {{"state", "on"}}),
                                              kit(QStringLiteral("light"), QSize(12, 4), {{"state", "off"}}),
                                              kit(QStringLiteral("light"), QSize(12, 4), {{"state", "disabled"}}), 24);
    scene->addItem(lights);
    lights->setGeometry(QRectF(490, 10, 20, 200));
    // With 15 of the 24 lamps lit, the column shows both the on and the off picture.
    lights->setLitCount(15);
    auto* lights2 = new SwitcherGraphicsLights(kit(QStringLiteral("light"), QSize(12, 4), {{"state", "on"}, {"colour", "green"}}),
                                               kit(QStringLiteral("light"), QSize(12, 4), {{"state", "off"}}),
                                               kit(QStringLiteral("light"), QSize(12, 4), {{"state", "disabled"}}), 24);
    scene->addItem(lights2);
    lights2->setGeometry(QRectF(515, 10, 20, 200));
    lights2->setLitCount(6);

    // The horizontal slider gets a groove picture and the vertical one below does not, so both
    // forms can be seen. Their handles have width and height swapped to suit the direction.
    auto* slider = new SwitcherGraphicsSlider(Qt::Horizontal);
    slider->setGroovePixmap(kit(QStringLiteral("groove"), QSize(200, 14)));
    slider->setHandlePixmaps(kit(QStringLiteral("handle"), QSize(14, 24)),
                             kit(QStringLiteral("handle"), QSize(14, 24), {{"pressed", "1"}}));
    scene->addItem(slider);
    slider->setGeometry(QRectF(10, 80, 210, 28));
    // The range goes first, so that the value is taken against 0 to 1.
    slider->setRange(0, 1);
    slider->setValue(0.62);

    auto* vslider = new SwitcherGraphicsSlider(Qt::Vertical);
    vslider->setHandlePixmaps(kit(QStringLiteral("handle"), QSize(24, 14)),
                              kit(QStringLiteral("handle"), QSize(24, 14), {{"pressed", "1"}}));
    scene->addItem(vslider);
    vslider->setGeometry(QRectF(545, 10, 30, 200));
    vslider->setRange(0, 1);
    vslider->setValue(0.35);

    const SwitcherPixmap left = kit(QStringLiteral("sidearrow"), QSize(14, 22), {{"dir", "left"}});
    const SwitcherPixmap right = kit(QStringLiteral("sidearrow"), QSize(14, 22), {{"dir", "right"}});
    // Three left and three right arrow pictures are expected; the gallery repeats one for each
    // side.
    auto* spin = new SwitcherGraphicsSpinBox(left, left, left, right, right, right);
    spin->setValues({QStringLiteral("1/50"), QStringLiteral("1/60"), QStringLiteral("1/100")});
    // Picks by index, so the values have to be there first: 1 is "1/60".
    spin->setCurrent(1);
    scene->addItem(spin);
    spin->setGeometry(QRectF(240, 80, 100, 28));
    // There is no mouse over the scene, so a hover event is sent to get the hovered look into the
    // picture. The item must already be in the scene, as the scene delivers events only to its own
    // items.
    QGraphicsSceneHoverEvent hover(QEvent::GraphicsSceneHoverEnter);
    scene->sendEvent(spin, &hover);

    auto* wheel = new SwitcherGraphicsWheel(kit(QStringLiteral("wheelbg"), QSize(200, 34)),
                                            kit(QStringLiteral("wheeltexture"), QSize(9, 34)),
                                            kit(QStringLiteral("wheelshade"), QSize(200, 34)));
    wheel->setTextureMargins(1, 1, -1, -1);
    scene->addItem(wheel);
    wheel->setGeometry(QRectF(10, 130, 200, 34));
    // A small turn, so that the texture is drawn away from its starting place.
    wheel->relativeMove(0.013);

    auto* shuttle = new SwitcherGraphicsSliderWheel(
        Qt::Horizontal, kit(QStringLiteral("wheelbg"), QSize(200, 34)),
        kit(QStringLiteral("wheeltexture"), QSize(9, 34)), kit(QStringLiteral("wheelshade"), QSize(200, 34)),
        kit(QStringLiteral("indicator"), QSize(4, 30)));
    scene->addItem(shuttle);
    shuttle->setGeometry(QRectF(10, 180, 200, 34));
    shuttle->setValueProperty(0.4);

    auto* text = new GraphicsTextItem;
    text->setFont(programFont(5, 1));
    text->setColor(UiColours::textLight);
    // The limit is set before a long text, to show how the item deals with text that has little
    // room.
    text->setMaximumWidth(110);
    text->setText(QStringLiteral("Camera 4 wide shot stage left"));
    scene->addItem(text);
    text->setPos(240, 140);
    return view;
}
} // namespace

TEST(Gallery, RendersTheMainControls)
{
    // Lives on the stack and owns the widgets made with it as parent, so they go when the test
    // ends. The panel's 1260 by 760 is also the size of the saved picture, and positions below are
    // pixels in it.
    QWidget panel;
    panel.resize(1260, 760);
    panel.setAutoFillBackground(true);
    QPalette pp = panel.palette();
    pp.setColor(QPalette::Window, UiColours::panelBackground);
    panel.setPalette(pp);

    // Push buttons
    caption(QStringLiteral("PUSH BUTTONS"), &panel, 20, 14);
    place(new StyledPushButton(QStringLiteral("Cancel"), &panel), 146, 36);
    auto* def = place(new StyledPushButton(QStringLiteral("OK"), &panel), 500, 36);
    def->setDefault(true);
    auto* on = place(new StyledPushButton(QStringLiteral("Checked"), &panel), 272, 36);
    // setChecked has no effect on a button that is not yet checkable, so the order matters.
    on->setCheckable(true);
    on->setChecked(true);
    auto* down = place(new StyledPushButton(QStringLiteral("Pressed"), &panel), 386, 36);
    // Shows the pressed look without a click.
    down->setDown(true);
    auto* off = place(new StyledPushButton(QStringLiteral("Disabled"), &panel), 20, 36);
    off->setEnabled(false);

    // Text fields
    caption(QStringLiteral("TEXT FIELDS"), &panel, 20, 84);
    auto* empty = place(new StyledLineEdit(&panel), 20, 106, 160);
    // The placeholder is visible only because this field has no text.
    empty->setPlaceholderText(QStringLiteral("Name"));
    auto* filled = place(new StyledLineEdit(&panel), 196, 106, 160);
    filled->setText(QStringLiteral("Camera 1"));
    auto* focused = place(new StyledLineEdit(&panel), 372, 106, 160);
    focused->setText(QStringLiteral("Focused"));
    auto* disabledEdit = place(new StyledLineEdit(&panel), 548, 106, 64);
    disabledEdit->setText(QStringLiteral("Disabled"));
    disabledEdit->setEnabled(false);
    auto* spin = place(new StyledSpinBox(&panel), 20, 146, 100, 25);
    spin->setRange(0, 100);
    spin->setValue(37.5);
    auto* ispin = place(new StyledIntegerSpinBox(&panel), 136, 146, 100, 25);
    ispin->setRange(0, 10);
    // Stands at the top of its range, where a further step up has nowhere to go.
    ispin->setValue(10);
    auto* dspin = place(new StyledIntegerSpinBox(&panel), 252, 146, 100, 25);
    dspin->setEnabled(false);
    auto* text = place(new StyledTextEdit(&panel), 372, 146, 240, 60);
    text->setPlainText(QStringLiteral("Multi-line notes for the operator.\nSecond line <b>stays literal</b>."));

    // Check boxes, labels
    caption(QStringLiteral("CHECK BOXES AND LABELS"), &panel, 20, 224);
    place(new StyledCheckBox(QStringLiteral("Off"), &panel), 20, 246);
    auto* c2 = place(new StyledCheckBox(QStringLiteral("On"), &panel), 110, 246);
    c2->setChecked(true);
    auto* c3 = place(new StyledCheckBox(QStringLiteral("Disabled"), &panel), 200, 246);
    c3->setEnabled(false);
    auto* c4 = place(new StyledCheckBox(QStringLiteral("Disabled on"), &panel), 310, 246);
    // Checked and disabled together, since the tick has to stay readable when the box is greyed.
    c4->setChecked(true);
    c4->setEnabled(false);
    place(new StyledLabel(QStringLiteral("Clip:"), &panel), 440, 246, 60, 20);
    auto* dimLabel = place(new StyledLabel(QStringLiteral("Gain:"), &panel), 520, 246, 60, 20);
    dimLabel->setEnabled(false);

    // Combo boxes and the menu
    caption(QStringLiteral("COMBO BOXES AND MENUS"), &panel, 20, 290);
    // The combo boxes get fixed sizes because they are still empty here and a size hint would not
    // know their items.
    auto* combo = place(new SwitcherComboBox(&panel), 20, 312, 200, 25);
    combo->addItems({QStringLiteral("Media Player 1"), QStringLiteral("Media Player 2")});
    auto* longCombo = place(new SwitcherComboBox(&panel), 236, 312, 150, 25);
    longCombo->addItem(QStringLiteral("A very long input name that is elided"));
    auto* disabledCombo = place(new SwitcherComboBox(&panel), 402, 312, 150, 25);
    disabledCombo->addItem(QStringLiteral("Disabled"));
    disabledCombo->setEnabled(false);

    ComboBoxPopupMenu popup;
    popup.setFont(programFont(5, 1));
    // The two checkable items share one group and so form a single choice, while the items after
    // the separator stand outside it.
    QActionGroup* group = popup.createActionGroup();
    popup.addCheckableItem(QStringLiteral("Colour 1"), 1, group);
    popup.addCheckableItem(QStringLiteral("Colour 2"), 2, group);
    popup.addSeparator();
    popup.addItem(QStringLiteral("Black"), 3);
    popup.addItem(QStringLiteral("Unavailable"), 4, false);
    popup.setItemChecked(2, true);
    // This index counts the separator: two colours at 0 and 1, the separator at 2 and Black at 3.
    // Making it the active action shows the highlight without a mouse.
    popup.menu()->setActiveAction(popup.menu()->actions()[3]);
    // The menu is never opened, so it has to be brought to its proper size before it is grabbed.
    popup.menu()->adjustSize();
    const QImage menuImage = popup.menu()->grab().toImage();

    // Tabs
    caption(QStringLiteral("TABS"), &panel, 640, 14);
    auto* footer = new QWidget(&panel);
    footer->setGeometry(640, 36, 600, 50);
    // A child widget shows what lies behind it unless told to fill itself, so without this the
    // gradient set in the palette would not be painted.
    footer->setAutoFillBackground(true);
    QPalette fp = footer->palette();
    QLinearGradient fg(0, 2, 0, 48);
    fg.setColorAt(0, UiColours::footerBackground);
    fg.setColorAt(1, UiColours::headerBackground);
    fp.setBrush(QPalette::Window, fg);
    footer->setPalette(fp);
    auto* footerTabs = new Tabs(footer);
    const char* names[] = {"Switcher", "Media", "Audio", "Camera"};
    for (int i = 0; i < 4; ++i) {
        // Yields a pair of resource names for each tab, such as :/Footer_Media.png and
        // :/Footer_Media_active.png.
        const QString base = QStringLiteral(":/Footer_") + QLatin1String(names[i]);
        footerTabs->insertButton(i, new TabButton(QLatin1String(names[i]), base + QStringLiteral(".png"),
                                                  base + QStringLiteral("_active.png"), footerTabs));
    }
    footerTabs->adjustSize();
    // The tabs have just taken their final width, which the centring in the 600 pixel footer
    // relies on.
    footerTabs->move((600 - footerTabs->width()) / 2, -2);
    auto* settings = new SettingsTabs(&panel);
    settings->insertButton(0, new TextTabButton(QStringLiteral("General"), settings));
    settings->insertButton(1, new TextTabButton(QStringLiteral("Multi View"), settings));
    settings->insertButton(2, new TextTabButton(QStringLiteral("Input Labels"), settings));
    settings->stepTab(1);
    settings->adjustSize();
    settings->move(780, 100);

    // A modal dialog over a dimmed host, and a pop-up
    caption(QStringLiteral("DIALOGS"), &panel, 640, 150);
    // A plain child of the panel plays the part of the program window, so the modal dialog's
    // overlay dims this 600 by 260 area and not the whole gallery.
    auto* host = new QWidget(&panel);
    host->setGeometry(640, 172, 600, 260);
    host->setAutoFillBackground(true);
    auto* hostContent = new StyledLabel(QStringLiteral("Page content under the overlay"), host);
    hostContent->setGeometry(10, 10, 300, 20);
    auto* modal = new SwitcherModalDialog(host);
    modal->setWindowTitle(QStringLiteral("Switcher Settings"));
    modal->resize(380, 200);
    auto* body = new StyledLabel(QStringLiteral("Video Standard:"), modal);
    body->setGeometry(20, 50, 120, 25);
    auto* modalCombo = new SwitcherComboBox(modal);
    modalCombo->addItem(QStringLiteral("1080i50"));
    modalCombo->setGeometry(150, 50, 180, 25);
    auto* modalCheck = new StyledCheckBox(QStringLiteral("Down convert as anamorphic"), modal);
    modalCheck->setGeometry(150, 90, 220, 22);
    modalCheck->setChecked(true);
    modal->addButton(QStringLiteral("Cancel"), 0);
    modal->addButton(QStringLiteral("OK"), 1)->setDefault(true);

    // Never shown: it is a window of its own and would not be part of the panel's picture, so it
    // is grabbed separately and drawn in later.
    PopupDialog warning(QStringLiteral(":/Common_icon_warning_white.png"), QStringLiteral("Change Video Standard?"),
                        QStringLiteral("Changing video standard will erase the frames\nin the media pool. "),
                        QStringLiteral("Change"), QStringLiteral("Cancel"));

    // Scene controls
    caption(QStringLiteral("SCENE CONTROLS"), &panel, 20, 360);
    QGraphicsView* view = sceneControls(&panel);
    view->move(20, 382);
    auto* dial = new SwitcherDial(&panel);
    dial->setBackgroundPixmap(kit(QStringLiteral("dialbg"), QSize(64, 64)));
    dial->setKnobPixmap(kit(QStringLiteral("knob"), QSize(64, 64)));
    // The range and both end angles are in place before the value, so the knob is drawn for 70 on
    // a sweep of 270 degrees.
    dial->setRange(0, 100);
    dial->setMinimumAngle(-135);
    dial->setMaximumAngle(135);
    dial->setValue(70);
    dial->move(640, 660);
    auto* shadowHost = new QWidget(&panel);
    shadowHost->setGeometry(380, 650, 240, 80);
    // Filled with the list colour, so the shadow strip laid over its top edge has a surface to
    // fall on.
    shadowHost->setAutoFillBackground(true);
    QPalette sp = shadowHost->palette();
    sp.setColor(QPalette::Window, UiColours::listBackground);
    shadowHost->setPalette(sp);
    auto* shadow = new ShadowOverlay(ShadowOverlay::Top, shadowHost);
    shadow->setGeometry(0, 0, 240, 20);
    shadow->setDepth(1.0);
    auto* line = new HLineWidget(QList<QColor>{UiColours::black, UiColours::frameDark}, &panel);
    line->setGeometry(20, 630, 600, 2);

    panel.show();
    // The dialog is shown after the panel because it and its overlay need a visible host. The
    // focus comes next, so that the field marked Focused is drawn with it.
    modal->show();
    focused->setFocus();
    QApplication::setActiveWindow(&panel);
    // An open combo list: the current item is ticked.
    auto* listed = place(new SwitcherComboBox(&panel), 170, 646, 180, 25);
    listed->addItems({QStringLiteral("Black"), QStringLiteral("Camera 1"), QStringLiteral("Camera 2"),
                      QStringLiteral("Colour Bars")});
    listed->setCurrentIndex(1);
    listed->showPopup();
    // The view sits in a container that draws the frame. Grabbing the container gets the frame
    // into the picture, which the brightness checks at the end depend on.
    QWidget* list = listed->view()->parentWidget();
    const QImage listImage = list->grab().toImage();
    // The list is grabbed while open, then closed, and the box is hidden explicitly, so neither
    // can appear in the panel's own picture.
    listed->hidePopup();
    listed->hide();
    QImage image = panel.grab().toImage();
    {
        // The painter has its own block so that it has finished with the image before the image is
        // saved and its pixels are read.
        QPainter p(&image);
        p.drawImage(20, 646, menuImage);
        p.drawImage(170, 646, listImage);
        // The pop-up is 525 wide, so from x = 715 it ends at 1240, inside the 1260 pixel panel. At
        // y = 448 it starts below the dimmed host, which ends at 432.
        p.drawImage(715, 448, warning.grab().toImage());
    }
    const QString file = galleryDir() + QStringLiteral("/widgets-gallery.png");
    // Stops the test when the folder cannot be written, as there would be nothing to look at.
    ASSERT_TRUE(image.save(file));
    std::printf("gallery: %s\n", qPrintable(file));

    // Also every control picture at 2x, side by side with its 1x form.
    QImage sheet(1100, 300, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, so it must be filled before anything is drawn on it.
    sheet.fill(UiColours::panelBackground);
    {
        QPainter p(&sheet);
        // Pictures are laid out in rows from the left. The row height has to be remembered, as
        // they differ in size and the next row starts below the tallest.
        int x = 10, y = 10, rowHeight = 0;
        const QStringList names = QDir(QStringLiteral(":/")).entryList({QStringLiteral("*@2x.png")});
        for (const QString& name : names) {
            QImage dense(QStringLiteral(":/") + name);
            // Width and height count device pixels whatever the ratio, so the layout sums fit only
            // when the picture is drawn at ratio 1.
            dense.setDevicePixelRatio(1); // show the device pixels
            // A picture that would pass 1090 starts a new row, which keeps a margin of 10 pixels.
            // At x = 900 one of width 200 would reach 1100, so it goes to x = 10 on the next row.
            // The sheet does not grow: what falls below its 300 pixels is cut off.
            if (x + dense.width() > 1090) {
                x = 10;
                y += rowHeight + 10;
                rowHeight = 0;
            }
            p.drawImage(x, y, dense);
            x += dense.width() + 12;
            rowHeight = qMax(rowHeight, dense.height());
        }
    }
    ASSERT_TRUE(sheet.save(galleryDir() + QStringLiteral("/widgets-artwork-2x.png")));

    // The look holds together: lit colours where expected.
    const QColor dialogBody = image.pixelColor(640 + (600 - 380) / 2 + 5, 172 + (260 - 200) / 2 + 120);
    EXPECT_EQ(dialogBody.rgb() & 0xffffff, UiColours::dialogBackground.rgb() & 0xffffff);
    // The grabbed picture is measured in device pixels, so this equals the panel's size only at a
    // device pixel ratio of 1. The fixed points used above rely on the same.
    EXPECT_EQ(image.size(), QSize(1260, 760));
    // The open list is dark all over, its frame included.
    for (const QPoint& p : {QPoint(listImage.width() - 6, 1), QPoint(listImage.width() - 6, listImage.height() / 2),
                            QPoint(listImage.width() / 2, listImage.height() - 2)})
        EXPECT_LT(listImage.pixelColor(p).lightness(), 80) << p.x() << "," << p.y();
}
