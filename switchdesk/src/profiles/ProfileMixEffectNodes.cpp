// The mix-effect blocks' profile nodes: the enum tables of transition and key
// settings, the blocks and each block's parts, transition parameters for the
// five styles, and the upstream keys with their parameters.
#include "ProfileMixEffectNodes.h"

#include "ProfileTopLevel.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QWaitCondition>
#include <QXmlStreamAttribute>

#include <atomic>

namespace {
// The array size of five takes exactly four letters and the terminating zero, so a code of another
// length does not compile.
constexpr std::uint32_t C(const char (&s)[5]) { return qmxFourCC(s); }
// Shared by the whole process and atomic, since setDveWaitMs may write it while a task thread is
// waiting. The wait loads it anew for each key, so a change takes effect from the next key on.
std::atomic<int> g_dveWaitMs{kProfileDveWaitMs};
} // namespace

// Pairs of the switcher's value and the profile's word for it. The two style properties, current
// and next, share this table, so a changed word changes both attributes.
const ProfilePropertyEnumEntry kProfileTransitionStyles[] = {
    {C("mixx"), "Mix"}, {C("dipp"), "Dip"}, {C("wipe"), "Wipe"}, {C("dvee"), "DVE"}, {C("stng"), "Stinger"},
};
// The table is handed on as a pointer, which carries no length: this number must be raised
// together with the table or the new last entries are not seen.
const uint kProfileTransitionStyleCount = 5;

// Bit values, not a running number: a selection is their sum, so Background with Key2 is 1 + 4 =
// 5. The key with the zero-based index k has the bit 2 << k, a relation the code below computes
// itself instead of looking it up here.
const ProfilePropertyEnumEntry kProfileTransitionSelection[] = {
    {1, "Background"}, {2, "Key1"}, {4, "Key2"}, {8, "Key3"}, {16, "Key4"},
};
const uint kProfileTransitionSelectionCount = 5;

// Used by the wipe transition under the attribute "pattern" and by the pattern key under "style";
// a word changed here changes both.
const ProfilePropertyEnumEntry kProfilePatternStyles[] = {
    {C("ltrb"), "LeftToRightBar"},   {C("ttbb"), "TopToBottomBar"},   {C("hbnd"), "HorizontalBarnDoor"},
    {C("vbnd"), "VerticalBarnDoor"}, {C("cifb"), "CornersInFourBox"}, {C("reci"), "RectangleIris"},
    {C("diai"), "DiamondIris"},      {C("ciri"), "CircleIris"},       {C("tlbx"), "TopLeftBox"},
    {C("trbx"), "TopRightBox"},      {C("brbx"), "BottomRightBox"},   {C("blbx"), "BottomLeftBox"},
    {C("tcbx"), "TopCentreBox"},     {C("rcbx"), "RightCentreBox"},   {C("bcbx"), "BottomCentreBox"},
    {C("lcbx"), "LeftCentreBox"},    {C("tldg"), "TopLeftDiagonal"},  {C("trdg"), "TopRightDiagonal"},
};
const uint kProfilePatternStyleCount = 18;

// Goes with the "borderStyle" attribute of a key's DVE parameters.
const ProfilePropertyEnumEntry kProfileBevelOptions[] = {
    {C("none"), "None"}, {C("inot"), "InOut"}, {C("inin"), "In"}, {C("otot"), "Out"}};
const uint kProfileBevelOptionCount = 4;

namespace {

// ProfilePropertyKeyType passes the length of this table as a plain 4, which has to follow when an
// entry is added.
const ProfilePropertyEnumEntry kKeyTypes[] = {
    {C("luma"), "Luma"}, {C("chrm"), "Chroma"}, {C("ptrn"), "Pattern"}, {C("dvee"), "DVE"}};

// The stinger's setUp passes the length of this table as a plain 5. "None" is a value like the
// others, so a stinger without a source has a word of its own.
const ProfilePropertyEnumEntry kStingerSources[] = {{C("smp1"), "MediaPlayer1"},
                                                    {C("smp2"), "MediaPlayer2"},
                                                    {C("smp3"), "MediaPlayer3"},
                                                    {C("smp4"), "MediaPlayer4"},
                                                    {C("snon"), "None"}};

// The DVE transition's setUp passes the length of this table as a plain 35, which has to follow
// when an entry is added or taken out.
const ProfilePropertyEnumEntry kDveEffects[] = {
    {C("swtl"), "SwooshTopLeft"},      {C("swtc"), "SwooshTop"},         {C("swtr"), "SwooshTopRight"},
    {C("swlc"), "SwooshLeft"},         {C("swrc"), "SwooshRight"},       {C("swbl"), "SwooshBottomLeft"},
    {C("swbc"), "SwooshBottom"},       {C("swbr"), "SwooshBottomRight"}, {C("sptl"), "SpinCWTopLeft"},
    {C("sptr"), "SpinCWTopRight"},     {C("spbl"), "SpinCWBottomLeft"},  {C("spbr"), "SpinCWBottomRight"},
    {C("sctl"), "SpinCCWTopLeft"},     {C("sctr"), "SpinCCWTopRight"},   {C("scbl"), "SpinCCWBottomLeft"},
    {C("scbr"), "SpinCCWBottomRight"}, {C("sqtl"), "SqueezeTopLeft"},    {C("sqtc"), "SqueezeTop"},
    {C("sqtr"), "SqueezeTopRight"},    {C("sqlc"), "SqueezeLeft"},       {C("sqrc"), "SqueezeRight"},
    {C("sqbl"), "SqueezeBottomLeft"},  {C("sqbc"), "SqueezeBottom"},     {C("sqbr"), "SqueezeBottomRight"},
    {C("sutl"), "PushTopLeft"},        {C("sutc"), "PushTop"},           {C("sutr"), "PushTopRight"},
    {C("sulc"), "PushLeft"},           {C("surc"), "PushRight"},         {C("subl"), "PushBottomLeft"},
    {C("subc"), "PushBottom"},         {C("subr"), "PushBottomRight"},   {C("sgcw"), "GraphicCWSpin"},
    {C("sgcc"), "GraphicCCWSpin"},     {C("sglw"), "GraphicLogoWipe"},
};

// Getters and setters of the block's code-keyed properties.
template <class T, class Get>
std::function<HRESULT(T*)> blockGetter(ProfileNodeMixEffectBlock* b, QMXSwitcherMixEffectBlockPropertyId code, Get g)
{
    // The lambda keeps the node and asks it for its block at the time of the call. A property can
    // therefore be made in setUp, before a block is bound, and follows when the node is bound to
    // another one. Without a block the call gives E_POINTER. T stands only in the return type, so
    // callers must name it, as in blockGetter<BOOL>.
    return [b, code, g](T* out) -> HRESULT {
        IQMXSwitcherMixEffectBlock* block = b->block().get();
        return block ? (block->*g)(code, out) : E_POINTER;
    };
}
template <class T, class Set>
std::function<HRESULT(T)> blockSetter(ProfileNodeMixEffectBlock* b, QMXSwitcherMixEffectBlockPropertyId code, Set s)
{
    // Finds its block at call time as blockGetter does, so it must not be called after the node is
    // gone.
    return [b, code, s](T in) -> HRESULT {
        IQMXSwitcherMixEffectBlock* block = b->block().get();
        return block ? (block->*s)(code, in) : E_POINTER;
    };
}

// The CanBeDVEKey notices of one key at a time wake the task thread waiting
// for the DVE.
class CanDveWait final : public IQMXSwitcherKeyCallback {
public:
    // The count starts at 1 in the member initialiser, and attach takes over that first reference
    // without adding another. Assigning the new object in a way that adds a reference would leave
    // it at 2 and never free it.
    static COMPtr<CanDveWait> create()
    {
        COMPtr<CanDveWait> p;
        p.attach(new CanDveWait);
        return p;
    }
    // No interface is handed out, not even IUnknown. The out pointer is still cleared, so that a
    // caller does not go on with an old value.
    HRESULT QueryInterface(REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    ULONG AddRef() override { return ULONG(++m_refs); }
    ULONG Release() override
    {
        // The new count is kept in a local variable because the object may be gone by the return
        // statement, when m_refs can no longer be read.
        const int n = --m_refs;
        if (n == 0)
            delete this;
        return ULONG(n);
    }
    HRESULT Notify(QMXSwitcherKeyEventType eventType) override
    {
        // Other events of the key are ignored. The counter is raised under the mutex that the
        // waiting thread holds from reading the flag until it sleeps, so a notice cannot slip in
        // between the two and be lost.
        if (eventType == qmxKeyCanBeDVEKeyChanged) {
            QMutexLocker lock(&mutex);
            ++notices;
            condition.wakeAll();
        }
        return S_OK;
    }

    // The mutex, the condition and the counter are public because the waiting loop in
    // waitForDveAvailability works on them directly.
    QMutex mutex;
    QWaitCondition condition;
    // Lets the waiter tell a wake-up by a notice from one by time running out: it compares the
    // value from before the wait with the one after it.
    int notices = 0; // under mutex

private:
    CanDveWait() = default;
    std::atomic<int> m_refs{1};
};

} // namespace

// ---------------------------------------------------------------- blocks

ProfileNodeMixEffectBlocks::ProfileNodeMixEffectBlocks(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("MixEffectBlocks"), QString(), QString()), m_switcher(switcher)
{}

ProfileNodeMixEffectBlocks::~ProfileNodeMixEffectBlocks() = default;

// Starts the walk over the switcher's blocks from the beginning: the iterator and the running
// index are reset together, because nextBlock derives a block's index from the number of calls.
// Without a switcher or an iterator it ends with E_FAIL before the list template is added.
HRESULT ProfileNodeMixEffectBlocks::setUp()
{
    m_nextIndex = 0;
    m_blockIterator.release();
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator,
                                   m_blockIterator.releaseAndGetVoidAddressOf()) < 0 ||
        !m_blockIterator)
        return E_FAIL;
    // The template stands for one block of the list; further items come from its createListItem.
    addListTemplate(new ProfileNodeMixEffectBlock(this, m_switcher.get()));
    return S_OK;
}

