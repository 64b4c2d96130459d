// The profile tree: each node's children, properties and XML element, and
// the traversals over the whole tree (set-up, read from the switcher, write
// and read XML, restore in passes, progress, abort, comparison).
#include "ProfileNode.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

Q_LOGGING_CATEGORY(lcProfile, "switchdesk.profile", QtWarningMsg)

// ---------------------------------------------------------------- node

ProfileNode::ProfileNode(const QString& elementName, const QString& groupName, const QString& itemName)
    : m_elementName(elementName), m_groupName(groupName), m_itemName(itemName)
{}

ProfileNode::~ProfileNode() { clear(); }

HRESULT ProfileNode::readXml(const QString&) { return S_OK; }
HRESULT ProfileNode::writeXml(const QString&) { return S_OK; }
HRESULT ProfileNode::getFromApi(const QString&) { return S_OK; }
HRESULT ProfileNode::readContent() { return S_OK; }
HRESULT ProfileNode::restoreToApi(const QString&) { return S_OK; }
HRESULT ProfileNode::setUp() { return S_OK; }
ProfileNode* ProfileNode::createListItem() { return nullptr; }

void ProfileNode::abort()
{
    QMutexLocker lock(&m_mutex);
    m_aborted = true;
}

bool ProfileNode::isAborted() const
{
    // The tree's abort holds for every node from its first step: the walk
    // that marks the nodes one by one must not leave a traversal free to
    // start work (an upload, say) on a node it has not reached yet.
    if (m_tree && m_tree->m_abortRequested.load())
        return true;
    QMutexLocker lock(&m_mutex);
    return m_aborted;
}

template <class T>
void ProfileNode::freeInOrder(Owned<T> list)
{
    for (auto& item : list)
        item.reset();
}

void ProfileNode::clear()
{
    freeInOrder(std::move(m_properties));
    // The list is taken under the lock and the children freed outside it:
    // each child's own clear takes the lock again.
    Owned<ProfileNode> children;
    {
        QMutexLocker lock(m_tree ? &m_tree->m_structure : nullptr);
        children.swap(m_children);
    }
    freeInOrder(std::move(children));
    freeInOrder(std::move(m_listTemplates));
}

void ProfileNode::addProperty(ProfileProperty* property) { m_properties.emplace_back(property); }

void ProfileNode::addChild(std::unique_ptr<ProfileNode> child)
{
    QMutexLocker lock(m_tree ? &m_tree->m_structure : nullptr);
    m_children.push_back(std::move(child));
}
void ProfileNode::addListTemplate(ProfileNode* node) { m_listTemplates.emplace_back(node); }

ProfileProperty* ProfileNode::findProperty(const QString& name) const
{
    for (const auto& p : m_properties)
        if (p->name() == name)
            return p.get();
    return nullptr;
}

ProfileNode* ProfileNode::findListTemplate(const QString& elementName) const
{
    for (const auto& n : m_listTemplates)
        if (n->elementName() == elementName)
            return n.get();
    return nullptr;
}

ProfileNode* ProfileNode::findChild(const QString& elementName) const
{
    for (const auto& n : m_children)
        if (n->elementName() == elementName)
            return n.get();
    return nullptr;
}

void ProfileNode::setSelected(bool selected)
{
    if (selected)
        m_flags |= Selected;
    else
        m_flags &= ~uint(Selected);
}

void ProfileNode::setRestorePass(int pass)
{
    m_restorePass = pass;
    for (const auto& p : m_properties)
        p->setRestorePass(pass);
    for (const auto& c : m_children)
        c->setRestorePass(pass);
}

bool ProfileNode::isEmpty() const
{
    if (!isPresent())
        return true;
    for (const auto& p : m_properties)
        if (p->isSet())
            return false;
    for (const auto& c : m_children)
        if (!c->isEmpty())
            return false;
    return true;
}

bool ProfileNode::equals(const ProfileNode& other) const
{
    if (!propertiesEqual(other))
        return false;
    const std::vector<const ProfileNode*> mine = comparedChildren(), theirs = other.comparedChildren();
    if (mine.size() != theirs.size())
        return false;
    for (std::size_t i = 0; i < mine.size(); ++i)
        if (!mine[i]->equals(*theirs[i]))
            return false;
    return true;
}

