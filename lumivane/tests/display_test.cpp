// The display's mode around the real program, end to end, on an X server of
// the test's own: a 3840 x 2160 screen whose one output also offers
// 1920 x 1200 and 1920 x 1080 through XRandR. Full screen switches the
// mode; every way out (the window closed, Ctrl+Q, SIGTERM, SIGINT, a crash
// signal) leaves the screen as it was, and the window made windowed after a
// switch lies on the screen.
#include "TestWatchdog.h"

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <X11/keysym.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr int kScreenWidth = 3840, kScreenHeight = 2160;

std::string findOnPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        std::string candidate = dir + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

struct ScreenState {
    int width = 0, height = 0;
    RRMode mode = 0;
    bool operator==(const ScreenState& o) const { return width == o.width && height == o.height && mode == o.mode; }
};

std::ostream& operator<<(std::ostream& out, const ScreenState& s)
{
    return out << s.width << "x" << s.height << " (mode " << s.mode << ")";
}

class DisplaySwitch : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::string xvfb = findOnPath("Xvfb");
        if (xvfb.empty())
            return;
        // The server names its display on this pipe once it accepts clients.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        s_server = fork();
        ASSERT_GE(s_server, 0);
        if (s_server == 0) {
            // The server goes with this binary however it ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            close(ready[0]);
            std::string fd = std::to_string(ready[1]);
            std::string screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
            execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                  "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        std::string number;
        char c;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        s_displayName = ":" + number;
        s_display = XOpenDisplay(s_displayName.c_str());
        ASSERT_NE(s_display, nullptr);
        addModes();
    }

    static void TearDownTestSuite()
    {
        if (s_display)
            XCloseDisplay(s_display);
        s_display = nullptr;
        if (s_server > 0) {
            kill(s_server, SIGTERM);
            waitpid(s_server, nullptr, 0);
        }
        s_server = -1;
    }

    void SetUp() override
    {
        if (s_server < 0)
            GTEST_SKIP() << "Xvfb is not installed: the display mode switch is not tested";
        ASSERT_NE(s_display, nullptr);
    }

    static Window root() { return DefaultRootWindow(s_display); }

    // The two 1920-wide modes, on the screen's only output.
    static void addModes()
    {
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(s_display, root());
        ASSERT_NE(res, nullptr);
        ASSERT_GE(res->noutput, 1);
        for (unsigned height : {1200u, 1080u}) {
            std::string name = "1920x" + std::to_string(height);
            XRRModeInfo mode = {};
            mode.width = 1920;
            mode.height = height;
            mode.dotClock = 154000000;
            mode.hSyncStart = 1968;
            mode.hSyncEnd = 2000;
            mode.hTotal = 2080;
            mode.vSyncStart = height + 3;
            mode.vSyncEnd = height + 9;
            mode.vTotal = height + 35;
            mode.name = name.data();
            mode.nameLength = static_cast<unsigned>(name.size());
            RRMode id = XRRCreateMode(s_display, root(), &mode);
            XRRAddOutputMode(s_display, res->outputs[0], id);
        }
        XRRFreeScreenResources(res);
        XSync(s_display, False);
    }

    static ScreenState screenState()
    {
        ScreenState state;
        Window r;
        int x, y;
        unsigned w = 0, h = 0, border, depth;
        XGetGeometry(s_display, root(), &r, &x, &y, &w, &h, &border, &depth);
        state.width = int(w);
        state.height = int(h);
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(s_display, root());
        if (res && res->noutput > 0) {
            XRROutputInfo* out = XRRGetOutputInfo(s_display, res, res->outputs[0]);
            if (out && out->crtc) {
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(s_display, res, out->crtc);
                if (crtc)
                    state.mode = crtc->mode;
                XRRFreeCrtcInfo(crtc);
            }
            XRRFreeOutputInfo(out);
        }
        XRRFreeScreenResources(res);
        return state;
    }

    // Puts the screen back ourselves where a case left it changed, so each
    // case starts from the screen as it was.
    static void resetScreen(const ScreenState& original)
    {
        if (screenState() == original)
            return;
        XRRScreenResources* res = XRRGetScreenResourcesCurrent(s_display, root());
        XRROutputInfo* out = res ? XRRGetOutputInfo(s_display, res, res->outputs[0]) : nullptr;
        if (out && out->crtc) {
            int mmWidth = DisplayWidthMM(s_display, DefaultScreen(s_display));
            int mmHeight = DisplayHeightMM(s_display, DefaultScreen(s_display));
            XRRSetScreenSize(s_display, root(), original.width, original.height, mmWidth > 0 ? mmWidth : 1016,
                             mmHeight > 0 ? mmHeight : 571);
            XRRSetCrtcConfig(s_display, res, out->crtc, CurrentTime, 0, 0, original.mode, RR_Rotate_0,
                             &res->outputs[0], 1);
        }
        XRRFreeOutputInfo(out);
        XRRFreeScreenResources(res);
        XSync(s_display, False);
    }

    // Starts the program on our display with settings and profiles of its own.
    void startProgram()
    {
        char folder[] = "/tmp/lumivane-display-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_home = folder;
        m_program = fork();
        ASSERT_GE(m_program, 0);
        if (m_program == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            setenv("DISPLAY", s_displayName.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "xcb", 1);
            setenv("SD_REGISTRY_DIR", (m_home + "/registry").c_str(), 1);
            setenv("XDG_DATA_HOME", (m_home + "/data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (m_home + "/config").c_str(), 1);
            unsetenv("LUMIVANE_SIM_CARD");
            unsetenv("LUMIVANE_SIM_MODE");
#ifdef LUMIVANE_PROGRAM_PRELOAD
            // The program draws with OpenGL: under the sanitizers it keeps its
            // libraries loaded as the OpenGL tests do, or Mesa's globals read as
            // leaks once its driver is unloaded at exit.
            setenv("LD_PRELOAD", LUMIVANE_PROGRAM_PRELOAD, 1);
#endif
            struct rlimit noCore = {0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            execl(LUMIVANE_PROGRAM, "lumivane", static_cast<char*>(nullptr));
            _exit(127);
        }
    }

    // Waits for `done` while X events arrive; false when the program ended
    // first (its status is kept).
    bool waitFor(const std::function<bool()>& done)
    {
        XRRSelectInput(s_display, root(), RRScreenChangeNotifyMask);
        XSelectInput(s_display, root(), SubstructureNotifyMask);
        for (;;) {
            while (XPending(s_display)) {
                XEvent e;
                XNextEvent(s_display, &e);
                XRRUpdateConfiguration(&e);
            }
            if (done())
                return true;
            if (programEnded(WNOHANG))
                return false;
            // The timeout only looks at the program again; the wait is for events.
            pollfd fd = {ConnectionNumber(s_display), POLLIN, 0};
            poll(&fd, 1, 100);
        }
    }

    bool programEnded(int options)
    {
        if (m_program <= 0)
            return true;
        pid_t r = waitpid(m_program, &m_status, options);
        if (r == m_program) {
            m_program = -1;
            return true;
        }
        return false;
    }

    static Window findWindow(const char* title)
    {
        Window r, parent, *children = nullptr;
        unsigned count = 0;
        Window found = 0;
        if (!XQueryTree(s_display, root(), &r, &parent, &children, &count))
            return 0;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (XFetchName(s_display, children[i], &name) && name && std::strcmp(name, title) == 0)
                found = children[i];
            XFree(name);
        }
        XFree(children);
        return found;
    }

    // Shown on the screen, as the user sees it before pressing a key.
    static bool isViewable(Window w)
    {
        XWindowAttributes a;
        return XGetWindowAttributes(s_display, w, &a) && a.map_state == IsViewable;
    }

    // The canvas has been drawn: its background is not the server's black.
    static bool hasDrawn()
    {
        XImage* image = XGetImage(s_display, root(), 10, 10, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return false;
        bool drawn = XGetPixel(image, 0, 0) != 0;
        XDestroyImage(image);
        return drawn;
    }

    static void sendKey(Window w, KeySym key, unsigned modifiers)
    {
        XKeyEvent e = {};
        e.display = s_display;
        e.window = w;
        e.root = root();
        e.same_screen = True;
        e.keycode = XKeysymToKeycode(s_display, key);
        e.state = modifiers;
        e.type = KeyPress;
        XSendEvent(s_display, w, True, KeyPressMask, reinterpret_cast<XEvent*>(&e));
        e.type = KeyRelease;
        XSendEvent(s_display, w, True, KeyReleaseMask, reinterpret_cast<XEvent*>(&e));
        XFlush(s_display);
    }

    static void requestClose(Window w)
    {
        XEvent e = {};
        e.xclient.type = ClientMessage;
        e.xclient.window = w;
        e.xclient.message_type = XInternAtom(s_display, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(s_display, "WM_DELETE_WINDOW", False));
        e.xclient.data.l[1] = CurrentTime;
        XSendEvent(s_display, w, False, NoEventMask, &e);
        XFlush(s_display);
    }

    struct Rect {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // Where the window lies on the screen.
    static Rect windowRect(Window w)
    {
        Rect r;
        XWindowAttributes a;
        if (!XGetWindowAttributes(s_display, w, &a))
            return r;
        Window child;
        XTranslateCoordinates(s_display, w, root(), 0, 0, &r.x, &r.y, &child);
        r.width = a.width;
        r.height = a.height;
        return r;
    }

    void TearDown() override
    {
        if (m_program > 0) {
            kill(m_program, SIGKILL);
            programEnded(0);
        }
        if (!m_home.empty())
            std::system(("rm -rf '" + m_home + "'").c_str());
    }

    static pid_t s_server;
    static std::string s_displayName;
    static Display* s_display;
    pid_t m_program = -1;
    int m_status = 0;
    std::string m_home;
};

pid_t DisplaySwitch::s_server = -1;
std::string DisplaySwitch::s_displayName;
Display* DisplaySwitch::s_display = nullptr;

} // namespace

TEST_F(DisplaySwitch, EveryWayOutPutsTheScreenBack)
{
    enum class Way { CloseRequest, CtrlQ, Terminate, Interrupt, Crash };
    struct Case {
        const char* name;
        Way way;
        bool windowedFirst; // Ctrl+F after the switch, before leaving
    };
    const Case cases[] = {
        {"window closed", Way::CloseRequest, false},
        {"Ctrl+Q", Way::CtrlQ, true},
        {"SIGTERM", Way::Terminate, false},
        {"SIGINT", Way::Interrupt, true},
        {"SIGSEGV", Way::Crash, false},
    };
    const ScreenState original = screenState();
    ASSERT_EQ(original.width, kScreenWidth);
    ASSERT_EQ(original.height, kScreenHeight);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        startProgram();
        Window window = 0;
        // Keys are pressed once the program shows its full-screen canvas.
        ASSERT_TRUE(waitFor([&] {
            window = findWindow("Vantrel Lumivane");
            ScreenState now = screenState();
            return window && isViewable(window) && now.width == 1920 && now.height == 1200 && hasDrawn();
        })) << "the program ended before switching the display";

        if (c.windowedFirst) {
            XSelectInput(s_display, window, StructureNotifyMask);
            // The new size and the move arrive one after the other; full
            // screen had the window at the top left, where a windowed one
            // never is on a screen this large.
            auto windowed = [&] {
                Rect r = windowRect(window);
                return r.width == 1260 && r.height == 598 && (r.x != 0 || r.y != 0);
            };
            sendKey(window, XK_f, ControlMask);
            ASSERT_TRUE(waitFor(windowed)) << "the program ended before going windowed";
            Rect r = windowRect(window);
            ScreenState now = screenState();
            EXPECT_GE(r.x, 0);
            EXPECT_GE(r.y, 0);
            EXPECT_LE(r.x + r.width, now.width) << "x " << r.x << " on a screen " << now.width << " wide";
            EXPECT_LE(r.y + r.height, now.height) << "y " << r.y << " on a screen " << now.height << " high";
            // Centred on the screen as it is now.
            EXPECT_EQ(r.x, (now.width - 1260) / 2);
            EXPECT_EQ(r.y, (now.height - 598) / 2);
        }

        int expectedSignal = 0;
        switch (c.way) {
        case Way::CloseRequest:
            requestClose(window);
            break;
        case Way::CtrlQ:
            sendKey(window, XK_q, ControlMask);
            break;
        case Way::Terminate:
            expectedSignal = SIGTERM;
            break;
        case Way::Interrupt:
            expectedSignal = SIGINT;
            break;
        case Way::Crash:
            expectedSignal = SIGSEGV;
            break;
        }
        if (expectedSignal)
            kill(m_program, expectedSignal);
        ASSERT_TRUE(programEnded(0));
        if (expectedSignal) {
            ASSERT_TRUE(WIFSIGNALED(m_status)) << "status " << m_status;
            EXPECT_EQ(WTERMSIG(m_status), expectedSignal);
        } else {
            ASSERT_TRUE(WIFEXITED(m_status)) << "status " << m_status;
            EXPECT_EQ(WEXITSTATUS(m_status), 0);
        }
        EXPECT_EQ(screenState(), original);
        resetScreen(original);
        ASSERT_EQ(screenState(), original);
        TearDown();
        m_home.clear();
        // Each way out starts the program afresh: on a busy machine the five
        // together can outlast the watchdog's silence.
        sdtest::beat();
    }
}