// Hands out the blocks one after the other with their indices: the first call gives 0, the second
// 1. The index is counted up even when there is no further block, so it means something only
// together with a block that is not null. A null block is the sign of the end.
COMPtr<IQMXSwitcherMixEffectBlock> ProfileNodeMixEffectBlocks::nextBlock(uint& index)
{
    COMPtr<IQMXSwitcherMixEffectBlock> block;
    index = m_nextIndex++;
    // The test is for S_OK and not for a failure code, because an iterator reports its end with
    // S_FALSE, which counts as a success.
    if (!m_blockIterator || m_blockIterator->Next(block.releaseAndGetAddressOf()) != S_OK)
        block.release();
    return block;
}

// The hand-over's failures are reported by the restore traversal: its
// E_FAIL skips every block in this pass.
HRESULT ProfileNodeMixEffectBlocks::restoreToApi(const QString&)
{
    // The profile is examined before the switcher is touched. If nothing in it needs the DVE, the
    // live keys and transitions stay as they are; otherwise the DVE is given up first, and only
    // then does waiting for it make sense.
    bool needed = false;
    if (!profileRequiresDve(needed))
        return E_FAIL; // the profile's blocks are malformed
    if (!needed)
        return S_OK;
    if (!relinquishDve())
        return E_FAIL;
    return waitForDveAvailability() ? S_OK : E_FAIL; // a key stayed unable to be a DVE key
}

// The return value says whether the profile could be understood, and `needed` carries the answer:
// false with `needed` unset means malformed, not "no DVE". Each block is looked at in two rounds
// over its parts, because the keys can be judged only once the transition selections are known,
// whatever the order of the parts.
bool ProfileNodeMixEffectBlocks::profileRequiresDve(bool& needed)
{
    needed = false;
    for (ProfileNode* child : children()) {
        // A block that is not bound to the switcher, or whose block offers no DVE transition,
        // cannot claim the DVE and is passed over.
        auto* block = dynamic_cast<ProfileNodeMixEffectBlock*>(child);
        if (!block || !block->block() || !block->block().query<IQMXSwitcherTransitionDVEParameters>())
            continue;
        uint selection = 0, nextSelection = 0;
        for (ProfileNode* part : block->children()) {
            // Parts the user left out of the restore will not be written, so they do not count as
            // needing the DVE.
            if (!part->isSelected())
                continue;
            if (part->elementName() == QLatin1String("NextTransition")) {
                // These lookups go by the attribute names given in the properties' constructors.
                // Renaming one there without changing it here makes the lookup fail, and the
                // profile is then taken as malformed.
                auto* s = dynamic_cast<ProfilePropertyTransSelection*>(part->findProperty(QStringLiteral("selection")));
                auto* n = dynamic_cast<ProfilePropertyNextTransSelection*>(
                    part->findProperty(QStringLiteral("nextSelection")));
                if (!s || !n)
                    return false;
                s->getU32(selection);
                n->getU32(nextSelection);
            } else if (part->elementName() == QLatin1String("TransitionStyle")) {
                auto* s = dynamic_cast<ProfilePropertyTransStyle*>(part->findProperty(QStringLiteral("style")));
                auto* n = dynamic_cast<ProfilePropertyNextTransStyle*>(part->findProperty(QStringLiteral("nextStyle")));
                if (!s || !n)
                    return false;
                uint style = 0, nextStyle = 0;
                const bool hasStyle = s->getU32(style), hasNext = n->getU32(nextStyle);
                // A style counts only if the profile had a value for it. One DVE style, current or
                // next, is enough, and the search can stop without looking at the keys.
                if ((hasStyle && style == qmxTransitionStyleDVE) || (hasNext && nextStyle == qmxTransitionStyleDVE)) {
                    needed = true;
                    return true;
                }
            }
        }
        for (ProfileNode* part : block->children()) {
            if (!part->isSelected() || part->elementName() != QLatin1String("Keys"))
                continue;
            auto* keys = dynamic_cast<ProfileNodeMebKeys*>(part);
            // A key matters if it takes part in the current or in the next transition, so both
            // masks are joined. With selection 1 and nextSelection 4 the mask is 5, and a DVE key
            // of index 1 is found through its bit 2 << 1 = 4.
            if (!keys || !ProfileNodeMebKeys::keysRequireDve(keys, selection | nextSelection, needed))
                return false;
            if (needed)
                return true;
        }
    }
    return true;
}

// Frees the DVE on the live switcher, in all its blocks and not just those of the profile, because
// a single user anywhere keeps it taken. It walks with an iterator of its own, so that nextBlock's
// position is left alone. A failure midway returns false and does not undo the changes made so
// far.
bool ProfileNodeMixEffectBlocks::relinquishDve()
{
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) < 0 ||
        !blocks)
        return false;
    for (;;) {
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        const HRESULT hr = blocks->Next(block.releaseAndGetAddressOf());
        if (hr < 0)
            return false;
        // The end of the blocks is the successful way out of this loop; the other exits are
        // failures.
        if (hr != S_OK || !block)
            return true;
        auto transition = block.query<IQMXSwitcherTransitionParameters>();
        if (!transition)
            return false;
        QMXSwitcherTransitionStyle next{};
        if (transition->GetNextTransitionStyle(&next) < 0)
            return false;
        // A next transition of the DVE style is replaced by a mix, while other styles stay as the
        // user had them.
        if (next == qmxTransitionStyleDVE && transition->SetNextTransitionStyle(qmxTransitionStyleMix) < 0)
            return false;
        COMPtr<IQMXSwitcherKeyIterator> keys;
        if (block->CreateIterator(IID_IQMXSwitcherKeyIterator, keys.releaseAndGetVoidAddressOf()) < 0 || !keys)
            return false;
        QMXSwitcherTransitionSelection mask{};
        if (transition->GetNextTransitionSelection(&mask) < 0)
            return false;
        // Worked on as a copy and written once after the key loop, so the switcher does not see a
        // half-cleared selection.
        uint bits = mask;
        for (uint k = 0;; ++k) {
            COMPtr<IQMXSwitcherKey> key;
            const HRESULT kr = keys->Next(key.releaseAndGetAddressOf());
            if (kr < 0)
                return false;
            if (kr != S_OK || !key)
                break;
            auto fly = key.query<IQMXSwitcherKeyFlyParameters>();
            if (!fly)
                break; // a block without flying keys: nothing of its keys uses the DVE
            QMXSwitcherKeyType type{};
            BOOL canFly = 0;
            if (key->GetType(&type) < 0 || fly->GetCanFly(&canFly) < 0)
                return false;
            // A true GetCanFly is enough, whether or not the key is flying at the moment. Such a
            // key is taken off air and also out of the next transition, which would otherwise
            // bring it back on air.
            if (type == qmxKeyTypeDVE || canFly) {
                if (key->SetOnAir(0) < 0)
                    return false;
                // The selection has bits for four keys, the last being 2 << 3 = 16. A further key
                // that uses the DVE could not be taken out of the transition, so the hand-over is
                // given up.
                if (k > 3)
                    return false;
                // With background and Key2 selected the mask is 5; for the key of index 1 the bit
                // is 2 << 1 = 4, and 1, the background, remains. With Key1 alone the mask 2
                // becomes 0, the case dealt with after the loop.
                bits &= ~(2u << k);
            }
        }
        // A next transition of keys alone would be left empty, which the
        // switcher refuses: it keeps the background until the restore
        // writes the profile's own selection.
        if (bits == 0)
            bits = qmxTransitionSelectionBackground;
        if (transition->SetNextTransitionSelection(QMXSwitcherTransitionSelection(bits)) < 0)
            return false;
    }
}

