// The profile entries of the File menu: each one asks for a file, starts its
// task on a thread of its own and shows progress; a task dropped on
// disconnect is aborted at once and joined later. Also the footer's
// indicator of a running save or restore.
#include "ProfileMenu.h"

#include "APISwitcher.h"
#include "Dialogs.h"
#include "FileAccess.h"
#include "FileDialog.h"
#include "PopupText.h"
#include "ProfileDialogItems.h"
#include "ProfileFiles.h"
#include "ProfileMediaPool.h"
#include "ProfileTasks.h"
#include "ProgramFont.h"
#include "Settings.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

Q_DECLARE_LOGGING_CATEGORY(lcProfile)

namespace {

const char* const kWarningIcon = ":/Common_icon_warning_white.png";

void deleteTaskLater(ProfileTask* task)
{
    // Aborted at once; joined when the event loop deletes it.
    task->abort();
    task->deleteLater();
}

QSharedPointer<ProfileTask> holdTask(ProfileTask* task) { return QSharedPointer<ProfileTask>(task, &deleteTaskLater); }

} // namespace

ProfileMenu::ProfileMenu(QWidget* window, QMenu* fileMenu)
    : QObject(window), m_window(window), m_clock([] { return QDateTime::currentDateTime(); })
{
    qRegisterMetaType<ProfileMenu::TaskStatus>("ProfileMenu::TaskStatus");
    qRegisterMetaType<QSharedPointer<ProfileTree>>("QSharedPointer<ProfileTree>");
    connect(fileMenu, &QMenu::triggered, this, &ProfileMenu::actionTriggered);

    m_restore = new QAction(tr("Restore"), this);
    m_restore->setShortcut(QKeySequence(Qt::CTRL + Qt::Key_R));
    m_save = new QAction(tr("Save"), this);
    m_save->setShortcut(QKeySequence::Save);
    m_saveAs = new QAction(tr("Save As"), this);
    m_saveAs->setShortcut(QKeySequence(Qt::CTRL + Qt::SHIFT + Qt::Key_S));
    m_autosave = new QAction(tr("Autosave"), this);
    m_autosave->setCheckable(true);
    fileMenu->addAction(m_restore);
    fileMenu->addSeparator();
    fileMenu->addAction(m_save);
    fileMenu->addAction(m_saveAs);
    fileMenu->addSeparator();
    fileMenu->addAction(m_autosave);
    connect(m_autosave, &QAction::toggled, &m_autosaveScheduler, &ProfileAutosave::setEnabled);
    connect(m_autosave, &QAction::toggled, Settings::instance(), &Settings::setProfileAutosave);
    const bool autosaveOn = Settings::instance()->getProfileAutosave();
    m_autosave->setChecked(autosaveOn);
    m_autosaveScheduler.setEnabled(autosaveOn);
    setSwitcher(nullptr);
}

ProfileMenu::~ProfileMenu()
{
    // At shutdown no event loop runs the tasks' deferred deletion: end and
    // join them here.
    for (const QSharedPointer<ProfileTask>& task : {m_loadFromFileTask, m_loadFromApiTask, m_saveTask, m_restoreTask})
        if (task) {
            task->disconnect(this);
            task->abort();
            task->wait();
        }
    cleanUp();
    m_autosaveScheduler.setSwitcher(nullptr);
    m_switcher.release();
}

QList<QAction*> ProfileMenu::actions() const { return {m_restore, m_save, m_saveAs, m_autosave}; }

bool ProfileMenu::hasTask() const { return m_loadFromApiTask || m_loadFromFileTask || m_saveTask || m_restoreTask; }

void ProfileMenu::setSwitcher(IQMXSwitcher* switcher)
{
    if (m_switcher.get() != switcher)
        m_switcher = COMPtr<IQMXSwitcher>(switcher);
    m_autosaveScheduler.setSwitcher(switcher);
    const bool enabled = switcher != nullptr;
    m_restore->setEnabled(enabled);
    m_save->setEnabled(enabled);
    m_saveAs->setEnabled(enabled);
    if (!switcher) {
        m_disconnected = m_disconnected || m_saveTask || m_restoreTask;
        cleanUp();
    }
}

