// Scaffolding of the window tests: a frame window that records what the
// toolkit asks of it, answered message boxes, and a clean event manager and
// settings per test.
#pragma once

#include "test_helpers.h"

#include "ScopeCanvas.h"
#include "UIEventManager.h"
#include "LayoutSettings.h"
#include "MessageBox.h"

#include <QWidget>

#include <memory>
#include <string>
#include <vector>

namespace lvtest {

struct FakeFrameWindow : IFrameWindow {
    std::vector<int> posted;
    std::vector<bool> cursorCalls;
    int captures = 0, releases = 0, pushes = 0, pops = 0;
    void* getWindowHandle() override { return nullptr; }
    void postCommand(int id) override { posted.push_back(id); }
    void setMouseCapture() override { ++captures; }
    void releaseMouseCapture() override { ++releases; }
    void showCursor(bool show) override { cursorCalls.push_back(show); }
    void pushWaitCursor() override { ++pushes; }
    void pushPanCursor() override { ++pushes; }
    void pushDragCursor() override { ++pushes; }
    void popCursor() override { ++pops; }
    bool hasPushedCursor() override { return pushes > pops; }
};

struct Box {
    std::string text, caption;
    // The box had an owner whose window was on the screen.
    bool ownerShown = false;
};

class UiSandbox : public Sandbox {
protected:
    void SetUp() override
    {
        Sandbox::SetUp();
        UIEventManager::reset();
        resetLayoutSettings();
        gFrameWindow = &frame;
        gMessageBoxHook = [this](QWidget* owner, const std::string& text, const std::string& caption, BoxButtons) {
            boxes.push_back({text, caption, owner && owner->window()->isVisible()});
            return boxAnswer;
        };
    }
    void TearDown() override
    {
        gMessageBoxHook = nullptr;
        gFrameWindow = nullptr;
        gActiveMenuBar = nullptr;
        UIEventManager::reset();
        Sandbox::TearDown();
    }
    static Point centre(const Rect& r) { return {r.x + r.width / 2, r.y + r.height / 2}; }
    static void click(Point p)
    {
        UIEventManager::mouseDown(p);
        UIEventManager::mouseUp(p);
    }

    FakeFrameWindow frame;
    std::vector<Box> boxes;
    int boxAnswer = kBoxOk;
};

// A canvas without OpenGL in the default windowed layout: waveform left,
// picture right.
class CanvasSandbox : public UiSandbox {
protected:
    void SetUp() override
    {
        UiSandbox::SetUp();
        engine = new ScopeEngine();
        canvas = std::make_unique<ScopeCanvas>(&frame, engine);
        canvas->createPanels();
        canvas->setLeftScope(kScopeWaveform);
        canvas->setRightScope(kScopeVideo);
        canvas->setLayout(kLayoutWindowed);
        canvas->resize(1260, 598);
    }
    void TearDown() override
    {
        canvas.reset();
        engine->Release();
        UiSandbox::TearDown();
    }

    ScopeEngine* engine = nullptr;
    std::unique_ptr<ScopeCanvas> canvas;
};

} // namespace lvtest