// Every key of every block must report that it can be a DVE key. A notice
// only says the flag may have changed: the flag is read again after every
// wake-up, and only a true reading ends the wait, which keeps one deadline
// per key.
void ProfileNodeMixEffectBlocks::setDveWaitMs(int ms) { g_dveWaitMs = ms; }

// Goes through the keys in turn and ends at the first one that does not become available in time.
// Reaching the end of the blocks means that every key has answered yes.
bool ProfileNodeMixEffectBlocks::waitForDveAvailability()
{
    // One sink serves all keys, but it is registered with one at a time, so a wake-up belongs to
    // the key being waited for.
    COMPtr<CanDveWait> sink = CanDveWait::create();
    COMPtr<IQMXSwitcherMixEffectBlockIterator> blocks;
    if (!m_switcher ||
        m_switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, blocks.releaseAndGetVoidAddressOf()) < 0 ||
        !blocks)
        return false;
    for (;;) {
        COMPtr<IQMXSwitcherMixEffectBlock> block;
        const HRESULT hr = blocks->Next(block.releaseAndGetAddressOf());
        if (hr < 0)
            return false;
        if (hr != S_OK || !block)
            return true;
        COMPtr<IQMXSwitcherKeyIterator> keys;
        if (block->CreateIterator(IID_IQMXSwitcherKeyIterator, keys.releaseAndGetVoidAddressOf()) < 0 || !keys)
            return false;
        for (;;) {
            COMPtr<IQMXSwitcherKey> key;
            const HRESULT kr = keys->Next(key.releaseAndGetAddressOf());
            if (kr < 0)
                return false;
            if (kr != S_OK || !key)
                break;
            // The callback is registered before the flag is first read. The other way round, a
            // change between the reading and the registration would go unnoticed and the thread
            // would sleep until the deadline.
            if (key->AddCallback(sink.get()) < 0)
                return false;
            bool available = false;
            {
                QMutexLocker lock(&sink->mutex);
                // With a wait of 0 the deadline has passed at once: the flag is still read one
                // time, so a key that is ready already succeeds.
                QDeadlineTimer deadline(g_dveWaitMs.load());
                for (;;) {
                    BOOL can = 0;
                    // A failed reading leaves `available` false and ends the wait, but through the
                    // break, so that the callback is still removed below.
                    if (key->GetCanBeDVEKey(&can) < 0)
                        break;
                    if (can) {
                        available = true;
                        break;
                    }
                    // Checked after the flag, so a key that is available counts even at the
                    // deadline. The abort state is read once per turn, before the thread goes to
                    // sleep.
                    if (isAborted() || deadline.hasExpired())
                        break;
                    const int seen = sink->notices;
                    // The wait releases the mutex while it sleeps, which lets Notify in, and holds
                    // it again on return.
                    sink->condition.wait(&sink->mutex, deadline);
                    // If a notice came in just as the time ran out, the counter differs and the
                    // loop turns once more to read the flag; only then does the expired deadline
                    // end it. Without the counter such a late change would be taken for a timeout.
                    if (sink->notices == seen && deadline.hasExpired())
                        break;
                }
            }
            // The callback is removed before the result is judged, so that a key which timed out
            // does not keep the sink. The lock has been given back with the end of the inner
            // braces.
            if (key->RemoveCallback(sink.get()) < 0)
                return false;
            if (!available)
                return false;
        }
    }
}

// ---------------------------------------------------------------- one block

ProfileNodeMixEffectBlock::ProfileNodeMixEffectBlock(ProfileNodeMixEffectBlocks* blocks, IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("MixEffectBlock"), QString(), QString()), m_blocks(blocks), m_switcher(switcher)
{}

ProfileNodeMixEffectBlock::~ProfileNodeMixEffectBlock()
{
    // Children hold lambdas on this node's objects: they go first.
    clear();
}

// The parts receive this node and ask it for the block when they need it, so they can be made
// before a block is bound. The index property is kept in a member because reading, binding and
// restoring all go by it.
HRESULT ProfileNodeMixEffectBlock::setUp()
{
    m_indexProperty = new ProfilePropertyMebIndex(this);
    addProperty(m_indexProperty);
    addChild(new ProfileNodeMebProgram(this));
    addChild(new ProfileNodeMebPreview(this));
    addChild(new ProfileNodeMebNextTrans(this));
    addChild(new ProfileNodeMebTransStyle(this));
    addChild(new ProfileNodeMebKeys(this));
    addChild(new ProfileNodeMebFadeToBlack(this));
    return S_OK;
}

// The new item gets the same owner, so it draws from the same iterator and counter and takes the
// block after its predecessor's.
ProfileNode* ProfileNodeMixEffectBlock::createListItem()
{
    return new ProfileNodeMixEffectBlock(m_blocks, m_switcher.get());
}

// S_FALSE means that there was no further block, or that the one found has no transition
// parameters. The index is stored only after a successful binding.
HRESULT ProfileNodeMixEffectBlock::getFromApi(const QString&)
{
    uint index = 0;
    if (!bindBlock(m_blocks->nextBlock(index)))
        return S_FALSE;
    m_indexProperty->setU32(index);
    return S_OK;
}

// Looks the block up with a new iterator and leaves the owner's running one where it is. Without a
// switcher the result is an empty pointer.
COMPtr<IQMXSwitcherMixEffectBlock> ProfileNodeMixEffectBlock::findBlock(uint index) const
{
    IQMXSwitcher* s = m_switcher.get();
    if (!s)
        return {};
    return profileNthObject<IQMXSwitcherMixEffectBlockIterator, IQMXSwitcherMixEffectBlock>(
        [s](void** out) { return s->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, out); }, index);
}

// A null block leaves the former binding as it was. A block without transition parameters replaces
// it but still gives false: the selection and style properties would have nothing to work on.
bool ProfileNodeMixEffectBlock::bindBlock(const COMPtr<IQMXSwitcherMixEffectBlock>& block)
{
    if (!block)
        return false;
    m_block = block;
    m_transitionParameters = block.query<IQMXSwitcherTransitionParameters>();
    return bool(m_transitionParameters);
}

// Connects the block of the profile with the live one of the same index. A profile without an
// index is an error, but an index the switcher lacks gives S_FALSE: with a single block on the
// switcher, index 1 finds nothing. The parts read afterwards, such as NextTransition, look at the
// block bound here.
HRESULT ProfileNodeMixEffectBlock::readXml(const QString&)
{
    uint index = 0;
    if (!m_indexProperty->getU32(index))
        return E_FAIL;
    return bindBlock(findBlock(index)) ? S_OK : S_FALSE;
}

// The block is looked up again by its index instead of relying on an earlier binding. A block the
// switcher does not have gives S_FALSE and nothing is written.
HRESULT ProfileNodeMixEffectBlock::restoreToApi(const QString&)
{
    uint index = 0;
    if (!m_indexProperty->getU32(index))
        return reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), m_indexProperty);
    if (!bindBlock(findBlock(index)))
        return S_FALSE;
    // The T-bar starts from the beginning; the saved position follows in a
    // later pass, after the styles and selections.
    return m_block->SetFloat(qmxMETransitionPosition, 0.0) < 0 ? E_FAIL : S_OK;
}

ProfilePropertyMebIndex::ProfilePropertyMebIndex(ProfileNode* block)
    : ProfilePropertyIndex(block, QStringLiteral("M/E")), m_block(block)
{}

// The base class reads the index first, and the item's name is fetched only after that to become
// the group name of the whole block.
HRESULT ProfilePropertyMebIndex::readAttribute(const QXmlStreamAttribute& attribute)
{
    const HRESULT hr = ProfilePropertyIndex::readAttribute(attribute);
    setGroupNameRecursive(m_block, m_block->itemName());
    return hr;
}

// The same naming as after reading the XML, so that blocks read from the switcher are grouped in
// the same way.
bool ProfilePropertyMebIndex::getFromApi(const QString& path)
{
    const bool ok = ProfilePropertyIndex::getFromApi(path);
    setGroupNameRecursive(m_block, m_block->itemName());
    return ok;
}

// Covers the nodes that hang below at the moment of the call. Nodes attached later are not
// reached, which is why ProfilePropertyKeyIndex spreads the name again for its own key.
void ProfilePropertyMebIndex::setGroupNameRecursive(ProfileNode* node, const QString& group)
{
    node->setGroupName(group);
    for (ProfileNode* child : node->children())
        setGroupNameRecursive(child, group);
}

