// One simulated switcher: the model presets and the node tree built from one,
// the notification thread, property writes with their rules, transitions
// run frame by frame, flying key frames and video modes.
#include "core.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <set>

namespace qmxsim {

namespace {
// Takes exactly four characters plus the terminator, so a code of the wrong length fails to
// compile. Property codes are looked up as these packed numbers in each node's map.
constexpr Code C(const char (&s)[5]) { return qmxFourCC(s); }

Value I(std::int64_t v) { return Value::ofInt(v); }
Value F(double v) { return Value::ofFloat(v); }

// The flag mark makes write() turn any non-zero number into 1 before the range check, so writing 7
// stores 1. It also lets read() accept a caller that asks for a flag rather than a plain integer.
PropSpec flagSpec(bool writable = true)
{
    PropSpec s;
    s.flag = true;
    s.min = 0;
    s.max = 1;
    s.writable = writable;
    return s;
}
// Both bounds are inclusive. write() compares them as doubles and refuses a value outside them; it
// does not clamp.
PropSpec intSpec(double lo, double hi, bool writable = true)
{
    PropSpec s;
    s.min = lo;
    s.max = hi;
    s.writable = writable;
    return s;
}
// The silence mark stays off here, so write() refuses minus infinity along with NaN and plus
// infinity, whatever the bounds are.
PropSpec floatSpec(double lo, double hi)
{
    PropSpec s;
    s.kind = Value::Float;
    s.min = lo;
    s.max = hi;
    return s;
}
// Keeps just a pointer to the list, so the list must live as long as the properties that use it.
// When a list is set, write() checks it in place of the min and max bounds.
PropSpec enumSpec(const std::vector<std::uint32_t>* values)
{
    PropSpec s;
    s.allowed = values;
    return s;
}
// The input must exist and carry all the bits of the mask, not just one of them. The value itself
// is an input id, so no numeric range is applied.
PropSpec inputSpec(std::uint32_t mask)
{
    PropSpec s;
    s.isInput = true;
    s.inputMask = mask;
    return s;
}
// Client writes get E_ACCESSDENIED. The device still changes such a property itself, through
// setLocked() or by assigning the value, since neither looks at the rule.
PropSpec readOnlyInt()
{
    PropSpec s;
    s.writable = false;
    return s;
}

const std::vector<std::uint32_t> kStyles = {qmxTransitionStyleMix, qmxTransitionStyleDip, qmxTransitionStyleWipe,
                                            qmxTransitionStyleStinger, qmxTransitionStyleDVE};
const std::vector<std::uint32_t> kPatterns = {
    C("ltrb"), C("ttbb"), C("hbnd"), C("vbnd"), C("cifb"), C("reci"), C("diai"), C("ciri"), C("tlbx"),
    C("trbx"), C("brbx"), C("blbx"), C("tcbx"), C("rcbx"), C("bcbx"), C("lcbx"), C("tldg"), C("trdg")};
const std::vector<std::uint32_t> kDveStyles = {
    C("swtl"), C("swtc"), C("swtr"), C("swlc"), C("swrc"), C("swbl"), C("swbc"), C("swbr"), C("sptl"),
    C("sptr"), C("spbl"), C("spbr"), C("sctl"), C("sctr"), C("scbl"), C("scbr"), C("sqtl"), C("sqtc"),
    C("sqtr"), C("sqlc"), C("sqrc"), C("sqbl"), C("sqbc"), C("sqbr"), C("sutl"), C("sutc"), C("sutr"),
    C("sulc"), C("surc"), C("subl"), C("subc"), C("subr"), C("sgcw"), C("sgcc"), C("sglw")};
const std::vector<std::uint32_t> kStingerSources = {C("smp1"), C("smp2"), C("smp3"), C("smp4"), C("snon")};
const std::vector<std::uint32_t> kKeyTypes = {qmxKeyTypeLuma, qmxKeyTypeChroma, qmxKeyTypePattern, qmxKeyTypeDVE};
const std::vector<std::uint32_t> kBevels = {qmxBevelNone, qmxBevelInOut, qmxBevelIn, qmxBevelOut};
const std::vector<std::uint32_t> kArtOptions = {qmxSuperSourceArtForeground, qmxSuperSourceArtBackground};
const std::vector<std::uint32_t> kLayouts = {qmxMultiViewLayoutProgramTop, qmxMultiViewLayoutProgramBottom,
                                             qmxMultiViewLayoutProgramLeft, qmxMultiViewLayoutProgramRight};

// One row per video mode. Height and group together decide which multiview and down-converted
// modes can go with a core mode: a conversion may change the height but has to stay in the same
// rate family.
struct ModeInfo {
    std::uint32_t mode;
    int height;
    int group;      // 0: 50 Hz family, 1: 59.94 Hz family, 2: 24p family
    double fps;     // frames per second of the clock
};
// The order of the rows matters. The constructor copies the modes in this order, falls back to the
// first one when the wanted mode is not offered, and takes the first matching row as the default
// conversion of each core mode.
const ModeInfo kModes[] = {
    {qmxVideoModeNTSC, 486, 1, 30000.0 / 1001}, {qmxVideoModePAL, 576, 0, 25},
    {qmxVideoModeNTSCAnamorphic, 486, 1, 30000.0 / 1001}, {qmxVideoModePALAnamorphic, 576, 0, 25},
    {qmxVideoMode720p50, 720, 0, 50}, {qmxVideoMode720p5994, 720, 1, 60000.0 / 1001},
    {qmxVideoMode1080i50, 1080, 0, 25}, {qmxVideoMode1080i5994, 1080, 1, 30000.0 / 1001},
    {qmxVideoMode1080p2398, 1080, 2, 24000.0 / 1001}, {qmxVideoMode1080p24, 1080, 2, 24},
    {qmxVideoMode1080p25, 1080, 0, 25}, {qmxVideoMode1080p2997, 1080, 1, 30000.0 / 1001},
    {qmxVideoMode1080p50, 1080, 0, 50}, {qmxVideoMode1080p5994, 1080, 1, 60000.0 / 1001},
    {qmxVideoMode4K2398, 2160, 2, 24000.0 / 1001}, {qmxVideoMode4K24, 2160, 2, 24},
    {qmxVideoMode4K25, 2160, 0, 25}, {qmxVideoMode4K2997, 2160, 1, 30000.0 / 1001},
    {qmxVideoMode4K50, 2160, 0, 50}, {qmxVideoMode4K5994, 2160, 1, 60000.0 / 1001},
};
// Gives null for a code that is not in the table, so callers test the result or fall back to a
// default such as 25 frames per second or 1080 lines.
const ModeInfo* modeInfo(std::uint32_t mode)
{
    for (const auto& m : kModes)
        if (m.mode == mode)
            return &m;
    return nullptr;
}

// The DVE mask's limits (16:9 frame units).
constexpr double kDveMaskHMax = 52;
constexpr double kDveMaskVMax = 38;

// Input ids of the simulated switchers.
constexpr QMXSwitcherInputId kBlackId = 0;
constexpr QMXSwitcherInputId kBarsId = 1000;
constexpr QMXSwitcherInputId kColorBase = 2000;  // + n (1-based)
// Player 2, for example, gets 3020 for its fill and 3021 for its key. The ids have to stay
// distinct, because inputById() stops at the first match and the node path is made from the id.
constexpr QMXSwitcherInputId kPlayerBase = 3000; // + 10 n (fill), + 10 n + 1 (key)
constexpr QMXSwitcherInputId kSuperSourceId = 6000;
constexpr QMXSwitcherInputId kAuxBase = 8000;    // + n (1-based)
// The first block gives 10010 and 10011, the second 10020 and 10021. All of these fit the 16 bits
// that write() uses for an input in a macro record.
constexpr QMXSwitcherInputId kMEOutBase = 10000; // + 10 n (program), + 10 n + 1 (preview)

// Name limits count encoded bytes, not characters: a 20-byte name holds 20 ASCII letters but only
// 10 letters that take two bytes each.
std::size_t utf8Bytes(const std::u16string& s) { return com::toUtf8(s.data(), s.size()).size(); }

// Decides whether a change is stored and announced at all. Floats are compared exactly, so the
// smallest difference counts as a change, and values of different kinds are never equal.
bool sameValue(const Value& a, const Value& b)
{
    if (a.kind != b.kind)
        return false;
    switch (a.kind) {
    case Value::Int:
        return a.i == b.i;
    case Value::Float:
        return a.d == b.d;
    case Value::String:
        return a.s == b.s;
    }
    return false;
}
} // namespace

// ------------------------------------------------------------------ presets

ModelSpec presetModel(std::uint32_t code, bool* known)
{
    // Starts from the defaults in ModelSpec, and each case states only what differs. Halden 1, for
    // example, sets its inputs and aux outputs and so keeps one block with four keys, two
    // downstream keys and two media players.
    ModelSpec m;
    m.productCode = code;
    if (known)
        *known = true;
    switch (code) {
    case qmxProductCorrin:
        m.productName = "OVIK Corrin";
        m.keysPerBlock = 1;
        m.downstreamKeys = 1;
        m.externalInputs = 8;
        m.auxOutputs = 1;
        m.multiViewRoutable = false;
        m.stinger = false;
        break;
    case qmxProductHalden1:
        m.productName = "OVIK Halden 1";
        m.externalInputs = 8;
        m.auxOutputs = 3;
        break;
    case qmxProductHalden2:
        m.productName = "OVIK Halden 2";
        m.meBlocks = 2;
        m.externalInputs = 20;
        m.auxOutputs = 6;
        m.mediaPlayers = 4;
        m.superSource = true;
        m.multiViews = 2;
        m.stills = 32;
        m.clips = 4;
        m.clipFrameTotal = 720;
        m.externalAudio = {64, 128, 256};
        break;
    case qmxProductWendraS:
        m.productName = "OVIK Wendra S";
        m.keysPerBlock = 1;
        m.externalInputs = 10;
        m.ultraHD = true;
        m.stinger = false;
        break;
    case qmxProductWendra1:
        m.productName = "OVIK Wendra 1";
        m.externalInputs = 10;
        m.auxOutputs = 3;
        m.ultraHD = true;
        break;
    case qmxProductWendra2:
        m.productName = "OVIK Wendra 2";
        m.externalInputs = 20;
        m.auxOutputs = 6;
        m.superSource = true;
        m.ultraHD = true;
        break;
    case qmxProductLorvic2:
        m.productName = "OVIK Lorvic 2";
        m.meBlocks = 2;
        m.externalInputs = 20;
        m.auxOutputs = 6;
        m.mediaPlayers = 4;
        m.superSource = true;
        m.multiViews = 2;
        m.ultraHD = true;
        m.stills = 32;
        m.clips = 4;
        m.clipFrameTotal = 720;
        m.externalAudio = {64, 128, 256};
        break;
    default:
        // An unknown code still yields a usable model with the default sizes. The caller can tell
        // through the optional known flag, which is the sole sign of it.
        m.productName = "OVIK Switcher";
        if (known)
            *known = false;
        break;
    }
    return m;
}

// ------------------------------------------------------------------ building

Device::Device(std::string name, const ModelSpec& model) : m_name(std::move(name)), m_spec(model)
{
    // The sizes are brought into range before anything is built from them. build() knows
    // availability bits for one or two blocks only, and both the key selection bits and the media
    // player ids are laid out for at most four.
    if (m_spec.meBlocks < 1)
        m_spec.meBlocks = 1;
    m_spec.meBlocks = std::min(m_spec.meBlocks, 2);
    m_spec.keysPerBlock = std::clamp(m_spec.keysPerBlock, 0, 4);
    m_spec.mediaPlayers = std::clamp(m_spec.mediaPlayers, 0, 4);
    // An empty list means every mode of the model's class, so models without 4K get the rows below
    // 2160 lines. A list given by the caller is kept as it stands.
    if (m_spec.videoModes.empty()) {
        for (const auto& mi : kModes)
            if (m_spec.ultraHD || mi.height < 2160)
                m_spec.videoModes.push_back(mi.mode);
    }
    // The starting mode must be one the model offers; otherwise the first offered mode is used.
    // videoMode is the live value from here on, while m_spec keeps the starting one.
    if (!supportsVideoMode(m_spec.videoMode))
        m_spec.videoMode = m_spec.videoModes.front();
    videoMode = m_spec.videoMode;
    // Gives each offered core mode a default multiview mode, and a 4K one a default HD mode as
    // well, by taking the first match in the table. For 4K at 25 frames both become 1080i50; for
    // 720p59.94 the multiview becomes 1080i59.94; an SD mode maps to itself.
    for (const auto& mi : kModes) {
        if (!supportsVideoMode(mi.mode))
            continue;
        for (const auto& cand : kModes)
            if (supportsMultiViewMode(mi.mode, cand.mode)) {
                multiViewMode[mi.mode] = cand.mode;
                break;
            }
        if (hasDownConvertedHD(mi.mode))
            for (const auto& cand : kModes)
                if (supportsDownConvertedHDMode(mi.mode, cand.mode)) {
                    downConvertedHDMode[mi.mode] = cand.mode;
                    break;
                }
    }
    // Comes last because it reads the corrected m_spec. No lock is needed: the notification thread
    // does not run before start() and no connection exists yet.
    build();
}

// shutdown() returns at once when the thread was never started or was already stopped, so an
// earlier explicit call does no harm.
Device::~Device()
{
    shutdown();
}

bool Device::supportsVideoMode(std::uint32_t mode) const
{
    return std::find(m_spec.videoModes.begin(), m_spec.videoModes.end(), mode) != m_spec.videoModes.end();
}

// Unknown codes and core modes the model does not offer are refused first. After that an SD core
// accepts itself alone, and the other cores accept the 1080-line modes of their own rate family.
bool Device::supportsMultiViewMode(std::uint32_t core, std::uint32_t mode) const
{
    const ModeInfo* c = modeInfo(core);
    const ModeInfo* m = modeInfo(mode);
    if (!c || !m || !supportsVideoMode(core))
        return false;
    if (c->height < 720)
        return core == mode; // SD shows its multiview in its own mode
    // A 720p50 core accepts 1080i50, 1080p25 and 1080p50, but not 1080p29.97, which belongs to the
    // 59.94 Hz family.
    return m->height == 1080 && m->group == c->group;
}

// Applies to 4K core modes on models built for 4K. The same test guards the defaults set in the
// constructor and the later changes through setDownConvertedHDModeLocked().
bool Device::hasDownConvertedHD(std::uint32_t core) const
{
    const ModeInfo* c = modeInfo(core);
    return m_spec.ultraHD && c && c->height == 2160;
}

bool Device::supportsDownConvertedHDMode(std::uint32_t core, std::uint32_t mode) const
{
    const ModeInfo* c = modeInfo(core);
    const ModeInfo* m = modeInfo(mode);
    // hasDownConvertedHD() is tested first because it is true only for a known core mode, which is
    // what allows c->group to be read at the end of the expression.
    return hasDownConvertedHD(core) && m && m->height == 1080 && m->group == c->group;
}

// Each node is allocated on its own, so the raw pointers kept in parents, lists, facets and
// proxies stay valid while m_nodes grows. Adding a node does not put it in a list or make it a
// facet; the caller does that.
Node* Device::add(NodeKind kind, const std::string& path, Node* parent, int index)
{
    m_nodes.push_back(std::make_unique<Node>());
    Node* n = m_nodes.back().get();
    n->kind = kind;
    n->path = path;
    n->parent = parent;
    n->index = index;
    m_byPath[path] = n;
    return n;
}

// Needs the exact path, such as "me/0/key/1/fly", and gives null when there is none.
Node* Device::find(const std::string& path)
{
    auto it = m_byPath.find(path);
    return it == m_byPath.end() ? nullptr : it->second;
}

// Walks the inputs in iterator order and gives null for an unknown id. write() relies on that null
// to refuse sources that do not exist.
Node* Device::inputById(QMXSwitcherInputId id)
{
    for (Node* n : root->lists["input"])
        if (n->i(C("inid")) == id)
            return n;
    return nullptr;
}

// Creates the whole tree from m_spec: first the inputs, since their availability bits decide what
// other nodes may select, then the blocks, downstream keys and multiviews, and last the extra
// parts and the derived state. Optional nodes are simply not created, so code elsewhere has to
// test facet() for null.
void Device::build()
{
    const ModelSpec& m = m_spec;
    // The root is the first node made. randomize() walks the nodes in creation order, so the video
    // modes are changed before the nodes that come after it.
    root = add(NodeKind::Switcher, "switcher", nullptr, 0);
    root->facets.push_back({IID_IQMXSwitcherProductId, add(NodeKind::ProductId, "switcher/productid", root, 0)});
    Node* startup = add(NodeKind::StartupState, "switcher/startupstate", root, 0);
    startup->define(C("srss"), I(0), flagSpec(false));
    root->facets.push_back({IID_IQMXSwitcherStartupState, startup});
    // One bit per block: 3 for two blocks, 1 for a single one. An input without a block's bit
    // cannot be put on that block's buses.
    const std::uint32_t meBits = m.meBlocks == 2 ? 3u : 1u;
    const std::uint32_t everything = meBits | qmxAvailabilityAuxOutputs | qmxAvailabilityMultiView |
                                     qmxAvailabilitySuperSourceArt | qmxAvailabilitySuperSourceBox |
                                     qmxAvailabilityKeySourcesFill | qmxAvailabilityKeySourcesCut;
    const std::uint32_t picture = everything & ~qmxAvailabilityKeySourcesCut;

    // Inputs, in the order the iterator gives them.
    auto addInput = [&](QMXSwitcherInputId id, std::uint32_t portType, std::uint32_t avail, const std::string& shortName,
                        const std::string& longName) {
        // The index is the length of the list before the input is appended, so it equals the
        // input's position in the iterator.
        Node* in = add(NodeKind::Input, "input/" + std::to_string(id), root, int(root->lists["input"].size()));
        root->lists["input"].push_back(in);
        in->define(C("inid"), I(id), readOnlyInt());
        in->define(qmxInputProgramTallied, I(0), flagSpec(false));
        in->define(qmxInputPreviewTallied, I(0), flagSpec(false));
        in->define(qmxInputPortType, I(portType), readOnlyInt());
        in->define(qmxInputAvailability, I(avail), readOnlyInt());
        // External inputs with an odd id offer SDI and HDMI, those with an even id SDI alone:
        // input 3 can be switched between the two connectors, input 4 cannot. All other inputs
        // report the internal port.
        std::int64_t ports = portType == qmxPortTypeExternal
                                 ? (id % 2 ? qmxExternalPortSDI | qmxExternalPortHDMI : qmxExternalPortSDI)
                                 : qmxExternalPortInternal;
        in->define(qmxInputAvailableExternalPortTypes, I(ports), readOnlyInt());
        // This range is just a first filter. write() then also asks for a single bit that is among
        // the port types available on this input.
        PropSpec cept = intSpec(1, 32);
        in->define(qmxInputCurrentExternalPortType, I(portType == qmxPortTypeExternal ? qmxExternalPortSDI
                                                                                      : qmxExternalPortInternal),
                   cept);
        // Short names are limited to four bytes of printable ASCII, long names to 20 bytes of
        // UTF-8. The limits are applied by write(); define() stores the initial text as given.
        PropSpec shortSpec;
        shortSpec.kind = Value::String;
        shortSpec.maxBytes = 4;
        shortSpec.ascii = true;
        PropSpec longSpec;
        longSpec.kind = Value::String;
        longSpec.maxBytes = 20;
        in->define(qmxInputShortName, Value::ofString(com::fromUtf8(shortName)), shortSpec);
        in->define(qmxInputLongName, Value::ofString(com::fromUtf8(longName)), longSpec);
        return in;
    };

    addInput(kBlackId, qmxPortTypeBlack, picture, "BLK", "Black");
    for (int k = 1; k <= m.externalInputs; ++k) {
        std::string s = "IN" + std::to_string(k), l = "Camera " + std::to_string(k);
        // Names from the model replace both default names of that input. The key is the external
        // input number, which is also its id.
        auto it = m.inputNames.find(k);
        if (it != m.inputNames.end()) {
            s = it->second.first;
            l = it->second.second;
        }
        addInput(k, qmxPortTypeExternal, everything, s, l);
    }
    addInput(kBarsId, qmxPortTypeColorBars, picture, "BARS", "Color Bars");
    for (int k = 1; k <= m.colorGenerators; ++k) {
        Node* in = addInput(kColorBase + k, qmxPortTypeColorGenerator, picture, "COL" + std::to_string(k),
                            "Color " + std::to_string(k));
        Node* col = add(NodeKind::Color, in->path + "/color", in, k - 1);
        // The first generator starts white (saturation 0, luminance 1); the others start fully
        // saturated at hue 240 with luminance 0.5.
        col->define(C("HueC"), F(k == 1 ? 0.0 : 240.0), floatSpec(0, 360));
        col->define(C("SatC"), F(k == 1 ? 0.0 : 1.0), floatSpec(0, 1));
        col->define(C("LumC"), F(k == 1 ? 1.0 : 0.5), floatSpec(0, 1));
        in->facets.push_back({IID_IQMXSwitcherInputColor, col});
    }
    for (int k = 1; k <= m.mediaPlayers; ++k) {
        addInput(kPlayerBase + 10 * k, qmxPortTypeMediaPlayerFill, everything, "MP" + std::to_string(k),
                 "Media Player " + std::to_string(k));
        // The key signal of a player lacks the block bits and the key fill bit, so write() refuses
        // it on program, on preview and as a fill, but takes it as a key source.
        addInput(kPlayerBase + 10 * k + 1, qmxPortTypeMediaPlayerCut,
                 qmxAvailabilityAuxOutputs | qmxAvailabilityMultiView | qmxAvailabilityKeySourcesCut |
                     qmxAvailabilitySuperSourceArt,
                 "MP" + std::to_string(k) + "K", "Media Player " + std::to_string(k) + " Key");
    }
    if (m.superSource) {
        // The super source's own input carries neither the art nor the box bit, so it cannot be
        // chosen as a source inside itself.
        Node* in = addInput(kSuperSourceId, qmxPortTypeSuperSource,
                            meBits | qmxAvailabilityAuxOutputs | qmxAvailabilityMultiView, "SSRC", "Super Source");
        Node* ss = add(NodeKind::SuperSource, in->path + "/supersource", in, 0);
        in->facets.push_back({IID_IQMXSwitcherInputSuperSource, ss});
        ss->define(C("ipfC"), I(1), inputSpec(qmxAvailabilitySuperSourceArt));
        // With at least one media player the art key source is player 1's key, 3011. Without
        // players the comparison is 3011 <= 3001, which fails, and input 1 is used.
        ss->define(C("ipcC"), I(kPlayerBase + 11 <= kPlayerBase + 10 * m.mediaPlayers + 1 ? kPlayerBase + 11 : 1),
                   inputSpec(qmxAvailabilitySuperSourceArt));
        ss->define(C("atoC"), I(qmxSuperSourceArtBackground), enumSpec(&kArtOptions));
        ss->define(C("shpC"), I(0), flagSpec());
        ss->define(C("clpC"), F(0.5), floatSpec(0, 1));
        ss->define(C("ganC"), F(0.5), floatSpec(0, 1));
        ss->define(C("invC"), I(0), flagSpec());
        ss->define(C("enbC"), I(1), flagSpec());
        ss->define(C("hueC"), F(0), floatSpec(0, 360));
        ss->define(C("satC"), F(0), floatSpec(0, 1));
        ss->define(C("lumC"), F(1), floatSpec(0, 1));
        ss->define(C("bvlC"), I(qmxBevelNone), enumSpec(&kBevels));
        ss->define(C("wdiC"), F(0), floatSpec(0, 16));
        ss->define(C("wdoC"), F(0.5), floatSpec(0, 16));
        ss->define(C("sfiC"), F(0), floatSpec(0, 1));
        ss->define(C("sfoC"), F(0), floatSpec(0, 1));
        ss->define(C("bvsC"), F(0), floatSpec(0, 1));
        ss->define(C("bvpC"), F(0), floatSpec(0, 1));
        ss->define(C("lsdC"), F(36), floatSpec(0, 360));
        ss->define(C("lsaC"), F(0.25), floatSpec(0, 1));
        for (int b = 0; b < m.superSourceBoxes; ++b) {
            Node* box = add(NodeKind::Box, ss->path + "/box/" + std::to_string(b), ss, b);
            ss->lists["box"].push_back(box);
            box->define(C("enbC"), I(1), flagSpec());
            // Boxes show inputs 1, 2, 3 and so on, stopping at the last external input: with two
            // inputs, boxes 2 and 3 both show input 2.
            box->define(C("ipsC"), I(std::min(b + 1, std::max(m.externalInputs, 1))),
                        inputSpec(qmxAvailabilitySuperSourceBox));
            // The first four boxes form a two by two grid at half size: box 0 at -8, 4.5, box 1 at
            // 8, 4.5, box 2 at -8, -4.5 and box 3 at 8, -4.5.
            box->define(C("psxC"), F(b % 2 ? 8.0 : -8.0), floatSpec(-48, 48));
            box->define(C("psyC"), F(b < 2 ? 4.5 : -4.5), floatSpec(-27, 27));
            box->define(C("sizC"), F(0.5), floatSpec(0.07, 1));
            box->define(C("crpC"), I(0), flagSpec());
            box->define(C("cptC"), F(0), floatSpec(0, 18));
            box->define(C("cpbC"), F(0), floatSpec(0, 18));
            box->define(C("cplC"), F(0), floatSpec(0, 32));
            box->define(C("cprC"), F(0), floatSpec(0, 32));
        }
    }
    for (int e = 0; e < m.meBlocks; ++e) {
        // Output names are numbered only when there are two blocks: "M1PG" and "Program 1" as
        // against plain "PGM" and "Program".
        std::string suffix = m.meBlocks > 1 ? std::to_string(e + 1) : std::string();
        // A higher block's program feeds the block below it (M/E 2 into M/E 1),
        // never the other way round.
        addInput(kMEOutBase + 10 * (e + 1), qmxPortTypeMixEffectBlockOutput,
                 qmxAvailabilityAuxOutputs | qmxAvailabilityMultiView | (e > 0 ? 1u << (e - 1) : 0u),
                 m.meBlocks > 1 ? "M" + suffix + "PG" : "PGM", "Program" + (suffix.empty() ? "" : " " + suffix));
        addInput(kMEOutBase + 10 * (e + 1) + 1, qmxPortTypeMixEffectBlockOutput,
                 qmxAvailabilityAuxOutputs | qmxAvailabilityMultiView, m.meBlocks > 1 ? "M" + suffix + "PV" : "PVW",
                 "Preview" + (suffix.empty() ? "" : " " + suffix));
    }
    for (int a = 1; a <= m.auxOutputs; ++a) {
        // An aux input has no availability bits at all. Each inputSpec in this function asks for
        // at least one, so an aux output can never be picked as a source. Its own source starts at
        // the first block's program, 10010.
        Node* in = addInput(kAuxBase + a, qmxPortTypeAuxOutput, 0, "AUX" + std::to_string(a), "Aux " + std::to_string(a));
        Node* aux = add(NodeKind::Aux, in->path + "/aux", in, a - 1);
        aux->define(C("ipsC"), I(kMEOutBase + 10), inputSpec(qmxAvailabilityAuxOutputs));
        in->facets.push_back({IID_IQMXSwitcherInputAux, aux});
    }

    // Mix-effect blocks with their transitions and keys.
    for (int e = 0; e < m.meBlocks; ++e) {
        const std::uint32_t meBit = 1u << e;
        Node* me = add(NodeKind::MixEffect, "me/" + std::to_string(e), root, e);
        root->lists["me"].push_back(me);
        // Without external inputs std::min gives 0, the id of black, so the buses still start on
        // an input that exists.
        me->define(qmxMEProgramInput, I(std::min(1, m.externalInputs)), inputSpec(meBit));
        me->define(qmxMEPreviewInput, I(std::min(2, m.externalInputs)), inputSpec(meBit));
        me->define(qmxMEPreviewLive, I(0), flagSpec(false));
        me->define(qmxMEFadeToBlackRate, I(25), intSpec(1, 250));
        me->define(qmxMEFadeToBlackFramesRemaining, I(25), readOnlyInt());
        // Writable: a client may put the block to black (or back) at once.
        me->define(qmxMEFadeToBlackFullyBlack, I(0), flagSpec());
        me->define(qmxMEFadeToBlackInTransition, I(0), flagSpec(false));
        me->define(qmxMEInTransition, I(0), flagSpec(false));
        PropSpec pos = floatSpec(0, 1);
        me->define(qmxMETransitionPosition, F(0), pos);
        me->define(qmxMETransitionFramesRemaining, I(25), readOnlyInt());
        me->define(qmxMEPreviewTransition, I(0), flagSpec());
        me->define(qmxMEInputAvailabilityMask, I(meBit), readOnlyInt());

        Node* tp = add(NodeKind::Transition, me->path + "/transition", me, e);
        me->facets.push_back({IID_IQMXSwitcherTransitionParameters, tp});
        // The list of styles depends on the model, so it cannot be one of the shared constants.
        // The rule of 'nstC' keeps a bare pointer to it, and m_owned holds it for the life of the
        // device.
        std::vector<std::uint32_t>* styles = new std::vector<std::uint32_t>{qmxTransitionStyleMix, qmxTransitionStyleDip,
                                                                              qmxTransitionStyleWipe};
        if (m.stinger)
            styles->push_back(qmxTransitionStyleStinger);
        if (m.dveTransition)
            styles->push_back(qmxTransitionStyleDVE);
        m_owned.emplace_back(styles);
        // 'styC' and 'sltC' tell what the current or last started transition uses, 'nstC' and
        // 'nslC' what the next one will use. startTransition() copies the second pair into the
        // first.
        tp->define(C("styC"), I(qmxTransitionStyleMix), readOnlyInt());
        tp->define(C("nstC"), I(qmxTransitionStyleMix), enumSpec(styles));
        tp->define(C("sltC"), I(qmxTransitionSelectionBackground), readOnlyInt());
        // Key k has the bit 2 << k above the background bit, so the upper bound is 31 with four
        // keys and 3 with one. The lower bound of 1 refuses a transition that selects nothing.
        tp->define(C("nslC"), I(qmxTransitionSelectionBackground), intSpec(1, (2 << m.keysPerBlock) - 1));

        Node* mix = add(NodeKind::TransMix, tp->path + "/mix", tp, e);
        mix->define(C("rteC"), I(25), intSpec(1, 250));
        me->facets.push_back({IID_IQMXSwitcherTransitionMixParameters, mix});

        Node* dip = add(NodeKind::TransDip, tp->path + "/dip", tp, e);
        dip->define(C("rteC"), I(25), intSpec(1, 250));
        // Uses the first colour generator if the model has one, otherwise black.
        dip->define(C("ipdC"), I(kColorBase + 1 <= kColorBase + m.colorGenerators ? kColorBase + 1 : kBlackId),
                    inputSpec(meBit));
        // A dip or wipe object asked for the block's interface is answered with the block itself,
        // the reverse of the facet entry on the next line.
        dip->facets.push_back({IID_IQMXSwitcherMixEffectBlock, me});
        me->facets.push_back({IID_IQMXSwitcherTransitionDipParameters, dip});

        Node* wipe = add(NodeKind::TransWipe, tp->path + "/wipe", tp, e);
        wipe->define(C("rteC"), I(25), intSpec(1, 250));
        wipe->define(C("patC"), I(C("ltrb")), enumSpec(&kPatterns));
        wipe->define(C("bdsC"), F(0), floatSpec(0, 1));
        wipe->define(C("ipbC"), I(kBlackId), inputSpec(meBit));
        wipe->define(C("symC"), F(0.5), floatSpec(0, 1));
        wipe->define(C("sftC"), F(0), floatSpec(0, 1));
        wipe->define(C("hofC"), F(0.5), floatSpec(0, 1));
        wipe->define(C("vofC"), F(0.5), floatSpec(0, 1));
        wipe->define(C("revC"), I(0), flagSpec());
        wipe->define(C("ffpC"), I(0), flagSpec());
        wipe->facets.push_back({IID_IQMXSwitcherMixEffectBlock, me});
        me->facets.push_back({IID_IQMXSwitcherTransitionWipeParameters, wipe});

        // Without a stinger neither the node nor the style code exists, so the interface query
        // finds no facet and write() refuses the style.
        if (m.stinger) {
            Node* st = add(NodeKind::TransStinger, tp->path + "/stinger", tp, e);
            st->define(C("srcC"), I(m.mediaPlayers > 0 ? C("smp1") : C("snon")), enumSpec(&kStingerSources));
            st->define(C("pmuC"), I(1), flagSpec());
            st->define(C("clpC"), F(0.5), floatSpec(0, 1));
            st->define(C("gneC"), F(0.5), floatSpec(0, 1));
            st->define(C("invC"), I(0), flagSpec());
            st->define(C("prlC"), I(0), intSpec(0, 1000));
            // This is the length styleRate() uses for a stinger, in place of the 'rteC' property
            // the other styles have.
            st->define(C("cdrC"), I(50), intSpec(1, 1000));
            st->define(C("tgpC"), I(25), intSpec(0, 1000));
            st->define(C("mxrC"), I(10), intSpec(0, 1000));
            me->facets.push_back({IID_IQMXSwitcherTransitionStingerParameters, st});
        }
        if (m.dveTransition) {
            Node* dve = add(NodeKind::TransDVE, tp->path + "/dve", tp, e);
            dve->define(C("rteC"), I(25), intSpec(1, 250));
            dve->define(C("lrtC"), I(25), intSpec(1, 250));
            dve->define(C("revC"), I(0), flagSpec());
            dve->define(C("ffpC"), I(0), flagSpec());
            // Codes are looked up per node, so this 'styC' is a writable DVE effect and has
            // nothing to do with the read-only 'styC' of the transition node.
            dve->define(C("styC"), I(C("swtl")), enumSpec(&kDveStyles));
            dve->define(C("ipfC"), I(std::min(1, m.externalInputs)), inputSpec(qmxAvailabilityKeySourcesFill));
            dve->define(C("ipcC"), I(std::min(1, m.externalInputs)), inputSpec(qmxAvailabilityKeySourcesCut));
            dve->define(C("enkC"), I(0), flagSpec());
            dve->define(C("pmuC"), I(0), flagSpec());
            dve->define(C("clpC"), F(0.5), floatSpec(0, 1));
            dve->define(C("gneC"), F(0.5), floatSpec(0, 1));
            dve->define(C("invC"), I(0), flagSpec());
            me->facets.push_back({IID_IQMXSwitcherTransitionDVEParameters, dve});
        }

        for (int k = 0; k < m.keysPerBlock; ++k) {
            Node* key = add(NodeKind::Key, me->path + "/key/" + std::to_string(k), me, k);
            me->lists["key"].push_back(key);
            key->define(C("typC"), I(qmxKeyTypeLuma), enumSpec(&kKeyTypes));
            key->define(C("ipcC"), I(std::min(1, m.externalInputs)), inputSpec(qmxAvailabilityKeySourcesCut));
            key->define(C("ipfC"), I(std::min(1, m.externalInputs)), inputSpec(qmxAvailabilityKeySourcesFill));
            key->define(C("onaC"), I(0), flagSpec());
            // Read-only to clients and kept by recomputeDveUse(): it tells whether this key could
            // use the DVE now. write() consults it before a key is made a DVE key.
            key->define(C("cbdC"), I(1), flagSpec(false));
            key->define(C("mkeC"), I(0), flagSpec());
            key->define(C("mktC"), F(9), floatSpec(-9, 9));
            key->define(C("mkbC"), F(-9), floatSpec(-9, 9));
            key->define(C("mklC"), F(-16), floatSpec(-16, 16));
            key->define(C("mkrC"), F(16), floatSpec(-16, 16));

            Node* luma = add(NodeKind::KeyLuma, key->path + "/luma", key, k);
            luma->define(C("pmlC"), I(1), flagSpec());
            luma->define(C("clpC"), F(0.15), floatSpec(0, 1));
            luma->define(C("gneC"), F(0.5), floatSpec(0, 1));
            luma->define(C("invC"), I(0), flagSpec());
            key->facets.push_back({IID_IQMXSwitcherKeyLumaParameters, luma});

            Node* chroma = add(NodeKind::KeyChroma, key->path + "/chroma", key, k);
            chroma->define(C("hueC"), F(120), floatSpec(0, 360));
            chroma->define(C("gneC"), F(0.5), floatSpec(0, 1));
            chroma->define(C("yspC"), F(0.5), floatSpec(0, 1));
            chroma->define(C("lftC"), F(0), floatSpec(0, 1));
            chroma->define(C("nrwC"), I(0), flagSpec());
            key->facets.push_back({IID_IQMXSwitcherKeyChromaParameters, chroma});

            Node* pat = add(NodeKind::KeyPattern, key->path + "/pattern", key, k);
            pat->define(C("patC"), I(C("ltrb")), enumSpec(&kPatterns));
            pat->define(C("szeC"), F(0.5), floatSpec(0, 1));
            pat->define(C("symC"), F(0.5), floatSpec(0, 1));
            pat->define(C("sftC"), F(0), floatSpec(0, 1));
            pat->define(C("hzoC"), F(0.5), floatSpec(-1, 1));
            pat->define(C("vtoC"), F(0.5), floatSpec(-1, 1));
            pat->define(C("invC"), I(0), flagSpec());
            key->facets.push_back({IID_IQMXSwitcherKeyPatternParameters, pat});

            if (m.dveKey) {
                Node* dve = add(NodeKind::KeyDVE, key->path + "/dve", key, k);
                dve->define(C("shdC"), I(0), flagSpec());
                dve->define(C("ltdC"), F(36), floatSpec(0, 360));
                dve->define(C("ltaC"), F(0.25), floatSpec(0, 1));
                dve->define(C("benC"), I(0), flagSpec());
                dve->define(C("bbvC"), I(qmxBevelNone), enumSpec(&kBevels));
                dve->define(C("bwiC"), F(0), floatSpec(0, 16));
                dve->define(C("bwoC"), F(0.5), floatSpec(0, 16));
                dve->define(C("bsiC"), F(0), floatSpec(0, 1));
                dve->define(C("bsoC"), F(0), floatSpec(0, 1));
                dve->define(C("bbsC"), F(0), floatSpec(0, 1));
                dve->define(C("bbpC"), F(0), floatSpec(0, 1));
                dve->define(C("bopC"), F(1), floatSpec(0, 1));
                dve->define(C("bhuC"), F(0), floatSpec(0, 360));
                dve->define(C("bstC"), F(0), floatSpec(0, 1));
                dve->define(C("blmC"), F(1), floatSpec(0, 1));
                dve->define(C("mskC"), I(0), flagSpec());
                // The DVE mask trims each edge inwards, over the frame and the
                // room a flying key can leave it: 0..52 across, 0..38 down.
                dve->define(C("mtpC"), F(0), floatSpec(0, kDveMaskVMax));
                dve->define(C("mbtC"), F(0), floatSpec(0, kDveMaskVMax));
                dve->define(C("mlfC"), F(0), floatSpec(0, kDveMaskHMax));
                dve->define(C("mrtC"), F(0), floatSpec(0, kDveMaskHMax));
                key->facets.push_back({IID_IQMXSwitcherKeyDVEParameters, dve});
            }
            if (m.flyKey) {
                Node* fly = add(NodeKind::KeyFly, key->path + "/fly", key, k);
                fly->define(C("flyC"), I(0), flagSpec());
                fly->define(C("cflC"), I(1), flagSpec(false));
                fly->define(C("rteC"), I(25), intSpec(1, 250));
                fly->define(C("szxC"), F(0.5), floatSpec(0, 100));
                fly->define(C("szyC"), F(0.5), floatSpec(0, 100));
                fly->define(C("psxC"), F(0), floatSpec(-1000, 1000));
                fly->define(C("psyC"), F(0), floatSpec(-1000, 1000));
                fly->define(C("rotC"), F(0), floatSpec(-3600, 3600));
                fly->define(C("akfC"), I(0), readOnlyInt());
                fly->define(C("rngC"), I(0), flagSpec(false));
                fly->define(C("rngD"), I(0), readOnlyInt());
                key->facets.push_back({IID_IQMXSwitcherKeyFlyParameters, fly});
                // Index 0 is key frame A and index 1 is B. keyFrameNode() finds them by this
                // position, and write() uses the index to say which of them was stored.
                for (int f = 0; f < 2; ++f) {
                    Node* kf = add(NodeKind::KeyFrame, fly->path + (f == 0 ? "/a" : "/b"), fly, f);
                    fly->lists["keyframe"].push_back(kf);
                    kf->define(C("stor"), I(0), flagSpec(false));
                    const char* codes[] = {"szxC", "szyC", "psxC", "psyC", "rotC", "bwoC", "bwiC", "bsoC",
                                           "bsiC", "bbsC", "bbpC", "bopC", "bhuC", "bstC", "blmC", "ltdC",
                                           "ltaC", "mtpC", "mbtC", "mlfC", "mrtC"};
                    for (const char* c : codes) {
                        // Packs the code by hand because C() needs a literal and these come from
                        // an array of pointers. The first character lands in the top byte, and the
                        // cast to an unsigned byte keeps a negative char from spreading into the
                        // higher bits.
                        Code code = (Code(std::uint8_t(c[0])) << 24) | (Code(std::uint8_t(c[1])) << 16) |
                                    (Code(std::uint8_t(c[2])) << 8) | Code(std::uint8_t(c[3]));
                        double v = 0, lo = -1000, hi = 1000;
                        if (code == C("szxC") || code == C("szyC"))
                            v = 0.5;
                        if (code == C("bopC") || code == C("blmC"))
                            v = 1.0;
                        kf->define(code, F(v), floatSpec(lo, hi));
                    }
                }
            }
        }
    }

    for (int k = 0; k < m.downstreamKeys; ++k) {
        Node* dsk = add(NodeKind::DownstreamKey, "dsk/" + std::to_string(k), root, k);
        root->lists["dsk"].push_back(dsk);
        dsk->define(C("tieC"), I(0), flagSpec());
        dsk->define(C("onaC"), I(0), flagSpec());
        dsk->define(C("iatC"), I(0), flagSpec(false));
        dsk->define(C("rteC"), I(25), intSpec(1, 250));
        dsk->define(C("frmC"), I(25), readOnlyInt());
        dsk->define(C("ipfC"), I(std::min(1, m.externalInputs)), inputSpec(qmxAvailabilityKeySourcesFill));
        dsk->define(C("ipcC"), I(std::min(1, m.externalInputs)), inputSpec(qmxAvailabilityKeySourcesCut));
        dsk->define(C("invC"), I(0), flagSpec());
        dsk->define(C("mskC"), I(0), flagSpec());
        dsk->define(C("mktC"), F(9), floatSpec(-9, 9));
        dsk->define(C("mkbC"), F(-9), floatSpec(-9, 9));
        dsk->define(C("mklC"), F(-16), floatSpec(-16, 16));
        dsk->define(C("mkrC"), F(16), floatSpec(-16, 16));
        dsk->define(C("pmlC"), I(1), flagSpec());
        dsk->define(C("clpC"), F(0.15), floatSpec(0, 1));
        dsk->define(C("gneC"), F(0.5), floatSpec(0, 1));
    }

    for (int v = 0; v < m.multiViews; ++v) {
        Node* mv = add(NodeKind::MultiView, "multiview/" + std::to_string(v), root, v);
        root->lists["multiview"].push_back(mv);
        mv->define(C("lotC"), I(qmxMultiViewLayoutProgramTop), enumSpec(&kLayouts));
        mv->define(C("rout"), I(m.multiViewRoutable ? 1 : 0), flagSpec(false));
        // Window 0 starts on preview (10011), window 1 on program (10010) and windows 2 to 9 on
        // inputs 1 to 8. With fewer inputs the last one repeats: with four, windows 5 to 9 all
        // show input 4.
        for (int w = 0; w < 10; ++w) {
            QMXSwitcherInputId src = w == 0 ? kMEOutBase + 11 : w == 1 ? kMEOutBase + 10
                                                                       : std::min<QMXSwitcherInputId>(w - 1, m.externalInputs);
            // Each window has a property of its own, so window 7 is stored under 'wd07'. notify()
            // turns such a code back into one event with the window number as argument.
            mv->define(C("wd00") + Code(w / 10) * 256 + Code(w % 10), I(src), inputSpec(qmxAvailabilityMultiView));
        }
    }

    buildMedia();
    buildAudio();
    buildCamera();
    buildMacros();

    // Rest state: frames remaining equal the next style's rate; tallies follow the buses.
    for (Node* me : root->lists["me"])
        me->props.at(qmxMETransitionFramesRemaining).value = I(styleRate(me, qmxTransitionStyleMix));
    // Fills in the flags that depend on several nodes, so it must come after all nodes exist. The
    // changes pass through setLocked(), which finds no connection to tell during construction.
    recomputeTallies();
    recomputeDveUse();
    queue.clear();
}

// ------------------------------------------------------------------ thread

void Device::start()
{
    // A second call does nothing. m_started stays set after shutdown(), so a stopped device cannot
    // be started again.
    std::lock_guard<std::mutex> lock(mu);
    if (m_started)
        return;
    m_started = true;
    m_thread = std::thread([this] { threadMain(); });
}

// Stops the thread and gives back the references of all calls not yet delivered. Those calls are
// dropped, forced ones included. The lock is held just for taking the queue, since the thread
// needs it to leave its loop and the releases may need it too.
void Device::shutdown()
{
    std::deque<QueueItem> rest;
    {
        std::unique_lock<std::mutex> lock(mu);
        if (!m_started || m_stop)
            return;
        m_stop = true;
        rest.swap(queue);
    }
    m_cv.notify_all();
    if (m_thread.joinable()) {
        // The last reference to the device can go away inside a callback, which brings the thread
        // here itself. A thread cannot join itself, so it is detached in that case.
        if (onOwnThread())
            m_thread.detach();
        else
            m_thread.join();
    }
    // Each queued item owns its references: up to two carried objects, the sink and the proxy. The
    // proxy goes last because it is still used to reach its IUnknown.
    for (auto& item : rest) {
        if (item.object)
            item.object->Release();
        if (item.object2)
            item.object2->Release();
        item.sink->Release();
        item.proxy->unknown()->Release();
    }
    releaseLate();
    // Wakes callers of waitIdle(), whose condition also ends when the device has stopped.
    m_idle.notify_all();
}

// Read from the live video mode, so 1080i50 gives 0.04 seconds. A mode missing from the table
// counts as 25 frames per second.
double Device::framePeriodSeconds() const
{
    const ModeInfo* mi = modeInfo(videoMode);
    return 1.0 / (mi ? mi->fps : 25.0);
}

// Each pass does one thing and starts over: late releases first, then one queued call, and the
// clock only when both are empty. In free-running mode the sinks have therefore been told about a
// frame before the next one is computed. The lock is dropped around every call into the program.
void Device::threadMain()
{
    // Recorded before any callback can run, since waitIdle(), advance() and shutdown() compare
    // against it to avoid waiting for themselves.
    m_threadId = std::this_thread::get_id();
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    std::unique_lock<std::mutex> lock(mu);
    while (!m_stop) {
        if (!m_lateRelease.empty()) {
            std::vector<IUnknown*> late;
            late.swap(m_lateRelease);
            // The list is already empty at this point, so without this mark waitIdle() could
            // return while the releases are still under way.
            m_delivering = true;
            lock.unlock();
            for (IUnknown* s : late)
                s->Release();
            lock.lock();
            m_delivering = false;
            if (queue.empty())
                m_idle.notify_all();
            continue;
        }
        if (!queue.empty()) {
            QueueItem item = queue.front();
            queue.pop_front();
            // Checked at delivery, not when queued: a call is skipped if its connection has ended
            // or its sink was removed in the meantime. Forced items pass regardless, and direct
            // ones need the connection but no registration. Skipped items still have their
            // references released below.
            bool deliver = item.force || (item.proxy->session->connected.load() &&
                                          (item.direct || item.proxy->hasSink(item.sink)));
            m_delivering = true;
            // A callback may call back into the device, and those methods take the same
            // non-recursive mutex, so holding it here would deadlock.
            lock.unlock();
            if (deliver)
                item.proxy->invokeItem(item);
            if (item.object)
                item.object->Release();
            if (item.object2)
                item.object2->Release();
            item.sink->Release();
            item.proxy->unknown()->Release();
            lock.lock();
            // What the callback left for late release is handled before m_delivering is cleared,
            // so that an idle device has really let go of these objects.
            if (!m_lateRelease.empty()) {
                std::vector<IUnknown*> late;
                late.swap(m_lateRelease);
                lock.unlock();
                for (IUnknown* s : late)
                    s->Release();
                lock.lock();
            }
            m_delivering = false;
            if (queue.empty())
                m_idle.notify_all();
            continue;
        }
        if (!clockIsManual()) {
            auto now = clock::now();
            if (now >= next) {
                tickLocked();
                if (!m_lateRelease.empty())
                    m_cv.notify_all();
                // Computed anew for each frame, so a change of video mode alters the pace from the
                // next frame on.
                auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(framePeriodSeconds()));
                // Adding to the planned time rather than to now keeps the average rate exact even
                // when single frames run a little late.
                next += period;
                if (next < now)
                    next = now + period; // don't race to catch up after a stall
                continue;
            }
            // Returns early when something is queued or the device stops; the loop then looks at
            // everything again, so a spurious wake-up costs nothing.
            m_cv.wait_until(lock, next);
        } else {
            // In manual mode time passes through advance(), so the thread sleeps until it is
            // notified. Resetting the next frame time afterwards keeps a return to free-running
            // mode from starting with a backlog.
            m_cv.wait(lock);
            next = clock::now();
        }
    }
}

