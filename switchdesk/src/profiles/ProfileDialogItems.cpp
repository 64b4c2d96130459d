// The parts dialog: its fixed table of groups and items, the check boxes and
// group boxes built from it, and matching each profile node to its box.
#include "ProfileDialogItems.h"

#include "ProfileMediaPool.h"
#include "ProfileNode.h"
#include "ProgramFont.h"
#include "SwitcherPainter.h"
#include "UiColours.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMultiHash>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>

namespace {

// One group box of the dialog. The name and items serve twice: as the translation source for the
// captions and, untranslated, as the keys that showForTree compares with a node's group and item
// names, so changing one here also breaks that match.
struct GroupRow {
    const char* name;
    // Besides drawing the panel, this makes the first item a master box for the rest of the group.
    bool framed;
    QRect rect;
    QVector<const char*> items;
    // Divides the item index when the boxes are laid out, so it must be at least 1.
    int columns;
};

const char* const kMeItems[] = {"Program", "Preview", "Next Transition",  "Key 1",        "Key 2",
                                "Key 3",   "Key 4",   "Transition Style", "Fade To Black"};

// Puts the M/E's own box ahead of the nine shared parts. It has to come first because the
// constructor takes item 0 of a framed group as the master. The ten items fill two rows of five.
QVector<const char*> meItems(const char* first)
{
    QVector<const char*> items{first};
    for (const char* item : kMeItems)
        items << item;
    return items;
}

// Built on the first call and kept, so the returned reference stays valid.
const QVector<GroupRow>& groupTable()
{
    static const QVector<GroupRow> rows = {
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "M/E 1"), true, QRect(23, 110, 877, 92),
         meItems(QT_TRANSLATE_NOOP("ProfileCheckBoxNames", "M/E 1")), 5},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "M/E 2"), true, QRect(23, 210, 877, 92),
         meItems(QT_TRANSLATE_NOOP("ProfileCheckBoxNames", "M/E 2")), 5},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "Color"),
         false,
         QRect(23, 311, 344, 60),
         {"Color Generator 1", "Color Generator 2"},
         2},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "Downstream Key"),
         false,
         QRect(375, 310, 345, 60),
         {"Downstream Key 1", "Downstream Key 2"},
         2},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "SuperSource"), false, QRect(727, 310, 697, 60), {"SuperSource"}, 4},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "Media"),
         false,
         QRect(23, 396, 877, 60),
         {"Media Pool", "Media Player 1", "Media Player 2", "Media Player 3", "Media Player 4"},
         5},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "Audio"), false, QRect(23, 481, 168, 60), {"Audio Mixer"}, 1},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "Camera"), false, QRect(199, 481, 168, 60), {"Camera Settings"}, 1},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "Macro"), false, QRect(375, 481, 168, 60), {"Macros"}, 1},
        {QT_TRANSLATE_NOOP("ProfileGroupBoxDescs", "Other"),
         false,
         QRect(551, 481, 345, 60),
         {"Settings", "Auxiliary"},
         2},
    };
    return rows;
}

} // namespace

// ---------------------------------------------------------------- check box

ProfileCheckBox::ProfileCheckBox(const QString& name, QWidget* parent)
    : StyledCheckBox(QCoreApplication::translate("ProfileCheckBoxNames", name.toUtf8().constData()), parent),
      itemName(name)
{
    // Listens to clicked and not to stateChanged: setChecked does not emit clicked, so a tick set
    // by code never cascades.
    connect(this, &QAbstractButton::clicked, this, &ProfileCheckBox::onClicked);
}

// Disabled slaves keep their state, so a part that is not offered cannot become ticked this way.
// The cascade goes one level deep, because setChecked on a slave does not run the slave's own
// onClicked.
void ProfileCheckBox::onClicked(bool checked)
{
    for (ProfileCheckBox* slave : slaves)
        if (slave->isEnabled())
            slave->setChecked(checked);
}

// Clicking a slave, to tick or to untick it, clears this box. The other slaves keep their ticks,
// since setChecked does not emit clicked.
void ProfileCheckBox::onSlaveClicked(bool) { setChecked(false); }

// ---------------------------------------------------------------- group box

ProfileGroupBox::ProfileGroupBox(const QString& name, bool isFramed, QWidget* parent)
    : QWidget(parent), description(QCoreApplication::translate("ProfileGroupBoxDescs", name.toUtf8().constData())),
      groupName(name), framed(isFramed)
{}

void ProfileGroupBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (framed) {
        p.setOpacity(0.6);
        p.setPen(Qt::NoPen);
        p.setBrush(UiColours::footerBackground);
        p.drawRoundedRect(rect(), 5, 5);
        // The second fill is inset by one pixel on each side, which leaves the first showing as a
        // thin border.
        p.setBrush(UiColours::settingsLine);
        p.drawRoundedRect(rect().adjusted(1, 1, -1, -1), 4, 4);
        // Back to full opacity, or the caption would be drawn faded as well.
        p.setOpacity(1.0);
    }
    p.setFont(font());
    p.setPen(framed ? UiColours::captionGrey : UiColours::headerText);
    p.drawText(QPoint(12, 19), description);
}