void ProfileMenu::onDisconnect()
{
    m_disconnected = m_saveTask || m_restoreTask;
    // A save or restore still reading when the cable went ends here, and
    // says so once the window has taken in the disconnect.
    const bool reading = m_loadFromApiTask || m_loadFromFileTask;
    const bool save = bool(m_loadFromApiTask);
    const QString file = m_loadFromFileTask ? m_loadFromFileTask->path() : m_currentPath;
    m_switcher.release();
    m_autosaveScheduler.setSwitcher(nullptr);
    m_restore->setEnabled(false);
    m_save->setEnabled(false);
    m_saveAs->setEnabled(false);
    cleanUp();
    if (reading)
        QTimer::singleShot(0, this, [this, save, file] { warnConnectionCutRead(save, file); });
}

void ProfileMenu::cleanUp()
{
    // A save or restore dropped here (a disconnect, the switcher changing)
    // still ends with a status the user sees and says what it did; its end
    // signal, which may come late or never, is no longer waited for.
    const bool ending = m_saveTask || m_restoreTask;
    const bool save = bool(m_saveTask);
    // Tasks are aborted (and joined) when their holder lets them go.
    for (QSharedPointer<ProfileTask>* task : {&m_loadFromFileTask, &m_loadFromApiTask, &m_saveTask, &m_restoreTask}) {
        if (*task) {
            (*task)->disconnect(this);
            (*task)->abort();
        }
        task->clear();
    }
    if (ending) {
        m_cancelling = true;
        m_lastErrorCount = m_runningTree ? m_runningTree->errorCount() : 0;
        composeReport(false, m_runningTree.data(), save);
        endStatus(false);
    }
    m_runningTree.clear();
    if (m_dialog)
        m_dialog->hide();
    if (m_saveDialog)
        m_saveDialog->close();
    if (m_restoreDialog)
        m_restoreDialog->close();
    m_lastSavedPath.clear();
    m_pendingTree.clear();
}

void ProfileMenu::cancelTask()
{
    if (m_saveTask || m_restoreTask) {
        // The task stays connected: its end, once its thread has stopped,
        // says what was done before the cancel.
        m_cancelling = true;
        if (m_saveTask)
            m_saveTask->abort();
        if (m_restoreTask)
            m_restoreTask->abort();
        return;
    }
    cleanUp();
}

void ProfileMenu::warn(const QString& title, const QString& text)
{
    if (m_warn) {
        m_warn(title, text);
        return;
    }
    PopupDialog popup(QLatin1String(kWarningIcon), title, wrapPopupText(text), tr("OK", "dialog button"), QString(),
                      m_window);
    popup.exec();
}

void ProfileMenu::warnConnectionCutRead(bool save, const QString& file)
{
    if (save)
        warn(tr("The profile was not saved", "warning dialog text"),
             tr("The connection to the switcher ended before its settings were read.\nNothing was saved.",
                "warning dialog text"));
    else
        warn(tr("This profile cannot be restored", "warning dialog text"),
             tr("The connection to the switcher ended before \u201c%1\u201d could be restored.\nNothing was changed "
                "on the switcher.",
                "warning dialog text. %1 is the file")
                 .arg(QDir::toNativeSeparators(file)));
}

void ProfileMenu::showDetails()
{
    if (m_report.isEmpty())
        return;
    // A pop-up fits about twenty lines on any screen; the log has them all.
    const int shown = 20;
    QStringList lines = wrapPopupText(m_report.join(QLatin1Char('\n'))).split(QLatin1Char('\n'));
    if (lines.size() > shown) {
        const int more = lines.size() - (shown - 1);
        lines = lines.mid(0, shown - 1);
        lines << tr("... and %1 more lines in the program's log.").arg(more);
    }
    warn(m_reportTitle, lines.join(QLatin1Char('\n')));
}

