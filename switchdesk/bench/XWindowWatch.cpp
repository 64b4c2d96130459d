#include "XWindowWatch.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <csignal>
#include <dirent.h>
#include <poll.h>
#include <fstream>
#include <sstream>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace xwatch {
namespace {

// Swallows the BadWindow a window that vanished between two requests causes.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

// One connection to the X server for the whole run. An X server whose last
// client leaves resets itself: it loads its GL driver and compiles its
// keymap again, hundreds of milliseconds of its processor, which fell on
// whichever launch came next (on one side more than on the other, and by
// how busy the server's processor was). Held open, the server stays up and
// settled between launches, as a desktop's does.
Display* sharedDisplay()
{
    static Display* const display = [] {
        Display* d = XOpenDisplay(nullptr);
        if (!d)
            throw std::runtime_error("no X display (run under xvfb-run)");
        XSetErrorHandler(ignoreXError);
        return d;
    }();
    return display;
}

// Returns once the X server has sent something, or after `ms`. The watcher
// sleeps meanwhile: it shares the measured program's processor, and a poll
// of the window tree every half millisecond took a quarter of that
// processor and kept the X server answering.
void waitForEvents(Display* display, int ms)
{
    if (XPending(display))
        return;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    ::poll(&p, 1, ms);
}

std::string windowTitle(Display* display, Window window, Atom netWmName, Atom utf8)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &data)
            == Success
        && data && type == utf8 && format == 8)
        title.assign(reinterpret_cast<char*>(data), count);
    if (data)
        XFree(data);
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name)
            title = name;
        if (name)
            XFree(name);
    }
    return title;
}

// Looks at the root's children and their children (a window manager, when
// there is one, reparents top-level windows one level down). Returns the
// viewable window with that title, or None.
Window titledWindowViewable(Display* display, Window parent, int depth, const std::string& title, Atom netWmName,
                            Atom utf8)
{
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count))
        return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (windowTitle(display, children[i], netWmName, utf8) == title)
            found = children[i];
        else if (depth > 0)
            found = titledWindowViewable(display, children[i], depth - 1, title, netWmName, utf8);
    }
    if (children)
        XFree(children);
    return found;
}

// Whether the window's owner takes part in the window manager's ping.
bool answersPing(Display* display, Window window, Atom ping)
{
    Atom* protocols = nullptr;
    int count = 0;
    bool answers = false;
    if (XGetWMProtocols(display, window, &protocols, &count)) {
        for (int i = 0; i < count; ++i)
            answers = answers || protocols[i] == ping;
        XFree(protocols);
    }
    return answers;
}

// Sends the window manager's ping to the window's owner and waits for its
// answer on the root window, or until `deadline`. A program answers from its
// event loop, so the answer says that whatever the program was doing on its
// GUI thread when the title appeared (filling the rest of its pages, say)
// has been done. The answer goes only to whoever redirects the root's
// children, the window manager's place: the watcher takes it for the wait
// (the benchmark's X server runs none) and maps on the program's behalf any
// window it asks for meanwhile.
bool pingAnswered(Display* display, Window root, Window window, Atom protocolsAtom, Atom ping,
                  std::chrono::steady_clock::time_point deadline)
{
    XSelectInput(display, root, SubstructureNotifyMask | SubstructureRedirectMask);
    struct Release {
        Display* display;
        Window root;
        ~Release()
        {
            XSelectInput(display, root, NoEventMask);
            XFlush(display);
        }
    } release{display, root};
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocolsAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(ping);
    event.xclient.data.l[1] = CurrentTime;
    event.xclient.data.l[2] = long(window);
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    while (std::chrono::steady_clock::now() < deadline) {
        while (XPending(display)) {
            XEvent answer;
            XNextEvent(display, &answer);
            if (answer.type == MapRequest)
                XMapWindow(display, answer.xmaprequest.window);
            if (answer.type == ClientMessage && answer.xclient.message_type == protocolsAtom
                && Atom(answer.xclient.data.l[0]) == ping && Window(answer.xclient.data.l[2]) == window)
                return true;
        }
        waitForEvents(display, 5);
    }
    return false;
}

// The time on CPU of every thread of the process, from /proc/<pid>/task/*/schedstat.
double processCpuMilliseconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir)
        return 0;
    double total = 0;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long onCpuNs = 0;
        if (stat >> onCpuNs)
            total += double(onCpuNs) / 1e6;
    }
    closedir(dir);
    return total;
}

// The process's minor faults so far, field 10 of /proc/<pid>/stat (counted
// after the name, which is in parentheses and may hold spaces).
long processMinorFaults(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t end = line.rfind(')');
    if (end == std::string::npos)
        return 0;
    std::istringstream fields(line.substr(end + 2));
    std::string field;
    // state ppid pgrp session tty_nr tpgid flags minflt
    for (int i = 0; i < 8 && fields >> field; ++i) {
    }
    return std::strtol(field.c_str(), nullptr, 10);
}

} // namespace

Outcome launchAndWaitForTitle(const Launch& launch, const std::string& title, int timeoutMs)
{
    Display* display = sharedDisplay();
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& a : launch.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    // Told of every top-level window made, mapped or unmapped; each one made
    // is asked for its property changes too (the title), so the tree is
    // looked at only when something in it changed. What an earlier launch
    // left in the queue is dropped first.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True);

    Outcome outcome;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        for (const auto& [name, value] : launch.environment)
            setenv(name.c_str(), value.c_str(), 1);
        execv(launch.program.c_str(), argv.data());
        _exit(127);
    }
    if (pid < 0) {
        XCloseDisplay(display);
        throw std::runtime_error("fork failed");
    }
    outcome.pid = pid;
    const Atom protocolsAtom = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == CreateNotify)
                XSelectInput(display, event.xcreatewindow.window, PropertyChangeMask);
        }
        const auto now = std::chrono::steady_clock::now();
        if (const Window window = titledWindowViewable(display, root, 1, title, netWmName, utf8)) {
            outcome.titleMilliseconds = std::chrono::duration<double, std::milli>(now - start).count();
            outcome.answeredPing = answersPing(display, window, ping)
                && pingAnswered(display, root, window, protocolsAtom, ping, start + std::chrono::milliseconds(timeoutMs));
            outcome.found = true;
            outcome.milliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            outcome.cpuMilliseconds = processCpuMilliseconds(pid);
            outcome.minorFaults = processMinorFaults(pid);
            break;
        }
        if (now - start > std::chrono::milliseconds(timeoutMs) || waitpid(pid, nullptr, WNOHANG) == pid) {
            outcome.milliseconds = std::chrono::duration<double, std::milli>(now - start).count();
            break;
        }
        // Woken by the server at once; the timeout only looks for a program
        // that ended or took too long.
        waitForEvents(display, 5);
    }
    XSelectInput(display, root, NoEventMask);
    XSync(display, True);
    return outcome;
}

void stop(int pid)
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace xwatch