// ---------------------------------------------------------------- dialog

ProfileDialogItems::ProfileDialogItems(QWidget* parent) : SwitcherModalDialog(parent)
{
    setFixedSize(923, 602);
    setFont(programFont(5, 2));
    QPalette pal = palette();
    pal.setBrush(QPalette::All, backgroundRole(), UiColours::settingsLine);
    setPalette(pal);

    // Kept out of m_checkBoxes, so it is neither matched to nodes nor counted when deciding
    // whether a part is chosen.
    m_selectAll = new ProfileCheckBox(QString(), this);
    m_selectAll->setText(tr("Select All", "profile dialog checkbox"));
    m_selectAll->setGeometry(32, 40, 150, 20);

    setEscapeButton(addButton(tr("Cancel", "profile dialog"), 0));
    // The caption stays empty until showForTree knows whether this is a save or a restore.
    m_accept = addButton(QString(), 1);
    connect(this, &SwitcherModalDialog::buttonClicked, this, &ProfileDialogItems::onButtonClicked);

    for (const GroupRow& row : groupTable()) {
        auto* box = new ProfileGroupBox(QString::fromLatin1(row.name), row.framed, this);
        box->setFont(programFont(5, 2));
        box->setGeometry(row.rect);
        ProfileCheckBox* master = nullptr;
        for (int i = 0; i < row.items.size(); ++i) {
            auto* check = new ProfileCheckBox(QString::fromLatin1(row.items[i]), box);
            // Fills the grid row by row. Item 7 in five columns lands in column 2, row 1: x = 9 +
            // 352 = 361, y = 33 + 30 = 63.
            check->setGeometry(9 + 176 * (i % row.columns), 33 + 30 * (i / row.columns), 150, 20);
            m_checkBoxes.append(check);
            // stateChanged also fires for ticks set by code, so the accept button and the media
            // warning follow a cascade from a master box.
            connect(check, &QCheckBox::stateChanged, this, &ProfileDialogItems::onCheckboxStateChange);
            connect(check, &QAbstractButton::clicked, m_selectAll, &ProfileCheckBox::onSlaveClicked);
            // Every box is a direct slave of Select All, including those under an M/E master,
            // because a cascade does not pass on through the master.
            m_selectAll->slaves.append(check);
            if (row.framed) {
                if (i == 0) {
                    master = check;
                } else {
                    connect(check, &QAbstractButton::clicked, master, &ProfileCheckBox::onSlaveClicked);
                    master->slaves.append(check);
                }
            }
        }
        m_groupBoxes.append(box);
    }
    // The lines run in the gaps between rows: the one at 383, for instance, lies between boxes
    // ending at 371 and the Media box starting at 396.
    m_separatorLines = {QLine(33, 70, 890, 70), QLine(33, 383, 890, 383), QLine(33, 469, 890, 469)};

    m_mediaWarning = new QLabel(this);
    m_mediaWarning->setObjectName(QStringLiteral("MediaWarning"));
    m_mediaWarning->setGeometry(200, 28, 690, 40);
    m_mediaWarning->setWordWrap(true);
    m_mediaWarning->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_mediaWarning->setFont(programFont(7, 1));
    // It quotes still and clip names: one that looks like markup reads as typed.
    m_mediaWarning->setTextFormat(Qt::PlainText);
    QPalette warningPalette = m_mediaWarning->palette();
    warningPalette.setColor(QPalette::WindowText, UiColours::accentOrange);
    m_mediaWarning->setPalette(warningPalette);
    m_mediaWarning->hide();
    hide();
}

// Looks a box up by its untranslated names, so the result does not depend on the interface
// language. Returns null when nothing matches.
ProfileCheckBox* ProfileDialogItems::checkBox(const QString& groupName, const QString& itemName) const
{
    for (ProfileGroupBox* group : m_groupBoxes)
        if (group->groupName == groupName)
            for (ProfileCheckBox* box : group->findChildren<ProfileCheckBox*>())
                if (box->itemName == itemName)
                    return box;
    return nullptr;
}

