// Event routing by layer and order, mouse capture and hover; drawing and
// behaviour of buttons, menus and the menu bar.
#include "UIEventManager.h"

#include "GLSupport.h"
#include "Support.h"

#include <algorithm>
#include <cassert>

// Keeps one program-wide list of rectangles with layers and sends each mouse event to the handler
// holding the capture or, failing that, to the topmost active one under the pointer. Buttons and
// menus register themselves and must report later moves, because the list stores copies of their
// rectangles. Menus record open and hover indices from mouse events, and drawing turns these into
// active submenus, so a newly opened submenu can be hit only after the next draw. The menu bar
// lies one layer below the menus and, while engaged, collects the clicks that miss them in order
// to close everything.
IFrameWindow* gFrameWindow = nullptr;
UIMenuBar* gActiveMenuBar = nullptr;
std::uint32_t gMenuFontBase = 0;

namespace {

// Entries are shared so that a copy taken during dispatch stays valid if a callback removes the
// entry. The handler pointer inside is not owned, so a handler must outlive its entry.
struct ManagerState {
    std::vector<std::shared_ptr<HandlerInfo>> handlers;
    // Starts at 1, since buttons and menus read handle 0 as not yet registered.
    std::uint32_t nextHandle = 1;
    std::shared_ptr<HandlerInfo> captured;
    std::shared_ptr<HandlerInfo> hovered;
    UIEventHandler* backgroundHandler = nullptr;
};

ManagerState& state()
{
    // Built on the first call, so objects created during static initialisation can already
    // register.
    static ManagerState s;
    return s;
}

// Fixed stand-ins for the system's menu colours.
constexpr RGBAColour kMenuBar{0.94f, 0.94f, 0.94f, 1};
constexpr RGBAColour kMenuHighlight{0.20f, 0.55f, 0.95f, 1};
constexpr RGBAColour kButtonShadow{0.63f, 0.63f, 0.63f, 1};
constexpr RGBAColour kMenuText{0, 0, 0, 1};
constexpr RGBAColour kHighlightText{1, 1, 1, 1};
constexpr RGBAColour kGrayText{0.43f, 0.43f, 0.43f, 1};

const std::uint8_t kCheckMark[10][6] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0xdb}, {0x00, 0x00, 0x00, 0x00, 0x71, 0xca}, {0x00, 0x00, 0x00, 0x00, 0xe2, 0x4f},
    {0x00, 0x00, 0x00, 0x5d, 0xdb, 0x00}, {0x00, 0x00, 0x00, 0xd2, 0x6a, 0x00}, {0x00, 0x00, 0x48, 0xe6, 0x00, 0x00},
    {0xe6, 0x0c, 0xc0, 0x81, 0x00, 0x00}, {0xcf, 0x84, 0xee, 0x0c, 0x00, 0x00}, {0x75, 0xeb, 0x95, 0x00, 0x00, 0x00},
    {0x21, 0xf3, 0x1b, 0x00, 0x00, 0x00},
};

GLuint g_checkTexture = 0, g_arrowTexture = 0;

// Luminance-alpha 6 x 10 pictures, made on first use (a context is current).
GLuint makeMarkTexture(bool arrow)
{
    std::uint8_t la[10][6][2] = {};
    for (int r = 0; r < 10; ++r)
        for (int c = 0; c < 6; ++c) {
            // For the arrow, row r fills columns 1 to 1 + min(r, 8 - r), a triangle pointing
            // right: row 0 fills column 1, row 4 columns 1 to 5, row 8 column 1 again, and row 9
            // stays empty.
            std::uint8_t v = 0;
            if (arrow)
                v = (r <= 8 && c >= 1 && c <= 1 + std::min(r, 8 - r)) ? 0xFF : 0;
            else
                v = kCheckMark[r][c];
            // The same value goes to luminance and alpha, so glColor can tint the mark and
            // blending hides its empty texels.
            la[r][c][0] = la[r][c][1] = v;
        }
    GLuint t = 0;
    auto* f = gl();
    f->glGenTextures(1, &t);
    f->glBindTexture(GL_TEXTURE_2D, t);
    // Rows are 12 bytes without padding; alignment 1 makes that hold whatever an earlier upload
    // had set.
    f->glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // No mipmaps are uploaded, and the default minifying filter would need them.
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    f->glTexImage2D(GL_TEXTURE_2D, 0, GL_LUMINANCE_ALPHA, 6, 10, 0, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, la);
    f->glBindTexture(GL_TEXTURE_2D, 0);
    return t;
}