// Takes the list under the lock and releases outside it. A release can destroy a Session, whose
// destructor locks the same mutex.
void Device::releaseLate()
{
    std::vector<IUnknown*> late;
    {
        std::lock_guard<std::mutex> lock(mu);
        late.swap(m_lateRelease);
    }
    for (IUnknown* s : late)
        s->Release();
}

void Device::waitIdle()
{
    // Inside a callback m_delivering is true, so waiting on this thread would never end.
    if (onOwnThread())
        return;
    std::unique_lock<std::mutex> lock(mu);
    // Idle means that nothing is queued, nothing waits for release and no call is in progress. The
    // last part covers the item that has left the queue but is still being delivered.
    m_idle.wait(lock, [&] { return m_stop || (queue.empty() && m_lateRelease.empty() && !m_delivering); });
}

// Runs frames one at a time and waits after each until its notifications are delivered, so a sink
// that re-reads a value sees that frame and not a later one. From the device's own thread it
// refuses, because that wait could not work there.
bool Device::advance(int frames)
{
    if (onOwnThread())
        return false;
    for (int f = 0; f < frames; ++f) {
        {
            std::lock_guard<std::mutex> lock(mu);
            tickLocked();
        }
        releaseLate();
        m_cv.notify_all();
        waitIdle();
    }
    return true;
}

