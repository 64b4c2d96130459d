// The media player model (source, transport, the pool's still and clip
// names), one row of controls per player, and the palette that lists them.
#include "MediaPlayerPalette.h"

#include "SidebarButtons.h"
#include "SwitcherPainter.h"

#include <QCoreApplication>

namespace {
// The fixed third argument is Qt's disambiguation text, which takes part in the lookup, so
// changing it can lose translations filed under it. Without a translation the source text comes
// back.
QString mpText(const char* context, const char* text)
{
    return QCoreApplication::translate(context, text, "media player");
}
} // namespace

// Signals are connected before the sinks get their objects, so nothing they emit from then on is
// missed. Setup is all or nothing: either every clip has a callback and the list is filled, or
// releaseAll empties the model.
SidebarModelMediaPlayer::SidebarModelMediaPlayer(int mediaPlayerIndex, IQMXSwitcherMediaPool* mediaPool,
                                                 IQMXSwitcherMediaPlayer* mediaPlayer, QObject* parent)
    : QObject(parent), m_mediaPlayerIndex(mediaPlayerIndex), m_mediaPlayer(mediaPlayer)
{
    using M = SidebarModelMediaPlayer;
    // Single shot, and restarted by each name or validity change, so a burst of changes leads to
    // one rebuild of the list.
    m_updateTimer.setSingleShot(true);
    connect(&m_updateTimer, &QTimer::timeout, this, &M::updateMediaList);
    connect(&m_stillsCallback, &APIStillsCallback::nameChanged, this, &M::onStillNameChanged);
    connect(&m_stillsCallback, &APIStillsCallback::validChanged, this, &M::onStillValidChanged);

    m_mediaPlayerCallback = new APIMediaPlayerCallback(mediaPlayer);
    connect(m_mediaPlayerCallback, &APIMediaPlayerCallback::sourceChanged, this, &M::onSourceChanged);
    connect(m_mediaPlayerCallback, &APIMediaPlayerCallback::playingChanged, this, &M::playingChanged);
    connect(m_mediaPlayerCallback, &APIMediaPlayerCallback::atBeginningChanged, this, &M::onAtBeginningChanged);
    connect(m_mediaPlayerCallback, &APIMediaPlayerCallback::loopChanged, this, &M::loopingChanged);

    std::uint32_t clipCount = 0, stillCount = 0;
    COMPtr<IQMXSwitcherStills> stills;
    // The chain stops at the first failed call (negative results are failures), and a null pool
    // fails at once. The counts are used only if the whole chain held.
    bool ok = mediaPool && mediaPool->GetClipCount(&clipCount) >= 0 &&
              mediaPool->GetStills(stills.releaseAndGetAddressOf()) >= 0 && stills &&
              stills->GetCount(&stillCount) >= 0;
    for (std::uint32_t i = 0; ok && i < clipCount; ++i) {
        COMPtr<IQMXSwitcherClip> clip;
        if (mediaPool->GetClip(i, clip.releaseAndGetAddressOf()) < 0 || !clip) {
            ok = false;
            break;
        }
        // One callback per clip, appended in clip order: onSourceChanged looks a clip up by using
        // its index as the position in this list.
        auto* callback = new APIClipCallback;
        connect(callback, &APIClipCallback::nameChanged, this, &M::onClipNameChanged);
        connect(callback, &APIClipCallback::validChanged, this, &M::onClipValidChanged);
        callback->setObject(clip.get());
        m_clipCallbacks << callback;
    }
    if (!ok) {
        // Such a model only ever reports its name.
        releaseAll();
        return;
    }
    m_stillsCallback.setObject(stills.get());
    // Clips come first, then stills, and the position here is also the row in the combo box. With
    // 2 clips and 20 stills, clips take rows 0 to 1 and stills rows 2 to 21.
    for (std::uint32_t i = 0; i < clipCount; ++i)
        m_entries.append({qmxMediaPlayerSourceTypeClip, i, QString()});
    for (std::uint32_t i = 0; i < stillCount; ++i)
        m_entries.append({qmxMediaPlayerSourceTypeStill, i, QString()});
}

SidebarModelMediaPlayer::~SidebarModelMediaPlayer() { releaseAll(); }

// Leaves m_mediaPlayer null, which flush and the user slots test before they touch the switcher.
// Pointers and lists are reset as well, so the destructor can run this again after a failed setup.
void SidebarModelMediaPlayer::releaseAll()
{
    m_entries.clear();
    m_mediaPlayer.release();
    delete m_mediaPlayerCallback;
    m_mediaPlayerCallback = nullptr;
    m_stillsCallback.setObject(nullptr);
    qDeleteAll(m_clipCallbacks);
    m_clipCallbacks.clear();
}