// ---------------------------------------------------------------- block parts

ProfileNodeMebPart::ProfileNodeMebPart(ProfileNodeMixEffectBlock* block, const char* element, const char* item)
    : ProfileNode(QString::fromLatin1(element), QStringLiteral(""), QString::fromLatin1(item)), m_block(block)
{}

ProfileNodeMebProgram::ProfileNodeMebProgram(ProfileNodeMixEffectBlock* block)
    : ProfileNodeMebPart(block, "Program", "Program")
{}

// The program input is an integer property of the block, picked by its code; the 64-bit type must
// match that of GetInt and SetInt.
HRESULT ProfileNodeMebProgram::setUp()
{
    using P = ProfileApiProperty<ProfilePropertyInput, std::int64_t>;
    addProperty(new P(blockGetter<std::int64_t>(m_block, qmxMEProgramInput, &IQMXSwitcherMixEffectBlock::GetInt),
                      blockSetter<std::int64_t>(m_block, qmxMEProgramInput, &IQMXSwitcherMixEffectBlock::SetInt),
                      QStringLiteral("input"), false));
    return S_OK;
}

ProfileNodeMebPreview::ProfileNodeMebPreview(ProfileNodeMixEffectBlock* block)
    : ProfileNodeMebPart(block, "Preview", "Preview")
{}

// Built like the program's property and told apart from it by the property code alone.
HRESULT ProfileNodeMebPreview::setUp()
{
    using P = ProfileApiProperty<ProfilePropertyInput, std::int64_t>;
    addProperty(new P(blockGetter<std::int64_t>(m_block, qmxMEPreviewInput, &IQMXSwitcherMixEffectBlock::GetInt),
                      blockSetter<std::int64_t>(m_block, qmxMEPreviewInput, &IQMXSwitcherMixEffectBlock::SetInt),
                      QStringLiteral("input"), false));
    return S_OK;
}

namespace {
// The current selection and style are written back as the next ones.
template <class T>
std::function<HRESULT(T*)> transGet(ProfileNodeMixEffectBlock* b, HRESULT (IQMXSwitcherTransitionParameters::*g)(T*))
{
    // As with blockGetter, the interface is fetched from the node at call time and an unbound node
    // gives E_POINTER. Here T is deduced from the member function, so callers need not name it.
    return [b, g](T* out) -> HRESULT {
        IQMXSwitcherTransitionParameters* t = b->boundTransitionParameters().get();
        return t ? (t->*g)(out) : E_POINTER;
    };
}
template <class T>
std::function<HRESULT(T)> transSet(ProfileNodeMixEffectBlock* b, HRESULT (IQMXSwitcherTransitionParameters::*s)(T))
{
    // Takes its type from the setter's parameter; the getter and setter of one property must
    // therefore agree on it.
    return [b, s](T in) -> HRESULT {
        IQMXSwitcherTransitionParameters* t = b->boundTransitionParameters().get();
        return t ? (t->*s)(in) : E_POINTER;
    };
}
} // namespace

ProfilePropertyTransSelection::ProfilePropertyTransSelection(ProfileNodeMixEffectBlock* b)
    : ProfileApiProperty(transGet(b, &IQMXSwitcherTransitionParameters::GetTransitionSelection),
                         transSet(b, &IQMXSwitcherTransitionParameters::SetNextTransitionSelection),
                         QStringLiteral("selection"), kProfileTransitionSelection, kProfileTransitionSelectionCount)
{
    // Four properties write to two "next" setters, so the passes keep them apart. With selection 1
    // and nextSelection 2, pass 1 writes 1 as the next selection, pass 2 sets the T-bar position,
    // and pass 3 writes 2. In one common pass the later write would simply replace the earlier
    // one.
    setRestorePass(1);
}

ProfilePropertyNextTransSelection::ProfilePropertyNextTransSelection(ProfileNodeMixEffectBlock* b)
    : ProfileApiProperty(transGet(b, &IQMXSwitcherTransitionParameters::GetNextTransitionSelection),
                         transSet(b, &IQMXSwitcherTransitionParameters::SetNextTransitionSelection),
                         QStringLiteral("nextSelection"), kProfileTransitionSelection, kProfileTransitionSelectionCount)
{
    // Must stay behind the transition position's pass 2, since it overwrites the selection that
    // pass 1 put into the same setter.
    setRestorePass(3);
}

ProfilePropertyTransStyle::ProfilePropertyTransStyle(ProfileNodeMixEffectBlock* b)
    : ProfileApiProperty(transGet(b, &IQMXSwitcherTransitionParameters::GetTransitionStyle),
                         transSet(b, &IQMXSwitcherTransitionParameters::SetNextTransitionStyle),
                         QStringLiteral("style"), kProfileTransitionStyles, kProfileTransitionStyleCount)
{
    // The saved current style has to be in place before the T-bar is moved in pass 2, as with the
    // selection.
    setRestorePass(1);
}

ProfilePropertyNextTransStyle::ProfilePropertyNextTransStyle(ProfileNodeMixEffectBlock* b)
    : ProfileApiProperty(transGet(b, &IQMXSwitcherTransitionParameters::GetNextTransitionStyle),
                         transSet(b, &IQMXSwitcherTransitionParameters::SetNextTransitionStyle),
                         QStringLiteral("nextStyle"), kProfileTransitionStyles, kProfileTransitionStyleCount)
{
    // Writes the real next style last, over the current one that pass 1 had put there.
    setRestorePass(3);
}

namespace {
// A selection of 0 is what remains when readXml has masked out the keys the block lacks. If the
// profile says 4 (Key2) and the block has one key, the mask is 3 and 4 & 3 = 0. Any other value,
// or none, gives an empty string, meaning that there is nothing to name.
QString lackedSelection(const ProfilePropertyBitField& p)
{
    uint v = 0;
    return p.getU32(v) && v == 0 ? ProfileTree::tr("the keys of the transition") : QString();
}
// Names the stinger and the DVE, the two styles whose parameter nodes below are built with S_FALSE
// where mix, dip and wipe pass E_FAIL. For the other styles, or without a value, the string is
// empty.
QString lackedStyle(const ProfilePropertyEnum& p)
{
    uint v = 0;
    if (!p.getU32(v))
        return QString();
    if (v == qmxTransitionStyleStinger)
        return ProfileTree::tr("the stinger transition");
    if (v == qmxTransitionStyleDVE)
        return ProfileTree::tr("the DVE transition");
    return QString();
}
} // namespace

QString ProfilePropertyTransSelection::lackedValueWords() const { return lackedSelection(*this); }
QString ProfilePropertyNextTransSelection::lackedValueWords() const { return lackedSelection(*this); }
QString ProfilePropertyTransStyle::lackedValueWords() const { return lackedStyle(*this); }
QString ProfilePropertyNextTransStyle::lackedValueWords() const { return lackedStyle(*this); }

ProfileNodeMebNextTrans::ProfileNodeMebNextTrans(ProfileNodeMixEffectBlock* block)
    : ProfileNodeMebPart(block, "NextTransition", "Next Transition")
{}

// Both properties are kept in members besides being added, because readXml corrects their values
// after reading.
HRESULT ProfileNodeMebNextTrans::setUp()
{
    m_selection = new ProfilePropertyTransSelection(m_block);
    m_nextSelection = new ProfilePropertyNextTransSelection(m_block);
    addProperty(m_selection);
    addProperty(m_nextSelection);
    return S_OK;
}

// Selection bits of keys the connected block does not have are dropped.
HRESULT ProfileNodeMebNextTrans::readXml(const QString&)
{
    // With two keys the mask is 1 + 2 + 4 = 7, so a saved 20 (Key2 and Key4) becomes 20 & 7 = 4. A
    // property without a value is left without one instead of being set to 0.
    const uint mask = availableSelection();
    uint v = 0;
    if (m_selection->getU32(v))
        m_selection->setU32(v & mask);
    if (m_nextSelection->getU32(v))
        m_nextSelection->setU32(v & mask);
    return S_OK;
}

// Builds the mask by counting the live block's keys, so the block must have been bound before. If
// it is not, or its keys cannot be listed, the result is 0 and even the background bit is dropped.
uint ProfileNodeMebNextTrans::availableSelection() const
{
    const auto& block = m_block->block();
    if (!block)
        return 0;
    COMPtr<IQMXSwitcherKeyIterator> keys;
    if (block->CreateIterator(IID_IQMXSwitcherKeyIterator, keys.releaseAndGetVoidAddressOf()) < 0 || !keys)
        return 0;
    // The background needs no key and is there from the start.
    uint mask = 1;
    COMPtr<IQMXSwitcherKey> key;
    for (uint k = 0; keys->Next(key.releaseAndGetAddressOf()) == S_OK; ++k)
        if (k < 4)
            mask |= 2u << k;
    return mask;
}