void drawMark(GLuint texture, float x, float y, const RGBAColour& c)
{
    auto* f = gl();
    f->glEnable(GL_TEXTURE_2D);
    f->glEnable(GL_BLEND);
    f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    f->glColor4f(c.r, c.g, c.b, c.a);
    drawTexturedQuad(texture, x, y, 6, 10, GL_MODULATE);
    f->glDisable(GL_BLEND);
}

} // namespace

// Entries keep registration order, which decides between overlapping rectangles of one layer in
// hitTest().
std::uint32_t UIEventManager::addHandler(const Rect& rect, std::uint32_t layer, UIEventHandler* handler)
{
    auto& s = state();
    auto info = std::make_shared<HandlerInfo>(HandlerInfo{s.nextHandle++, layer, handler, rect});
    s.handlers.push_back(info);
    return info->handle;
}

void UIEventManager::updateWindowRect(std::uint32_t handle, const Rect& rect)
{
    for (auto& h : state().handlers)
        if (h->handle == handle) {
            h->rect = rect;
            return;
        }
    debugPrint("Error: UIEventManager::updateWindowRect() has no handler for %u!\n", handle);
    // The negated string literal is false, so debug builds stop here; with NDEBUG the message
    // above is the only effect.
    assert(!"Common/UIEventManager: updateWindowRect of an unknown handle");
}

// Also drops capture and hover, so no later event reaches the removed handler through them.
void UIEventManager::removeHandler(std::uint32_t handle)
{
    auto& s = state();
    s.handlers.erase(std::remove_if(s.handlers.begin(), s.handlers.end(),
                                    [handle](const auto& h) { return h->handle == handle; }),
                     s.handlers.end());
    if (s.captured && s.captured->handle == handle)
        s.captured.reset();
    if (s.hovered && s.hovered->handle == handle)
        s.hovered.reset();
}

std::shared_ptr<HandlerInfo> UIEventManager::findInfoForHandle(std::uint32_t handle)
{
    for (auto& h : state().handlers)
        if (h->handle == handle)
            return h;
    debugPrint("Error: findInfoForHandle(%u) - not found\n", handle);
    return nullptr;
}

// Only one capture can exist: a second request fails, even from the current holder. While it
// lasts, events go to that handler wherever the pointer is, without a hit test.
bool UIEventManager::startMouseCapture(std::uint32_t handle)
{
    auto& s = state();
    std::shared_ptr<HandlerInfo> info;
    for (auto& h : s.handlers)
        if (h->handle == handle)
            info = h;
    if (!info) {
        debugPrint("startMouseCapture: non-existent handle: %u", handle);
        return false;
    }
    if (s.captured) {
        debugPrint("startMouseCapture: capture already set to: %u (sorry %u)\n", s.captured->handle, handle);
        return false;
    }
    s.captured = info;
    if (gFrameWindow)
        gFrameWindow->setMouseCapture();
    return true;
}

void UIEventManager::stopMouseCapture(std::uint32_t handle)
{
    auto& s = state();
    if (!s.captured) {
        debugPrint("stopMouseCapture: no capture active (sorry %u)\n", handle);
        return;
    }
    s.captured.reset();
    if (gFrameWindow)
        gFrameWindow->releaseMouseCapture();
}

// Searches from layer 5 down to 0 and, within a layer, in registration order. Where a menu (4)
// covers a button (2) the menu wins; once the menu is inactive, the same point finds the button.
std::shared_ptr<HandlerInfo> UIEventManager::hitTest(Point p)
{
    auto& s = state();
    for (int layer = 5; layer >= 0; --layer)
        for (auto& h : s.handlers)
            if (h->layer == std::uint32_t(layer) && h->handler->isActive() && h->rect.contains(p))
                return h;
    return nullptr;
}

void UIEventManager::setBackgroundHandler(UIEventHandler* handler) { state().backgroundHandler = handler; }

bool UIEventManager::hasCapture() { return static_cast<bool>(state().captured); }

void UIEventManager::reset()
{
    auto& s = state();
    s.handlers.clear();
    s.captured.reset();
    s.hovered.reset();
    s.backgroundHandler = nullptr;
    // Numbering restarts, so a handle saved before the reset may afterwards name a different
    // handler.
    s.nextHandle = 1;
}

