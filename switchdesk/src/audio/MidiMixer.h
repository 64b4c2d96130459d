// MIDI control surfaces: the surface user that drives the switcher's audio
// mixer, the map of surface messages to mixer controls, and the controller
// that scans for surfaces on a thread of its own.
#pragma once

#include "com/com.h"

#include <QObject>
#include <QRecursiveMutex>
#include <QThread>
#include <QTimer>

#include <memory>

// The switcher's audio mixer interface, reached by QueryInterface with
// IID_IQMXSwitcherAudioMixer.
struct IQMXSwitcherAudioMixer;

// A map of control-surface messages to mixer controls.
class MidiMap {
public:
    virtual ~MidiMap();
    virtual const char* name() const = 0;
};

class MidiMapMackieControl : public MidiMap {
public:
    const char* name() const override { return "Mackie Control"; }
};

// Something a control surface drives; owns its map.
class MidiControlSurfaceUser {
public:
    MidiControlSurfaceUser();
    virtual ~MidiControlSurfaceUser();
    // Replaces the map, deleting the previous one.
    void setMap(MidiMap* map);
    const MidiMap* map() const;

protected:
    mutable QRecursiveMutex m_lock;

private:
    std::unique_ptr<MidiMap> m_map;
};

// Drives the switcher's audio mixer from a surface.
class MidiMixer : public MidiControlSurfaceUser {
public:
    MidiMixer();
    ~MidiMixer() override;
    // Drops the previous mixer's channels; for a mixer builds one channel
    // per audio input and a master strip. The caller keeps its own reference.
    void setAudioMixer(IQMXSwitcherAudioMixer* mixer);
    bool hasAudioMixer() const;

private:
    bool m_hasMixer = false;
};

class MidiWorker : public QObject {
    Q_OBJECT
public:
    int openedUsers() const;

public Q_SLOTS:
    void scan();
    void open(std::shared_ptr<MidiControlSurfaceUser> user);

private:
    std::vector<std::shared_ptr<MidiControlSurfaceUser>> m_users;
};

// Scans for surfaces every second on its own thread.
class MidiController : public QObject {
    Q_OBJECT
public:
    MidiController();
    ~MidiController() override;
    // Queues the worker's open call for the user on the MIDI thread.
    void open(std::shared_ptr<MidiControlSurfaceUser> user);

private:
    QThread* m_thread;
    QTimer* m_timer;
    MidiWorker* m_worker;
};