ProfileNodeMebTransStyle::ProfileNodeMebTransStyle(ProfileNodeMixEffectBlock* block)
    : ProfileNodeMebPart(block, "TransitionStyle", "Transition Style")
{}

HRESULT ProfileNodeMebTransStyle::setUp()
{
    // Makes the style properties, the preview flag, the T-bar position and a parameter node for
    // each of the five styles. The saved parameters of a style are thus kept whether or not it is
    // the current one.
    addProperty(new ProfilePropertyTransStyle(m_block));
    addProperty(new ProfilePropertyNextTransStyle(m_block));
    using PBool = ProfileApiProperty<ProfilePropertyBool, BOOL>;
    addProperty(new PBool(blockGetter<BOOL>(m_block, qmxMEPreviewTransition, &IQMXSwitcherMixEffectBlock::GetFlag),
                          blockSetter<BOOL>(m_block, qmxMEPreviewTransition, &IQMXSwitcherMixEffectBlock::SetFlag),
                          QStringLiteral("previewTransition")));
    using PFloat = ProfileApiProperty<ProfilePropertyFloat, double>;
    auto* position =
        new PFloat(blockGetter<double>(m_block, qmxMETransitionPosition, &IQMXSwitcherMixEffectBlock::GetFloat),
                   blockSetter<double>(m_block, qmxMETransitionPosition, &IQMXSwitcherMixEffectBlock::SetFloat),
                   QStringLiteral("transitionPosition"), 2u, 100u);
    // Between the current style and selection of pass 1 and the next ones of pass 3.
    // ProfileNodeMixEffectBlock::restoreToApi has put the T-bar to 0 before, so the position is
    // reached from the start of the transition.
    position->setRestorePass(2);
    addProperty(position);
    addChild(new ProfileNodeMebTransMixParams(m_block));
    addChild(new ProfileNodeMebTransDipParams(m_block));
    addChild(new ProfileNodeMebTransWipeParams(m_block));
    addChild(new ProfileNodeMebTransStingerParams(m_block));
    addChild(new ProfileNodeMebTransDveParams(m_block));
    return S_OK;
}

ProfileNodeMebFadeToBlack::ProfileNodeMebFadeToBlack(ProfileNodeMixEffectBlock* block)
    : ProfileNodeMebPart(block, "FadeToBlack", "Fade To Black")
{}

// The black state has a setter as well as the rate, so a restore writes back whether the output is
// black, not merely how fast it fades.
HRESULT ProfileNodeMebFadeToBlack::setUp()
{
    using PS64 = ProfileApiProperty<ProfilePropertyS64, std::int64_t>;
    addProperty(new PS64(blockGetter<std::int64_t>(m_block, qmxMEFadeToBlackRate, &IQMXSwitcherMixEffectBlock::GetInt),
                         blockSetter<std::int64_t>(m_block, qmxMEFadeToBlackRate, &IQMXSwitcherMixEffectBlock::SetInt),
                         QStringLiteral("rate")));
    using PBool = ProfileApiProperty<ProfilePropertyBool, BOOL>;
    addProperty(new PBool(blockGetter<BOOL>(m_block, qmxMEFadeToBlackFullyBlack, &IQMXSwitcherMixEffectBlock::GetFlag),
                          blockSetter<BOOL>(m_block, qmxMEFadeToBlackFullyBlack, &IQMXSwitcherMixEffectBlock::SetFlag),
                          QStringLiteral("isFullyBlack")));
    return S_OK;
}

// ---------------------------------------------------------------- transition parameters

namespace {
// Gives the parameter nodes their way to the block. The pointer is borrowed and fetched anew at
// each call, and it is null as long as no block is bound. IUnknown as the type lets blocks and
// keys serve as owners alike.
ProfileNodeParams<IUnknown>::Owner blockOwner(ProfileNodeMixEffectBlock* b)
{
    return [b]() -> IUnknown* { return b->block().get(); };
}
} // namespace

ProfileNodeMebTransMixParams::ProfileNodeMebTransMixParams(ProfileNodeMixEffectBlock* b)
    : ProfileNodeParams("MixParameters", blockOwner(b), E_FAIL, false)
{}

// The accessors work on m_params, the mix interface of the owning block.
HRESULT ProfileNodeMebTransMixParams::setUp()
{
    using I = IQMXSwitcherTransitionMixParameters;
    addApiU32(this, m_params, &I::GetRate, &I::SetRate, "rate");
    return S_OK;
}

ProfileNodeMebTransDipParams::ProfileNodeMebTransDipParams(ProfileNodeMixEffectBlock* b)
    : ProfileNodeParams("DipParameters", blockOwner(b), E_FAIL, false)
{}

// The dip takes a rate like the mix and in addition the input it dips to.
HRESULT ProfileNodeMebTransDipParams::setUp()
{
    using I = IQMXSwitcherTransitionDipParameters;
    addApiU32(this, m_params, &I::GetRate, &I::SetRate, "rate");
    addApiInput(this, m_params, &I::GetInputDip, &I::SetInputDip, "input");
    return S_OK;
}

ProfileNodeMebTransWipeParams::ProfileNodeMebTransWipeParams(ProfileNodeMixEffectBlock* b)
    : ProfileNodeParams("WipeParameters", blockOwner(b), E_FAIL, false)
{}

// Some attribute names differ from the interface's: the offsets are stored as "xPosition" and
// "yPosition", the softness as "borderSoftness". The strings are what a profile contains, so they
// stay fixed when a method is renamed.
HRESULT ProfileNodeMebTransWipeParams::setUp()
{
    using I = IQMXSwitcherTransitionWipeParameters;
    addApiU32(this, m_params, &I::GetRate, &I::SetRate, "rate");
    addApiEnum(this, m_params, &I::GetPattern, &I::SetPattern, "pattern", kProfilePatternStyles,
               kProfilePatternStyleCount);
    addApiFloat(this, m_params, &I::GetSymmetry, &I::SetSymmetry, "symmetry", 2, 100);
    addApiFloat(this, m_params, &I::GetHorizontalOffset, &I::SetHorizontalOffset, "xPosition", 4, 1);
    addApiFloat(this, m_params, &I::GetVerticalOffset, &I::SetVerticalOffset, "yPosition", 4, 1);
    addApiBool(this, m_params, &I::GetReverse, &I::SetReverse, "reverseDirection");
    addApiBool(this, m_params, &I::GetFlipFlop, &I::SetFlipFlop, "flipFlip");
    addApiInput(this, m_params, &I::GetInputBorder, &I::SetInputBorder, "borderInput");
    addApiFloat(this, m_params, &I::GetBorderSize, &I::SetBorderSize, "borderWidth", 2, 100);
    addApiFloat(this, m_params, &I::GetSoftness, &I::SetSoftness, "borderSoftness", 2, 100);
    return S_OK;
}

ProfileNodeMebTransStingerParams::ProfileNodeMebTransStingerParams(ProfileNodeMixEffectBlock* b)
    : ProfileNodeParams("StingerParameters", blockOwner(b), S_FALSE, false)
{}

// The trigger point, mix rate and preroll registered here are the three timings that restoreToApi
// sets to 0 beforehand.
HRESULT ProfileNodeMebTransStingerParams::setUp()
{
    using I = IQMXSwitcherTransitionStingerParameters;
    addApiEnum(this, m_params, &I::GetSource, &I::SetSource, "source", kStingerSources, 5);
    addApiBool(this, m_params, &I::GetPreMultiplied, &I::SetPreMultiplied, "preMultipliedKey");
    addApiFloat(this, m_params, &I::GetClip, &I::SetClip, "clip", 2, 100);
    addApiFloat(this, m_params, &I::GetGain, &I::SetGain, "gain", 2, 100);
    addApiBool(this, m_params, &I::GetInverse, &I::SetInverse, "invert");
    addApiU32(this, m_params, &I::GetClipDuration, &I::SetClipDuration, "clipDuration");
    addApiU32(this, m_params, &I::GetTriggerPoint, &I::SetTriggerPoint, "triggerPoint");
    addApiU32(this, m_params, &I::GetMixRate, &I::SetMixRate, "mixRate");
    addApiU32(this, m_params, &I::GetPreroll, &I::SetPreroll, "preroll");
    return S_OK;
}