void ProfileMenu::dialogDirChanged(const QString& directory) { Settings::instance()->setProfilePath(directory); }

QString ProfileMenu::chooseFile(bool save)
{
    const QString folder = Settings::instance()->profilePath();
    if (m_chooser) {
        const QString chosen = m_chooser(save, folder);
        if (!chosen.isEmpty())
            dialogDirChanged(QFileInfo(chosen).absolutePath());
        return chosen;
    }
    FileDialog dialog(m_window, save ? tr("Save") : tr("Restore"), folder);
    dialog.setNameFilter(QStringLiteral("*.xml"));
    dialog.setDefaultSuffix(QStringLiteral("xml"));
    if (save) {
        dialog.selectFile(QStringLiteral("Untitled"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
    } else {
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
    }
    FileDialog*& open = save ? m_saveDialog : m_restoreDialog;
    open = &dialog;
    const int result = dialog.exec();
    open = nullptr;
    const QStringList files = dialog.selectedFiles();
    if (!result || files.isEmpty())
        return {};
    dialogDirChanged(dialog.directoryPath());
    return files.first();
}

void ProfileMenu::startLoadFromApi(const QString& path)
{
    m_currentPath = path;
    auto* task = new ProfileTaskLoadFromApi(path, m_switcher.get());
    m_loadFromApiTask = holdTask(task);
    // An end queued before the task was dropped (a disconnect) is no end of
    // a task still wanted: it offers nothing.
    connect(task, &ProfileTask::ended, this, [this, task](bool ok, QSharedPointer<ProfileTree> tree) {
        if (m_loadFromApiTask.data() == task)
            loadFromApiEnded(ok, tree);
    });
    m_loadFromApiTask->start(QThread::InheritPriority);
}

void ProfileMenu::actionTriggered(QAction* action)
{
    if (!m_switcher)
        return;
    if (action == m_restore) {
        if (m_restoreDialog)
            return;
        const QString file = chooseFile(false);
        if (file.isEmpty() || !m_switcher)
            return;
        m_mode = RestoreMode;
        m_currentPath = file;
        auto* task = new ProfileTaskLoadFromFile(file, m_switcher.get());
        m_loadFromFileTask = holdTask(task);
        connect(task, &ProfileTask::ended, this, [this, task](bool ok, QSharedPointer<ProfileTree> tree) {
            if (m_loadFromFileTask.data() == task)
                loadFromFileEnded(ok, tree);
        });
        m_loadFromFileTask->start(QThread::InheritPriority);
    } else if (action == m_save && !m_lastSavedPath.isEmpty()) {
        m_mode = SaveMode;
        startLoadFromApi(m_lastSavedPath);
    } else if (action == m_save || action == m_saveAs) {
        if (m_saveDialog)
            return;
        m_mode = action == m_save ? SaveMode : SaveAsMode;
        const QString file = chooseFile(true);
        if (file.isEmpty() || !m_switcher)
            return;
        startLoadFromApi(file);
    }
}

bool ProfileMenu::hasItemsDialog() const { return !m_dialog.isNull(); }

ProfileDialogItems* ProfileMenu::itemsDialog()
{
    // Dozens of check boxes that only a restore or a save shows.
    if (!m_dialog) {
        m_dialog = new ProfileDialogItems(m_window);
        connect(m_dialog, &SwitcherModalDialog::buttonClicked, this, &ProfileMenu::onItemsDialogButtonClicked);
    }
    return m_dialog;
}

bool ProfileMenu::connectionEnded() const { return m_switcher && APISwitcher::connectionEnded(m_switcher.get()); }

void ProfileMenu::loadFromApiEnded(bool success, QSharedPointer<ProfileTree> tree)
{
    // Between the cable being pulled and the window hearing of it the read
    // fails, or reads a state that is not the switcher's: nothing to offer.
    if (connectionEnded()) {
        m_loadFromApiTask.clear();
        warnConnectionCutRead(true, m_currentPath);
        return;
    }
    if (success && tree) {
        m_pendingTree = tree;
        if (!m_lastSavedPath.isEmpty() && m_mode != SaveAsMode)
            onItemsDialogButtonClicked(1);
        else
            itemsDialog()->showForTree(tree, true);
    }
    m_loadFromApiTask.clear();
}

void ProfileMenu::checkFile(ProfileTree& tree)
{
    const QString message = tr("Some files may not restore correctly.", "warning dialog text");
    ProfileNode* root = tree.root();
    auto* product = dynamic_cast<ProfilePropertyProduct*>(root->findProperty(QStringLiteral("product")));
    uint fileCode = 0;
    uint switcherCode = 0;
    const bool fileKnown = product && product->getU32(fileCode);
    if (!fileKnown || !profileSwitcherProductCode(m_switcher.get(), switcherCode) || fileCode != switcherCode) {
        QString name;
        if (!product || !product->toString(name))
            name = QStringLiteral("unknown OVIK Switcher");
        warn(tr("The file you are trying to restore is from an\n%1",
                "warning dialog text. %1 is the name of the switcher product")
                 .arg(name),
             message);
    }
    uint major = 0;
    uint minor = 0;
    auto* majorProperty = dynamic_cast<ProfilePropertyU32*>(root->findProperty(QStringLiteral("majorVersion")));
    auto* minorProperty = dynamic_cast<ProfilePropertyU32*>(root->findProperty(QStringLiteral("minorVersion")));
    const bool versionOk = majorProperty && minorProperty && majorProperty->getU32(major) &&
                           minorProperty->getU32(minor) && major == 1 && minor <= 3;
    if (!versionOk)
        warn(tr("The file you are trying to restore is from\na different OVIK software version", "warning dialog text"),
             message);
}

// A file that could not be opened, or that is not a whole profile, is
// refused with one message before anything is offered: the switcher is not
// touched.
void ProfileMenu::loadFromFileEnded(bool success, QSharedPointer<ProfileTree> tree)
{
    const QString failure = m_loadFromFileTask ? m_loadFromFileTask->failure() : QString();
    const QString file = m_loadFromFileTask ? m_loadFromFileTask->path() : m_currentPath;
    m_loadFromFileTask.clear();
    // Neither the file nor the model is to blame then: every answer the
    // switcher gave since the cable was pulled is a failure.
    if (connectionEnded()) {
        warnConnectionCutRead(false, file);
        return;
    }
    if (!success || !tree) {
        if (!failure.isEmpty()) {
            qCWarning(lcProfile).noquote() << "Profile" << file << "refused:" << failure;
            warn(tr("This profile cannot be restored", "warning dialog text"),
                 tr("\u201c%1\u201d cannot be restored because %2\nNothing was changed on the switcher.",
                    "warning dialog text. %1 is the file, %2 the reason")
                     .arg(QDir::toNativeSeparators(file), failure));
        }
        return;
    }
    checkFile(*tree);
    if (!m_switcher)
        return;
    m_pendingTree = tree;
    itemsDialog()->showForTree(tree, false);
}

// A name the user could type must not fail because of the stamp the save
// adds: the user's part gives way until the whole name fits the limit.
QString ProfileMenu::timeStampedPath(const QString& chosen, const QDateTime& now)
{
    const QFileInfo info(chosen);
    QString base = info.baseName();
    QString suffix = info.suffix();
    if (suffix.isEmpty())
        suffix = QStringLiteral("xml");
    const QString stamp = now.toString(QStringLiteral("yyyy-MM-dd hh-mm-ss"));
    const QString tail = QStringLiteral(" %1.%2").arg(stamp, suffix);
    const QString fitted = fitFileName(base, tail, profileFileNameLimit());
    base = fitted.left(fitted.size() - tail.size()).trimmed();
    return QStringLiteral("%1/%2%3%4.%5")
        .arg(info.path(), base, base.isEmpty() ? QString() : QStringLiteral(" "), stamp, suffix);
}

QString ProfileMenu::withoutTimeStamp(const QString& path)
{
    static const QRegularExpression stamp(
        QStringLiteral("\\A(?:(.*)( 20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}-[0-9]{2}-[0-9]{2})(\\.xml))\\z"));
    const QRegularExpressionMatch m = stamp.match(path);
    return m.hasMatch() ? m.captured(1) + m.captured(3) : path;
}

void ProfileMenu::onItemsDialogButtonClicked(int id)
{
    if (id == 1 && m_pendingTree && m_switcher) {
        m_lastErrorCount = 0;
        m_cancelling = false;
        m_disconnected = false;
        if (m_saveTask) {
            m_saveTask->disconnect(this);
            saveToFileEnded(false);
        }
        if (m_restoreTask) {
            m_restoreTask->disconnect(this);
            restoreToApiEnded(false);
        }
        if (m_mode == SaveMode || m_mode == SaveAsMode) {
            // Two saves in one second: the second takes the next free stamp.
            const QString path = firstFreeStampedPath(
                m_clock(), [this](const QDateTime& t) { return timeStampedPath(m_currentPath, t); },
                [](const QString& p) { return QFileInfo::exists(p); });
            m_runningTree = m_pendingTree;
            auto* task = new ProfileTaskSaveToFile(m_pendingTree, path, m_switcher.get());
            m_saveTask = holdTask(task);
            // A report the task sent before it was dropped (a disconnect, a
            // cancel) arrives after its end: it is no longer news.
            connect(task, &ProfileTaskSaveToFile::progressChanged, this, [this, task](float progress) {
                if (m_saveTask.data() == task)
                    saveTaskProgress(progress);
            });
            // An end already queued when the task was dropped is not a
            // second end.
            connect(task, &ProfileTask::ended, this, [this, task](bool ok, QSharedPointer<ProfileTree> tree) {
                if (m_saveTask.data() == task)
                    taskEnded(ok, tree, true);
            });
            Q_EMIT taskStatusChanged(Saving, 0.0f);
            task->start(QThread::InheritPriority);
        } else {
            m_runningTree = m_pendingTree;
            auto* task = new ProfileTaskRestoreToApi(m_pendingTree, m_currentPath, m_switcher.get());
            m_restoreTask = holdTask(task);
            connect(task, &ProfileTaskRestoreToApi::progressChanged, this, [this, task](float progress) {
                if (m_restoreTask.data() == task)
                    restoreTaskProgress(progress);
            });
            connect(task, &ProfileTask::ended, this, [this, task](bool ok, QSharedPointer<ProfileTree> tree) {
                if (m_restoreTask.data() == task)
                    taskEnded(ok, tree, false);
            });
            Q_EMIT taskStatusChanged(Restoring, 0.0f);
            task->start(QThread::InheritPriority);
        }
    }
    m_pendingTree.clear();
}

void ProfileMenu::saveTaskProgress(float progress) { Q_EMIT taskStatusChanged(Saving, progress); }

void ProfileMenu::restoreTaskProgress(float progress) { Q_EMIT taskStatusChanged(Restoring, progress); }

// A task that ran to its end but in which parts failed says so: the tree
// counts every failure its traversals reported. A cancelled task says so
// too, and neither is ever shown as complete.
void ProfileMenu::endStatus(bool success)
{
    Q_EMIT detailsOffered(!m_report.isEmpty());
    if (m_cancelling)
        Q_EMIT taskStatusChanged(Cancelled, 0.0f);
    else if (!success)
        Q_EMIT taskStatusChanged(Failed, 0.0f);
    else if (m_lastErrorCount > 0)
        Q_EMIT taskStatusChanged(Incomplete, 1.0f);
    else
        Q_EMIT taskStatusChanged(Complete, 1.0f);
    m_cancelling = false;
    m_disconnected = false;
    Q_EMIT taskStatusChanged(Idle, 0.0f);
}

// The details of an end. The first line is the cause when there is one
// (the disconnect, the file system's reason), so that the user goes after the
// real problem; then what was done, what failed and what the switcher did
// not have. Each part is listed once, in the list where it belongs.
void ProfileMenu::composeReport(bool success, const ProfileTree* tree, bool save)
{
    m_report.clear();
    m_reportTitle.clear();
    const int errors = tree ? tree->errorCount() : 0;
    const QStringList skipped = tree ? tree->skippedTexts() : QStringList();
    if (success && !m_cancelling && errors == 0 && skipped.isEmpty())
        return;
    const QString file = QDir::toNativeSeparators(m_currentPath);
    if (m_cancelling)
        m_reportTitle = save ? tr("Save cancelled") : tr("Restore cancelled");
    else if (!success)
        m_reportTitle = save ? tr("Save failed") : tr("Restore failed");
    else if (errors > 0)
        m_reportTitle = save ? tr("Save incomplete") : tr("Restore incomplete");
    else
        m_reportTitle = save ? tr("Save complete") : tr("Restore complete");
    const QString cause = tree ? tree->cause() : QString();
    if (m_disconnected || (tree && tree->isDisconnected()))
        m_report << tr("The switcher was disconnected.");
    else if (!cause.isEmpty())
        m_report << cause;
    else if (m_cancelling)
        m_report << (save ? tr("The save was cancelled.") : tr("The restore was cancelled."));
    if (save) {
        if (m_cancelling || !success)
            m_report << tr("Nothing was saved: the profile was not written, and any earlier file of the same name "
                           "is unchanged.");
        else if (errors > 0)
            m_report << tr("The profile was written, but not all of the switcher's state is in it.");
    } else if (tree) {
        const QStringList done = tree->restoredParts();
        const QStringList notDone = tree->unrestoredParts();
        m_report << tr("From \u201c%1\u201d:").arg(QFileInfo(file).fileName());
        m_report << (done.isEmpty() ? tr("Restored: nothing.")
                                    : tr("Restored: %1.").arg(done.join(QStringLiteral(", "))));
        if (!notDone.isEmpty())
            m_report << tr("Not restored: %1.").arg(notDone.join(QStringLiteral(", ")));
        int mediaDone = 0, mediaTotal = 0;
        if (profileMediaRestoreCount(*tree, mediaDone, mediaTotal) && mediaDone < mediaTotal)
            m_report << tr("Media pool: %1 of %2 stills and clips restored.").arg(mediaDone).arg(mediaTotal);
    }
    if (!skipped.isEmpty())
        m_report
            << tr("Skipped, because this switcher does not have them: %1.").arg(skipped.join(QStringLiteral(", ")));
    if (errors > 0) {
        // The same failure of many items is listed once, with its count.
        m_report << tr("What failed (%1):").arg(errors);
        QStringList texts;
        QList<int> counts;
        for (const QString& text : tree->failureTexts()) {
            const int at = texts.indexOf(text);
            if (at >= 0) {
                ++counts[at];
            } else {
                texts << text;
                counts << 1;
            }
        }
        for (int i = 0; i < texts.size(); ++i)
            m_report << (counts[i] > 1 ? tr("%1 (%2 times)").arg(texts[i]).arg(counts[i]) : texts[i]);
    }
}

void ProfileMenu::taskEnded(bool success, QSharedPointer<ProfileTree> tree, bool save)
{
    m_lastErrorCount = tree ? tree->errorCount() : 0;
    if (m_lastErrorCount > 0)
        for (const QString& text : tree->errorTexts())
            qCWarning(lcProfile).noquote() << text;
    // A disconnect the task saw ends it as one the menu was told of.
    if (tree && tree->isDisconnected()) {
        m_disconnected = true;
        m_cancelling = true;
    }
    composeReport(success, tree.data(), save);
    for (const QString& line : m_report)
        qCInfo(lcProfile).noquote() << line;
    m_runningTree.clear();
    if (save)
        saveToFileEnded(success);
    else
        restoreToApiEnded(success);
}

// A cancelled save leaves no name for a later plain "Save" to go on with:
// the user did not save under it.
void ProfileMenu::saveToFileEnded(bool success)
{
    const bool cancelled = m_cancelling;
    endStatus(success);
    m_saveTask.clear();
    if (!cancelled)
        m_lastSavedPath = m_currentPath;
}

void ProfileMenu::restoreToApiEnded(bool success)
{
    endStatus(success);
    m_restoreTask.clear();
    m_lastSavedPath = withoutTimeStamp(m_currentPath);
}

// ---------------------------------------------------------------- indicator

ProfileIndicator::ProfileIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(215, 35);
    m_caption = new QLabel(this);
    m_caption->setGeometry(0, 10, 95, 20);
    m_caption->setAlignment(Qt::AlignRight);
    m_caption->setFont(programFont(6, 1));
    QPalette captionPalette = m_caption->palette();
    captionPalette.setColor(QPalette::WindowText, QColor(0x87, 0x87, 0x87));
    m_caption->setPalette(captionPalette);

    m_progress = new QLabel(this);
    m_progress->setGeometry(80, 10, 110, 20);
    m_progress->setAlignment(Qt::AlignRight);
    QPalette progressPalette = m_progress->palette();
    progressPalette.setColor(QPalette::WindowText, QColor(0xb7, 0xb7, 0xb7));
    m_progress->setPalette(progressPalette);
    m_fading = {m_caption, m_progress};

    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("CancelButton"));
    m_cancel->setText(QStringLiteral("x"));
    m_cancel->setToolTip(QStringLiteral("Cancel"));
    m_cancel->setGeometry(195, 10, 16, 16);
    m_cancel->setFocusPolicy(Qt::NoFocus);
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // The end comes once the task's thread has stopped; until then the
        // footer says the cancel was taken.
        m_cancelRequested = true;
        m_progress->setText(QStringLiteral("Cancelling\u2026"));
        m_cancel->hide();
        Q_EMIT cancelPressed();
    });

    m_details = new QPushButton(this);
    m_details->setObjectName(QStringLiteral("DetailsButton"));
    m_details->setText(QStringLiteral("?"));
    m_details->setToolTip(QStringLiteral("What was not done"));
    m_details->setGeometry(195, 10, 16, 16);
    m_details->setFocusPolicy(Qt::NoFocus);
    m_details->hide();
    connect(m_details, &QPushButton::clicked, this, &ProfileIndicator::detailsPressed);

    m_fade = new QPropertyAnimation(this, "opacity", this);
    m_fade->setDuration(12000);
    m_fade->setKeyValueAt(0.8333333f, 1.0f);
    m_fade->setKeyValueAt(1.0, 0.0f);

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &ProfileIndicator::timeout);
}

