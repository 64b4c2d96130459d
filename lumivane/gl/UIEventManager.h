// The scope window's own small toolkit: every interactive element of the
// OpenGL canvas registers a rectangle and a layer with the event manager,
// which routes the canvas view's mouse events to them; buttons, menus and the
// menu bar are drawn with OpenGL. GUI thread only.
#pragma once

#include <boost/signals2/signal.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct Point {
    float x = 0, y = 0;
};

struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool contains(Point p) const { return x <= p.x && p.x < x + width && y <= p.y && p.y < y + height; }
};

struct RGBAColour {
    float r, g, b, a;
};

class UIEventHandler {
public:
    virtual bool mouseDown(Point p) = 0;
    virtual bool mouseUp(Point p) = 0;
    virtual bool rightMouseDown(Point) { return false; }
    virtual bool rightMouseUp(Point) { return false; }
    virtual bool mouseMoved(Point p) = 0;
    virtual bool mouseEntered(Point p) = 0;
    virtual bool mouseExited(Point p) = 0;
    virtual bool isActive() = 0;

protected:
    ~UIEventHandler() = default;
};

// Window services the canvas, the panels and the toolkit need; the canvas
// view implements them.
class IFrameWindow {
public:
    virtual void* getWindowHandle() = 0;
    virtual void postCommand(int id) = 0;
    virtual void setMouseCapture() = 0;
    virtual void releaseMouseCapture() = 0;
    virtual void showCursor(bool show) = 0;
    virtual void pushWaitCursor() = 0;
    virtual void pushPanCursor() = 0;
    virtual void pushDragCursor() = 0;
    virtual void popCursor() = 0;
    virtual bool hasPushedCursor() = 0;

protected:
    ~IFrameWindow() = default;
};

// The program's one frame window (set once its view exists).
extern IFrameWindow* gFrameWindow;

enum UILayer : std::uint32_t { kLayerPanel = 1, kLayerButton = 2, kLayerMenuBar = 3, kLayerMenu = 4 };

struct HandlerInfo {
    std::uint32_t handle;
    std::uint32_t layer;
    UIEventHandler* handler;
    Rect rect;
};

// Program-wide event routing.
class UIEventManager {
public:
    static std::uint32_t addHandler(const Rect& rect, std::uint32_t layer, UIEventHandler* handler);
    static void updateWindowRect(std::uint32_t handle, const Rect& rect);
    static void removeHandler(std::uint32_t handle);
    static std::shared_ptr<HandlerInfo> findInfoForHandle(std::uint32_t handle);
    static bool startMouseCapture(std::uint32_t handle);
    static void stopMouseCapture(std::uint32_t handle);
    static std::shared_ptr<HandlerInfo> hitTest(Point p);
    static void setBackgroundHandler(UIEventHandler* handler);

    static void mouseMoved(Point p);
    static void mouseDown(Point p);
    static void mouseUp(Point p);
    static void rightMouseDown(Point p);
    static void rightMouseUp(Point p);

    static bool hasCapture();
    // Forgets every handler (program end, tests).
    static void reset();
};

class UIButton final : public UIEventHandler {
public:
    // The owner gives the button its origin (its panel's lower-left corner).
    struct Owner {
        virtual Rect buttonOrigin() const = 0;
    };

    UIButton(std::string caption, float width, float height, const Owner* owner, float x, float y,
             std::uint32_t selectedTexture, std::uint32_t normalTexture);

    void updateRect();
    void draw();
    Rect rect() const;

    bool mouseDown(Point) override;
    bool mouseUp(Point) override { return false; }
    bool mouseMoved(Point) override { return false; }
    bool mouseEntered(Point) override { return false; }
    bool mouseExited(Point) override { return false; }
    bool isActive() override { return enabled; }

    std::string caption;
    bool selected = false;
    bool enabled = true;
    std::uint32_t handle = 0;
    boost::signals2::signal<void()> clicked;
    float x, y, width, height;
    std::uint32_t selectedTexture, normalTexture;

private:
    const Owner* m_owner;
};

class UIMenu;

class UIMenuItem {
public:
    UIMenu* menu;
    int commandId;
    std::string caption;
    bool hasCheckMark = false;
    bool enabled = true;
    boost::signals2::signal<void(int)> chosen;
    UIMenu* submenu = nullptr;
    Rect rect;

    void draw(bool hovered, bool open);
};

class UIMenu final : public UIEventHandler {
public:
    enum Orientation { kHorizontal = 0, kVertical = 1 };
    explicit UIMenu(Orientation o);
    ~UIMenu();

    // A submenu entry, or a command entry whose chosen signal calls `action`.
    UIMenuItem* addSubmenu(const std::string& caption, int commandId, UIMenu* submenu);
    UIMenuItem* addCommand(const std::string& caption, int commandId, std::function<void(int)> action);

    void layout(Point anchor);
    void close();
    void draw();

    bool mouseDown(Point) override { return false; }
    bool mouseUp(Point p) override;
    bool mouseMoved(Point p) override;
    bool mouseEntered(Point) override { return false; }
    bool mouseExited(Point) override { return false; }
    bool isActive() override { return active; }

    int itemIndexAt(Point p) const;

    Orientation orientation;
    Point anchor;
    Rect rect;
    std::vector<std::unique_ptr<UIMenuItem>> items;
    int openIndex = -1;
    int hoverIndex = -1;
    bool active = false;
    std::uint32_t handle = 0;
    RGBAColour barColour, highlightColour, outlineColour;
};

// What the menu bar needs of the canvas.
class IMenuBarCanvas {
public:
    virtual float canvasWidth() const = 0;
    virtual float canvasHeight() const = 0;

protected:
    ~IMenuBarCanvas() = default;
};

class UIMenuBar final : public UIEventHandler {
public:
    static constexpr float kMenuHeight = 20; // the system menu height

    UIMenuBar(IFrameWindow* frameWindow, const IMenuBarCanvas* canvas);

    void relayout();
    void engage();
    void release();
    void draw();

    bool mouseDown(Point) override;
    bool mouseUp(Point) override;
    bool rightMouseUp(Point) override;
    bool mouseMoved(Point) override { return false; }
    bool mouseEntered(Point) override { return false; }
    bool mouseExited(Point) override { return false; }
    bool isActive() override { return visible; }

    IFrameWindow* frameWindow;
    const IMenuBarCanvas* canvas;
    UIMenu* topMenu = nullptr;
    Rect rect;
    std::uint32_t handle = 0;
    RGBAColour barColour, highlightColour;
    bool visible = false;
    bool autoHide = false;
    bool engaged = false;
};

// The bar that a chosen command releases (none while menus are hidden).
extern UIMenuBar* gActiveMenuBar;

// Display-list base of the font menu items draw with (0 = no text).
extern std::uint32_t gMenuFontBase;