// Clears the three timings so that the saved ones are written over zeros and not over a mixture
// with the switcher's old values. Each of them is set on its own, and in between an old value
// would otherwise stand beside a new one.
HRESULT ProfileNodeMebTransStingerParams::restoreToApi(const QString&)
{
    const HRESULT r = bindParameters();
    // S_FALSE goes back to the caller too, not just errors: m_params is used right after this and
    // must have been bound.
    if (r != S_OK)
        return r;
    if (m_params->SetTriggerPoint(0) < 0 || m_params->SetMixRate(0) < 0 || m_params->SetPreroll(0) < 0)
        return E_FAIL;
    return S_OK;
}

ProfileNodeMebTransDveParams::ProfileNodeMebTransDveParams(ProfileNodeMixEffectBlock* b)
    : ProfileNodeParams("DVEParameters", blockOwner(b), S_FALSE, false)
{}

// The fill and cut inputs are stored as "fillSource" and "keySource", and the style of the
// interface as "effect", which keeps it apart from the block's own "style" attribute.
HRESULT ProfileNodeMebTransDveParams::setUp()
{
    using I = IQMXSwitcherTransitionDVEParameters;
    addApiU32(this, m_params, &I::GetRate, &I::SetRate, "rate");
    addApiU32(this, m_params, &I::GetLogoRate, &I::SetLogoRate, "logoRate");
    addApiBool(this, m_params, &I::GetReverse, &I::SetReverse, "reverseDirection");
    addApiBool(this, m_params, &I::GetFlipFlop, &I::SetFlipFlop, "flipFlop");
    addApiEnum(this, m_params, &I::GetStyle, &I::SetStyle, "effect", kDveEffects, 35);
    addApiInput(this, m_params, &I::GetInputFill, &I::SetInputFill, "fillSource");
    addApiInput(this, m_params, &I::GetInputCut, &I::SetInputCut, "keySource");
    addApiBool(this, m_params, &I::GetEnableKey, &I::SetEnableKey, "enableKey");
    addApiBool(this, m_params, &I::GetPreMultiplied, &I::SetPreMultiplied, "preMultipliedKey");
    addApiFloat(this, m_params, &I::GetClip, &I::SetClip, "clip", 2, 100);
    addApiFloat(this, m_params, &I::GetGain, &I::SetGain, "gain", 2, 100);
    addApiBool(this, m_params, &I::GetInverse, &I::SetInverse, "invertKey");
    return S_OK;
}

// ---------------------------------------------------------------- keys

ProfileNodeMebKeys::ProfileNodeMebKeys(ProfileNodeMixEffectBlock* block)
    : ProfileNode(QStringLiteral("Keys"), QString(), QString()), m_block(block)
{}

// The key nodes below hold a pointer to this node, so they are dropped while it is still whole.
ProfileNodeMebKeys::~ProfileNodeMebKeys() { clear(); }

// The iterator is not made here, unlike in the list of blocks: a block's keys can be listed only
// once that block is bound, so getFromApi does it.
HRESULT ProfileNodeMebKeys::setUp()
{
    addListTemplate(new ProfileNodeMebKey(this));
    return S_OK;
}

// Starts the walk over this block's keys. Index and iterator are reset together, so the first key
// of each block is 0. An unbound block, or one whose keys cannot be listed, gives S_FALSE and not
// an error.
HRESULT ProfileNodeMebKeys::getFromApi(const QString&)
{
    m_nextIndex = 0;
    m_keyIterator.release();
    const auto& block = m_block->block();
    if (!block || block->CreateIterator(IID_IQMXSwitcherKeyIterator, m_keyIterator.releaseAndGetVoidAddressOf()) < 0 ||
        !m_keyIterator)
        return S_FALSE;
    return S_OK;
}

// The counterpart of nextBlock for keys: successive key nodes call it, and a null key marks the
// end, whatever the index says.
COMPtr<IQMXSwitcherKey> ProfileNodeMebKeys::nextKey(uint& index)
{
    COMPtr<IQMXSwitcherKey> key;
    index = m_nextIndex++;
    if (!m_keyIterator || m_keyIterator->Next(key.releaseAndGetAddressOf()) != S_OK)
        key.release();
    return key;
}

// Finds a key by its saved index with a new iterator, so that the position of nextKey does not
// change.
COMPtr<IQMXSwitcherKey> ProfileNodeMebKeys::findKey(uint index) const
{
    IQMXSwitcherMixEffectBlock* block = m_block->block().get();
    if (!block)
        return {};
    return profileNthObject<IQMXSwitcherKeyIterator, IQMXSwitcherKey>(
        [block](void** out) { return block->CreateIterator(IID_IQMXSwitcherKeyIterator, out); }, index);
}

// As in profileRequiresDve, the return value tells whether the keys could be understood and
// `needed` holds the answer. A key needs the DVE if it is a DVE key on air or in one of the
// transitions, or if the live key cannot take its type or its flying now. The first such key ends
// the search.
bool ProfileNodeMebKeys::keysRequireDve(ProfileNodeMebKeys* keys, uint selectionMask, bool& needed)
{
    for (ProfileNode* child : keys->children()) {
        if (!child->isSelected())
            continue;
        auto* key = dynamic_cast<ProfileNodeMebKey*>(child);
        if (!key)
            return false;
        // The names must match those of the key's properties; a key that lacks one of the three is
        // taken as malformed.
        auto* index = dynamic_cast<ProfilePropertyIndex*>(key->findProperty(QStringLiteral("index")));
        auto* type = dynamic_cast<ProfilePropertyKeyType*>(key->findProperty(QStringLiteral("type")));
        auto* onAir = dynamic_cast<ProfilePropertyKeyOnAir*>(key->findProperty(QStringLiteral("onAir")));
        if (!index || !type || !onAir)
            return false;
        uint t = 0, i = 0;
        BOOL on = 0;
        if (!type->getU32(t) || !onAir->getBool(on) || !index->getU32(i))
            return true;
        // There is no selection bit for a key beyond index 3, so its part in a transition could
        // not be tested.
        if (i > 3)
            return false;
        // For index 2 the bit is 2 << 2 = 8, which is Key3. A DVE key that is neither on air nor
        // selected does not count here, but may still do so through the test that follows.
        if (t == qmxKeyTypeDVE && (on || (selectionMask & (2u << i)))) {
            needed = true;
            return true;
        }
        if (keyWaitsForDve(key, t)) {
            needed = true;
            return true;
        }
    }
    return true;
}

// The switcher takes a DVE key type, or a key's flying, only while nothing
// else uses the DVE: a key that the profile makes a DVE key or a flying key,
// on air or not, needs the DVE freed when the switcher's key cannot take it
// now (another key flies on air, a DVE transition is next).
bool ProfileNodeMebKeys::keyWaitsForDve(ProfileNodeMebKey* key, uint type)
{
    // Compares the profile with the live switcher, which works only when the key node is bound;
    // without a live key there is nothing to wait for.
    const COMPtr<IQMXSwitcherKey>& live = key->key();
    if (!live)
        return false;
    if (type == qmxKeyTypeDVE) {
        BOOL can = 0;
        // A failed reading does not count as a refusal: only a clear "no" asks for the DVE to be
        // freed.
        if (live->GetCanBeDVEKey(&can) >= 0 && !can)
            return true;
    }
    auto* fly = dynamic_cast<ProfileNodeMebKeyFlyParams*>(key->findChild(QStringLiteral("FlyParameters")));
    // Both lookups go by name, "FlyParameters" and "enabled". Fly parameters that are left out of
    // the restore will not be written and are treated as not flying.
    auto* enabled = fly && fly->isSelected()
                        ? dynamic_cast<ProfilePropertyBool*>(fly->findProperty(QStringLiteral("enabled")))
                        : nullptr;
    BOOL flies = 0;
    // Without a saved value, or with flying switched off in the profile, the key makes no claim by
    // flying.
    if (!enabled || !enabled->getBool(flies) || !flies)
        return false;
    const auto flyParameters = live.query<IQMXSwitcherKeyFlyParameters>();
    BOOL canFly = 0;
    // True only when the live key has fly parameters, answers, and says that it cannot fly at
    // present.
    return flyParameters && flyParameters->GetCanFly(&canFly) >= 0 && !canFly;
}

// The table's length is given as a number here and has to follow kKeyTypes.
ProfilePropertyKeyType::ProfilePropertyKeyType(ProfileNodeMebKey* key)
    : ProfileApiProperty(apiGetter(key->key(), &IQMXSwitcherKey::GetType),
                         apiSetter(key->key(), &IQMXSwitcherKey::SetType), QStringLiteral("type"), kKeyTypes, 4u)
{}

