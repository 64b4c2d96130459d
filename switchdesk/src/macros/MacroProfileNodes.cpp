// The profile nodes for macros: the pool with one Macro element per stored
// macro and one Op element per record, and macro control's loop setting.
// Each transfer waits for the switcher's end-of-transfer event or an abort.
#include "MacroProfileNodes.h"

#include "APIBstr.h"
#include "FileAccess.h"
#include "MacroOp.h"
#include "ProfileTopLevel.h"
#include "SwitcherTextFields.h"

#include <QXmlStreamAttribute>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

QString bstrText(BSTR text)
{
    QString out;
    bstrToQString(text, out);
    return out;
}

} // namespace

// ---- MacroPool -----------------------------------------------------------------

ProfileNodeMacroPool::ProfileNodeMacroPool(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("MacroPool"), QStringLiteral("Macro"), QStringLiteral("Macros")), m_switcher(switcher)
{}

ProfileNodeMacroPool::~ProfileNodeMacroPool() = default;

HRESULT ProfileNodeMacroPool::setUp()
{
    m_pool = COMPtr<IQMXSwitcherMacroPool>();
    if (!m_switcher)
        return E_FAIL;
    m_pool = m_switcher.query<IQMXSwitcherMacroPool>();
    if (!m_pool)
        return E_FAIL;
    std::uint32_t count = 0;
    if (m_pool->GetMaxCount(&count) != S_OK)
        return E_FAIL;
    m_macroCount = count;
    if (listTemplates().isEmpty())
        addListTemplate(new ProfileNodeMacro(this));
    return S_OK;
}

// A damaged macro is never in a file: compared as if it were, it would make
// every autosave cycle write one.
std::vector<const ProfileNode*> ProfileNodeMacroPool::comparedChildren() const
{
    std::vector<const ProfileNode*> out = ProfileNode::comparedChildren();
    out.erase(std::remove_if(out.begin(), out.end(),
                             [](const ProfileNode* c) {
                                 auto* macro = dynamic_cast<const ProfileNodeMacro*>(c);
                                 return macro && macro->isDamaged();
                             }),
              out.end());
    return out;
}

bool ProfileNodeMacroPool::nextValidMacro(uint& index)
{
    while (m_nextMacro < m_macroCount) {
        const uint i = m_nextMacro++;
        BOOL valid = 0;
        if (!m_pool || m_pool->IsValid(i, &valid) != S_OK)
            return false;
        if (valid) {
            index = i;
            return true;
        }
    }
    return false;
}

// ---- Macro ---------------------------------------------------------------------

ProfileNodeMacro::ProfileNodeMacro(ProfileNodeMacroPool* pool)
    : ProfileNode(QStringLiteral("Macro"), QString(), QString()), m_pool(pool)
{
    setWeight(100);
    m_callback.reset(new APIMacroPoolCallback(pool->pool()));
    m_index = new ProfilePropertyIndex(this, QString());
    m_name = new ProfilePropertyQString(QStringLiteral("name"));
    m_description = new ProfilePropertyQString(QStringLiteral("description"));
    addProperty(m_index);
    addProperty(m_name);
    addProperty(m_description);
    connect(m_callback.get(), &APIMacroPoolCallback::notify, this, &ProfileNodeMacro::onPoolNotify,
            Qt::DirectConnection);
    addListTemplate(new ProfileNodeOp(this, nullptr));
}

ProfileNodeMacro::~ProfileNodeMacro()
{
    // No notice may reach a half-destroyed node.
    m_callback.reset();
}

ProfileNode* ProfileNodeMacro::createListItem() { return new ProfileNodeMacro(m_pool); }

HRESULT ProfileNodeMacro::getFromApi(const QString&)
{
    uint index = 0;
    if (!m_pool->nextValidMacro(index))
        return S_FALSE;
    m_index->setU32(index);
    IQMXSwitcherMacroPool* pool = m_pool->pool();
    ScopedBstr name, description;
    const bool gotName = pool->GetName(index, name.receive()) == S_OK;
    const bool gotDescription = pool->GetDescription(index, description.receive()) == S_OK;
    if (!gotName || !gotDescription)
        return E_FAIL;
    if (!m_name->setString(bstrText(name.get())) || !m_description->setString(bstrText(description.get())))
        return E_FAIL;
    m_opsKnown = false;
    return S_OK;
}

HRESULT ProfileNodeMacro::readContent() { return m_opsKnown ? S_OK : downloadOps(); }

void ProfileNodeMacro::onPoolNotify(QMXSwitcherMacroPoolEventType event, uint32_t,
                                    COMPtr<IQMXSwitcherTransferMacro> transfer)
{
    QMutexLocker lock(&m_mutex);
    if (transfer && transfer == m_pendingTransfer) {
        m_transferEvent = event;
        m_transferEnded = true;
        m_condition.wakeAll();
    }
}

