// The switcher models as profiles name them, the tree made for a connected
// switcher, and the four profile tasks, each running on its own thread.
#include "ProfileTasks.h"

#include "APISwitcher.h"
#include "APITypes.h"
#include "ProfileFiles.h"
#include "ProfileMediaPool.h"
#include "ProfileTopLevel.h"
#include "wholefile/SaveFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

// Builds a profile tree bound to one switcher and runs loading, saving or restoring it on a
// QThread. A run takes a reference to its tree, works on it without holding the task's mutex, and
// hands it on through endRun(), which clears m_tree before it signals. That mutex guards the tree
// pointer and the abort and disconnect flags, which the switcher's callback thread also touches.
// Nothing resets the abort flag, so a task object serves one run. Connection loss is found in two
// ways, by signal and by asking the switcher, and both end in onDisconnected().
const ProfilePropertyEnumEntry kProfileProductTable[] = {
    {qmxFourCC("a1ru"), "OVIK Corrin"},   {qmxFourCC("a2ru"), "OVIK Halden 1"}, {qmxFourCC("a3ru"), "OVIK Halden 2"},
    {qmxFourCC("a4k0"), "OVIK Wendra S"}, {qmxFourCC("a4k1"), "OVIK Wendra 1"}, {qmxFourCC("a4k2"), "OVIK Wendra 2"},
    {qmxFourCC("a4k3"), "OVIK Lorvic 2"},
};
const uint kProfileProductTableCount = sizeof(kProfileProductTable) / sizeof(kProfileProductTable[0]);

// Leaves code untouched on each failing path, so a caller may use it only after true. A missing
// switcher, an unsupported interface and a failing call all count as unreadable.
bool profileSwitcherProductCode(IQMXSwitcher* switcher, uint& code)
{
    if (!switcher)
        return false;
    COMPtr<IQMXSwitcherProductId> product;
    if (switcher->QueryInterface(IID_IQMXSwitcherProductId, product.releaseAndGetVoidAddressOf()) < 0 || !product)
        return false;
    std::uint32_t value = 0;
    if (product->GetProductId(&value) < 0)
        return false;
    code = value;
    return true;
}

ProfilePropertyProduct::ProfilePropertyProduct(IQMXSwitcher* switcher)
    : ProfilePropertyEnum(QStringLiteral("product"), kProfileProductTable, kProfileProductTableCount),
      m_switcher(switcher)
{}

// The short circuit keeps setU32() from running on the placeholder 0 when the code cannot be read;
// the property then reports failure instead of an unknown product.
bool ProfilePropertyProduct::getFromApi(const QString&)
{
    uint code = 0;
    return profileSwitcherProductCode(m_switcher.get(), code) && setU32(code);
}

// ---------------------------------------------------------------- tree

ProfileTreeGUI::ProfileTreeGUI(IQMXSwitcher* switcher) : ProfileTree(QStringLiteral("Profile")), m_switcher(switcher)
{
    // The mode is kept as the one the tree was built for, and onVideoModeChanged() compares
    // against it. If it cannot be read, the stored value stays 0. It is atomic because that
    // comparison runs on the callback thread.
    QMXSwitcherVideoMode mode{};
    if (switcher && switcher->GetVideoMode(&mode) >= 0)
        m_videoMode.store(std::uint32_t(mode));
}

bool ProfileTreeGUI::setUp()
{
    root()->addProperty(new ProfilePropertyMajorVersion);
    root()->addProperty(new ProfilePropertyMinorVersion);
    root()->addProperty(new ProfilePropertyProduct(m_switcher));
    // The same context goes to every factory while root grows, so a factory sees the areas
    // attached before its own. Changing the order of the names therefore changes what a factory
    // can look up. setUpNode() comes last, when all the areas hang on the root.
    ProfileTopLevelContext context;
    context.switcher = m_switcher;
    context.tree = this;
    context.root = root();
    for (const QString& name : profileTopLevelElements())
        if (ProfileNode* node = createProfileTopLevelNode(name, context))
            root()->addChild(node);
    return setUpNode(root());
}

// False means that the switcher was asked and has no such input. If the iterator itself cannot be
// had, the answer is true, so a failed query does not make inputs look absent.
bool ProfileTreeGUI::hasInput(qint64 id) const
{
    COMPtr<IQMXSwitcherInputIterator> it;
    if (!m_switcher || m_switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf()) < 0 ||
        !it)
        return true; // nothing to ask: not taken for lacking
    COMPtr<IQMXSwitcherInput> input;
    return it->GetById(QMXSwitcherInputId(id), input.releaseAndGetAddressOf()) >= 0 && input;
}