ProfilePropertyKeyOnAir::ProfilePropertyKeyOnAir(ProfileNodeMebKey* key)
    : ProfileApiProperty(apiGetter(key->key(), &IQMXSwitcherKey::GetOnAir),
                         apiSetter(key->key(), &IQMXSwitcherKey::SetOnAir), QStringLiteral("onAir"))
{
    // Puts the key on air in a pass of its own, after the type and inputs, which ask for no later
    // pass. The key is thus set up before it can be seen in the output.
    setRestorePass(1);
}

ProfilePropertyKeyIndex::ProfilePropertyKeyIndex(ProfileNode* key, ProfileNode* keys)
    : ProfilePropertyIndex(key, QStringLiteral("Key")), m_key(key), m_keys(keys)
{}

// Key nodes are made as list items, possibly after the block has spread its name over its parts.
// The name is therefore taken from the list node above and passed on to this key and its parameter
// nodes.
HRESULT ProfilePropertyKeyIndex::readAttribute(const QXmlStreamAttribute& attribute)
{
    const HRESULT hr = ProfilePropertyIndex::readAttribute(attribute);
    ProfilePropertyMebIndex::setGroupNameRecursive(m_key, m_keys->groupName());
    return hr;
}

// Names the group again after reading from the switcher, for the same reason as after reading the
// XML.
bool ProfilePropertyKeyIndex::getFromApi(const QString& path)
{
    const bool ok = ProfilePropertyIndex::getFromApi(path);
    ProfilePropertyMebIndex::setGroupNameRecursive(m_key, m_keys->groupName());
    return ok;
}

ProfileNodeMebKey::ProfileNodeMebKey(ProfileNodeMebKeys* keys)
    : ProfileNode(QStringLiteral("Key"), QString(), QString()), m_keys(keys)
{}

// The parameter nodes reach the live key through this node, so they go before its members do.
ProfileNodeMebKey::~ProfileNodeMebKey() { clear(); }

// The names "index", "type" and "onAir", and the child "FlyParameters", are looked up again by
// keysRequireDve and keyWaitsForDve; changing one means changing it there too.
HRESULT ProfileNodeMebKey::setUp()
{
    using I = IQMXSwitcherKey;
    m_indexProperty = new ProfilePropertyKeyIndex(this, m_keys);
    addProperty(m_indexProperty);
    addProperty(new ProfilePropertyKeyType(this));
    addApiInput(this, m_key, &I::GetInputCut, &I::SetInputCut, "inputCut");
    addApiInput(this, m_key, &I::GetInputFill, &I::SetInputFill, "inputFill");
    addProperty(new ProfilePropertyKeyOnAir(this));
    addApiBool(this, m_key, &I::GetMasked, &I::SetMasked, "masked");
    addApiMaskEdges(this, m_key);
    addChild(new ProfileNodeMebKeyLumaParams(this));
    addChild(new ProfileNodeMebKeyChromaParams(this));
    addChild(new ProfileNodeMebKeyPatternParams(this));
    addChild(new ProfileNodeMebKeyDveParams(this));
    addChild(new ProfileNodeMebKeyFlyParams(this));
    return S_OK;
}

// Shares the list node with its siblings, so the new item continues with the next key of the same
// block.
ProfileNode* ProfileNodeMebKey::createListItem() { return new ProfileNodeMebKey(m_keys); }

// Takes the next key in line; S_FALSE tells that the block has no more. The index is stored only
// when there is a key to go with it.
HRESULT ProfileNodeMebKey::getFromApi(const QString&)
{
    uint index = 0;
    m_key = m_keys->nextKey(index);
    if (!m_key)
        return S_FALSE;
    m_indexProperty->setU32(index);
    return S_OK;
}