bool ProfileNodeMacro::waitForTransfer()
{
    // An abort (a disconnect, a cancelled task) wakes the wait too: a switcher
    // that has gone away never answers.
    while (!m_transferEnded && !m_abortRequested && !isAborted())
        m_condition.wait(&m_mutex);
    return m_transferEnded && m_transferEvent == qmxMacroPoolEventTransferCompleted;
}

bool ProfileNodeMacro::equals(const ProfileNode& other) const
{
    const auto* otherMacro = dynamic_cast<const ProfileNodeMacro*>(&other);
    if (m_opsKnown && (!otherMacro || otherMacro->m_opsKnown))
        return ProfileNode::equals(other);
    return propertiesEqual(other);
}

void ProfileNodeMacro::abort()
{
    ProfileNode::abort();
    COMPtr<IQMXSwitcherTransferMacro> transfer;
    {
        QMutexLocker lock(&m_mutex);
        m_abortRequested = true;
        transfer = m_pendingTransfer;
        m_condition.wakeAll();
    }
    if (transfer)
        transfer->Cancel();
}

HRESULT ProfileNodeMacro::writeXml(const QString&) { return m_opsKnown ? S_OK : downloadOps(); }

HRESULT ProfileNodeMacro::downloadOps()
{
    uint index = 0;
    IQMXSwitcherMacroPool* pool = m_pool->pool();
    if (!m_index->getU32(index) || !pool)
        return E_FAIL;
    bool ok;
    {
        QMutexLocker lock(&m_mutex);
        m_pendingTransfer = COMPtr<IQMXSwitcherTransferMacro>();
        m_transferEnded = false;
        if (pool->Download(index, m_pendingTransfer.releaseAndGetAddressOf()) != S_OK || !m_pendingTransfer)
            return E_FAIL;
        ok = waitForTransfer();
        m_macroData = COMPtr<IQMXSwitcherMacro>();
        if (ok)
            m_pendingTransfer->GetMacro(m_macroData.releaseAndGetAddressOf());
        m_pendingTransfer = COMPtr<IQMXSwitcherTransferMacro>();
    }
    void* raw = nullptr;
    if (!ok || !m_macroData || m_macroData->GetBytes(&raw) != S_OK || !raw)
        return E_FAIL;
    // From here on a failure is the block's own: no save can hold it.
    m_damaged = true;
    const auto* bytes = static_cast<const std::uint8_t*>(raw);
    const std::size_t size = m_macroData->GetSize();
    std::vector<std::unique_ptr<ProfileNodeOp>> ops;
    std::size_t pos = 0;
    while (pos < size) {
        // A record cut off by the end of the block is a damaged macro, as an
        // unknown record is: saving the records before it would store a
        // shorter macro as if it were the switcher's.
        if (size - pos < 4)
            return E_FAIL;
        std::size_t length = std::size_t(bytes[pos]) | std::size_t(bytes[pos + 1]) << 8;
        if (length < 4)
            length = 4;
        if (length > size - pos)
            return E_FAIL;
        auto* copy = static_cast<std::uint8_t*>(std::malloc(length));
        if (!copy)
            return E_FAIL;
        std::memcpy(copy, bytes + pos, length);
        ZOLOpWrapper* op = wrapMacroOpRecord(length, copy);
        if (!op) {
            std::free(copy);
            return E_FAIL;
        }
        op->toHostByteOrder();
        ops.emplace_back(new ProfileNodeOp(this, op));
        ops.back()->describe();
        pos += length;
    }
    // Only a whole macro: a later write would otherwise add its records
    // after the ones kept here.
    for (auto& op : ops)
        addChild(std::move(op));
    m_opsKnown = true;
    m_damaged = false;
    return S_OK;
}

HRESULT ProfileNodeMacro::restoreToApi(const QString&)
{
    m_ops.clear();
    m_badOps.clear();
    if (children().isEmpty())
        finishRestore();
    return S_OK;
}

HRESULT ProfileNodeMacro::addOp(ZOLOpWrapper* op)
{
    m_ops.emplace_back(op);
    finishRestore();
    return S_OK;
}

void ProfileNodeMacro::opFailed(const QString& id)
{
    m_badOps << id;
    finishRestore();
}

