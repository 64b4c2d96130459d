// An autosave for tests: see AutosaveTestSupport.h.
#include "AutosaveTestSupport.h"

namespace profiletest {

AutosaveRig::AutosaveRig(const QString& root, IQMXSwitcher* switcher, Wait wait) : m_wait(std::move(wait))
{
    autosave.setRootFolder(root);
    autosave.setInterval(24 * 3600 * 1000); // only the cycles the test starts
    autosave.setClock([this] { return now; });
    QObject::connect(&autosave, &ProfileAutosave::cycleEnded, [this] { ++cycles; });
    QObject::connect(&autosave, &ProfileAutosave::saved, [this](const QString& path) { files << path; });
    autosave.setSwitcher(switcher);
}

AutosaveRig::~AutosaveRig()
{
    // The switcher goes first, then a running cycle is waited out, because its signals and clock
    // use members of this rig that are destroyed before autosave.
    autosave.setSwitcher(nullptr);
    m_wait([this] { return !autosave.isRunning(); });
}

bool AutosaveRig::cycle()
{
    const int before = cycles;
    now = now.addSecs(60);
    // The first call enables autosaving and counts on that to start a cycle; later calls begin one
    // themselves.
    if (autosave.isEnabled())
        autosave.tryBegin();
    else
        autosave.setEnabled(true);
    // Comparing with the earlier count keeps previous cycles from satisfying the wait.
    m_wait([&] { return cycles > before && !autosave.isRunning(); });
    return cycles > before;
}

} // namespace profiletest