std::uint32_t SidebarModelMediaPlayer::countOf(QMXSwitcherMediaPlayerSourceType type) const
{
    std::uint32_t n = 0;
    for (const MediaListEntry& e : m_entries)
        n += e.type == type ? 1 : 0;
    return n;
}

// Turns a type and an index within that type into a list row. With 2 clips, still 0 is found at
// row 2; a pair that is not listed gives -1.
int SidebarModelMediaPlayer::positionOf(QMXSwitcherMediaPlayerSourceType type, std::uint32_t index) const
{
    for (int i = 0; i < m_entries.size(); ++i)
        if (m_entries[i].type == type && m_entries[i].index == index)
            return i;
    return -1;
}

// Sends everything a newly connected row of controls needs, so it has to run after the connections
// are made. The name goes out even when setup failed.
void SidebarModelMediaPlayer::flush()
{
    Q_EMIT nameChanged(mpText("SidebarModelMediaPlayer", "Player %1").arg(m_mediaPlayerIndex + 1));
    if (!m_mediaPlayer)
        return;
    m_mediaPlayerCallback->flush();
    m_stillsCallback.flush();
    for (APIClipCallback* c : qAsConst(m_clipCallbacks))
        c->flush();
    // Changes reported so far may have armed the timer. The list is sent right now, so the delayed
    // pass would only send it a second time.
    m_updateTimer.stop();
    updateMediaList();
}

// Converts the switcher's source into a list row: with 2 clips, still 3 becomes row 5. A source
// that is not in the list leaves the current entry and the controls as they were.
void SidebarModelMediaPlayer::onSourceChanged(QMXSwitcherMediaPlayerSourceType type, uint32_t index)
{
    if (index >= countOf(type))
        return;
    const int pos = positionOf(type, index);
    if (pos < 0)
        return;
    m_currentEntry = pos;
    Q_EMIT mediaChanged(pos);
    // The enabled state has to go out before the transport states, because the controls drop
    // setAtBegin and setPlaying while they are disabled.
    if (type == qmxMediaPlayerSourceTypeClip) {
        COMPtr<IQMXSwitcherClip> clip =
            int(index) < m_clipCallbacks.size() ? m_clipCallbacks[int(index)]->object() : COMPtr<IQMXSwitcherClip>();
        BOOL valid = 0;
        if (clip && clip->IsValid(&valid) >= 0)
            Q_EMIT controlsEnabledChanged(valid != 0);
        // Both states are read afresh, since changes reported while a still was selected were
        // dropped by the disabled controls.
        BOOL state = 0;
        if (m_mediaPlayer->GetAtBeginning(&state) >= 0)
            Q_EMIT atBeginChanged(state != 0);
        if (m_mediaPlayer->GetPlaying(&state) >= 0)
            Q_EMIT playingChanged(state != 0);
    } else {
        Q_EMIT controlsEnabledChanged(false);
    }
}

void SidebarModelMediaPlayer::onAtBeginningChanged(bool isAtBeginning) { Q_EMIT atBeginChanged(isAtBeginning); }

void SidebarModelMediaPlayer::onStillNameChanged(int index, const QString& name)
{
    // A negative index must not reach the cast: -1 would become 4294967295.
    if (index >= 0)
        onSourceNameChanged(qmxMediaPlayerSourceTypeStill, uint32_t(index), name);
}

void SidebarModelMediaPlayer::onClipNameChanged(uint32_t index, const QString& name)
{
    onSourceNameChanged(qmxMediaPlayerSourceTypeClip, index, name);
}

void SidebarModelMediaPlayer::onSourceNameChanged(QMXSwitcherMediaPlayerSourceType type, uint32_t index,
                                                  const QString& name)
{
    const int pos = positionOf(type, index);
    if (pos < 0)
        return;
    m_entries[pos].name = name;
    // Starting a running timer begins its 15 ms again. Names arriving at 0, 10 and 20 ms give one
    // rebuild at about 35 ms.
    m_updateTimer.start(15);
}

void SidebarModelMediaPlayer::onClipValidChanged(uint32_t index, bool isValid)
{
    onValidChanged(qmxMediaPlayerSourceTypeClip, index, isValid);
}

void SidebarModelMediaPlayer::onStillValidChanged(int index, bool isValid)
{
    if (index >= 0)
        onValidChanged(qmxMediaPlayerSourceTypeStill, uint32_t(index), isValid);
}