// Binds by the saved index where getFromApi binds by order. No index is an error; an index the
// block does not have gives S_FALSE, and m_key is then empty, so that no earlier key is left in
// its place.
HRESULT ProfileNodeMebKey::bindKey(const QString&)
{
    uint index = 0;
    if (!m_indexProperty->getU32(index))
        return E_FAIL;
    m_key = m_keys->findKey(index);
    return m_key ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------- key parameters

namespace {
// Fetches the key at each call, so the parameter nodes follow when the key node is bound anew.
// Null while there is no key.
ProfileNodeParams<IUnknown>::Owner keyOwner(ProfileNodeMebKey* k)
{
    return [k]() -> IUnknown* { return k->key().get(); };
}
} // namespace

ProfileNodeMebKeyLumaParams::ProfileNodeMebKeyLumaParams(ProfileNodeMebKey* k)
    : ProfileNodeParams("LumaParameters", keyOwner(k), E_FAIL, false)
{}

HRESULT ProfileNodeMebKeyLumaParams::setUp()
{
    using I = IQMXSwitcherKeyLumaParameters;
    addApiBool(this, m_params, &I::GetPreMultiplied, &I::SetPreMultiplied, "preMultiplied");
    addApiFloat(this, m_params, &I::GetClip, &I::SetClip, "clip", 2, 100);
    addApiFloat(this, m_params, &I::GetGain, &I::SetGain, "gain", 2, 100);
    addApiBool(this, m_params, &I::GetInverse, &I::SetInverse, "inverse");
    return S_OK;
}

ProfileNodeMebKeyChromaParams::ProfileNodeMebKeyChromaParams(ProfileNodeMebKey* k)
    : ProfileNodeParams("ChromaParameters", keyOwner(k), E_FAIL, false)
{}

HRESULT ProfileNodeMebKeyChromaParams::setUp()
{
    using I = IQMXSwitcherKeyChromaParameters;
    addApiFloat(this, m_params, &I::GetHue, &I::SetHue, "hue", 1, 1);
    addApiFloat(this, m_params, &I::GetGain, &I::SetGain, "gain", 2, 100);
    addApiFloat(this, m_params, &I::GetYSuppress, &I::SetYSuppress, "ySuppress", 2, 100);
    addApiFloat(this, m_params, &I::GetLift, &I::SetLift, "lift", 2, 100);
    addApiBool(this, m_params, &I::GetNarrow, &I::SetNarrow, "narrow");
    return S_OK;
}

ProfileNodeMebKeyPatternParams::ProfileNodeMebKeyPatternParams(ProfileNodeMebKey* k)
    : ProfileNodeParams("PatternParameters", keyOwner(k), E_FAIL, false)
{}

// The pattern is stored under "style", unlike the wipe transition, which calls it "pattern",
// though both use the same table of words.
HRESULT ProfileNodeMebKeyPatternParams::setUp()
{
    using I = IQMXSwitcherKeyPatternParameters;
    addApiEnum(this, m_params, &I::GetPattern, &I::SetPattern, "style", kProfilePatternStyles,
               kProfilePatternStyleCount);
    addApiBool(this, m_params, &I::GetInverse, &I::SetInverse, "inverse");
    addApiFloat(this, m_params, &I::GetSize, &I::SetSize, "size", 2, 100);
    addApiFloat(this, m_params, &I::GetSymmetry, &I::SetSymmetry, "symmetry", 2, 100);
    addApiFloat(this, m_params, &I::GetSoftness, &I::SetSoftness, "softness", 2, 100);
    addApiFloat(this, m_params, &I::GetHorizontalOffset, &I::SetHorizontalOffset, "xPosition", 4, 1);
    addApiFloat(this, m_params, &I::GetVerticalOffset, &I::SetVerticalOffset, "yPosition", 4, 1);
    return S_OK;
}

ProfileNodeMebKeyDveParams::ProfileNodeMebKeyDveParams(ProfileNodeMebKey* k)
    : ProfileNodeParams("DVEParameters", keyOwner(k), S_FALSE, true)
{}

// Has mask edges of its own on m_params, apart from those of the key itself, and a separate flag
// "maskEnabled" beside the key's "masked".
HRESULT ProfileNodeMebKeyDveParams::setUp()
{
    using I = IQMXSwitcherKeyDVEParameters;
    addApiBool(this, m_params, &I::GetMasked, &I::SetMasked, "maskEnabled");
    addApiMaskEdges(this, m_params);
    addApiBool(this, m_params, &I::GetShadow, &I::SetShadow, "shadowEnabled");
    addApiFloat(this, m_params, &I::GetLightSourceDirection, &I::SetLightSourceDirection, "lightSourceDirection", 2, 1);
    addApiFloat(this, m_params, &I::GetLightSourceAltitude, &I::SetLightSourceAltitude, "lightSourceAltitude", 2, 100);
    addApiBool(this, m_params, &I::GetBorderEnabled, &I::SetBorderEnabled, "borderEnabled");
    addApiEnum(this, m_params, &I::GetBorderBevel, &I::SetBorderBevel, "borderStyle", kProfileBevelOptions,
               kProfileBevelOptionCount);
    addApiFloat(this, m_params, &I::GetBorderHue, &I::SetBorderHue, "borderBevelHue", 2, 1);
    addApiFloat(this, m_params, &I::GetBorderSaturation, &I::SetBorderSaturation, "borderBevelSaturation", 2, 100);
    addApiFloat(this, m_params, &I::GetBorderLuma, &I::SetBorderLuma, "borderBevelLuma", 2, 100);
    addApiFloat(this, m_params, &I::GetBorderWidthOut, &I::SetBorderWidthOut, "borderWidthOut", 2, 1);
    addApiFloat(this, m_params, &I::GetBorderWidthIn, &I::SetBorderWidthIn, "borderWidthIn", 2, 1);
    addApiFloat(this, m_params, &I::GetBorderSoftnessOut, &I::SetBorderSoftnessOut, "borderSoftnessOut", 2, 100);
    addApiFloat(this, m_params, &I::GetBorderSoftnessIn, &I::SetBorderSoftnessIn, "borderSoftnessIn", 2, 100);
    addApiFloat(this, m_params, &I::GetBorderOpacity, &I::SetBorderOpacity, "borderBevelOpacity", 2, 100);
    addApiFloat(this, m_params, &I::GetBorderBevelPosition, &I::SetBorderBevelPosition, "borderBevelPosition", 2, 1);
    addApiFloat(this, m_params, &I::GetBorderBevelSoftness, &I::SetBorderBevelSoftness, "borderBevelSoftness", 2, 1);
    return S_OK;
}

ProfileNodeMebKeyFlyParams::ProfileNodeMebKeyFlyParams(ProfileNodeMebKey* k)
    : ProfileNodeParams("FlyParameters", keyOwner(k), S_FALSE, true)
{}

// The attribute "enabled" is the one keyWaitsForDve looks up to see whether the profile makes the
// key fly; under another name that need for the DVE would not be noticed. The two frames are kept
// in members because restoreToApi asks whether the profile has them.
HRESULT ProfileNodeMebKeyFlyParams::setUp()
{
    using I = IQMXSwitcherKeyFlyParameters;
    addApiBool(this, m_params, &I::GetFly, &I::SetFly, "enabled");
    addApiFloat(this, m_params, &I::GetPositionX, &I::SetPositionX, "xPosition", 2, 1);
    addApiFloat(this, m_params, &I::GetPositionY, &I::SetPositionY, "yPosition", 2, 1);
    addApiFloat(this, m_params, &I::GetSizeX, &I::SetSizeX, "xSize", 2, 1);
    addApiFloat(this, m_params, &I::GetSizeY, &I::SetSizeY, "ySize", 2, 1);
    addApiFloat(this, m_params, &I::GetRotation, &I::SetRotation, "rotation", 0, 1);
    addApiU32(this, m_params, &I::GetRate, &I::SetRate, "rate");
    m_frameA = new ProfileNodeMebKeyFlyKeyFrameParams(this, qmxFlyKeyFrameA);
    m_frameB = new ProfileNodeMebKeyFlyKeyFrameParams(this, qmxFlyKeyFrameB);
    addChild(m_frameA);
    addChild(m_frameB);
    return S_OK;
}

// Clears a key frame that the profile does not contain; otherwise one stored earlier on the
// switcher would outlast the restore. The return value is that of the binding alone.
HRESULT ProfileNodeMebKeyFlyParams::restoreToApi(const QString&)
{
    const HRESULT r = bindParameters();
    // S_FALSE passes the first test, being a success code, and may come without an interface,
    // hence the second test.
    if (r >= 0 && m_params) {
        if (!m_frameA->isPresent())
            m_params->ClearKeyFrame(qmxFlyKeyFrameA);
        if (!m_frameB->isPresent())
            m_params->ClearKeyFrame(qmxFlyKeyFrameB);
    }
    return r;
}

ProfileNodeMebKeyFlyKeyFrameParams::ProfileNodeMebKeyFlyKeyFrameParams(ProfileNodeMebKeyFlyParams* fly,
                                                                       std::uint32_t keyFrame)
    : ProfileNode(QString(), QString(), QString()), m_fly(fly), m_keyFrame(keyFrame)
{
    // One class serves both frames, and the element name is what tells them apart in the profile.
    // A value other than these two leaves the name empty.
    if (keyFrame == qmxFlyKeyFrameA)
        setElementName(QStringLiteral("KeyFrameA"));
    else if (keyFrame == qmxFlyKeyFrameB)
        setElementName(QStringLiteral("KeyFrameB"));
}

HRESULT ProfileNodeMebKeyFlyKeyFrameParams::setUp()
{
    using I = IQMXSwitcherKeyFlyKeyFrameParameters;
    // A reference and not a copy: the accessors are made on the member itself, which bindKeyFrame
    // fills with the interface.
    const auto& o = m_keyFrameParameters;
    addApiFloat(this, o, &I::GetSizeX, &I::SetSizeX, "xSize", 2, 1);
    addApiFloat(this, o, &I::GetSizeY, &I::SetSizeY, "ySize", 2, 1);
    addApiFloat(this, o, &I::GetPositionX, &I::SetPositionX, "xPosition", 2, 1);
    addApiFloat(this, o, &I::GetPositionY, &I::SetPositionY, "yPosition", 2, 1);
    addApiFloat(this, o, &I::GetRotation, &I::SetRotation, "rotation", 0, 1);
    addApiFloat(this, o, &I::GetBorderWidthOut, &I::SetBorderWidthOut, "borderWidthOut", 2, 1);
    addApiFloat(this, o, &I::GetBorderWidthIn, &I::SetBorderWidthIn, "borderWidthIn", 2, 1);
    addApiFloat(this, o, &I::GetBorderSoftnessOut, &I::SetBorderSoftnessOut, "borderSoftnessOut", 0, 100);
    addApiFloat(this, o, &I::GetBorderSoftnessIn, &I::SetBorderSoftnessIn, "borderSoftnessIn", 0, 100);
    addApiFloat(this, o, &I::GetBorderBevelSoftness, &I::SetBorderBevelSoftness, "borderBevelSoftness", 2, 1);
    addApiFloat(this, o, &I::GetBorderBevelPosition, &I::SetBorderBevelPosition, "borderBevelPosition", 2, 1);
    addApiFloat(this, o, &I::GetBorderOpacity, &I::SetBorderOpacity, "borderOpacity", 0, 100);
    addApiFloat(this, o, &I::GetBorderHue, &I::SetBorderHue, "borderHue", 1, 1);
    addApiFloat(this, o, &I::GetBorderSaturation, &I::SetBorderSaturation, "borderSaturation", 1, 100);
    addApiFloat(this, o, &I::GetBorderLuma, &I::SetBorderLuma, "borderLuma", 1, 100);
    addApiFloat(this, o, &I::GetBorderLightSourceDirection, &I::SetBorderLightSourceDirection,
                "borderLightSourceDirection", 0, 1);
    addApiFloat(this, o, &I::GetBorderLightSourceAltitude, &I::SetBorderLightSourceAltitude,
                "borderLightSourceAltitude", 0, 100);
    addApiMaskEdges(this, o);
    return S_OK;
}

// Asks first whether the frame is stored at all. An unbound fly interface or a frame that was
// never stored gives S_FALSE, a normal case; a switcher that does not answer gives E_FAIL.
HRESULT ProfileNodeMebKeyFlyKeyFrameParams::getFromApi(const QString&)
{
    const auto& fly = m_fly->params();
    if (!fly)
        return S_FALSE;
    BOOL stored = 0;
    if (fly->IsKeyFrameStored(QMXSwitcherFlyKeyFrame(m_keyFrame), &stored) < 0)
        return E_FAIL;
    if (!stored)
        return S_FALSE;
    return bindKeyFrame();
}

// Fetches the frame's interface without asking whether the frame is stored, which getFromApi does
// before calling it.
HRESULT ProfileNodeMebKeyFlyKeyFrameParams::bindKeyFrame()
{
    const auto& fly = m_fly->params();
    if (!fly)
        return S_FALSE;
    // Emptied before the call, so that after a failure the properties do not work on the frame of
    // a former binding.
    m_keyFrameParameters.release();
    if (fly->GetKeyFrameParameters(QMXSwitcherFlyKeyFrame(m_keyFrame), m_keyFrameParameters.releaseAndGetAddressOf()) <
            0 ||
        !m_keyFrameParameters)
        return S_FALSE;
    return S_OK;
}

// Makes the block list known under its element name. The factory gets the switcher from the
// context it is called with, so one registration serves different switchers; a null one makes the
// node's setUp fail.
void registerMixEffectProfileNodes()
{
    registerProfileTopLevelNode(QStringLiteral("MixEffectBlocks"),
                                [](const ProfileTopLevelContext& context) -> ProfileNode* {
                                    return new ProfileNodeMixEffectBlocks(context.switcher);
                                });
}