// Queues one item per registered sink, each with its own references, so the caller keeps the
// references in the prototype and releases them itself. Must be called with mu held. Connections
// that have no proxy for the node are passed over.
void Device::notifyItem(Node* n, const QueueItem& proto, Session* only)
{
    bool queued = false;
    for (Session* s : sessions) {
        if (!s->connected.load() || (only && s != only))
            continue;
        auto it = s->proxies.find(n);
        if (it == s->proxies.end())
            continue;
        ProxyBase* p = it->second;
        for (IUnknown* sink : p->sinks) {
            // The count belongs to the proxy, not to the sink, so when no reference can be taken
            // the remaining sinks of this proxy are skipped as well.
            if (!p->tryAddRef())
                break;
            sink->AddRef();
            QueueItem item = proto;
            item.proxy = p;
            item.sink = sink;
            if (item.object)
                item.object->AddRef();
            if (item.object2)
                item.object2->AddRef();
            queue.push_back(item);
            queued = true;
        }
    }
    if (queued)
        m_cv.notify_all();
}

// The sink need not be registered on the proxy; the direct mark tells the thread to skip that
// check. If no reference to the proxy can be taken the call is dropped without a sign to the
// caller. Needs mu held.
void Device::queueDirect(ProxyBase* proxy, IUnknown* sink, const QueueItem& proto)
{
    if (!proxy->tryAddRef())
        return;
    sink->AddRef();
    QueueItem item = proto;
    item.proxy = proxy;
    item.sink = sink;
    item.direct = true;
    if (item.object)
        item.object->AddRef();
    if (item.object2)
        item.object2->AddRef();
    queue.push_back(item);
    m_cv.notify_all();
}