bool ProfileNode::propertiesEqual(const ProfileNode& other, const QString& except) const
{
    if (m_properties.size() != other.m_properties.size())
        return false;
    for (std::size_t i = 0; i < m_properties.size(); ++i) {
        const ProfileProperty& a = *m_properties[i];
        const ProfileProperty& b = *other.m_properties[i];
        if (!except.isNull() && (a.name() == except || b.name() == except)) {
            if (a.name() != b.name())
                return false;
            continue;
        }
        if (!a.equals(b))
            return false;
    }
    return true;
}

std::vector<const ProfileNode*> ProfileNode::comparedChildren() const
{
    std::vector<const ProfileNode*> out;
    for (const auto& c : m_children)
        if (!c->isEmpty())
            out.push_back(c.get());
    return out;
}

namespace {

// "maskTop" → "mask top": names of the file as words.
QString words(const QString& name)
{
    QString out;
    for (int i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (c.isUpper() && i > 0 && !name.at(i - 1).isUpper())
            out += QLatin1Char(' ');
        out += i > 0 && c.isUpper() && (i + 1 >= name.size() || !name.at(i + 1).isUpper()) ? c.toLower() : c;
    }
    return out;
}

// What could not be done, for each verb of the traversals.
QString plainOutcome(const QString& verb)
{
    if (verb == QLatin1String("restoring"))
        return ProfileTree::tr("could not be set on the switcher");
    if (verb == QLatin1String("reading"))
        return ProfileTree::tr("could not be read from the file");
    if (verb == QLatin1String("writing"))
        return ProfileTree::tr("could not be written to the file");
    if (verb == QLatin1String("getting"))
        return ProfileTree::tr("could not be read from the switcher");
    return ProfileTree::tr("could not be prepared");
}

} // namespace

QString ProfileNode::itemWords() const
{
    auto* idx = dynamic_cast<ProfilePropertyIndex*>(findProperty(QStringLiteral("index")));
    uint v = 0;
    if (!idx || !idx->getU32(v))
        return QString();
    return QStringLiteral("%1 %2").arg(words(m_elementName).toLower()).arg(qulonglong(v) + 1);
}

HRESULT ProfileNode::skipLacking(const QString& what)
{
    if (!m_tree)
        return S_FALSE;
    const QString part = m_tree->currentPartLabel();
    QString text = what;
    if (text.isEmpty() && !m_itemName.isEmpty() && part == ProfileTree::partLabel(this)) {
        m_tree->noteSkipped(part); // the part itself
        return S_FALSE;
    }
    if (text.isEmpty())
        text = !m_itemName.isEmpty() ? m_itemName : itemWords();
    if (text.isEmpty())
        text = words(m_elementName).toLower();
    m_tree->noteSkipped(part == text ? text : ProfileTree::tr("%1: %2").arg(part, text));
    return S_FALSE;
}

HRESULT ProfileNode::reportError(const QString& verb, const QString& tail, ProfileProperty* first,
                                 ProfileProperty* second, const QString& value)
{
    QString index;
    if (auto* idx = dynamic_cast<ProfilePropertyIndex*>(findProperty(QStringLiteral("index")))) {
        uint v = 0;
        if (idx->getU32(v))
            index = QStringLiteral("[%1]").arg(v);
    }
    QString props;
    if (first)
        props += QStringLiteral(" '%1'").arg(first->name());
    if (first && second)
        props += QStringLiteral(" and");
    if (second)
        props += QStringLiteral(" '%1'").arg(second->name());
    if (first || second)
        props += (first && second) ? QStringLiteral(" properties") : QStringLiteral(" property");
    const QString text =
        QStringLiteral("Error(s) occurred when %1 '%2%3' node%4 %5.").arg(verb, m_elementName, index, props, tail);
    qCDebug(lcProfile).noquote() << text;
    if (!m_tree)
        return E_FAIL;
    // The same failure told as the user knows the switcher: the part, the
    // item in it, the setting.
    QString subject;
    if (first && second)
        subject = ProfileTree::tr("the \u201c%1\u201d and \u201c%2\u201d settings")
                      .arg(words(first->name()), words(second->name()));
    else if (first || second)
        subject = ProfileTree::tr("the \u201c%1\u201d setting").arg(words((first ? first : second)->name()));
    const QString item = itemWords();
    if (!item.isEmpty())
        subject = subject.isEmpty() ? item : ProfileTree::tr("%1 of %2").arg(subject, item);
    if (subject.isEmpty())
        subject = ProfileTree::tr("its settings");
    QString plain = ProfileTree::tr("%1: %2 %3").arg(m_tree->currentPartLabel(), subject, plainOutcome(verb));
    if (!value.isNull())
        plain += ProfileTree::tr(" (the file holds \u201c%1\u201d)").arg(value);
    m_tree->noteError(plain + QLatin1Char('.'), text);
    return E_FAIL;
}