void UIEventManager::mouseMoved(Point p)
{
    auto& s = state();
    // Hover is frozen during a capture: this function sends no entered or exited calls until it
    // ends.
    if (s.captured) {
        auto c = s.captured; // the handler may release the capture
        c->handler->mouseMoved(p);
        return;
    }
    if (s.backgroundHandler)
        s.backgroundHandler->mouseMoved(p);
    // Tested after the background handler has run, so rectangles or active flags it changed
    // already count.
    auto h = hitTest(p);
    if (h && !s.hovered) {
        // The first move onto a handler is reported as mouseEntered() alone; mouseMoved() starts
        // with the next one.
        s.hovered = h;
        h->handler->mouseEntered(p);
    } else if (h && s.hovered->handle == h->handle) {
        h->handler->mouseMoved(p);
    } else if (h) {
        auto old = s.hovered;
        old->handler->mouseExited(p);
        s.hovered = h;
        h->handler->mouseEntered(p);
    } else if (s.hovered) {
        auto old = s.hovered;
        // Cleared before the call, while the local copy keeps the entry alive.
        s.hovered.reset();
        old->handler->mouseExited(p);
    }
}

namespace {

// Left presses and releases: the captured handler alone, else the
// background handler and then the one under the pointer.
void routeLeftButton(Point p, bool (UIEventHandler::*event)(Point))
{
    auto& s = state();
    if (s.captured) {
        auto c = s.captured; // the handler may release the capture
        (c->handler->*event)(p);
        return;
    }
    // The background handler's return value is ignored, so it cannot keep the event from the
    // handler under the pointer.
    if (s.backgroundHandler)
        (s.backgroundHandler->*event)(p);
    if (auto h = UIEventManager::hitTest(p))
        (h->handler->*event)(p);
}

} // namespace

void UIEventManager::mouseDown(Point p) { routeLeftButton(p, &UIEventHandler::mouseDown); }

void UIEventManager::mouseUp(Point p) { routeLeftButton(p, &UIEventHandler::mouseUp); }

void UIEventManager::rightMouseDown(Point p)
{
    auto& s = state();
    // Unlike left clicks, right clicks do not go to the background handler.
    auto h = s.captured ? s.captured : hitTest(p);
    if (h)
        h->handler->rightMouseDown(p);
}

void UIEventManager::rightMouseUp(Point p)
{
    auto& s = state();
    auto h = s.captured ? s.captured : hitTest(p);
    if (h)
        h->handler->rightMouseUp(p);
}

// ---- UIButton ----

UIButton::UIButton(std::string caption_, float w, float h, const Owner* owner, float x_, float y_,
                   std::uint32_t selectedTex, std::uint32_t normalTex)
    : caption(std::move(caption_)), x(x_), y(y_), width(w), height(h), selectedTexture(selectedTex),
      normalTexture(normalTex), m_owner(owner)
{
    // Registers at once and asks the owner for its origin, so the owner must already be able to
    // answer.
    updateRect();
}

Rect UIButton::rect() const
{
    // Only the owner's x and y count: origin (100, 200) with offset (5, 10) gives (105, 210).
    Rect o = m_owner ? m_owner->buttonOrigin() : Rect{};
    return {o.x + x, o.y + y, width, height};
}

// Call again after the owner moves, or clicks still go by the old place.
void UIButton::updateRect()
{
    if (!handle)
        handle = UIEventManager::addHandler(rect(), kLayerButton, this);
    else
        UIEventManager::updateWindowRect(handle, rect());
}

// Acts on the press, not the release, and leaves the selected flag to the connected slots.
bool UIButton::mouseDown(Point)
{
    clicked();
    return true;
}

void UIButton::draw()
{
    // A zero texture draws nothing, yet the button still takes clicks while enabled.
    GLuint t = selected ? selectedTexture : normalTexture;
    if (!t || !gl())
        return;
    Rect r = rect();
    gl()->glEnable(GL_TEXTURE_2D);
    drawTexturedQuad(t, r.x, r.y, r.width, r.height, GL_DECAL);
    gl()->glDisable(GL_TEXTURE_2D);
}

// ---- UIMenu ----

UIMenu::UIMenu(Orientation o)
    : orientation(o), barColour(kMenuBar), highlightColour(kMenuHighlight), outlineColour(kButtonShadow)
{
}

