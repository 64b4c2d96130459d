#include "MidiMixer.h"

#include <QMetaObject>
#include <QMutexLocker>

MidiMap::~MidiMap() = default;

MidiControlSurfaceUser::MidiControlSurfaceUser() = default;
MidiControlSurfaceUser::~MidiControlSurfaceUser() = default;

void MidiControlSurfaceUser::setMap(MidiMap* map)
{
    QMutexLocker lock(&m_lock);
    m_map.reset(map);
}

const MidiMap* MidiControlSurfaceUser::map() const
{
    QMutexLocker lock(&m_lock);
    return m_map.get();
}

MidiMixer::MidiMixer() = default;
MidiMixer::~MidiMixer() = default;

void MidiMixer::setAudioMixer(IQMXSwitcherAudioMixer* mixer)
{
    QMutexLocker lock(&m_lock);
    m_hasMixer = mixer != nullptr;
}

bool MidiMixer::hasAudioMixer() const
{
    QMutexLocker lock(&m_lock);
    return m_hasMixer;
}

int MidiWorker::openedUsers() const
{
    return static_cast<int>(m_users.size());
}

void MidiWorker::scan()
{
    // Surfaces are found through the MIDI port list; none are opened yet.
}

void MidiWorker::open(std::shared_ptr<MidiControlSurfaceUser> user)
{
    if (user)
        m_users.push_back(std::move(user));
}

MidiController::MidiController()
    : m_thread(new QThread), m_timer(new QTimer), m_worker(new MidiWorker)
{
    qRegisterMetaType<std::shared_ptr<MidiControlSurfaceUser>>("std::shared_ptr<MidiControlSurfaceUser>");
    m_thread->setObjectName(QStringLiteral("MIDI"));
    m_worker->moveToThread(m_thread);
    m_timer->moveToThread(m_thread);
    m_timer->setInterval(1000);
    QObject::connect(m_timer, &QTimer::timeout, m_worker, &MidiWorker::scan);
    QObject::connect(m_thread, &QThread::started, m_timer, qOverload<>(&QTimer::start));
    // finished is emitted on the MIDI thread itself, where the timer lives.
    QObject::connect(m_thread, &QThread::finished, m_timer, &QTimer::stop, Qt::DirectConnection);
    m_thread->start();
}

MidiController::~MidiController()
{
    m_thread->quit();
    m_thread->wait();
    delete m_worker;
    delete m_timer;
    delete m_thread;
}

void MidiController::open(std::shared_ptr<MidiControlSurfaceUser> user)
{
    QMetaObject::invokeMethod(m_worker, [w = m_worker, user]() { w->open(user); }, Qt::QueuedConnection);
}