// ---------------------------------------------------------------- tree

ProfileTree::ProfileTree(const QString& rootElementName)
    : m_root(new ProfileNode(rootElementName, QString(), QString()))
{
    m_root->setTree(this);
}

// The nodes go first, while the structure lock their clear takes still lives.
ProfileTree::~ProfileTree() { m_root.reset(); }

bool ProfileTree::setUp() { return setUpNode(m_root.get()); }

void ProfileTree::noteError(const QString& text, const QString& diagnostic)
{
    if (m_disconnected.load()) {
        qCDebug(lcProfile).noquote() << "after the disconnect:" << text;
        return;
    }
    ++m_errors;
    QMutexLocker lock(&m_errorMutex);
    if (m_errorTexts.size() < 100) {
        m_errorTexts.append(diagnostic.isEmpty() ? text : diagnostic);
        m_failureTexts.append(text);
    }
    const ProfileNode* part = m_currentPart.load();
    if (part && !m_partsFailed.contains(part))
        m_partsFailed.append(part);
}

void ProfileTree::setCause(const QString& text)
{
    QMutexLocker lock(&m_errorMutex);
    if (m_cause.isEmpty())
        m_cause = text;
}

QString ProfileTree::cause() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_cause;
}

void ProfileTree::noteDisconnected()
{
    setCause(tr("The switcher was disconnected."));
    m_disconnected.store(true);
    abortAll();
}

void ProfileTree::noteSkipped(const QString& text)
{
    ++m_skippedCount;
    QMutexLocker lock(&m_errorMutex);
    if (!m_skipped.contains(text))
        m_skipped.append(text);
}

QStringList ProfileTree::skippedTexts() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_skipped;
}

bool ProfileTree::hasInput(qint64) const { return true; }
bool ProfileTree::hasAudioInput(qint64) const { return true; }

QString ProfileTree::sourceWords(qint64 id)
{
    if (id > 0 && id < 1000)
        return tr("input %1").arg(id);
    if (id == 1000)
        return tr("colour bars");
    if (id > 2000 && id < 3000)
        return tr("colour %1").arg(id - 2000);
    if (id >= 3010 && id < 4000)
        return tr("media player %1").arg((id - 3000) / 10);
    if (id == 6000)
        return tr("super source");
    if (id > 8000 && id < 9000)
        return tr("aux %1").arg(id - 8000);
    return tr("source %1").arg(id);
}

bool ProfileTree::noteLackingValue(ProfileProperty* property)
{
    const QString lacked = property->lackedValueWords();
    if (!lacked.isEmpty()) {
        noteSkipped(tr("%1: %2").arg(currentPartLabel(), lacked));
        return true;
    }
    qint64 id = 0;
    if (auto* input = dynamic_cast<ProfilePropertyInput*>(property)) {
        if (!input->getS64(id) || hasInput(id))
            return false;
        noteSkipped(tr("%1: %2").arg(currentPartLabel(), sourceWords(id)));
        return true;
    }
    if (auto* audio = dynamic_cast<ProfilePropertyAudioInput*>(property)) {
        if (!audio->getS64(id) || hasAudioInput(id))
            return false;
        noteSkipped(tr("%1: audio input %2").arg(currentPartLabel()).arg(id));
        return true;
    }
    return false;
}

QString ProfileTree::currentPartLabel() const
{
    const ProfileNode* part = m_currentPart.load();
    const QString label = part ? partLabel(part) : QString();
    return label.isEmpty() ? tr("Profile") : label;
}