QString ProfileIndicator::caption() const { return m_caption->text(); }

void ProfileIndicator::setDetailsOffered(bool offered) { m_detailsOffered = offered; }
QString ProfileIndicator::progressText() const { return m_progress->text(); }
bool ProfileIndicator::isTimerActive() const { return m_timer->isActive(); }

void ProfileIndicator::setOpacity(float value)
{
    m_opacity = value;
    for (QLabel* label : m_fading) {
        QPalette pal = label->palette();
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
            QColor colour = pal.color(group, foregroundRole());
            colour.setAlphaF(qBound(0.0f, value, 1.0f));
            pal.setColor(group, foregroundRole(), colour);
        }
        label->setPalette(pal);
    }
}

void ProfileIndicator::update(ProfileMenu::TaskStatus status, float progress)
{
    switch (status) {
    case ProfileMenu::Restoring:
    case ProfileMenu::Saving:
        if (m_state != State(int(status)))
            m_cancelRequested = false;
        setState(State(int(status)));
        if (!m_cancelRequested)
            m_progress->setText(
                QStringLiteral("%1% Complete").arg(double(progress) * 100.0, 2, 'f', 0, QLatin1Char(' ')));
        break;
    case ProfileMenu::Complete:
    case ProfileMenu::Incomplete:
        if (m_state != Restoring && m_state != Saving)
            break;
        m_incomplete = status == ProfileMenu::Incomplete;
        m_cancelled = false;
        m_progress->setFont(programFont(6, 3));
        m_cancel->hide();
        m_timer->start(2000);
        m_state = m_state == Restoring ? RestoreEnding : SaveEnding;
        break;
    case ProfileMenu::Cancelled:
    case ProfileMenu::Failed: {
        // Shown at once and kept until the next task: a cancel or a
        // failure is never left looking like a task still running, nor
        // cleared as if nothing had happened.
        if (m_state != Restoring && m_state != Saving && m_state != SaveEnding && m_state != RestoreEnding)
            break;
        const bool save = m_state == Saving || m_state == SaveEnding;
        m_timer->stop();
        m_cancelled = status == ProfileMenu::Cancelled;
        m_incomplete = true;
        m_state = save ? SaveCompleteShown : RestoreCompleteShown;
        if (m_cancelled)
            showEnd(save ? QStringLiteral("Save Cancelled") : QStringLiteral("Restore Cancelled"), false);
        else
            showEnd(save ? QStringLiteral("Save Failed") : QStringLiteral("Restore Failed"), false);
        break;
    }
    default:
        break;
    }
}