// Once every operation has been read: a macro with an operation that cannot
// be sent is not uploaded at all (half a macro would run differently), and
// it is one failure of the macro, told in words, however many operations
// are at fault.
void ProfileNodeMacro::finishRestore()
{
    if (int(m_ops.size()) + m_badOps.size() != children().size() || !tree())
        return;
    uint index = 0;
    QString name;
    m_index->getU32(index);
    m_name->getString(name);
    const QString macro = tr("macro %1 \u201c%2\u201d").arg(index + 1).arg(name);
    // Meant for a slot this switcher lacks: no other slot may take it.
    if (m_pool->lacksMacro(index)) {
        skipLacking(macro);
        return;
    }
    if (!m_badOps.isEmpty()) {
        tree()->noteError(tr("%1: %2 was not restored: %3 of its %4 operations are damaged or unknown to this "
                             "program (the first is \u201c%5\u201d).")
                              .arg(tree()->currentPartLabel(), macro)
                              .arg(m_badOps.size())
                              .arg(children().size())
                              .arg(m_badOps.first()));
        return;
    }
    if (upload() != S_OK && !isAborted())
        tree()->noteError(tr("%1: %2 could not be sent to the switcher.").arg(tree()->currentPartLabel(), macro));
}

HRESULT ProfileNodeMacro::upload()
{
    uint index = 0;
    QString name, description;
    IQMXSwitcherMacroPool* pool = m_pool->pool();
    if (!pool || !m_index->getU32(index) || !m_name->getString(name) || !m_description->getString(description))
        return E_FAIL;
    std::size_t total = 0;
    for (const auto& op : m_ops)
        total += op->byteLength();
    // A block's size is 16 bits: a longer macro cannot be uploaded.
    if (total > 0xffff)
        return E_FAIL;
    m_macroData = COMPtr<IQMXSwitcherMacro>();
    void* raw = nullptr;
    if (pool->NewMacro(std::uint32_t(total), m_macroData.releaseAndGetAddressOf()) != S_OK || !m_macroData ||
        m_macroData->GetBytes(&raw) != S_OK || (!raw && total))
        return E_FAIL;
    auto* out = static_cast<std::uint8_t*>(raw);
    std::size_t pos = 0;
    for (const auto& op : m_ops) {
        if (op->byteLength() > total - pos)
            return E_FAIL;
        op->toSwitcherByteOrder();
        std::memcpy(out + pos, op->record(), op->byteLength());
        pos += op->byteLength();
    }
    if (pos != total)
        return E_FAIL;
    // The switcher refuses a name or description longer than its field, and
    // with it the whole macro: a file written by hand or by another program
    // loses only the end of the text, cut between characters as the edit
    // dialog cuts what is typed.
    ScopedBstr n(fitUtf8Bytes(name, kMacroNameBytes)), d(fitUtf8Bytes(description, kMacroDescriptionBytes));
    QMutexLocker lock(&m_mutex);
    m_pendingTransfer = COMPtr<IQMXSwitcherTransferMacro>();
    m_transferEnded = false;
    if (pool->Upload(index, n.get(), d.get(), m_macroData.get(), m_pendingTransfer.releaseAndGetAddressOf()) != S_OK ||
        !m_pendingTransfer)
        return E_FAIL;
    const bool ok = waitForTransfer();
    m_pendingTransfer = COMPtr<IQMXSwitcherTransferMacro>();
    return ok ? S_OK : E_FAIL;
}

// ---- Op ------------------------------------------------------------------------

ProfilePropertyOpId::ProfilePropertyOpId(ProfileNode* node, const QString& initial)
    : ProfilePropertyQString(QStringLiteral("id"), initial), m_node(node)
{}

HRESULT ProfilePropertyOpId::readAttribute(const QXmlStreamAttribute& attribute)
{
    const HRESULT hr = ProfilePropertyQString::readAttribute(attribute);
    if (hr != S_OK)
        return hr;
    QString text;
    getString(text);
    // An unknown operation is kept as read: the restore tells of it, once,
    // as a fault of its macro.
    const MacroOpDescriptor* info = findMacroOpByName(text.toUtf8().toStdString());
    if (!info)
        return S_OK;
    for (unsigned i = 0; i < info->paramCount; ++i)
        if (!m_node->findProperty(QString::fromLatin1(info->params[i].name)))
            m_node->addProperty(new ProfilePropertyQString(QString::fromLatin1(info->params[i].name)));
    return S_OK;
}

ProfileNodeOp::ProfileNodeOp(ProfileNodeMacro* macro, ZOLOpWrapper* op)
    : ProfileNode(QStringLiteral("Op"), QString(), QString()), m_macro(macro), m_op(op)
{
    setFlags(Present | Selected);
    m_id = new ProfilePropertyOpId(this, QString());
    addProperty(m_id);
}

ProfileNodeOp::~ProfileNodeOp() = default;

ProfileNode* ProfileNodeOp::createListItem() { return new ProfileNodeOp(m_macro, nullptr); }

HRESULT ProfileNodeOp::getFromApi(const QString&) { return S_FALSE; }

HRESULT ProfileNodeOp::writeXml(const QString&) { return describe(); }