ProfileTree::PartScope::PartScope(ProfileTree* tree, const ProfileNode* node)
    : m_tree(tree), m_saved(tree->m_currentPart.load())
{
    if (!node->itemName().isEmpty())
        tree->m_currentPart.store(node);
}

ProfileTree::PartScope::~PartScope() { m_tree->m_currentPart.store(m_saved); }

QStringList ProfileTree::errorTexts() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_errorTexts;
}

QStringList ProfileTree::failureTexts() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_failureTexts;
}

bool ProfileTree::setUpNode(ProfileNode* node)
{
    if (node->isAborted())
        return false;
    node->setTree(this);
    const HRESULT hr = node->setUp();
    if (hr < 0)
        node->reportError(QStringLiteral("setting up"), QString());
    if (hr != S_OK)
        return false;
    node->setFlags(ProfileNode::Selected);
    for (ProfileProperty* p : node->properties())
        p->setTree(this);
    for (ProfileNode* c : node->children())
        setUpNode(c);
    return true;
}

// A hook that failed and told why itself, in the words of its setting, is
// not told again in general words: one failure makes one line of the report.
void ProfileTree::reportHookFailure(ProfileNode* node, HRESULT hr, int errorsBefore, const QString& verb,
                                    const QString& tail)
{
    if (hr < 0 && errorCount() == errorsBefore)
        node->reportError(verb, tail);
}

void ProfileTree::loadFromApi(const QString& path) { loadNode(m_root.get(), path); }

bool ProfileTree::loadNode(ProfileNode* node, const QString& path)
{
    if (!node->isSelected())
        return false;
    const PartScope scope(this, node);
    const int errorsBefore = errorCount();
    const HRESULT hr = node->getFromApi(path);
    reportHookFailure(node, hr, errorsBefore, QStringLiteral("getting"), QStringLiteral("from the API"));
    if (hr != S_OK)
        return false;
    node->setFlags(node->flags() | ProfileNode::Present);
    for (ProfileProperty* p : node->properties()) {
        if (node->isAborted())
            return false;
        if (!p->getFromApi(path))
            node->reportError(QStringLiteral("getting"), QStringLiteral("from the API"), p);
    }
    for (ProfileNode* c : node->children()) {
        if (node->isAborted())
            return false;
        loadNode(c, path);
    }
    for (ProfileNode* t : node->listTemplates()) {
        for (;;) {
            if (node->isAborted())
                return false;
            std::unique_ptr<ProfileNode> item(t->createListItem());
            if (!item) {
                qCDebug(lcProfile) << "Failed to create node" << t->elementName();
                break;
            }
            if (setUpNode(item.get()) && loadNode(item.get(), path)) {
                node->addChild(std::move(item));
                continue;
            }
            break;
        }
    }
    return true;
}

void ProfileTree::readContent() { readNodeContent(m_root.get()); }

void ProfileTree::readNodeContent(ProfileNode* node)
{
    if (!node->isSelected() || !node->isPresent() || node->isAborted())
        return;
    const PartScope scope(this, node);
    if (node->readContent() < 0)
        qCDebug(lcProfile) << "content not read:" << node->elementName() << node->itemWords();
    for (ProfileNode* c : node->children())
        readNodeContent(c);
}

void ProfileTree::addWeight(ProfileNode* node)
{
    if (!node->isSelected() || node->isEmpty())
        return;
    m_totalWeight += node->weight();
    if (node->isAborted())
        return;
    for (ProfileNode* c : node->children())
        addWeight(c);
}

void ProfileTree::computeTotalWeight()
{
    m_totalWeight = 0.0f;
    addWeight(m_root.get());
}

void ProfileTree::reportProgress(ProfileCallback* callback)
{
    if (!callback)
        return;
    const float share = m_totalWeight > 0.0f ? m_doneWeight / m_totalWeight : 1.0f;
    callback->progress(qBound(0.0f, share, 1.0f));
}

bool ProfileTree::writeXml(const QString& folder, QXmlStreamWriter& writer, ProfileCallback* callback)
{
    m_doneWeight = 0.0f;
    return writeNode(m_root.get(), folder, writer, callback);
}

