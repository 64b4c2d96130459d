// What every area of the scope canvas shares: its rectangle, plot area, data
// range and insets, the transform onto the plot area, the plot area's event
// registration, the six-button strip, the kind menu of the windowed layout,
// zoom and pan.
#pragma once

#include "UIEventManager.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class PanelHost;
class ScopeEngine;

struct DataRange {
    float xMin = 0, xMax = 100, yMin = 0, yMax = 100;
};
struct Insets {
    float left = 0, bottom = 0, right = 0, top = 0;
};

class ScopePanel : public UIEventHandler, public UIButton::Owner {
public:
    static constexpr float kWidth = 624, kHeight = 500;

    ScopePanel(ScopeEngine* owner, PanelHost* canvas, float x, float y);
    virtual ~ScopePanel();

    virtual Rect getRect() const { return rect; }
    virtual void setRect(const Rect& r) { rect = r; }
    virtual void setVideoSize(unsigned width, unsigned height);
    virtual void show();
    virtual void hide();
    virtual void draw(const Rect&) {}
    virtual void drawBackground() {}
    virtual void layout();
    virtual void updateEventRect();

    bool mouseDown(Point) override { return false; }
    bool mouseUp(Point) override { return false; }
    bool rightMouseDown(Point) override { return false; }
    bool rightMouseUp(Point p) override { return showScopeMenu(p); }
    bool mouseMoved(Point) override { return false; }
    bool mouseEntered(Point) override { return false; }
    bool mouseExited(Point) override { return false; }
    bool isActive() override { return active; }

    Rect buttonOrigin() const override { return rect; }

    // The kind menu of the windowed layout; true when a kind was chosen.
    bool showScopeMenu(Point p);
    // Runs the kind menu: (captions, checked index) -> chosen index or -1.
    // Tests replace it.
    static std::function<int(const std::vector<std::string>&, int)> popupMenu;

    void beginPlot();
    void endPlot();
    void clipToPlotArea();
    void restoreScissor();

    bool shown() const { return m_shown; }
    UIButton* button(int i) const { return buttons[i].get(); }
    UIButton* buttonNamed(const std::string& caption) const;
    std::uint32_t eventHandle() const { return handle; }
    const Rect& plot() const { return plotArea; }

    ScopeEngine* owner;
    PanelHost* canvas;
    bool active = false; // follows show and hide; panels start hidden
    float videoWidth = 0, videoHeight = 0;
    std::uint32_t handle = 0;
    Rect rect;
    Rect plotArea{14, 76, 596, 410};
    DataRange dataRange;
    Insets plotInsets;
    int savedScissor[4] = {};

protected:
    struct ButtonSpec {
        const char* caption;
        int normal, selected;
    };
    // Six buttons at x = 13 + 100 i, y = 11; each click also marks the
    // background layer dirty.
    void createButtons(const std::array<ButtonSpec, 6>& specs);
    void onClick(int i, std::function<void()> action);
    void drawButtons();
    void setButtonsActive(bool on);
    bool liveInput() const;
    void markDirty();

    std::array<std::unique_ptr<UIButton>, 6> buttons;
    bool m_shown = false;
};

class ZoomableScopePanel : public ScopePanel {
public:
    using ScopePanel::ScopePanel;

    bool mouseDown(Point p) override;
    bool mouseUp(Point p) override;
    bool mouseMoved(Point p) override;
    bool mouseEntered(Point p) override;
    bool mouseExited(Point p) override;

    void toggleZoom();
    Point panOffsetTotal() const { return {pan.x + drag.x, pan.y + drag.y}; }

    bool zoomed = false;
    bool dragging = false;
    Point dragStart, pan, drag;
    DataRange panLimits{0, 0, 0, 0};
    // Shift held at the press (the view sets it).
    static bool shiftHeld;
    static bool processDragging;
};

class BackgroundPanel : public ScopePanel {
public:
    BackgroundPanel(ScopeEngine* owner, PanelHost* canvas);
    ~BackgroundPanel() override;
    void setLayout(int layout);
    void drawBackground() override;
    void updateEventRect() override {}
    std::uint32_t texture = 0;
};