UIMenu::~UIMenu() = default;

// The menu owns the item but not the submenu. Items are held by pointer, so the returned address
// stays valid as the list grows.
UIMenuItem* UIMenu::addSubmenu(const std::string& caption, int commandId, UIMenu* submenu)
{
    auto item = std::make_unique<UIMenuItem>();
    item->menu = this;
    item->commandId = commandId;
    item->caption = caption;
    item->submenu = submenu;
    items.push_back(std::move(item));
    return items.back().get();
}

UIMenuItem* UIMenu::addCommand(const std::string& caption, int commandId, std::function<void(int)> action)
{
    UIMenuItem* item = addSubmenu(caption, commandId, nullptr);
    // An empty function is not connected, since calling it would throw when the item is chosen.
    if (action)
        item->chosen.connect(std::move(action));
    return item;
}

// Widths come from caption lengths, so this has to run again after items or captions change.
void UIMenu::layout(Point a)
{
    anchor = a;
    if (orientation == kHorizontal) {
        rect = {a.x, a.y, 0, 22};
        float x = a.x + 2;
        for (auto& item : items) {
            // A four-letter caption gets 4 * 6 + 24 = 48; with a.x = 10 its item starts at 12 and
            // the next one at 62.
            float w = float(item->caption.size()) * 6 + 24;
            item->rect = {x, a.y, w, 22};
            rect.width += w;
            x += w + 2;
            // Anchored at the item's lower edge, from which a vertical menu grows downwards.
            if (item->submenu)
                item->submenu->layout({item->rect.x, item->rect.y});
        }
    } else {
        float n = float(items.size());
        float w = 48;
        for (auto& item : items)
            w = std::max(w, float(item->caption.size()) * 6 + 32);
        rect = {a.x, a.y - 24 * n, w, 24 * n};
        for (std::size_t i = 0; i < items.size(); ++i) {
            auto& item = items[i];
            // y points up, so rows descend from the anchor: with a.y = 500, three rows start at
            // 478, 456 and 434.
            item->rect = {a.x, a.y - 22 * float(i + 1), w, 22};
            // Starting at this item's right and top edges puts the submenu's first row level with
            // the item.
            if (item->submenu)
                item->submenu->layout({item->rect.x + item->rect.width, item->rect.y + 22});
        }
    }
    // On a first layout the submenus above have registered already, so they win over this menu
    // where the two overlap.
    if (!handle)
        handle = UIEventManager::addHandler(rect, kLayerMenu, this);
    else
        UIEventManager::updateWindowRect(handle, rect);
}

// Resets the whole tree below as well, so old open and hover marks do not return with the menu.
void UIMenu::close()
{
    openIndex = -1;
    hoverIndex = -1;
    active = false;
    for (auto& item : items)
        if (item->submenu)
            item->submenu->close();
}

int UIMenu::itemIndexAt(Point p) const
{
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i]->rect.contains(p))
            return int(i);
    return -1;
}

bool UIMenu::mouseUp(Point p)
{
    int i = itemIndexAt(p);
    if (i < 0)
        return true;
    UIMenuItem& item = *items[i];
    hoverIndex = i;
    if (!item.enabled) {
        close();
    } else if (item.submenu) {
        // A second click on the open entry closes it; the submenu itself follows at the next draw.
        openIndex = openIndex == i ? -1 : i;
    } else {
        // Slots run before the menus close and must not destroy this menu, which is still used
        // afterwards.
        item.chosen(item.commandId);
        if (gActiveMenuBar)
            gActiveMenuBar->release();
        close();
    }
    return true;
}

bool UIMenu::mouseMoved(Point p)
{
    int i = itemIndexAt(p);
    if (i >= 0 && items[i]->enabled) {
        hoverIndex = i;
        // A horizontal menu switches entries only while one is open; a vertical one opens whatever
        // enabled item the pointer is over. A plain command takes the index too, which closes a
        // neighbour's submenu.
        if ((openIndex >= 0 && openIndex != i) || (openIndex < 0 && orientation == kVertical))
            openIndex = i;
    }
    return true;
}