// Resets every box, then attaches the tree's nodes and ticks what is offered. A null tree is
// accepted and leaves all the boxes disabled. The boxes hold plain node pointers after this
// returns and onButtonClicked uses them, so the nodes must live until the dialog is answered.
void ProfileDialogItems::showForTree(QSharedPointer<ProfileTree> tree, bool save)
{
    const QString title = save ? tr("Save") : tr("Restore");
    setWindowTitle(title);
    m_accept->setText(title);
    // Unticking can emit stateChanged while m_save and the media list still hold the previous
    // showing's values; the explicit onCheckboxStateChange call below settles the result.
    for (ProfileCheckBox* box : m_checkBoxes) {
        box->setEnabled(false);
        box->setChecked(false);
        box->setToolTip(QString());
        box->nodes.clear();
    }
    m_save = save;
    // Empty when saving or without a tree, which keeps the warning hidden.
    m_mediaWithoutFiles = !save && tree ? profileMediaWithoutFiles(*tree) : QStringList();
    QMultiHash<QString, ProfileNode*> groups;
    if (tree)
        tree->groups(groups);
    for (ProfileGroupBox* group : m_groupBoxes) {
        const QList<ProfileNode*> nodes = groups.values(group->groupName);
        for (ProfileCheckBox* box : group->findChildren<ProfileCheckBox*>(QString(), Qt::FindDirectChildrenOnly)) {
            for (ProfileNode* node : nodes) {
                if (node->itemName() != box->itemName)
                    continue;
                box->nodes.append(node);
                // A part that will not restore (the connected switcher lacks
                // it) is shown, unticked, with the reason.
                const bool offered = node->isPresent() && (save || node->isRestorable());
                box->setEnabled(offered);
                box->setChecked(offered);
                // A node that is not present leaves its box disabled without a tool tip; the
                // reason is given only for a part the profile does contain.
                if (node->isPresent() && !offered)
                    box->setToolTip(tr("The connected switcher has no %1: this part of the profile cannot be "
                                       "restored.",
                                       "profile dialog")
                                        .arg(box->text()));
            }
        }
    }
    // Does not cascade, so the boxes that are not offered stay unticked.
    m_selectAll->setChecked(true);
    // Called directly because stateChanged fires only on a real change: with nothing offered and
    // all boxes already clear, no signal would arrive to update the accept button.
    onCheckboxStateChange(0);
    show();
    raise();
}

// A tree that offers no part at all (only the root's product and version)
// can still be saved or restored as it is; otherwise at least one offered
// part must be chosen.
void ProfileDialogItems::onCheckboxStateChange(int)
{
    bool anyChosen = false;
    bool anyOffered = false;
    for (ProfileCheckBox* box : m_checkBoxes) {
        anyOffered = anyOffered || box->isEnabled();
        anyChosen = anyChosen || (box->isEnabled() && box->isChecked());
    }
    m_accept->setEnabled(anyChosen || !anyOffered);
    updateMediaWarning();
}

void ProfileDialogItems::updateMediaWarning()
{
    const ProfileCheckBox* pool = checkBox(QStringLiteral("Media"), QStringLiteral("Media Pool"));
    // The warning matters only while the Media Pool part is really going to be restored, so
    // unticking that box hides it again.
    const bool shown = !m_save && !m_mediaWithoutFiles.isEmpty() && pool && pool->isEnabled() && pool->isChecked();
    if (shown) {
        // With six names the label shows four and "and 2 more", while the tool tip lists all six.
        // With exactly four nothing is added.
        const int listed = 4;
        QStringList names = m_mediaWithoutFiles.mid(0, listed);
        if (m_mediaWithoutFiles.size() > listed)
            names << tr("and %n more", "profile dialog media warning", m_mediaWithoutFiles.size() - listed);
        m_mediaWarning->setText(tr("Restoring clears the media pool. These media have no file in the profile "
                                   "and will be lost: %1",
                                   "profile dialog media warning")
                                    .arg(names.join(QStringLiteral(", "))));
        // A tool tip has no plain-text switch: the names go in as escaped
        // markup, one a line.
        m_mediaWarning->setToolTip(Qt::convertFromPlainText(m_mediaWithoutFiles.join(QLatin1Char('\n'))));
    }
    m_mediaWarning->setVisible(shown);
}

// Accepting only ever deselects nodes and never selects one, so they must arrive already selected.
// Any other button leaves the selection untouched; both ways the dialog is hidden.
void ProfileDialogItems::onButtonClicked(int id)
{
    if (id == 1) {
        for (ProfileCheckBox* box : m_checkBoxes) {
            bool keep = false;
            // A master is judged by its slaves and not by its own tick, which onSlaveClicked
            // clears at any slave click. If Key 1 of M/E 1 is unticked and Program stays ticked,
            // the M/E 1 box is clear but its nodes remain selected.
            if (!box->slaves.isEmpty()) {
                for (ProfileCheckBox* slave : box->slaves)
                    keep = keep || (slave->isEnabled() && slave->isChecked());
            } else {
                keep = box->isEnabled() && box->isChecked();
            }
            if (!keep)
                for (ProfileNode* node : box->nodes)
                    node->setSelected(false);
        }
    }
    hide();
}

void ProfileDialogItems::paintEvent(QPaintEvent* event)
{
    // The base class paints first, so the heading and the separator lines end up on top.
    SwitcherModalDialog::paintEvent(event);
    SwitcherPainter p(this);
    p->setFont(font());
    p.setPen(QPen(UiColours::headerText));
    p->drawText(QPoint(34, 99), tr("Switcher", "profile dialog"));
    p.setPen(QPen(UiColours::settingsLine));
    p.drawAlignedLines(m_separatorLines);
}