// Takes over the caller's reference and hands it to the delivery thread. It touches the list
// without locking, so mu must be held. Null is ignored.
void Device::releaseLater(IUnknown* object)
{
    if (!object)
        return;
    m_lateRelease.push_back(object);
    m_cv.notify_all();
}

std::uint32_t Device::frameWidth() const
{
    const ModeInfo* mi = modeInfo(videoMode);
    int h = mi ? mi->height : 1080;
    // Both SD heights, 486 and 576, give 720 pixels. A mode missing from the table counts as 1080
    // lines and so gives 1920.
    return h == 2160 ? 3840 : h == 1080 ? 1920 : h == 720 ? 1280 : 720;
}

std::uint32_t Device::frameHeight() const
{
    const ModeInfo* mi = modeInfo(videoMode);
    return mi ? std::uint32_t(mi->height) : 1080;
}

// Does for a plain code and argument what notifyItem() does for a payload, under the same lock.
// The value has to be stored before the call, since a sink normally re-reads it.
void Device::notify(Node* n, Code c, std::uint32_t arg)
{
    if (n->kind == NodeKind::MultiView && c >= C("wd00") && c <= C("wd09")) {
        // Window 3, stored as 'wd03', is announced as a window change with argument 3.
        arg = c - C("wd00"); // window sources are stored one property per window
        c = qmxMultiViewWindowChanged;
    }
    bool queued = false;
    for (Session* s : sessions) {
        if (!s->connected.load())
            continue;
        auto it = s->proxies.find(n);
        if (it == s->proxies.end())
            continue;
        ProxyBase* p = it->second;
        for (IUnknown* sink : p->sinks) {
            if (!p->tryAddRef())
                break;
            sink->AddRef();
            queue.push_back(QueueItem{p, sink, c, arg, false});
            queued = true;
        }
    }
    if (queued)
        m_cv.notify_all();
}

