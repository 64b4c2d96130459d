// XRandR mode switching for full screen, with the restore at exit and on
// crash signals. A connection of our own to the X server carries it, so the
// restore works even when Qt's connection is in an unknown state.
#include "DisplayModes.h"

#include "Support.h"

#include <QGuiApplication>
#include <QScreen>

#if defined(LUMIVANE_HAVE_XRANDR)
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace displaymodes {
namespace {

struct Saved {
    bool valid = false;
    RRCrtc crtc = 0;
    RRMode mode = 0;
    int x = 0, y = 0;
    Rotation rotation = RR_Rotate_0;
    std::vector<RROutput> outputs;
    int screenWidth = 0, screenHeight = 0, screenMmWidth = 0, screenMmHeight = 0;
};

std::mutex g_lock;
Display* g_display = nullptr;
bool g_xError = false;

// A refused request must not end the program (Xlib's default handler
// exits): errors are noted and the request counts as failed.
int noteError(Display*, XErrorEvent*)
{
    g_xError = true;
    return 0;
}
Saved g_saved;
bool g_restored = false;

Display* display()
{
    if (!g_display && QGuiApplication::platformName() == QLatin1String("xcb"))
        g_display = XOpenDisplay(nullptr);
    return g_display;
}

// The output that shows `screen`: its RandR name is the screen's name;
// otherwise the primary output, otherwise the first one with a CRTC.
RROutput outputFor(Display* d, XRRScreenResources* res, QScreen* screen)
{
    Window root = DefaultRootWindow(d);
    RROutput primary = XRRGetOutputPrimary(d, root), first = 0;
    std::string name = screen ? screen->name().toStdString() : std::string();
    for (int i = 0; i < res->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(d, res, res->outputs[i]);
        if (!info)
            continue;
        bool active = info->crtc != 0;
        bool named = !name.empty() && name == std::string(info->name, std::size_t(info->nameLen));
        XRRFreeOutputInfo(info);
        if (active && named)
            return res->outputs[i];
        if (active && !first)
            first = res->outputs[i];
    }
    return primary ? primary : first;
}

RRMode findMode(Display* d, XRRScreenResources* res, RROutput output, int width, int height)
{
    XRROutputInfo* info = XRRGetOutputInfo(d, res, output);
    if (!info)
        return 0;
    RRMode found = 0;
    for (int i = 0; i < info->nmode && !found; ++i)
        for (int j = 0; j < res->nmode; ++j)
            if (res->modes[j].id == info->modes[i] && int(res->modes[j].width) == width &&
                int(res->modes[j].height) == height) {
                found = res->modes[j].id;
                break;
            }
    XRRFreeOutputInfo(info);
    return found;
}

// The screen's size as the server has it now. Xlib's DisplayWidth and
// DisplayHeight keep the size the connection was opened with until it reads
// the server's change notices, which this connection never does.
bool screenSize(Display* d, int& width, int& height)
{
    Window root = 0;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    if (!XGetGeometry(d, DefaultRootWindow(d), &root, &x, &y, &w, &h, &border, &depth))
        return false;
    width = int(w);
    height = int(h);
    return true;
}

// Sets one CRTC and the screen size around it: the screen first grows to
// hold both the old and the new CRTC where either needs it, then takes its
// final size once the CRTC is set.
bool apply(Display* d, XRRScreenResources* res, RRCrtc crtc, RRMode mode, int x, int y, Rotation rotation,
           RROutput* outputs, int outputCount, int width, int height, int mmWidth, int mmHeight)
{
    Window root = DefaultRootWindow(d);
    XSync(d, False);
    g_xError = false;
    auto previous = XSetErrorHandler(noteError);
    XGrabServer(d);
    int currentWidth = 0, currentHeight = 0;
    bool ok = screenSize(d, currentWidth, currentHeight);
    // A size of 0 mm is refused by the server: such a screen gets 96 dpi.
    if (mmWidth <= 0 || mmHeight <= 0) {
        mmWidth = int(width * 25.4 / 96 + 0.5);
        mmHeight = int(height * 25.4 / 96 + 0.5);
    }
    int bothWidth = std::max(width, currentWidth), bothHeight = std::max(height, currentHeight);
    if (ok && (bothWidth != currentWidth || bothHeight != currentHeight))
        XRRSetScreenSize(d, root, bothWidth, bothHeight, mmWidth, mmHeight);
    Status s = ok ? XRRSetCrtcConfig(d, res, crtc, CurrentTime, x, y, mode, rotation, outputs, outputCount)
                  : Status(RRSetConfigFailed);
    if (s == RRSetConfigSuccess && (bothWidth != width || bothHeight != height))
        XRRSetScreenSize(d, root, width, height, mmWidth, mmHeight);
    XUngrabServer(d);
    XSync(d, False);
    XSetErrorHandler(previous);
    ok = ok && s == RRSetConfigSuccess && !g_xError;
    if (!ok)
        debugPrint("Lumivane: the display did not take %d x %d (CRTC %lu, mode %lu)\n", width, height,
                   static_cast<unsigned long>(crtc), static_cast<unsigned long>(mode));
    return ok;
}

void restoreLocked()
{
    if (!g_saved.valid || g_restored || !g_display)
        return;
    g_restored = true;
    Display* d = g_display;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (!res) {
        debugPrint("Lumivane: the display's mode cannot be put back (no screen resources)\n");
        return;
    }
    if (!apply(d, res, g_saved.crtc, g_saved.mode, g_saved.x, g_saved.y, g_saved.rotation, g_saved.outputs.data(),
               int(g_saved.outputs.size()), g_saved.screenWidth, g_saved.screenHeight, g_saved.screenMmWidth,
               g_saved.screenMmHeight))
        debugPrint("Lumivane: the display's mode could not be put back\n");
    XRRFreeScreenResources(res);
}

// Termination signals end the program through its normal exit (see
// LumivaneApp); these are the ones no exit path follows.
const int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// On a crash the display must not stay in our mode. Xlib is not safe to call
// from a signal handler in general; the process is ending anyway, so the
// restore is tried once and the signal then takes its default course.
void onCrashSignal(int sig)
{
    restoreLocked();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

void atExit()
{
    std::lock_guard<std::mutex> lock(g_lock);
    restoreLocked();
}

void armRestore()
{
    static bool armed = false;
    if (armed)
        return;
    armed = true;
    std::atexit(atExit);
    for (int sig : kCrashSignals) {
        struct sigaction action = {};
        action.sa_handler = onCrashSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        sigaction(sig, &action, nullptr);
    }
}

} // namespace

bool offered(QScreen* screen, int width, int height)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Display* d = display();
    if (!d)
        return false;
    int event = 0, error = 0;
    if (!XRRQueryExtension(d, &event, &error))
        return false;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (!res)
        return false;
    RROutput output = outputFor(d, res, screen);
    bool ok = output && findMode(d, res, output, width, height) != 0;
    XRRFreeScreenResources(res);
    return ok;
}

bool change(QScreen* screen, int width, int height)
{
    std::lock_guard<std::mutex> lock(g_lock);
    Display* d = display();
    if (!d)
        return false;
    XRRScreenResources* res = XRRGetScreenResourcesCurrent(d, DefaultRootWindow(d));
    if (!res)
        return false;
    bool ok = false;
    RROutput output = outputFor(d, res, screen);
    RRMode mode = output ? findMode(d, res, output, width, height) : 0;
    XRROutputInfo* out = mode ? XRRGetOutputInfo(d, res, output) : nullptr;
    XRRCrtcInfo* crtc = out && out->crtc ? XRRGetCrtcInfo(d, res, out->crtc) : nullptr;
    // Only a screen shown by this one output is switched: the screen takes
    // the mode's size, which would cut off any other output's area.
    int active = 0;
    for (int i = 0; crtc && i < res->ncrtc; ++i) {
        XRRCrtcInfo* other = XRRGetCrtcInfo(d, res, res->crtcs[i]);
        if (other && other->mode)
            ++active;
        if (other)
            XRRFreeCrtcInfo(other);
    }
    if (crtc && active == 1) {
        if (crtc->mode == mode) {
            ok = true;
        } else if (int pxW = 0, pxH = 0; screenSize(d, pxW, pxH)) {
            int sn = DefaultScreen(d);
            int mmW = DisplayWidthMM(d, sn), mmH = DisplayHeightMM(d, sn);
            if (!g_saved.valid) {
                g_saved.valid = true;
                g_restored = false;
                g_saved.crtc = out->crtc;
                g_saved.mode = crtc->mode;
                g_saved.x = crtc->x;
                g_saved.y = crtc->y;
                g_saved.rotation = crtc->rotation;
                g_saved.outputs.assign(crtc->outputs, crtc->outputs + crtc->noutput);
                g_saved.screenWidth = pxW;
                g_saved.screenHeight = pxH;
                g_saved.screenMmWidth = mmW;
                g_saved.screenMmHeight = mmH;
                armRestore();
            }
            // The screen becomes the mode's size; its pixels keep their size.
            int newMmW = pxW > 0 ? mmW * width / pxW : mmW, newMmH = pxH > 0 ? mmH * height / pxH : mmH;
            ok = apply(d, res, out->crtc, mode, 0, 0, crtc->rotation, crtc->outputs, crtc->noutput, width, height,
                       newMmW, newMmH);
            if (ok)
                g_restored = false;
        }
    }
    if (crtc)
        XRRFreeCrtcInfo(crtc);
    if (out)
        XRRFreeOutputInfo(out);
    XRRFreeScreenResources(res);
    return ok;
}

void restore()
{
    std::lock_guard<std::mutex> lock(g_lock);
    restoreLocked();
}

void restoreOnSignal() { restoreLocked(); }

} // namespace displaymodes

#else

namespace displaymodes {
bool offered(QScreen*, int, int) { return false; }
bool change(QScreen*, int, int) { return false; }
void restore() {}
void restoreOnSignal() {}
} // namespace displaymodes

#endif