// Follows the same rule as hasInput(), with one more step: a switcher without an audio mixer
// interface, or a mixer without an iterator, also answers true.
bool ProfileTreeGUI::hasAudioInput(qint64 id) const
{
    COMPtr<IQMXSwitcherAudioMixer> mixer;
    if (!m_switcher || m_switcher->QueryInterface(IID_IQMXSwitcherAudioMixer, mixer.releaseAndGetVoidAddressOf()) < 0 ||
        !mixer)
        return true;
    COMPtr<IQMXSwitcherAudioInputIterator> it;
    if (mixer->CreateIterator(IID_IQMXSwitcherAudioInputIterator, it.releaseAndGetVoidAddressOf()) < 0 || !it)
        return true;
    COMPtr<IQMXSwitcherAudioInput> input;
    return it->GetById(QMXSwitcherAudioInputId(id), input.releaseAndGetAddressOf()) >= 0 && input;
}

// The constructor only reads the video mode, so the root has no properties or areas until setUp()
// has run. A null switcher gives a null tree, which is why the load tasks check the switcher
// before they come here.
QSharedPointer<ProfileTree> makeProfileTreeGUI(IQMXSwitcher* switcher)
{
    if (!switcher)
        return {};
    QSharedPointer<ProfileTree> tree(new ProfileTreeGUI(switcher));
    tree->setUp();
    return tree;
}

// ---------------------------------------------------------------- tasks

ProfileTask::ProfileTask(const QString& path, QSharedPointer<ProfileTree> tree) : m_path(path), m_tree(tree)
{
    // The ended signal carries this pointer type, and a queued connection to another thread needs
    // the type registered under the name used in the signal. The static makes it happen once,
    // however many tasks are made.
    static const int registered = [] {
        qRegisterMetaType<QSharedPointer<ProfileTree>>("QSharedPointer<ProfileTree>");
        return 0;
    }();
    Q_UNUSED(registered);
}

// For the classes that override run() the thread has already stopped by now, and this second abort
// and wait returns at once.
ProfileTask::~ProfileTask()
{
    abort();
    wait();
}

// The flag is set even when there is no tree yet, and setTree() passes it on later. Both steps
// share one lock, so an abort cannot fall between storing the tree and checking the flag.
void ProfileTask::abort()
{
    QMutexLocker lock(&m_mutex);
    if (m_tree)
        m_tree->abortAll();
    m_aborted = true;
}

bool ProfileTask::isAborted() const
{
    QMutexLocker lock(&m_mutex);
    return m_aborted;
}

void ProfileTask::setTree(QSharedPointer<ProfileTree> tree)
{
    QMutexLocker lock(&m_mutex);
    m_tree = tree;
    // An abort that came before the tree existed still holds.
    if (m_aborted && m_tree)
        m_tree->abortAll();
}

QString ProfileTask::failure() const
{
    QMutexLocker lock(&m_mutex);
    return m_failure;
}

void ProfileTask::setFailure(const QString& text)
{
    QMutexLocker lock(&m_mutex);
    m_failure = text;
}

// The returned copy holds a reference of its own, so the tree stays alive for the caller even if
// endRun() clears m_tree meanwhile.
QSharedPointer<ProfileTree> ProfileTask::currentTree() const
{
    QMutexLocker lock(&m_mutex);
    return m_tree;
}

// The task lets go of the tree before it hands it over, so that aborting or
// deleting the finished task can no longer touch a tree its receiver uses.
void ProfileTask::endRun(bool success, QSharedPointer<ProfileTree> tree)
{
    {
        QMutexLocker lock(&m_mutex);
        m_tree.clear();
    }
    // Emitted outside the lock: a directly connected slot may call failure() or isAborted(), which
    // take the same non-recursive mutex and would deadlock.
    Q_EMIT ended(success, tree);
}

ProfileTaskGUI::ProfileTaskGUI(IQMXSwitcher* switcher, const QString& path, QSharedPointer<ProfileTree> tree)
    : ProfileTask(path, tree), m_switcher(new APISwitcher(this))
{
    api::registerAllMetaTypes();
    m_switcher->setObject(switcher);
    // Direct connections run the slots on the emitting thread. A queued one would wait for the
    // event loop of the thread that owns the task, and could reach it long after the run had
    // failed.
    connect(m_switcher, &APISwitcher::videoModeChanged, this, &ProfileTaskGUI::onVideoModeChanged,
            Qt::DirectConnection);
    connect(m_switcher, &APISwitcher::disconnected, this, &ProfileTaskGUI::onDisconnected, Qt::DirectConnection);
    // A connection that ended before the callback was in place never sends
    // the disconnect to this task: every call would fail as a refusal.
    noteIfConnectionEnded();
}

