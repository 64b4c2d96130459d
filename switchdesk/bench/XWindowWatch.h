// Times a program until a top-level X window with a given title is mapped
// and the program has come back to its event loop (it answers the window
// manager's ping), by asking the X server directly (no xdotool): the watcher
// sleeps until the server reports a window made, mapped or retitled, so the
// figure is the program's, not the watcher's. One connection to the server
// is held for the whole process, so the server does not reset between
// launches.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace xwatch {

struct Launch {
    std::string program;
    std::vector<std::string> arguments;
    // Set in the child's environment in addition to the parent's.
    std::map<std::string, std::string> environment;
};

struct Outcome {
    bool found = false;
    // From just before the program was started until it answered the ping
    // after its window showed the title (until the title, for a program that
    // does not answer pings).
    double milliseconds = 0;
    // Until the title alone.
    double titleMilliseconds = 0;
    bool answeredPing = false;
    // CPU time the program's threads had used by then (all threads still
    // running; a figure that a busy machine stretches far less than the wall
    // clock).
    double cpuMilliseconds = 0;
    // Pages the process had touched for the first time by then (its minor
    // faults, all threads). On a virtual machine each one costs more than
    // the code that touches it, so this count explains much of the time.
    long minorFaults = 0;
    int pid = -1;
};

// Starts the program and polls until a viewable top-level window titled
// `title` exists and its program answered a ping, or `timeoutMs` passed.
// The program is left running.
Outcome launchAndWaitForTitle(const Launch& launch, const std::string& title, int timeoutMs = 30000);
// Ends a started program (SIGTERM, then SIGKILL after a grace period) and reaps it.
void stop(int pid);

} // namespace xwatch