// The end texts take the caption's room too, so the longest of them fits.
void ProfileIndicator::showEnd(const QString& text, bool fade)
{
    m_caption->clear();
    m_progress->setGeometry(0, 10, 190, 20);
    m_progress->setFont(programFont(6, 3));
    m_progress->setText(text);
    m_cancel->hide();
    setOpacity(1.0f);
    // A complete restore may still have left out what the switcher lacks.
    m_details->setVisible(!fade || m_detailsOffered);
    m_progress->setToolTip(!fade              ? QStringLiteral("Press ? for what was not done.")
                           : m_detailsOffered ? QStringLiteral("Press ? for what was skipped.")
                                              : QString());
    if (fade)
        m_fade->start();
}

void ProfileIndicator::setState(State s)
{
    if (s == m_state)
        return;
    if (m_state == SaveEnding || m_state == RestoreEnding)
        m_timer->stop();
    if (m_state == SaveCompleteShown || m_state == RestoreCompleteShown)
        m_fade->stop();
    switch (s) {
    case Idle:
        m_caption->clear();
        m_progress->clear();
        m_cancel->hide();
        m_details->hide();
        break;
    case Restoring:
    case Saving:
        m_caption->setText(s == Saving ? QStringLiteral("Saving:") : QStringLiteral("Restoring:"));
        setOpacity(1.0f);
        m_progress->setGeometry(80, 10, 110, 20);
        m_progress->setFont(programFont(6, 1));
        m_progress->setToolTip(QString());
        m_details->hide();
        m_cancel->show();
        break;
    case SaveCompleteShown:
    case RestoreCompleteShown:
        showEnd(s == SaveCompleteShown ? QStringLiteral("Save Complete") : QStringLiteral("Restore Complete"), true);
        break;
    case SaveEnding:
    case RestoreEnding:
        m_progress->setFont(programFont(6, 3));
        m_cancel->hide();
        m_timer->start(2000);
        break;
    }
    m_state = s;
}

// After the pause the end is shown. A save or restore in which parts failed
// says so, and the text stays until the next task instead of fading.
void ProfileIndicator::timeout()
{
    if (m_state != SaveEnding && m_state != RestoreEnding)
        return;
    const bool save = m_state == SaveEnding;
    m_timer->stop();
    if (m_incomplete)
        showEnd(save ? QStringLiteral("Save Incomplete") : QStringLiteral("Restore Incomplete"), false);
    else
        showEnd(save ? QStringLiteral("Save Complete") : QStringLiteral("Restore Complete"), true);
    m_state = save ? SaveCompleteShown : RestoreCompleteShown;
}