// True when the node, and every selected child, was written whole or left
// out on purpose (not selected, not present, empty, or its hook said
// S_FALSE); false when something failed or the write was aborted.
bool ProfileTree::writeNode(ProfileNode* node, const QString& folder, QXmlStreamWriter& writer,
                            ProfileCallback* callback)
{
    if (!node->isSelected() || !node->isPresent() || node->isEmpty())
        return true;
    m_doneWeight += node->weight();
    if (node->isAborted())
        return false;
    const PartScope scope(this, node);
    const int errorsBefore = errorCount();
    const HRESULT hr = node->writeXml(folder);
    if (hr < 0) {
        reportHookFailure(node, hr, errorsBefore, QStringLiteral("writing"), QStringLiteral("to XML"));
        return false;
    }
    if (hr != S_OK)
        return true;
    reportProgress(callback);
    if (!node->isSelected())
        return true;
    writer.writeStartElement(node->elementName());
    bool whole = true;
    for (ProfileProperty* p : node->properties()) {
        if (node->isAborted())
            return false;
        if (!p->writeAttribute(writer)) {
            node->reportError(QStringLiteral("writing"), QStringLiteral("to XML"), p);
            whole = false;
        }
    }
    for (ProfileNode* c : node->children()) {
        if (node->isAborted())
            return false;
        if (c->isSelected() && !writeNode(c, folder, writer, callback))
            whole = false;
    }
    writer.writeEndElement();
    return whole;
}

bool ProfileTree::readXml(const QString& path, QXmlStreamReader& reader)
{
    m_readError.clear();
    m_topLevelRead = 0;
    m_topLevelUnknown.clear();
    auto where = [&reader] { return tr("line %1, column %2").arg(reader.lineNumber()).arg(reader.columnNumber()); };
    // The first element must be the root: anything else is another kind of
    // document, and reading on would only skip all of it.
    while (!reader.atEnd() && !reader.isStartElement())
        reader.readNext();
    if (!reader.hasError() && reader.isStartElement() && reader.name() != m_root->elementName()) {
        m_readError = tr("it is not a profile: its first element is <%1>, not <%2>.")
                          .arg(reader.name().toString(), m_root->elementName());
        return false;
    }
    const bool read = !reader.hasError() && readNode(m_root.get(), nullptr, path, reader);
    if (reader.hasError()) {
        // A profile cut short or damaged would restore only what came before
        // the damage, as if that were the whole profile.
        qCDebug(lcProfile) << "XML read error" << reader.error() << "occurred";
        const bool empty = reader.device() && reader.device()->size() == 0;
        m_readError = empty ? tr("it is empty: the file holds no data at all.")
                      : reader.error() == QXmlStreamReader::PrematureEndOfDocumentError
                          ? tr("it ends too early (%1): the file is cut short.").arg(where())
                          : tr("it is damaged or not a profile: %1 (%2).")
                                .arg(reader.errorString().remove(QRegularExpression(QStringLiteral("\\.$"))), where());
        return false;
    }
    if (!read || m_root->isAborted())
        return false;
    if (!m_root->isPresent()) {
        m_readError = tr("it is empty or not a profile: it has no <%1> element.").arg(m_root->elementName());
        return false;
    }
    if (m_topLevelRead == 0 && !m_topLevelUnknown.isEmpty()) {
        QStringList names = m_topLevelUnknown.mid(0, 4);
        for (QString& n : names)
            n = QStringLiteral("<%1>").arg(n);
        if (m_topLevelUnknown.size() > 4)
            names << QStringLiteral("...");
        m_readError = tr("it holds no part of a switcher's state that this program knows (found %1).")
                          .arg(names.join(QStringLiteral(", ")));
        return false;
    }
    return true;
}