// Handles two separate effects: an entry that turns invalid loses its name in the list, and a
// change to the selected entry also reaches the controls.
void SidebarModelMediaPlayer::onValidChanged(QMXSwitcherMediaPlayerSourceType type, uint32_t index, bool isValid)
{
    const int pos = positionOf(type, index);
    if (pos >= 0 && !isValid) {
        // With the name empty, updateMediaList falls back to the bare label, such as "Clip 3".
        m_entries[pos].name.clear();
        m_updateTimer.start(15);
    }
    // Only the selected entry affects the controls. For a clip they are enabled first, so that the
    // begin state sent after it is not dropped.
    if (m_currentEntry >= 0 && m_currentEntry == pos && m_mediaPlayer) {
        if (type == qmxMediaPlayerSourceTypeClip)
            Q_EMIT controlsEnabledChanged(isValid);
        BOOL atBegin = 0;
        if (m_mediaPlayer->GetAtBeginning(&atBegin) >= 0)
            Q_EMIT atBeginChanged(atBegin != 0);
    }
}

// Builds one text per entry in the order of m_entries. That order must be kept, as
// userChangedMedia uses the chosen row directly as an index into m_entries.
void SidebarModelMediaPlayer::updateMediaList()
{
    QStringList texts;
    for (const MediaListEntry& e : qAsConst(m_entries)) {
        QString label;
        if (e.type == qmxMediaPlayerSourceTypeClip)
            label = mpText("SidebarModelMediaPlayer", "Clip");
        else if (e.type == qmxMediaPlayerSourceTypeStill)
            label = mpText("SidebarModelMediaPlayer", "Still");
        // Indices count from 0 but are shown from 1: a still with index 3 named "Logo" reads
        // "Still 4: Logo".
        QString text = QStringLiteral("%1 %2").arg(label).arg(e.index + 1);
        if (!e.name.isEmpty())
            text += QStringLiteral(": %1").arg(e.name);
        texts << text;
    }
    Q_EMIT mediaListChanged(texts);
    // The selected row is sent again after the texts, so that it is set against the new list.
    if (m_currentEntry >= 0)
        Q_EMIT mediaChanged(m_currentEntry);
}

void SidebarModelMediaPlayer::userChangedMedia(int mediaIndex)
{
    // After a failed setup there is no player and no entry, so the choice ends here.
    if (!m_mediaPlayer || mediaIndex < 0 || mediaIndex >= m_entries.size())
        return;
    m_mediaPlayer->SetSource(m_entries[mediaIndex].type, m_entries[mediaIndex].index);
    // The list shows the choice already, and a source the switcher refused
    // or kept brings no notice: show the one it holds.
    QMXSwitcherMediaPlayerSourceType type{};
    std::uint32_t index = 0;
    // Going through onSourceChanged updates m_currentEntry and the transport controls along with
    // the list, just as a notice from the switcher does.
    if (m_mediaPlayer->GetSource(&type, &index) >= 0)
        onSourceChanged(type, index);
}

// The play and loop buttons light or darken themselves when clicked: each
// press ends with the state the switcher then holds.
void SidebarModelMediaPlayer::userPressedPlay()
{
    BOOL playing = 0;
    if (!m_mediaPlayer || m_mediaPlayer->GetPlaying(&playing) < 0)
        return;
    // The new value is the opposite of what the switcher just reported, not of how the button
    // looks, so a button that is out of step cannot send the wrong command.
    m_mediaPlayer->SetPlaying(playing ? 0 : 1);
    if (m_mediaPlayer->GetPlaying(&playing) >= 0)
        Q_EMIT playingChanged(playing != 0);
}

// Works like userPressedPlay: if the first read fails nothing is written, and if the second fails
// no state is emitted.
void SidebarModelMediaPlayer::userPressedLoop()
{
    BOOL loop = 0;
    if (!m_mediaPlayer || m_mediaPlayer->GetLoop(&loop) < 0)
        return;
    m_mediaPlayer->SetLoop(loop ? 0 : 1);
    if (m_mediaPlayer->GetLoop(&loop) >= 0)
        Q_EMIT loopingChanged(loop != 0);
}

void SidebarModelMediaPlayer::userPressedNext()
{
    std::uint32_t frame = 0;
    // The frame is read on each press, so a step starts from where the switcher stands, not from a
    // remembered position.
    if (m_mediaPlayer && m_mediaPlayer->GetClipFrame(&frame) >= 0)
        m_mediaPlayer->SetClipFrame(frame + 1);
}

void SidebarModelMediaPlayer::userPressedPrev()
{
    std::uint32_t frame = 0;
    // Frame 0 stays 0; subtracting from the unsigned 0 would wrap to 4294967295.
    if (m_mediaPlayer && m_mediaPlayer->GetClipFrame(&frame) >= 0)
        m_mediaPlayer->SetClipFrame(frame > 0 ? frame - 1 : 0);
}

