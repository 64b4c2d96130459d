#include "ProfileMenu.h"

#include "Settings.h"
#include "UiColours.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

ProfileTree::~ProfileTree() = default;

ProfileMenu::ProfileMenu(QWidget* window, QMenu* fileMenu) : QObject(window), m_window(window)
{
    qRegisterMetaType<ProfileMenu::TaskStatus>("ProfileMenu::TaskStatus");
    m_restore = new QAction(tr("Restore"), this);
    m_save = new QAction(tr("Save"), this);
    m_saveAs = new QAction(tr("Save As"), this);
    m_autosave = new QAction(tr("Autosave"), this);
    m_autosave->setCheckable(true);
    m_autosave->setChecked(Settings::instance()->getProfileAutosave());
    connect(m_autosave, &QAction::toggled, Settings::instance(), &Settings::setProfileAutosave);
    for (QAction* action : {m_restore, m_save, m_saveAs, m_autosave})
        fileMenu->addAction(action);
    setSwitcher(nullptr);
}

ProfileMenu::~ProfileMenu()
{
    cleanUp();
}

QList<QAction*> ProfileMenu::actions() const
{
    return {m_restore, m_save, m_saveAs, m_autosave};
}

void ProfileMenu::setSwitcher(IQMXSwitcher* switcher)
{
    m_switcher = com::Ref<IQMXSwitcher>(switcher);
    const bool enabled = switcher != nullptr;
    m_restore->setEnabled(enabled);
    m_save->setEnabled(enabled);
    m_saveAs->setEnabled(enabled);
    if (!switcher)
        cleanUp();
}

void ProfileMenu::cleanUp()
{
    // No profile task runs yet, so there is nothing to end.
}

void ProfileMenu::onDisconnect()
{
    cleanUp();
}

ProfileIndicator::ProfileIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(150, 40);
}

void ProfileIndicator::update(ProfileMenu::TaskStatus status, float progress)
{
    m_status = status;
    m_progress = progress;
    QWidget::update();
}

void ProfileIndicator::paintEvent(QPaintEvent*)
{
    if (m_status != ProfileMenu::Restoring && m_status != ProfileMenu::Saving)
        return;
    QPainter p(this);
    const QRect bar(10, height() / 2 - 3, width() - 40, 6);
    p.fillRect(bar, UiColours::wellBlack);
    p.fillRect(QRect(bar.left(), bar.top(), qRound(bar.width() * qBound(0.0f, m_progress, 1.0f)), bar.height()),
               UiColours::accentOrange);
}

void ProfileIndicator::mousePressEvent(QMouseEvent* event)
{
    if (m_status == ProfileMenu::Restoring || m_status == ProfileMenu::Saving)
        Q_EMIT cancelPressed();
    event->accept();
}