// ------------------------------------------------------------------ sessions

std::shared_ptr<Session> Device::connect()
{
    // The device must already be owned by a shared_ptr for shared_from_this() to work. The list
    // keeps a bare pointer, which does not hold the connection alive; the Session destructor takes
    // it out again.
    auto s = std::make_shared<Session>(shared_from_this());
    std::lock_guard<std::mutex> lock(mu);
    sessions.push_back(s.get());
    return s;
}

Session::~Session()
{
    // Takes the device lock, so the last reference to a connection must not be dropped by code
    // that holds mu. The releases throughout the device are arranged around this.
    std::lock_guard<std::mutex> lock(device->mu);
    auto& v = device->sessions;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

// Ends all live connections. The sinks' references are moved into the caller's list, because they
// may only be released once mu is free. Ordinary calls already queued are discarded at delivery,
// when the thread finds the connection closed.
void Device::disconnectLocked(std::vector<IUnknown*>& releaseLater)
{
    for (Session* s : sessions) {
        // The exchange makes each connection end once: one that is already closed gets no second
        // event.
        if (!s->connected.exchange(false))
            continue;
        dropSessionLocked(s);
        auto it = s->proxies.find(root);
        if (it != s->proxies.end()) {
            ProxyBase* p = it->second;
            for (IUnknown* sink : p->sinks) {
                if (!p->tryAddRef())
                    break;
                sink->AddRef();
                // Only sinks on the switcher object hear of the end. The item is forced because
                // the connection is already marked closed and the sink lists are emptied just
                // below, either of which would make the thread skip it.
                queue.push_back(QueueItem{p, sink, qmxSwitcherEventDisconnected, 0, true});
            }
        }
        // The connection no longer holds the program's sinks.
        for (auto& entry : s->proxies) {
            for (IUnknown* sink : entry.second->sinks)
                releaseLater.push_back(sink);
            entry.second->sinks.clear();
        }
    }
    // Cancels a planned disconnection, so it does not strike connections made after this one
    // ended.
    disconnectAtFrame = -1;
    m_cv.notify_all();
}

void Device::disconnect()
{
    std::vector<IUnknown*> release;
    {
        std::lock_guard<std::mutex> lock(mu);
        disconnectLocked(release);
    }
    for (IUnknown* s : release)
        s->Release();
}

// ------------------------------------------------------------------ properties

HRESULT Device::read(Node* n, Code c, Value& out, Value::Kind kind, bool wantFlag)
{
    // An unknown code, the wrong kind and a plain integer read as a flag all give E_INVALIDARG and
    // leave the output untouched.
    Prop* p = n->prop(c);
    if (!p || p->rule.kind != kind || (wantFlag && !p->rule.flag))
        return E_INVALIDARG;
    out = p->value;
    return S_OK;
}

// The device's own way to change a value: it skips the write rules, so read-only properties can be
// set, and stays silent when nothing changes. The property must exist, since at() throws for an
// unknown code.
void Device::setLocked(Node* n, Code c, const Value& v)
{
    Prop& p = n->props.at(c);
    if (sameValue(p.value, v))
        return;
    p.value = v;
    notify(n, c);
}

// The way for client values. It checks the general rule first, then the rules of particular
// properties, then stores and notifies, and last updates whatever depends on the value. S_FALSE
// means the request was understood but a running transition or fade has precedence.
HRESULT Device::write(Node* n, Code c, const Value& in)
{
    Prop* p = n->prop(c);
    if (!p)
        return E_INVALIDARG;
    const PropSpec& s = p->rule;
    if (!s.writable)
        return E_ACCESSDENIED;
    // A copy, because flags are normalised before they are compared and stored.
    Value v = in;
    if (v.kind != s.kind)
        return E_INVALIDARG;
    if (s.kind == Value::Float) {
        // Minus infinity stands for silence on properties that allow it and passes below the lower
        // bound. NaN fails the finite check and is refused everywhere.
        bool silent = s.silence && std::isinf(v.d) && v.d < 0;
        if (!silent && (!std::isfinite(v.d) || v.d < s.min || v.d > s.max))
            return E_INVALIDARG;
    } else if (s.kind == Value::Int) {
        if (s.flag)
            v.i = v.i != 0;
        if (s.allowed) {
            // The list holds 32-bit codes, so the lookup uses the low 32 bits. The range test then
            // refuses a larger number, such as 2^32 plus a valid code, that would otherwise match.
            if (std::find(s.allowed->begin(), s.allowed->end(), std::uint32_t(v.i)) == s.allowed->end() ||
                v.i < 0 || v.i > 0xFFFFFFFFll)
                return E_INVALIDARG;
        } else if (s.isInput) {
            Node* input = inputById(v.i);
            // All bits of the mask must be present. A mask with two bits would refuse an input
            // that carries just one of them.
            if (!input || (std::uint32_t(input->i(qmxInputAvailability)) & s.inputMask) != s.inputMask)
                return E_INVALIDARG;
        } else if (double(v.i) < s.min || double(v.i) > s.max) {
            return E_INVALIDARG;
        }
    } else {
        if (s.maxBytes && utf8Bytes(v.s) > s.maxBytes)
            return E_INVALIDARG;
        if (s.ascii)
            for (char16_t ch : v.s)
                if (ch < 0x20 || ch > 0x7E)
                    return E_INVALIDARG;
    }

    // Rules of particular properties.
    switch (n->kind) {
    case NodeKind::MixEffect:
        if (c == qmxMETransitionPosition) {
            Run& r = n->run;
            // Moving the bar is ignored, not refused, while an automatic transition runs. A
            // transition begun on the bar has autoMode off and passes.
            if (r.active && r.autoMode)
                return S_FALSE; // the auto transition has the bar
            double x = std::min(1.0, v.d);
            if (x <= 0.0) {
                if (r.active) {
                    // Bar pulled back to the start: the transition is abandoned.
                    r = Run{};
                    setLocked(n, qmxMETransitionPosition, F(0.0));
                    setLocked(n, qmxMEInTransition, I(0));
                    setLocked(n, qmxMEPreviewLive, I(0));
                    refreshFramesRemaining(n);
                    recomputeTallies();
                }
                // A bar already at rest and set to 0 changes nothing, so no transition is started.
                return S_OK;
            }
            // The first move away from 0 starts a transition, which fixes the style, selection and
            // rate for its whole length.
            if (!r.active)
                startTransition(n, false);
            setLocked(n, qmxMETransitionPosition, F(x));
            // With a rate of 25 and the bar at 0.4, 15 frames remain.
            setLocked(n, qmxMETransitionFramesRemaining, I(std::int64_t(std::lround(r.rate * (1.0 - x)))));
            // The end is left to the next clock frame, so that sinks can still read position 1.0
            // before finishTransition() sets it back to 0. Pulling the bar to 0 before that frame
            // still abandons the transition.
            if (x >= 1.0)
                r.finishPending = true;
            return S_OK;
        }
        if (c == qmxMEFadeToBlackFullyBlack && n->i(qmxMEFadeToBlackInTransition))
            return S_FALSE; // the running fade decides
        break;
    case NodeKind::Input:
        if (c == qmxInputCurrentExternalPortType) {
            std::int64_t avail = n->i(qmxInputAvailableExternalPortTypes);
            // A value with more than one bit set is refused, since v & (v - 1) is zero just for a
            // single bit. That bit must also be among the types this input offers.
            if ((v.i & (v.i - 1)) != 0 || (v.i & avail) == 0)
                return E_INVALIDARG;
        }
        break;
    case NodeKind::MultiView:
        // Windows 0 and 1 show preview and program: they take no other source.
        if (c >= C("wd00") && c <= C("wd00") + 0x909) {
            // On models with fixed multiviews no window can be changed. On the others, writing
            // windows 0 and 1 succeeds only with the source they already have.
            if (!n->i(C("rout")))
                return E_ACCESSDENIED;
            if ((c - C("wd00")) < 2 && !sameValue(p->value, v))
                return E_INVALIDARG;
        }
        break;
    case NodeKind::AudioInput:
        // External audio has no video to follow.
        if (c == qmxAudioInputMixOptionChanged && v.i == qmxAudioMixOptionAudioFollowVideo &&
            n->i(C("#typ")) == qmxAudioInputTypeExternalAudio)
            return E_INVALIDARG;
        break;
    case NodeKind::Key:
        // 'cbdC' still holds the state from before this write. It does not count the key's own
        // use, so a key that is the only user of the DVE may write the type again.
        if (c == C("typC") && v.i == qmxKeyTypeDVE && (!m_spec.dveKey || n->i(C("cbdC")) == 0))
            return QMXSWITCHER_E_BUSY;
        break;
    case NodeKind::KeyFly:
        // Only switching flying on can be busy; switching it off goes through even when something
        // else uses the DVE.
        if (c == C("flyC") && v.i && n->i(C("cflC")) == 0)
            return QMXSWITCHER_E_BUSY;
        break;
    default:
        break;
    }

    // An unchanged value succeeds without a notification, and none of the follow-up work below is
    // done, macro recording included.
    if (sameValue(p->value, v))
        return S_OK;
    // Stored before the follow-up below, because the recompute functions read the properties back.
    p->value = v;
    notify(n, c);

    // What follows from the change.
    switch (n->kind) {
    case NodeKind::MixEffect:
        if (c == qmxMEProgramInput || c == qmxMEPreviewInput) {
            recomputeTallies();
            std::uint16_t input = std::uint16_t(v.i);
            // The record holds the block index, a zero byte and the input id with its low byte
            // first: input 3010 becomes C2 0B in hex.
            recordMacroOp(c == qmxMEProgramInput ? 2 : 3,
                          {std::uint8_t(n->index), 0, std::uint8_t(input & 0xFF), std::uint8_t(input >> 8)});
        }
        // While a fade runs, the frames remaining are its countdown, so the new rate shows up only
        // when the fade has settled.
        if (c == qmxMEFadeToBlackRate && !n->i(qmxMEFadeToBlackInTransition))
            setLocked(n, qmxMEFadeToBlackFramesRemaining, I(v.i));
        break;
    case NodeKind::Transition:
        // The next style sets which rate is shown as frames remaining, and both the next style and
        // the next selection decide who claims the DVE.
        refreshFramesRemaining(n->parent);
        recomputeDveUse();
        break;
    case NodeKind::TransMix:
    case NodeKind::TransDip:
    case NodeKind::TransWipe:
    case NodeKind::TransStinger:
    case NodeKind::TransDVE:
        // Two steps up lead from the style's node over the transition node to the block. Changing
        // the rate of a style that is not next has no visible effect, because the recomputed
        // number stays the same.
        refreshFramesRemaining(n->parent->parent);
        break;
    case NodeKind::Key:
        // A key claims the DVE through its type and through being on air. Its fill source matters
        // for the tallies alone.
        if (c == C("onaC") || c == C("typC"))
            recomputeDveUse();
        if (c == C("onaC") || c == C("ipfC"))
            recomputeTallies();
        break;
    case NodeKind::KeyFly:
        if (c == C("flyC"))
            recomputeDveUse();
        // Any change of size, position or rotation can bring the key onto a key frame or take it
        // off one.
        recomputeAtKeyFrames(n);
        break;
    case NodeKind::KeyFrame:
        // Values written into a key frame make it a stored key frame.
        if (!n->i(C("stor"))) {
            // Stored without a notification on the key frame itself; the flying key's object
            // reports it, with A or B as the argument.
            n->props.at(C("stor")).value = I(1);
            notify(n->parent, C("kfsC"), n->index == 0 ? qmxFlyKeyFrameA : qmxFlyKeyFrameB);
        }
        recomputeAtKeyFrames(n->parent);
        break;
    case NodeKind::DownstreamKey:
        if (c == C("onaC") || c == C("ipfC"))
            recomputeTallies();
        // As with the fade to black, a running downstream key transition keeps its own countdown.
        if (c == C("rteC") && !n->run.active)
            setLocked(n, C("frmC"), I(v.i));
        break;
    default:
        break;
    }
    return S_OK;
}

// ------------------------------------------------------------------ test control

int Device::randomize(std::uint32_t seed, const std::string& prefix)
{
    // The engine's sequence is fixed by the standard, so the same seed on a device in the same
    // state makes the same choices. The order of the random draws is part of that: adding one
    // shifts all values after it.
    std::mt19937 rng(seed);
    auto below = [&](std::size_t n) { return n ? std::size_t(rng() % n) : std::size_t(0); };
    int changed = 0;
    for (const auto& owned : m_nodes) {
        Node* n = owned.get();
        // A plain text prefix, not a path step: "input/1" also selects "input/10" and
        // "input/1000". An empty prefix selects the whole tree.
        if (n->path.compare(0, prefix.size(), prefix) != 0)
            continue;
        // A key frame is stored or not; half of them are left empty.
        if (n->kind == NodeKind::KeyFrame && rng() % 2)
            continue;
        if (n == root) {
            // The video mode, SD down-conversion and the multiview and
            // down-converted HD modes of every core mode the model has.
            std::vector<std::uint32_t> modes = model().videoModes;
            if (setVideoModeLocked(modes[below(modes.size())]) == S_OK)
                ++changed;
            const std::uint32_t methods[] = {qmxDownConversionMethodCentreCut, qmxDownConversionMethodLetterbox,
                                             qmxDownConversionMethodAnamorphic};
            if (setSDMethodLocked(methods[below(3)]) == S_OK)
                ++changed;
            for (std::uint32_t core : modes) {
                std::vector<std::uint32_t> mv, hd;
                for (const auto& cand : kModes) {
                    if (supportsMultiViewMode(core, cand.mode))
                        mv.push_back(cand.mode);
                    if (supportsDownConvertedHDMode(core, cand.mode))
                        hd.push_back(cand.mode);
                }
                // Candidates come from the same test the setter uses, so a mode picked here is
                // accepted. Core modes without a conversion leave the list empty and are skipped.
                if (!mv.empty() && setMultiViewModeLocked(core, mv[below(mv.size())]) == S_OK)
                    ++changed;
                if (!hd.empty() && setDownConvertedHDModeLocked(core, hd[below(hd.size())]) == S_OK)
                    ++changed;
            }
        }
        if (n->kind == NodeKind::MediaPool) {
            // A random share of the clip memory for each clip.
            std::vector<std::uint32_t> counts(mediacontrol::clipCount(*this));
            std::uint32_t left = mediacontrol::clipFrameTotal(*this);
            for (auto& c : counts) {
                // Each clip takes between nothing and all of what is left, so the sum never
                // exceeds the total. With 300 frames a first draw of 120 leaves at most 180 for
                // the next clip.
                c = std::uint32_t(below(left + 1));
                left -= c;
            }
            if (!counts.empty() && mediacontrol::setClipMaxFrameCounts(*this, counts) == S_OK)
                ++changed;
        }
        if (n->kind == NodeKind::CameraControl)
            changed += cameracontrol::randomize(*this, [&] { return double(rng() % 1000001) / 1000000.0; });
        if (n->kind == NodeKind::MediaPlayer) {
            // A still or a clip, and whether it loops; playing and the frame
            // follow the clip's content.
            const bool clip = rng() % 2 && mediacontrol::clipCount(*this) > 0;
            const std::uint32_t count = clip ? mediacontrol::clipCount(*this) : mediacontrol::stillCount(*this);
            if (count && mediacontrol::setPlayerSource(*this, n, clip ? qmxMediaPlayerSourceTypeClip
                                                                      : qmxMediaPlayerSourceTypeStill,
                                                       std::uint32_t(below(count))) == S_OK)
                ++changed;
            if (write(n, C("lopC"), I(rng() % 2)) == S_OK)
                ++changed;
            // The player's other properties are left alone, since they have to agree with the
            // content just chosen.
            continue;
        }
        for (auto& entry : n->props) {
            const Code c = entry.first;
            const PropSpec& s = entry.second.rule;
            // The T-bar would start a transition; the rest is the switcher's own.
            if (!s.writable || (n->kind == NodeKind::MixEffect && c == qmxMETransitionPosition))
                continue;
            Value v = entry.second.value;
            if (s.kind == Value::String) {
                // Strings without a limit get at most 12 letters. Only capitals are used, one byte
                // each, so the length also fits limits counted in UTF-8 bytes and the ASCII rule.
                const std::size_t limit = s.maxBytes ? s.maxBytes : 12;
                std::u16string text;
                for (std::size_t i = 0, len = 1 + below(limit); i < len; ++i)
                    text.push_back(char16_t('A' + below(26)));
                v.s = text;
            } else if (s.kind == Value::Float) {
                // Properties with open bounds would otherwise get values around 1e12; the range is
                // cut to -1000 to 1000. Dividing by 100000 lets both ends occur.
                const double lo = std::max(s.min, -1000.0), hi = std::min(s.max, 1000.0);
                v.d = lo + (hi - lo) * (double(rng() % 100001) / 100000.0);
            } else if (s.flag) {
                v.i = rng() % 2;
            } else if (s.allowed) {
                v.i = (*s.allowed)[below(s.allowed->size())];
            } else if (n->kind == NodeKind::AudioMonitor && c == qmxAudioMonitorOutputSoloInputChanged) {
                const auto& inputs = n->parent->lists["audioinput"];
                if (inputs.empty())
                    continue;
                v.i = inputs[below(inputs.size())]->i(C("#aid"));
            } else if (s.isInput) {
                // Uses the same mask test as write(), so the draw is made among inputs that would
                // be accepted.
                std::vector<QMXSwitcherInputId> ids;
                for (Node* in : root->lists["input"])
                    if ((std::uint32_t(in->i(qmxInputAvailability)) & s.inputMask) == s.inputMask)
                        ids.push_back(in->i(C("inid")));
                if (ids.empty())
                    continue;
                v.i = ids[below(ids.size())];
            } else {
                // Negative values are left out and the span is limited to 1000. A rate with bounds
                // 1 and 250 gives a draw of 0 to 249 added to 1, so both ends can occur.
                const double lo = std::max(s.min, 0.0), hi = std::min(s.max, lo + 1000.0);
                v.i = std::int64_t(lo) + std::int64_t(below(std::size_t(hi - lo) + 1));
            }
            // Goes through write(), so special rules can still refuse, for example when the DVE is
            // busy. Accepted writes are counted, even those that happen to match the old value.
            if (write(n, c, v) == S_OK)
                ++changed;
        }
    }
    return changed;
}

// ------------------------------------------------------------------ derived state

void Device::recomputeTallies()
{
    // Collects the sources over all blocks first and sets the flags afterwards. An input used in
    // several places gets one flag, and one that merely moves from one bus to another is not
    // reported as off and on again.
    std::set<QMXSwitcherInputId> program, preview;
    for (Node* me : root->lists["me"]) {
        program.insert(me->i(qmxMEProgramInput));
        preview.insert(me->i(qmxMEPreviewInput));
        // During a background transition the preview source is partly visible in the output, so it
        // counts as program as well as preview.
        if (me->i(qmxMEPreviewLive))
            program.insert(me->i(qmxMEPreviewInput));
        for (Node* key : me->lists["key"])
            if (key->i(C("onaC")))
                program.insert(key->i(C("ipfC")));
    }
    for (Node* dsk : root->lists["dsk"])
        if (dsk->i(C("onaC")))
            program.insert(dsk->i(C("ipfC")));
    for (Node* in : root->lists["input"]) {
        QMXSwitcherInputId id = in->i(C("inid"));
        setLocked(in, qmxInputProgramTallied, I(program.count(id) ? 1 : 0));
        setLocked(in, qmxInputPreviewTallied, I(preview.count(id) ? 1 : 0));
    }
    recomputeMixedIn();
}

// One DVE per switcher: a key can use it only while nothing else does.
void Device::recomputeDveUse()
{
    // Holds every node that claims the DVE: a transition whose next style is DVE, and each key
    // that needs the DVE and is active.
    std::vector<const void*> users;
    for (Node* me : root->lists["me"]) {
        Node* tp = me->facet(IID_IQMXSwitcherTransitionParameters);
        if (tp && tp->i(C("nstC")) == qmxTransitionStyleDVE)
            users.push_back(tp);
        std::uint32_t next = std::uint32_t(tp ? tp->i(C("nslC")) : 0);
        for (Node* key : me->lists["key"]) {
            Node* fly = key->facet(IID_IQMXSwitcherKeyFlyParameters);
            bool usesDve = key->i(C("typC")) == qmxKeyTypeDVE || (fly && fly->i(C("flyC")));
            // Being selected for the next transition counts as active, since that transition may
            // put the key on air. The bits match 'nslC': key 0 is 2, key 2 is 8.
            bool active = key->i(C("onaC")) || (next & (2u << key->index));
            if (usesDve && active)
                users.push_back(key);
        }
    }
    for (Node* me : root->lists["me"])
        for (Node* key : me->lists["key"]) {
            // A key's own claim does not count against it. If key 0 is the single user, it reads
            // as free and the other keys as busy; with two users every key reads as busy.
            bool free = m_spec.dveKey;
            for (const void* u : users)
                if (u != key)
                    free = false;
            setLocked(key, C("cbdC"), I(free ? 1 : 0));
            if (Node* fly = key->facet(IID_IQMXSwitcherKeyFlyParameters))
                setLocked(fly, C("cflC"), I(free ? 1 : 0));
        }
}

namespace {
// Position of the flying key at the full frame and at the infinite positions.
bool fixedKeyFrame(std::uint32_t kf, double out[5], double sizeX, double sizeY)
{
    // Key frames that exist without being stored. Most of them move the key past an edge or corner
    // at its present size, while number 2 shrinks it to nothing at the centre.
    static const struct {
        std::uint32_t kf;
        double x, y;
    } kInfinity[] = {{2, 0, 0},       {4, -48, 27},  {8, 0, 27},  {16, 48, 27},  {32, -48, 0},
                     {64, 48, 0},     {128, -48, -27}, {256, 0, -27}, {512, 48, -27}, {1024, 0, -27}};
    if (kf == qmxFlyKeyFrameFull) {
        // The five numbers follow the order of kFlyCodes: both sizes, both positions, then
        // rotation.
        double v[5] = {1, 1, 0, 0, 0};
        std::copy(v, v + 5, out);
        return true;
    }
    for (const auto& p : kInfinity)
        if (p.kf == kf) {
            double v[5] = {kf == 2 ? 0.0 : sizeX, kf == 2 ? 0.0 : sizeY, p.x, p.y, 0};
            std::copy(v, v + 5, out);
            return true;
        }
    // An unknown number gives false and leaves the output unset, so the caller must not read it
    // then.
    return false;
}
// This order is shared by fixedKeyFrame(), by the from and to arrays of a run and by the loops
// over five values. Changing it in one place would mix sizes with positions.
const Code kFlyCodes[5] = {qmxFourCC("szxC"), qmxFourCC("szyC"), qmxFourCC("psxC"), qmxFourCC("psyC"),
                           qmxFourCC("rotC")};
} // namespace

// Gives null for the full frame and the infinity positions, which have no node; callers then turn
// to fixedKeyFrame() or refuse.
Node* Device::keyFrameNode(Node* fly, std::uint32_t kf)
{
    auto& l = fly->lists["keyframe"];
    if (kf == qmxFlyKeyFrameA && l.size() > 0)
        return l[0];
    if (kf == qmxFlyKeyFrameB && l.size() > 1)
        return l[1];
    return nullptr;
}

// Sets one bit for each key frame the key stands on. Several can be set together, for example when
// A was stored at full frame. While the key is moving the value stays at the 0 that flyRunTo()
// gave it.
void Device::recomputeAtKeyFrames(Node* fly)
{
    if (fly->run.active)
        return;
    std::uint32_t at = 0;
    double cur[5];
    for (int i = 0; i < 5; ++i)
        cur[i] = fly->d(kFlyCodes[i]);
    double full[5];
    fixedKeyFrame(qmxFlyKeyFrameFull, full, 0, 0);
    // Exact comparison works here because the last frame of a run assigns the target values
    // themselves and not a computed step.
    if (std::equal(cur, cur + 5, full))
        at |= qmxFlyKeyFrameFull;
    for (std::uint32_t kf : {std::uint32_t(qmxFlyKeyFrameA), std::uint32_t(qmxFlyKeyFrameB)}) {
        Node* n = keyFrameNode(fly, kf);
        if (!n || !n->i(C("stor")))
            continue;
        bool same = true;
        for (int i = 0; i < 5; ++i)
            same = same && n->d(kFlyCodes[i]) == cur[i];
        if (same)
            at |= kf;
    }
    setLocked(fly, C("akfC"), I(at));
}

// Storing copies the five placement values and leaves the border, light and mask values of the key
// frame as they were. Clearing just marks it as empty. The notification goes out in both cases,
// even when the mark does not change.
HRESULT Device::flyStore(Node* fly, std::uint32_t kf, bool store)
{
    Node* n = keyFrameNode(fly, kf);
    if (!n)
        return E_INVALIDARG;
    if (store)
        for (int i = 0; i < 5; ++i)
            setLocked(n, kFlyCodes[i], F(fly->d(kFlyCodes[i])));
    if (n->i(C("stor")) != (store ? 1 : 0)) {
        n->props.at(C("stor")).value = I(store ? 1 : 0);
    }
    notify(fly, C("kfsC"), kf);
    recomputeAtKeyFrames(fly);
    return S_OK;
}

// Prepares a run that tickLocked() then moves frame by frame. While one is under way a second
// request gives S_FALSE and changes nothing.
HRESULT Device::flyRunTo(Node* fly, std::uint32_t kf)
{
    Run& r = fly->run;
    if (r.active)
        return S_FALSE;
    double target[5];
    if (Node* n = keyFrameNode(fly, kf)) {
        // A key frame that was never stored, or was cleared, cannot be run to.
        if (!n->i(C("stor")))
            return E_INVALIDARG;
        for (int i = 0; i < 5; ++i)
            target[i] = n->d(kFlyCodes[i]);
    } else if (!fixedKeyFrame(kf, target, fly->d(C("szxC")), fly->d(C("szyC")))) {
        return E_INVALIDARG;
    }
    r = Run{};
    r.active = true;
    r.rate = int(std::max<std::int64_t>(1, fly->i(C("rteC"))));
    r.target = kf;
    // The start is copied once, so the movement is a straight line from where the key stood,
    // whatever is written to it meanwhile.
    for (int i = 0; i < 5; ++i) {
        r.from[i] = fly->d(kFlyCodes[i]);
        r.to[i] = target[i];
    }
    // The destination has no notification of its own; the change of 'rngC' on the next line tells
    // sinks to look.
    fly->props.at(C("rngD")).value = I(kf);
    setLocked(fly, C("rngC"), I(1));
    setLocked(fly, C("akfC"), I(0));
    return S_OK;
}

HRESULT Device::flyReset(Node* fly, int what)
{
    if (fly->run.active)
        return S_FALSE;
    if (what == 0 || what == 2)
        setLocked(fly, C("rotC"), F(0));
    if (what == 1 || what == 2) {
        // Resetting the DVE returns to half size at the centre, the full variant to full size.
        // Only the full variant also clears the rotation.
        setLocked(fly, C("szxC"), F(what == 2 ? 1.0 : 0.5));
        setLocked(fly, C("szyC"), F(what == 2 ? 1.0 : 0.5));
        setLocked(fly, C("psxC"), F(0));
        setLocked(fly, C("psyC"), F(0));
    }
    recomputeAtKeyFrames(fly);
    return S_OK;
}

// A DVE mask trims inwards, so zero on each edge means no trimming. The masks of keys and
// downstream keys are edge positions, so there the reset puts them back at their outer limits.
HRESULT Device::resetMask(Node* n)
{
    if (n->kind == NodeKind::KeyDVE) {
        for (Code c : {C("mtpC"), C("mbtC"), C("mlfC"), C("mrtC")})
            setLocked(n, c, F(0));
        return S_OK;
    }
    setLocked(n, C("mktC"), F(9));
    setLocked(n, C("mkbC"), F(-9));
    setLocked(n, C("mklC"), F(-16));
    setLocked(n, C("mkrC"), F(16));
    return S_OK;
}

HRESULT Device::resetCrop(Node* box)
{
    for (Code c : {C("cptC"), C("cpbC"), C("cplC"), C("cprC")})
        setLocked(box, c, F(0));
    return S_OK;
}

// ------------------------------------------------------------------ transitions

std::uint32_t Device::styleRate(Node* me, std::uint32_t style)
{
    // A style the model lacks has no node; 25 frames stand in for its rate.
    auto rateOf = [&](REFIID iid, Code c) -> std::uint32_t {
        Node* n = me->facet(iid);
        return n ? std::uint32_t(n->i(c)) : 25u;
    };
    switch (style) {
    case qmxTransitionStyleDip:
        return rateOf(IID_IQMXSwitcherTransitionDipParameters, C("rteC"));
    case qmxTransitionStyleWipe:
        return rateOf(IID_IQMXSwitcherTransitionWipeParameters, C("rteC"));
    case qmxTransitionStyleStinger:
        return rateOf(IID_IQMXSwitcherTransitionStingerParameters, C("cdrC"));
    case qmxTransitionStyleDVE:
        return rateOf(IID_IQMXSwitcherTransitionDVEParameters, C("rteC"));
    // Mix, and any code not named above, uses the mix rate.
    default:
        return rateOf(IID_IQMXSwitcherTransitionMixParameters, C("rteC"));
    }
}

// At rest the property shows how long the next transition would take. During a transition it is
// the countdown, which must not be overwritten from here.
void Device::refreshFramesRemaining(Node* me)
{
    if (me->run.active)
        return;
    Node* tp = me->facet(IID_IQMXSwitcherTransitionParameters);
    setLocked(me, qmxMETransitionFramesRemaining, I(styleRate(me, std::uint32_t(tp->i(C("nstC"))))));
}

// Copies style, selection and rate into the run, so later edits affect the next transition and not
// this one. Used for the bar as well as for automatic transitions; in the bar's case the clock
// does not move the position.
void Device::startTransition(Node* me, bool autoMode)
{
    Node* tp = me->facet(IID_IQMXSwitcherTransitionParameters);
    Run& r = me->run;
    r = Run{};
    r.active = true;
    r.autoMode = autoMode;
    r.style = std::uint32_t(tp->i(C("nstC")));
    r.selection = std::uint32_t(tp->i(C("nslC")));
    // At least one frame, because tickLocked() divides by the rate.
    r.rate = int(std::max<std::uint32_t>(1, styleRate(me, r.style)));
    // Stored and announced directly, as setLocked() would stay silent when the style is the same
    // as last time.
    tp->props.at(C("styC")).value = I(r.style);
    notify(tp, C("styC"));
    tp->props.at(C("sltC")).value = I(r.selection);
    notify(tp, C("sltC"));
    setLocked(me, qmxMEInTransition, I(1));
    // Preview goes live only if the background takes part and this is not a preview transition,
    // which leaves the program output as it is. recomputeTallies() below then counts the preview
    // source as program.
    if ((r.selection & qmxTransitionSelectionBackground) && !me->i(qmxMEPreviewTransition))
        setLocked(me, qmxMEPreviewLive, I(1));
    setLocked(me, qmxMETransitionFramesRemaining, I(r.rate));
    recomputeTallies();
}

// Settles a transition: unless it was a preview, it swaps the buses, flips the selected keys and
// flips the tied downstream keys. It uses setLocked(), so the swap is not recorded as separate
// macro operations. Needs nothing from the run but the selection, which is what cut() relies on.
void Device::finishTransition(Node* me)
{
    Run r = me->run;
    bool previewOnly = me->i(qmxMEPreviewTransition) != 0;
    if (!previewOnly) {
        if (r.selection & qmxTransitionSelectionBackground) {
            // Both are read before either is set, since the first store would overwrite the value
            // the second needs.
            std::int64_t pgm = me->i(qmxMEProgramInput), pvw = me->i(qmxMEPreviewInput);
            setLocked(me, qmxMEProgramInput, I(pvw));
            setLocked(me, qmxMEPreviewInput, I(pgm));
        }
        for (Node* key : me->lists["key"])
            if (r.selection & (2u << key->index))
                setLocked(key, C("onaC"), I(key->i(C("onaC")) ? 0 : 1));
        // Tied downstream keys follow the first block alone. One that is in its own transition is
        // left to finish that.
        if (me->index == 0)
            for (Node* dsk : root->lists["dsk"])
                if (dsk->i(C("tieC")) && !dsk->run.active)
                    setLocked(dsk, C("onaC"), I(dsk->i(C("onaC")) ? 0 : 1));
    }
    // The run must be cleared before refreshFramesRemaining(), which does nothing while one is
    // active.
    me->run = Run{};
    setLocked(me, qmxMETransitionPosition, F(0.0));
    setLocked(me, qmxMEInTransition, I(0));
    setLocked(me, qmxMEPreviewLive, I(0));
    refreshFramesRemaining(me);
    recomputeTallies();
    recomputeDveUse();
}

HRESULT Device::cut(Node* me)
{
    // Recorded for each cut, including one that only completes a transition already running.
    recordMacroOp(4, {std::uint8_t(me->index), 0, 0, 0});
    if (me->run.active) {
        me->run.finishPending = false;
        finishTransition(me);
        return S_OK;
    }
    // At rest there is no run to take the selection from, so the next selection is filled in.
    // finishTransition() resets the run afterwards.
    Node* tp = me->facet(IID_IQMXSwitcherTransitionParameters);
    me->run.selection = std::uint32_t(tp->i(C("nslC")));
    finishTransition(me);
    return S_OK;
}

HRESULT Device::autoTransition(Node* me)
{
    Run& r = me->run;
    // Asking again during an automatic transition changes nothing and is not recorded in a macro.
    if (r.active && r.autoMode)
        return S_FALSE;
    recordMacroOp(5, {std::uint8_t(me->index), 0, 0, 0});
    if (r.active) {
        // Take over a transition begun on the bar from where it stands.
        r.autoMode = true;
        // Turns the bar position into a frame number: at 0.4 with a rate of 25 the count goes on
        // from frame 10. If the bar already reached the end, the pending finish simply takes place
        // in the next frame.
        r.frame = int(std::lround(me->d(qmxMETransitionPosition) * r.rate));
        return S_OK;
    }
    startTransition(me, true);
    return S_OK;
}

HRESULT Device::fadeToBlack(Node* me)
{
    // The fade's run lives on a hidden node beside the block's transition run.
    auto& slot = me->lists["ftb"];
    if (slot.empty()) {
        // Made on first use and reused afterwards. It is not entered in the path map, so find()
        // does not see it, and it has no properties. A fade can thus run at the same time as a
        // transition on the block.
        m_nodes.push_back(std::make_unique<Node>());
        Node* holder = m_nodes.back().get();
        holder->kind = NodeKind::MixEffect;
        holder->path = me->path + "/#ftb";
        holder->parent = me;
        slot.push_back(holder);
    }
    Run& r = slot[0]->run;
    if (r.active)
        return S_FALSE;
    r = Run{};
    r.active = true;
    r.autoMode = true;
    r.direction = me->i(qmxMEFadeToBlackFullyBlack) == 0; // towards black
    r.rate = int(std::max<std::int64_t>(1, me->i(qmxMEFadeToBlackRate)));
    setLocked(me, qmxMEFadeToBlackInTransition, I(1));
    // Coming back from black, the block stops being fully black at the first frame; going to
    // black, the flag is set only when the fade has ended.
    if (!r.direction)
        setLocked(me, qmxMEFadeToBlackFullyBlack, I(0));
    setLocked(me, qmxMEFadeToBlackFramesRemaining, I(r.rate));
    return S_OK;
}

HRESULT Device::dskAuto(Node* dsk)
{
    Run& r = dsk->run;
    if (r.active)
        return S_FALSE;
    r = Run{};
    r.active = true;
    r.autoMode = true;
    // The direction is fixed at the start. Going on air sets 'onaC' right away, going off clears
    // it at the end, so the key's fill counts as program for the whole length of the fade.
    r.direction = dsk->i(C("onaC")) == 0; // taking it on air
    r.rate = int(std::max<std::int64_t>(1, dsk->i(C("rteC"))));
    setLocked(dsk, C("iatC"), I(1));
    if (r.direction) {
        setLocked(dsk, C("onaC"), I(1));
        recomputeTallies();
    }
    setLocked(dsk, C("frmC"), I(r.rate));
    return S_OK;
}

// One frame of the switcher's clock. A run reports its last step (position
// 1.0, no frames remaining) in one frame and settles in the next, so that a
// sink re-reading inside its callback sees each value.
void Device::tickLocked()
{
    // Needs mu held; the thread calls it in free-running mode and advance() in manual mode.
    // Changes made here are only queued, and reach the sinks after the lock is released.
    ++frameCount;
    for (Node* me : root->lists["me"]) {
        Run& r = me->run;
        if (r.active) {
            // Comes before the counting, so that the step to 1.0 and the settling fall into
            // separate frames. A transition held on the bar with no finish pending is left where
            // it is.
            if (r.finishPending) {
                finishTransition(me);
            } else if (r.autoMode) {
                ++r.frame;
                // With a rate of 25, frame 10 gives position 0.4 and 15 frames remaining, frame 25
                // gives 1.0 and 0, and the 26th call swaps the buses.
                if (r.frame >= r.rate) {
                    setLocked(me, qmxMETransitionPosition, F(1.0));
                    setLocked(me, qmxMETransitionFramesRemaining, I(0));
                    r.finishPending = true;
                } else {
                    setLocked(me, qmxMETransitionPosition, F(double(r.frame) / r.rate));
                    setLocked(me, qmxMETransitionFramesRemaining, I(r.rate - r.frame));
                }
            }
        }
        auto& slot = me->lists["ftb"];
        if (!slot.empty() && slot[0]->run.active) {
            Run& f = slot[0]->run;
            if (f.finishPending) {
                if (f.direction)
                    setLocked(me, qmxMEFadeToBlackFullyBlack, I(1));
                setLocked(me, qmxMEFadeToBlackInTransition, I(0));
                // Back to the resting display, which is the rate the next fade would take. It also
                // picks up a rate written during the fade.
                setLocked(me, qmxMEFadeToBlackFramesRemaining, I(me->i(qmxMEFadeToBlackRate)));
                f = Run{};
            } else {
                ++f.frame;
                setLocked(me, qmxMEFadeToBlackFramesRemaining, I(std::max(0, f.rate - f.frame)));
                if (f.frame >= f.rate)
                    f.finishPending = true;
            }
        }
        for (Node* key : me->lists["key"]) {
            Node* fly = key->facet(IID_IQMXSwitcherKeyFlyParameters);
            if (!fly || !fly->run.active)
                continue;
            Run& k = fly->run;
            if (k.finishPending) {
                // The run is cleared first, because recomputeAtKeyFrames() does nothing while it
                // is active.
                k = Run{};
                setLocked(fly, C("rngC"), I(0));
                recomputeAtKeyFrames(fly);
                continue;
            }
            ++k.frame;
            double t = std::min(1.0, double(k.frame) / k.rate);
            // The last frame takes the target itself, since the interpolated sum could miss it by
            // a rounding error and the key would then not be found on its key frame.
            for (int i = 0; i < 5; ++i)
                setLocked(fly, kFlyCodes[i], F(k.frame >= k.rate ? k.to[i] : k.from[i] + (k.to[i] - k.from[i]) * t));
            if (k.frame >= k.rate)
                k.finishPending = true;
        }
    }
    for (Node* dsk : root->lists["dsk"]) {
        Run& r = dsk->run;
        if (!r.active)
            continue;
        if (r.finishPending) {
            // Going off air takes effect here. For a key going on air the flag was already set by
            // dskAuto().
            if (!r.direction) {
                setLocked(dsk, C("onaC"), I(0));
                recomputeTallies();
            }
            setLocked(dsk, C("iatC"), I(0));
            setLocked(dsk, C("frmC"), I(dsk->i(C("rteC"))));
            r = Run{};
            continue;
        }
        ++r.frame;
        setLocked(dsk, C("frmC"), I(std::max(0, r.rate - r.frame)));
        if (r.frame >= r.rate)
            r.finishPending = true;
    }
    tickMedia();
    tickAudio();
    tickCamera();
    tickMacros();
    // A negative number means that no disconnection is planned. The comparison also catches a
    // frame that has already passed, and disconnectLocked() resets the number so this happens
    // once.
    if (disconnectAtFrame >= 0 && frameCount >= disconnectAtFrame) {
        std::vector<IUnknown*> release;
        disconnectLocked(release);
        // Sinks are released by the connection's proxies later; keep the
        // references in the queue so that nothing is released under the lock.
        for (IUnknown* s : release)
            m_lateRelease.push_back(s);
    }
}

// ------------------------------------------------------------------ video modes

HRESULT Device::setVideoModeLocked(std::uint32_t mode)
{
    if (!supportsVideoMode(mode))
        return E_INVALIDARG;
    // Choosing the current mode succeeds without an event, and the work that follows a mode change
    // is not done either.
    if (mode == videoMode)
        return S_OK;
    videoMode = mode;
    // The event carries the new mode. The clock takes up the new frame rate by itself, since the
    // thread asks for the period at every frame.
    notify(root, qmxSwitcherEventVideoModeChanged, mode);
    videoModeChangedLocked();
    return S_OK;
}

// A setting is kept for each core mode, so it can be changed for one that is not in use. The event
// names the core mode whose setting changed, not the new multiview mode.
HRESULT Device::setMultiViewModeLocked(std::uint32_t core, std::uint32_t mode)
{
    if (!supportsMultiViewMode(core, mode))
        return E_INVALIDARG;
    if (multiViewMode[core] == mode)
        return S_OK;
    multiViewMode[core] = mode;
    notify(root, qmxSwitcherEventMultiViewVideoModeChanged, core);
    return S_OK;
}

// Works like the multiview setting. On a model without 4K, or for a core mode below 2160 lines, no
// mode is supported and the call gives E_INVALIDARG.
HRESULT Device::setDownConvertedHDModeLocked(std::uint32_t core, std::uint32_t mode)
{
    if (!supportsDownConvertedHDMode(core, mode))
        return E_INVALIDARG;
    if (downConvertedHDMode[core] == mode)
        return S_OK;
    downConvertedHDMode[core] = mode;
    notify(root, qmxSwitcherEventDownConvertedHDVideoModeChanged, core);
    return S_OK;
}

HRESULT Device::setSDMethodLocked(std::uint32_t method)
{
    // Models with 4K convert down to HD instead of SD, so the method does not exist there and even
    // a valid one gives E_NOTIMPL.
    if (m_spec.ultraHD)
        return E_NOTIMPL;
    if (method != qmxDownConversionMethodCentreCut && method != qmxDownConversionMethodLetterbox &&
        method != qmxDownConversionMethodAnamorphic)
        return E_INVALIDARG;
    if (method == sdMethod)
        return S_OK;
    sdMethod = method;
    notify(root, qmxSwitcherEventMethodForDownConvertedSDChanged, 0);
    return S_OK;
}

} // namespace qmxsim