ProfileTaskGUI::~ProfileTaskGUI()
{
    abort();
    wait();
    // Only after wait(), since run() reads the switcher through this wrapper.
    m_switcher->setObject(nullptr);
}

void ProfileTaskGUI::onDisconnected()
{
    // The tree is copied under the lock and told outside it, because abort() takes the same mutex
    // again. The disconnect is noted before the abort, so that the tree knows the cause by the
    // time its work is stopped.
    QSharedPointer<ProfileTree> tree;
    {
        QMutexLocker lock(&m_mutex);
        m_disconnected = true;
        tree = m_tree;
    }
    if (tree)
        tree->noteDisconnected();
    abort();
}

void ProfileTaskGUI::noteIfConnectionEnded()
{
    const COMPtr<IQMXSwitcher> switcher = m_switcher->object();
    if (switcher && APISwitcher::connectionEnded(switcher.get()))
        onDisconnected();
}

bool ProfileTaskGUI::wasDisconnected() const
{
    QMutexLocker lock(&m_mutex);
    return m_disconnected;
}

// Hides the base version rather than overriding it, so the runs must call it on this class. It
// covers a disconnect that came before the tree existed: the base passes on the abort, this passes
// on the cause.
void ProfileTaskGUI::setTree(QSharedPointer<ProfileTree> tree)
{
    ProfileTask::setTree(tree);
    if (tree && wasDisconnected())
        tree->noteDisconnected();
}

void ProfileTaskGUI::onVideoModeChanged()
{
    QSharedPointer<ProfileTree> tree = currentTree();
    QMXSwitcherVideoMode mode{};
    if (!m_switcher->getVideoMode(mode))
        return;
    // A change to the mode the tree already holds is ignored, as when a restore announced it
    // through setVideoMode(). A different mode aborts, and so does any change while there is no
    // tree. A tree of another class has no mode to compare and carries on.
    auto* gui = dynamic_cast<ProfileTreeGUI*>(tree.data());
    if (!tree || (gui && gui->videoMode() != mode))
        abort();
}

ProfileTaskLoadFromApi::ProfileTaskLoadFromApi(const QString& path, IQMXSwitcher* switcher)
    : ProfileTaskGUI(switcher, path, {})
{}

// Stops the thread while run() is still this class's (see ProfileTask).
ProfileTaskLoadFromApi::~ProfileTaskLoadFromApi()
{
    abort();
    wait();
}

void ProfileTaskLoadFromApi::run()
{
    COMPtr<IQMXSwitcher> switcher = m_switcher->object();
    bool success = false;
    QSharedPointer<ProfileTree> tree;
    // If this is skipped, the tree stays null and ended carries a null pointer with success false.
    // After an abort during the load the receiver gets the partly read tree, also with success
    // false.
    if (switcher && !isAborted()) {
        tree = makeProfileTreeGUI(switcher.get());
        setTree(tree);
        tree->loadFromApi(m_path);
        if (m_readsContent && !isAborted())
            tree->readContent();
        // The disconnect event may still be on its way: what failed then
        // is the connection's, and a state read half is no state at all.
        noteIfConnectionEnded();
        // Success means that the run was neither aborted nor cut off; single failures are not
        // looked at here.
        success = !isAborted();
    }
    endRun(success, tree);
}

ProfileTaskLoadFromFile::ProfileTaskLoadFromFile(const QString& path, IQMXSwitcher* switcher)
    : ProfileTaskGUI(switcher, path, {})
{}

ProfileTaskLoadFromFile::~ProfileTaskLoadFromFile()
{
    abort();
    wait();
}