void SidebarModelMediaPlayer::userPressedAtStart()
{
    if (m_mediaPlayer)
        m_mediaPlayer->SetAtBeginning();
}

// ---------------------------------------------------------------- controls

namespace {
// The button starts without a picture and so without a fixed size; setPixmaps gives it the size of
// the "Default" picture. The last constructor argument makes its clickable area round.
SidebarWidgetPixmapButton* makeTransportButton(QWidget* parent, const QString& name)
{
    auto* b = new SidebarWidgetPixmapButton(parent, SwitcherPixmap(), true);
    // The second argument puts a new %1 into the result for the state to fill. For "play" this
    // gives ":/Sidebar_MP_play%1.png", and pm("Push") then yields ":/Sidebar_MP_playPush.png".
    const QString path = QStringLiteral(":/Sidebar_MP_%1%2").arg(name, QStringLiteral("%1.png"));
    auto pm = [&](const char* state) { return SwitcherPixmap(path.arg(QLatin1String(state))); };
    b->setPixmaps(pm("Default"), pm("Push"));
    b->setCheckedPixmaps(pm("Active"), pm("Push"));
    b->setHoverPixmap(pm("Hover"));
    b->setDisabledPixmap(pm("Disabled"));
    return b;
}
} // namespace

// This object is no widget itself. The label, buttons and combo box are children of the palette,
// which owns them, and layoutGroup places them in the palette's coordinates.
SidebarWidgetMediaPlayerControls::SidebarWidgetMediaPlayerControls(SidebarWidgetMediaPlayers* parent) : QObject(parent)
{
    using C = SidebarWidgetMediaPlayerControls;
    m_nameLabel = new SidebarWidgetLabel(SidebarWidgetLabel::SubSectionTitle, parent);
    m_nameLabel->setText(mpText("SidebarWidgetMediaPlayerControls", "Untitled"));
    m_atStart = makeTransportButton(parent, QStringLiteral("back_to_start"));
    m_play = makeTransportButton(parent, QStringLiteral("play"));
    m_prev = makeTransportButton(parent, QStringLiteral("back"));
    m_next = makeTransportButton(parent, QStringLiteral("forward"));
    m_loop = makeTransportButton(parent, QStringLiteral("loop"));
    // A playing player shows the pause symbol.
    m_play->setCheckedPixmaps(SwitcherPixmap(QStringLiteral(":/Sidebar_MP_pause_Active.png")),
                              SwitcherPixmap(QStringLiteral(":/Sidebar_MP_playPush.png")));
    m_mediaCombo = new SidebarWidgetComboBox(parent);
    m_mediaLabel = new SidebarWidgetLabel(SidebarWidgetLabel::Text, parent);
    m_mediaLabel->setText(mpText("SidebarWidgetMediaPlayerControls", "Media:"));

    // The transport buttons act on pressed, so the command goes out as the button goes down,
    // without waiting for the release.
    connect(m_atStart, &QAbstractButton::pressed, this, &C::atStartPressed);
    connect(m_play, &QAbstractButton::pressed, this, &C::playPressed);
    connect(m_prev, &QAbstractButton::pressed, this, &C::prevPressed);
    connect(m_next, &QAbstractButton::pressed, this, &C::nextPressed);
    connect(m_loop, &QAbstractButton::pressed, this, &C::loopPressed);
    // QComboBox emits activated for a choice by the user, not for a row set by code.
    connect(m_mediaCombo, QOverload<int>::of(&QComboBox::activated), this, &C::onMediaIndexChanged);
}

// Enabling also turns on the two step buttons, even for a playing clip. A setPlaying that follows
// turns them off again, which is why the enabled state must come first.
void SidebarWidgetMediaPlayerControls::setControlsEnabled(bool enabled)
{
    m_controlsEnabled = enabled;
    for (SidebarWidgetPixmapButton* b : {m_play, m_loop, m_prev, m_next, m_atStart})
        b->setEnabled(enabled);
}

void SidebarWidgetMediaPlayerControls::setName(const QString& name) { m_nameLabel->setText(name); }

// Stepping is possible only while stopped. Without the check, setPlaying(false) would enable the
// step buttons on a row whose controls are off.
void SidebarWidgetMediaPlayerControls::setPlaying(bool playing)
{
    if (!m_controlsEnabled)
        return;
    m_play->setCheckedState(playing);
    m_prev->setEnabled(!playing);
    m_next->setEnabled(!playing);
}