HRESULT ProfileNodeOp::describe()
{
    if (!m_op)
        return E_FAIL;
    const MacroOpDescriptor* info = findMacroOpById(m_op->opId());
    if (!info)
        return E_FAIL;
    m_id->setString(QString::fromLatin1(info->name));
    for (unsigned i = 0; i < info->paramCount; ++i) {
        std::string text;
        if (!m_op->parameterToString(i, text))
            return E_FAIL;
        const QString name = QString::fromLatin1(info->params[i].name);
        auto* p = dynamic_cast<ProfilePropertyQString*>(findProperty(name));
        if (!p) {
            p = new ProfilePropertyQString(name);
            addProperty(p);
        }
        p->setString(QString::fromUtf8(text.data(), int(text.size())));
    }
    return S_OK;
}

HRESULT ProfileNodeOp::restoreToApi(const QString&)
{
    QString idText;
    m_id->getString(idText);
    ZOLOpWrapper* op = makeOp();
    if (!op) {
        m_macro->opFailed(idText.isEmpty() ? tr("an operation without a name") : idText);
        return S_FALSE;
    }
    m_macro->addOp(op);
    return S_OK;
}

// The record the element describes; null when it cannot be made.
ZOLOpWrapper* ProfileNodeOp::makeOp() const
{
    QString idText;
    if (!m_id->getString(idText))
        return nullptr;
    const MacroOpDescriptor* info = findMacroOpByName(idText.toUtf8().toStdString());
    if (!info)
        return nullptr;
    std::vector<std::uint16_t> sizes;
    std::vector<std::string> values;
    for (unsigned i = 0; i < info->paramCount; ++i) {
        const MacroOpParamDescriptor& param = info->params[i];
        auto* p = dynamic_cast<ProfilePropertyQString*>(findProperty(QString::fromLatin1(param.name)));
        QString text;
        if (!p || !p->getString(text))
            return nullptr;
        const QByteArray utf8 = text.toUtf8();
        if (param.isString) {
            // The record reserves UTF-8 bytes and the NUL, as it stores them.
            if (utf8.size() + 1 > 0xffff)
                return nullptr;
            sizes.push_back(std::uint16_t(utf8.size() + 1));
        } else if (param.isVariable) {
            const int parts =
                text.isEmpty() ? 0 : text.count(QLatin1Char(',')) + (text.endsWith(QLatin1Char(',')) ? 0 : 1);
            if (parts > 0xffff)
                return nullptr;
            sizes.push_back(std::uint16_t(parts));
        }
        values.emplace_back(utf8.constData(), std::size_t(utf8.size()));
    }
    std::unique_ptr<ZOLOpWrapper> op(makeMacroOp(info->id, unsigned(sizes.size()), sizes.data()));
    if (!op)
        return nullptr;
    for (unsigned i = 0; i < info->paramCount; ++i)
        if (!op->parameterFromString(i, values[i]))
            return nullptr;
    return op.release();
}

// ---- MacroControl --------------------------------------------------------------

ProfileNodeMacroControl::ProfileNodeMacroControl(IQMXSwitcher* switcher)
    : ProfileNode(QStringLiteral("MacroControl"), QStringLiteral("Macro"), QStringLiteral("Macros")),
      m_switcher(switcher)
{}

ProfileNodeMacroControl::~ProfileNodeMacroControl() = default;

HRESULT ProfileNodeMacroControl::setUp()
{
    if (!m_switcher)
        return E_FAIL;
    m_control = m_switcher.query<IQMXSwitcherMacroControl>();
    if (!m_control)
        return E_FAIL;
    if (!m_loopAdded) {
        addProperty(new ProfilePropertyLoop(this));
        m_loopAdded = true;
    }
    return S_OK;
}

ProfilePropertyLoop::ProfilePropertyLoop(ProfileNodeMacroControl* node)
    : ProfilePropertyBool(QStringLiteral("loop")), m_node(node)
{}

bool ProfilePropertyLoop::getFromApi(const QString&)
{
    BOOL loop = 0;
    if (!m_node->control() || m_node->control()->GetLoop(&loop) != S_OK)
        loop = 0;
    return setU32(loop ? 1 : 0);
}

bool ProfilePropertyLoop::restoreToApi(const QString&)
{
    BOOL loop = 0;
    if (!isSet() || !getBool(loop))
        return true;
    return m_node->control() && m_node->control()->SetLoop(loop) == S_OK;
}

void registerMacroProfileNodes()
{
    registerProfileTopLevelNode(QStringLiteral("MacroPool"), [](const ProfileTopLevelContext& context) -> ProfileNode* {
        return new ProfileNodeMacroPool(context.switcher);
    });
    registerProfileTopLevelNode(QStringLiteral("MacroControl"),
                                [](const ProfileTopLevelContext& context) -> ProfileNode* {
                                    return new ProfileNodeMacroControl(context.switcher);
                                });
}