bool ProfileTree::readNode(ProfileNode* node, ProfileNode* parent, const QString& path, QXmlStreamReader& reader)
{
    if (reader.atEnd())
        return true;
    while (!(reader.isStartElement() && reader.name() == node->elementName())) {
        if (node->isAborted())
            return false;
        reader.readNext();
        if (reader.atEnd())
            return true;
    }
    const PartScope scope(this, node);
    const QXmlStreamAttributes attributes = reader.attributes();
    // By index: reading one attribute may add properties (an operation's
    // parameters), which are then filled from the same element.
    for (int i = 0; i < node->properties().size(); ++i) {
        ProfileProperty* p = node->properties().at(i);
        for (const QXmlStreamAttribute& a : attributes) {
            if (a.name() != p->name())
                continue;
            const HRESULT hr = p->readAttribute(a);
            if (hr < 0)
                node->reportError(QStringLiteral("reading"), QStringLiteral("from XML"), p, nullptr,
                                  a.value().toString());
            if (hr == E_ABORT) {
                reader.skipCurrentElement();
                return false;
            }
            break;
        }
        if (node->isAborted())
            return false;
    }
    if (!parent || parent->isPresent())
        node->setFlags(node->flags() | ProfileNode::Present);
    const int errorsBefore = errorCount();
    const HRESULT hr = node->readXml(path);
    reportHookFailure(node, hr, errorsBefore, QStringLiteral("reading"), QStringLiteral("from XML"));
    if (hr == S_OK && (!parent || parent->isRestorable()))
        node->setFlags(node->flags() | ProfileNode::Restorable);

    QList<ProfileNode*> filled;
    while (!reader.atEnd() && reader.readNextStartElement()) {
        if (node->isAborted())
            return false;
        const QString name = reader.name().toString();
        if (ProfileNode* t = node->findListTemplate(name)) {
            std::unique_ptr<ProfileNode> item(t->createListItem());
            if (!item) {
                qCDebug(lcProfile) << "Failed to create node" << name;
                reader.skipCurrentElement();
                continue;
            }
            if (!setUpNode(item.get())) {
                reader.skipCurrentElement();
                continue;
            }
            if (readNode(item.get(), node, path, reader)) {
                filled.append(item.get());
                node->addChild(std::move(item));
            }
            continue;
        }
        ProfileNode* target = nullptr;
        for (ProfileNode* c : node->children())
            if (!filled.contains(c) && c->elementName() == name) {
                target = c;
                break;
            }
        if (!target) {
            if (!parent && m_topLevelUnknown.size() < 100)
                m_topLevelUnknown << name;
            reader.skipCurrentElement();
            continue;
        }
        if (!parent)
            ++m_topLevelRead;
        filled.append(target);
        readNode(target, node, path, reader);
    }
    return true;
}

namespace {

// The last pass in which a node, its properties or its children have work.
int lastPass(const ProfileNode* node)
{
    int last = node->restorePass();
    for (ProfileProperty* p : node->properties())
        last = qMax(last, p->restorePass());
    for (ProfileNode* c : node->children())
        last = qMax(last, lastPass(c));
    return last;
}

} // namespace

QString ProfileTree::partLabel(const ProfileNode* node)
{
    // The blocks' parts ("Program", "Key 1") need their block to be told
    // apart; every other item names itself.
    const QString& item = node->itemName();
    const QString& group = node->groupName();
    if (!item.isEmpty() && group.startsWith(QLatin1String("M/E")) && item != group)
        return group + QLatin1Char(' ') + item;
    return item;
}

void ProfileTree::restoreToApi(const QString& path, ProfileCallback* callback)
{
    m_doneWeight = 0.0f;
    {
        QMutexLocker lock(&m_errorMutex);
        m_partsDone.clear();
        m_partLastPass.clear();
        m_leftOut.clear();
        QList<ProfileNode*> stack{m_root.get()};
        while (!stack.isEmpty()) {
            ProfileNode* n = stack.takeLast();
            if (!n->itemName().isEmpty())
                m_partLastPass.insert(n, lastPass(n));
            stack << n->children();
        }
    }
    for (int pass = 0; pass < 8; ++pass)
        restoreNode(m_root.get(), pass, path, callback);
}

void ProfileTree::notePartDone(ProfileNode* node)
{
    QMutexLocker lock(&m_errorMutex);
    if (!m_partsDone.contains(node))
        m_partsDone.append(node);
}