// A file that cannot be opened, or that does not read whole as a profile,
// ends the task without success and says why: nothing of it is offered.
void ProfileTaskLoadFromFile::run()
{
    COMPtr<IQMXSwitcher> switcher = m_switcher->object();
    bool success = false;
    QSharedPointer<ProfileTree> tree;
    QFile file(m_path);
    if (switcher && !isAborted()) {
        if (!file.open(QIODevice::ReadOnly)) {
            setFailure(tr("it could not be opened: %1.").arg(file.errorString()));
        } else {
            tree = makeProfileTreeGUI(switcher.get());
            setTree(tree);
            QXmlStreamReader reader(&file);
            success = tree->readXml(m_path, reader) && !isAborted();
            // An aborted read leaves the failure text empty, which is how a caller tells an abort
            // from a bad file.
            if (!success && !isAborted())
                setFailure(tree->readError());
        }
    }
    file.close();
    endRun(success, tree);
}

namespace {

QString fileFailure(const QString& path, const QString& reason)
{
    // Both values go into one arg() call, which fills the places in a single pass: a path such as
    // "show%2.xml" keeps its "%2". With two chained calls the reason would land inside the path.
    return QCoreApplication::translate("ProfileFiles", "Could not write \u201c%1\u201d: %2.")
        .arg(QDir::toNativeSeparators(path), reason);
}

QString fileFailure(const QString& path, const QFileDevice& file) { return fileFailure(path, file.errorString()); }

} // namespace

bool writeProfileFile(ProfileTree& tree, const QString& path, ProfileCallback* callback,
                      const std::function<bool()>& aborted)
{
    // Gives the early exits one form: the cause goes on the tree and false is returned. An abort
    // does not use it, so it adds no cause of its own.
    auto failed = [&tree](const QString& cause) {
        tree.setCause(cause);
        return false;
    };
    const QString folder = QFileInfo(path).absolutePath();
    QString reason;
    if (!makeProfileFolder(folder, &reason))
        return failed(reason);
    if (const int error = profileWriteHookError(path))
        return failed(profileWriteFailure(path, error));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(fileFailure(path, file));
    tree.computeTotalWeight();
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    const bool whole = tree.writeXml(folder, writer, callback);
    writer.writeEndDocument();
    // A media file that could not be written (no space, say) set the cause:
    // a profile without its pictures is not kept as if it were whole.
    if ((aborted && aborted()) || !tree.cause().isEmpty()) {
        file.cancelWriting();
        return false;
    }
    if (writer.hasError()) {
        // The reason is read before cancelWriting(), which puts an error of its own on the file.
        const QString cause = fileFailure(path, file);
        file.cancelWriting();
        return failed(cause);
    }
    if (!wholefile::commitSaveFile(file, &reason))
        return failed(fileFailure(path, reason));
    // From here the new file is in place, so problems are counted on the tree and the result stays
    // true. The general text is added only when nothing more exact was counted: with two errors
    // noted, it is left out.
    if (!whole && tree.errorCount() == 0)
        tree.noteError(QStringLiteral("Some parts of the switcher's state were not written to the profile."));
    for (const QString& text : profileMediaFilesMissing(tree, path))
        tree.noteError(text);
    return true;
}

ProfileTaskSaveToFile::ProfileTaskSaveToFile(QSharedPointer<ProfileTree> tree, const QString& path,
                                             IQMXSwitcher* switcher)
    : ProfileTaskGUI(switcher, path, tree)
{}

ProfileTaskSaveToFile::~ProfileTaskSaveToFile()
{
    abort();
    wait();
}

void ProfileTaskSaveToFile::run()
{
    QSharedPointer<ProfileTree> tree = currentTree();
    bool success = false;
    // If the cable is pulled during the write, the callback finds the connection ended,
    // onDisconnected() sets the abort flag, and writeProfileFile() drops the temporary file.
    if (tree && !isAborted())
        success = writeProfileFile(*tree, m_path, this, [this] {
            // The media pool's pictures come from the switcher while the
            // file is written.
            noteIfConnectionEnded();
            return isAborted();
        });
    endRun(success, tree);
}

ProfileTaskRestoreToApi::ProfileTaskRestoreToApi(QSharedPointer<ProfileTree> tree, const QString& path,
                                                 IQMXSwitcher* switcher)
    : ProfileTaskGUI(switcher, path, tree)
{}

ProfileTaskRestoreToApi::~ProfileTaskRestoreToApi()
{
    abort();
    wait();
}

void ProfileTaskRestoreToApi::run()
{
    QSharedPointer<ProfileTree> tree = currentTree();
    if (tree) {
        tree->computeTotalWeight();
        tree->restoreToApi(m_path, this);
        noteIfConnectionEnded();
    }
    // Errors counted on the tree do not make this false; it tells only that there was a tree and
    // that neither an abort nor a lost connection stopped the run.
    endRun(!isAborted() && tree, tree);
}