void SidebarWidgetMediaPlayerControls::setLooping(bool looping)
{
    if (m_controlsEnabled)
        m_loop->setCheckedState(looping);
}

void SidebarWidgetMediaPlayerControls::setAtBegin(bool atBegin)
{
    if (m_controlsEnabled)
        m_atStart->setCheckedState(atBegin);
}

void SidebarWidgetMediaPlayerControls::setMedia(int mediaIndex)
{
    // Signals are blocked so that a row set by the model is not reported back as a choice. The
    // former state is restored, not simply cleared, in case the caller had already blocked them.
    const bool was = m_mediaCombo->blockSignals(true);
    m_mediaCombo->setCurrentIndex(mediaIndex);
    m_mediaCombo->blockSignals(was);
}

void SidebarWidgetMediaPlayerControls::setMediaList(const QStringList& mediaList) { m_mediaCombo->setItems(mediaList); }

void SidebarWidgetMediaPlayerControls::onMediaIndexChanged(int index)
{
    // A combo box uses -1 for no selection, which is no row the model could select.
    if (index >= 0)
        Q_EMIT mediaChanged(index);
}

void SidebarWidgetMediaPlayerControls::layoutGroup(int top)
{
    m_nameLabel->move(16, top);
    const int row = top + m_nameLabel->height() + 15;
    m_atStart->move(17, row);
    // right() is the last pixel inside the rectangle, so + 1 steps past it and 19 is the gap. A
    // button at 17 that is 24 wide ends at 40, and the next starts at 60.
    m_prev->move(m_atStart->geometry().right() + 1 + 19, row);
    m_play->move(m_prev->geometry().right() + 1 + 19, row - 6);
    m_next->move(m_play->geometry().right() + 1 + 19, row);
    m_loop->move(m_next->geometry().right() + 1 + 19, row);
    // The media row sits at a fixed distance from the group's top and does not follow the name
    // label's height.
    m_mediaLabel->setGeometry(16, top + 93, 80, 21);
    m_mediaCombo->setGeometry(110, top + 93, 178, 25);
}

// ---------------------------------------------------------------- palette

SidebarWidgetMediaPlayers::SidebarWidgetMediaPlayers(QWidget* parent) : SidebarWidgetBase(parent)
{
    // The combo box ends at 110 + 178 = 288, which leaves 16 pixels on the right, matching the
    // labels' left margin.
    setFixedWidth(304);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_NoSystemBackground);
    m_border = new SidebarWidgetBorder(this, true);
}

// Builds one row of controls per model and joins the two in both directions. No values are sent
// here, so the rows fill when the models are flushed afterwards. Call it once: rows are appended,
// while height and lines are counted from this list alone.
void SidebarWidgetMediaPlayers::connectToModels(const QList<SidebarModelMediaPlayer*>& models)
{
    using C = SidebarWidgetMediaPlayerControls;
    using M = SidebarModelMediaPlayer;
    for (int i = 0; i < models.size(); ++i) {
        auto* c = new C(this);
        M* m = models[i];
        connect(c, &C::atStartPressed, m, &M::userPressedAtStart);
        connect(c, &C::loopPressed, m, &M::userPressedLoop);
        connect(c, &C::mediaChanged, m, &M::userChangedMedia);
        connect(c, &C::playPressed, m, &M::userPressedPlay);
        connect(c, &C::prevPressed, m, &M::userPressedPrev);
        connect(c, &C::nextPressed, m, &M::userPressedNext);
        connect(m, &M::controlsEnabledChanged, c, &C::setControlsEnabled);
        connect(m, &M::nameChanged, c, &C::setName);
        connect(m, &M::atBeginChanged, c, &C::setAtBegin);
        connect(m, &M::loopingChanged, c, &C::setLooping);
        connect(m, &M::playingChanged, c, &C::setPlaying);
        connect(m, &M::mediaChanged, c, &C::setMedia);
        connect(m, &M::mediaListChanged, c, &C::setMediaList);
        if (i > 0)
            m_border->addLine(149 * i);
        m_controls << c;
    }
    // Each player takes 149 pixels. Three give dividing lines at 149 and 298 and a height of 448.
    // The same 149 is used in layoutWidget and must change with it.
    setFixedHeight(149 * models.size() + 1);
    layoutWidget();
    // Children made after the palette is shown stay hidden until told.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->show();
}

void SidebarWidgetMediaPlayers::layoutWidget()
{
    // The groups start at 16, 165, 314 and so on, 16 pixels below the top or the dividing line.
    for (int i = 0; i < m_controls.size(); ++i)
        m_controls[i]->layoutGroup(16 + 149 * i);
}