void UIMenu::draw()
{
    // Without a context only the open/active state of submenus is kept up.
    auto* f = gl();
    if (f && orientation == kVertical) {
        f->glEnable(GL_BLEND);
        f->glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        fillRect(rect.x, rect.y, rect.width, rect.height, barColour.r, barColour.g, barColour.b, barColour.a);
        f->glDisable(GL_BLEND);
        outlineRect(rect.x, rect.y, rect.width, rect.height, outlineColour.r, outlineColour.g, outlineColour.b);
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        items[i]->draw(int(i) == hoverIndex, int(i) == openIndex);
}

void UIMenuItem::draw(bool hovered, bool open)
{
    auto* f = gl();
    if (submenu) {
        // Here the open index takes effect: the submenu's isActive() now follows it, and a closed
        // submenu also closes its own submenus.
        submenu->active = open;
        if (!open)
            submenu->close();
    }
    if (!f) {
        if (submenu && open)
            submenu->draw();
        return;
    }
    if (!g_checkTexture) {
        g_checkTexture = makeMarkTexture(false);
        g_arrowTexture = makeMarkTexture(true);
    }
    float x = rect.x, y = rect.y, w = rect.width;
    if (hovered || open)
        fillRect(x, y, w, rect.height, kMenuHighlight.r, kMenuHighlight.g, kMenuHighlight.b);
    RGBAColour text = !enabled ? kGrayText : (hovered || open) ? kHighlightText : kMenuText;
    if (hasCheckMark)
        drawMark(g_checkTexture, x + 4, y + 4, text);
    f->glColor3f(text.r, text.g, text.b);
    drawText(gMenuFontBase, x + 14, y + 6, caption);
    if (submenu) {
        // Submenus of a horizontal menu drop down, so only vertical menus show the arrow.
        if (menu->orientation == UIMenu::kVertical) {
            float g = (hovered || open) ? 1.0f : 0.4f;
            drawMark(g_arrowTexture, x + w - 12, y + 4, {g, g, g, 1});
        }
        if (open)
            submenu->draw();
    }
}

// ---- UIMenuBar ----

UIMenuBar::UIMenuBar(IFrameWindow* fw, const IMenuBarCanvas* c)
    : frameWindow(fw), canvas(c), barColour(kMenuBar), highlightColour(kMenuHighlight)
{
    // On a canvas 600 high the bar runs from 580 to 601, one unit past the top.
    rect = {0, canvas->canvasHeight() - kMenuHeight, canvas->canvasWidth(), kMenuHeight + 1};
    // This wide area takes no events at first, because visible is false; engage() and release()
    // replace it.
    handle = UIEventManager::addHandler({0, 0, 1920, 1200}, kLayerMenuBar, this);
}

// Call after the canvas size changes. The area that takes mouse events is not touched here.
void UIMenuBar::relayout()
{
    rect = {0, canvas->canvasHeight() - kMenuHeight, canvas->canvasWidth(), kMenuHeight + 1};
    if (topMenu)
        topMenu->layout({10, canvas->canvasHeight() - kMenuHeight});
}

// Spreads the bar's event area over the whole canvas, above buttons and panels but below menus. It
// takes effect only while visible is set, which is not done here.
void UIMenuBar::engage()
{
    engaged = true;
    UIEventManager::updateWindowRect(handle, {0, 0, canvas->canvasWidth(), canvas->canvasHeight()});
}

void UIMenuBar::release()
{
    engaged = false;
    if (autoHide) {
        visible = false;
        if (topMenu) {
            topMenu->active = false;
            topMenu->close();
        }
        gActiveMenuBar = nullptr;
    }
    if (topMenu) {
        topMenu->active = false;
        topMenu->close();
    }
    // A rectangle of zero width contains no point, so the elements below get their events again.
    UIEventManager::updateWindowRect(handle, {0, 0, 0, 0});
}

// Active menus lie one layer higher, so a press that arrives here has missed them.
bool UIMenuBar::mouseDown(Point)
{
    release();
    return false;
}

bool UIMenuBar::mouseUp(Point)
{
    release();
    return false;
}

bool UIMenuBar::rightMouseUp(Point)
{
    release();
    return false;
}

void UIMenuBar::draw()
{
    if (!visible)
        return;
    if (gl()) {
        gl()->glDisable(GL_BLEND);
        fillRect(rect.x, rect.y, rect.width, rect.height, barColour.r, barColour.g, barColour.b);
    }
    // Runs without a context too, because drawing is what updates the submenus' active flags.
    if (topMenu)
        topMenu->draw();
}