void ProfileTree::restoreNode(ProfileNode* node, int pass, const QString& path, ProfileCallback* callback)
{
    if (!node->isSelected() || !node->isPresent() || node->isAborted() || m_leftOut.contains(node))
        return;
    const PartScope scope(this, node);
    // A part is done once the traversal has left it in its last pass
    // without an abort; a part whose hook refused is done too (the refusal
    // is reported as a failure of its own).
    auto leave = [&] {
        if (!node->isAborted() && !node->itemName().isEmpty()) {
            int last = 0;
            {
                QMutexLocker lock(&m_errorMutex);
                last = m_partLastPass.value(node, 7);
            }
            if (pass >= last)
                notePartDone(node);
        }
    };
    if (node->restorePass() == pass) {
        const int errorsBefore = errorCount();
        const HRESULT hr = node->restoreToApi(path);
        m_doneWeight += node->weight();
        reportProgress(callback);
        reportHookFailure(node, hr, errorsBefore, QStringLiteral("restoring"), QStringLiteral("to the API"));
        if (hr != S_OK) {
            // Left out for the passes to come too: a property of a later
            // pass must not reach an object the hook did not find.
            m_leftOut.insert(node);
            if (!node->isAborted() && !node->itemName().isEmpty())
                notePartDone(node);
            return;
        }
    }
    for (ProfileProperty* p : node->properties()) {
        if (node->isAborted())
            return;
        if (p->restorePass() == pass && !p->restoreToApi(path) && !noteLackingValue(p)) {
            // A text the switcher refused (a name longer than its field) is
            // told with the text, so the user knows which one to shorten.
            QString text;
            if (auto* q = dynamic_cast<ProfilePropertyQString*>(p); !q || !q->getString(text) || text.isEmpty())
                text = QString();
            node->reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), p, nullptr, text);
        }
    }
    for (ProfileNode* c : node->children()) {
        if (c->isAborted())
            return;
        if (c->isSelected())
            restoreNode(c, pass, path, callback);
    }
    leave();
}

// By label: parts that share one ("Macros") are one part to the user,
// restored only when each of them is, failed when any of them failed.
QStringList ProfileTree::partsIn(PartState state) const
{
    QList<const ProfileNode*> chosen;
    QList<const ProfileNode*> stack{m_root.get()};
    while (!stack.isEmpty()) {
        const ProfileNode* n = stack.takeFirst();
        if (!n->isSelected() || !n->isPresent())
            continue;
        if (!n->itemName().isEmpty())
            chosen << n;
        const QList<ProfileNode*> kids = n->children();
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.prepend(kids[i]);
    }
    QStringList labels;
    QHash<QString, PartState> states;
    QMutexLocker lock(&m_errorMutex);
    for (const ProfileNode* n : chosen) {
        PartState s = PartUnfinished;
        if (m_partsFailed.contains(n))
            s = PartFailed;
        else if (m_partsDone.contains(n))
            s = PartRestored;
        else if (!m_partLastPass.contains(n))
            continue;
        const QString label = partLabel(n);
        if (!states.contains(label)) {
            labels << label;
            states.insert(label, s);
        } else if (s == PartFailed || (s == PartUnfinished && states.value(label) == PartRestored)) {
            states.insert(label, s);
        }
    }
    QStringList out;
    for (const QString& label : labels)
        if (states.value(label) == state)
            out << label;
    return out;
}

QStringList ProfileTree::restoredParts() const { return partsIn(PartRestored); }
QStringList ProfileTree::failedParts() const { return partsIn(PartFailed); }
QStringList ProfileTree::unrestoredParts() const { return partsIn(PartUnfinished); }

// Runs on other threads than the traversal; the structure lock keeps the
// child lists still while they are walked.
void ProfileTree::abortAll()
{
    m_abortRequested.store(true);
    QMutexLocker lock(&m_structure);
    abortNode(m_root.get());
}

void ProfileTree::abortNode(ProfileNode* node)
{
    node->abort();
    for (ProfileNode* c : node->children())
        abortNode(c);
}

void ProfileTree::groups(QMultiHash<QString, ProfileNode*>& out) const
{
    out.clear();
    QList<ProfileNode*> stack{m_root.get()};
    while (!stack.isEmpty()) {
        ProfileNode* n = stack.takeFirst();
        if (!n->groupName().isNull())
            out.insert(n->groupName(), n);
        const QList<ProfileNode*> kids = n->children();
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.prepend(kids[i]);
    }
}
