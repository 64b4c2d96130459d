#include "ProfileNode.h"

#include <QLoggingCategory>
#include <QMutexLocker>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

Q_LOGGING_CATEGORY(lcProfile, "switchdesk.profile", QtWarningMsg)

// ---------------------------------------------------------------- node

ProfileNode::ProfileNode(const QString& elementName, const QString& groupName, const QString& itemName)
    : m_elementName(elementName), m_groupName(groupName), m_itemName(itemName)
{
}

ProfileNode::~ProfileNode() { clear(); }

HRESULT ProfileNode::readXml(const QString&) { return S_OK; }
HRESULT ProfileNode::writeXml(const QString&) { return S_OK; }
HRESULT ProfileNode::getFromApi(const QString&) { return S_OK; }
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
    QMutexLocker lock(&m_mutex);
    return m_aborted;
}

void ProfileNode::clear()
{
    while (!m_properties.isEmpty())
        delete m_properties.takeFirst();
    while (!m_children.isEmpty())
        delete m_children.takeFirst();
    while (!m_listTemplates.isEmpty())
        delete m_listTemplates.takeFirst();
}

void ProfileNode::addProperty(ProfileProperty* property) { m_properties.append(property); }
void ProfileNode::addChild(ProfileNode* child) { m_children.append(child); }
void ProfileNode::addListTemplate(ProfileNode* node) { m_listTemplates.append(node); }

ProfileProperty* ProfileNode::findProperty(const QString& name) const
{
    for (ProfileProperty* p : m_properties)
        if (p->name() == name)
            return p;
    return nullptr;
}

ProfileNode* ProfileNode::findListTemplate(const QString& elementName) const
{
    for (ProfileNode* n : m_listTemplates)
        if (n->elementName() == elementName)
            return n;
    return nullptr;
}

ProfileNode* ProfileNode::findChild(const QString& elementName) const
{
    for (ProfileNode* n : m_children)
        if (n->elementName() == elementName)
            return n;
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
    for (ProfileProperty* p : m_properties)
        p->setRestorePass(pass);
    for (ProfileNode* c : m_children)
        c->setRestorePass(pass);
}

bool ProfileNode::isEmpty() const
{
    if (!isPresent())
        return true;
    for (ProfileProperty* p : m_properties)
        if (p->isSet())
            return false;
    for (ProfileNode* c : m_children)
        if (!c->isEmpty())
            return false;
    return true;
}

bool ProfileNode::equals(const ProfileNode& other) const
{
    if (m_properties.size() != other.m_properties.size() || m_children.size() != other.m_children.size())
        return false;
    for (int i = 0; i < m_properties.size(); ++i)
        if (!m_properties[i]->equals(*other.m_properties[i]))
            return false;
    for (int i = 0; i < m_children.size(); ++i)
        if (!m_children[i]->equals(*other.m_children[i]))
            return false;
    return true;
}

HRESULT ProfileNode::reportError(const QString& verb, const QString& tail, ProfileProperty* first,
                                 ProfileProperty* second)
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
    const QString text = QStringLiteral("Error(s) occurred when %1 '%2%3' node%4 %5.")
                             .arg(verb, m_elementName, index, props, tail);
    if (m_tree)
        m_tree->noteError(text);
    qCDebug(lcProfile).noquote() << text;
    return E_FAIL;
}

// ---------------------------------------------------------------- tree

ProfileTree::ProfileTree(const QString& rootElementName)
    : m_root(new ProfileNode(rootElementName, QString(), QString()))
{
}

ProfileTree::~ProfileTree() { delete m_root; }

bool ProfileTree::setUp() { return setUpNode(m_root); }

void ProfileTree::noteError(const QString& text)
{
    ++m_errors;
    QMutexLocker lock(&m_errorMutex);
    if (m_errorTexts.size() < 100)
        m_errorTexts.append(text);
}

QStringList ProfileTree::errorTexts() const
{
    QMutexLocker lock(&m_errorMutex);
    return m_errorTexts;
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

void ProfileTree::loadFromApi(const QString& path) { loadNode(m_root, path); }

bool ProfileTree::loadNode(ProfileNode* node, const QString& path)
{
    if (!node->isSelected())
        return false;
    const HRESULT hr = node->getFromApi(path);
    if (hr < 0)
        node->reportError(QStringLiteral("getting"), QStringLiteral("from the API"));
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
            ProfileNode* item = t->createListItem();
            if (!item) {
                qCDebug(lcProfile) << "Failed to create node" << t->elementName();
                break;
            }
            if (setUpNode(item) && loadNode(item, path)) {
                QMutexLocker lock(&m_structure);
                node->addChild(item);
                continue;
            }
            delete item;
            break;
        }
    }
    return true;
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
    addWeight(m_root);
}

void ProfileTree::reportProgress(ProfileCallback* callback)
{
    if (!callback)
        return;
    const float share = m_totalWeight > 0.0f ? m_doneWeight / m_totalWeight : 1.0f;
    callback->progress(qBound(0.0f, share, 1.0f));
}

void ProfileTree::writeXml(const QString& folder, QXmlStreamWriter& writer, ProfileCallback* callback)
{
    m_doneWeight = 0.0f;
    writeNode(m_root, folder, writer, callback);
}

int ProfileTree::writeNode(ProfileNode* node, const QString& folder, QXmlStreamWriter& writer,
                           ProfileCallback* callback)
{
    if (!node->isSelected() || !node->isPresent() || node->isEmpty())
        return 0;
    m_doneWeight += node->weight();
    if (node->isAborted())
        return 1;
    const HRESULT hr = node->writeXml(folder);
    if (hr < 0)
        node->reportError(QStringLiteral("writing"), QStringLiteral("to XML"));
    if (hr != S_OK)
        return E_FAIL;
    reportProgress(callback);
    if (!node->isSelected())
        return 0;
    writer.writeStartElement(node->elementName());
    bool failed = false;
    for (ProfileProperty* p : node->properties()) {
        if (node->isAborted())
            return 1;
        if (!p->writeAttribute(writer)) {
            node->reportError(QStringLiteral("writing"), QStringLiteral("to XML"), p);
            failed = true;
        }
    }
    for (ProfileNode* c : node->children()) {
        if (node->isAborted())
            return 0;
        if (c->isSelected())
            writeNode(c, folder, writer, callback);
    }
    writer.writeEndElement();
    return failed ? 1 : 0;
}

void ProfileTree::readXml(const QString& path, QXmlStreamReader& reader)
{
    readNode(m_root, nullptr, path, reader);
    if (reader.hasError())
        qCDebug(lcProfile) << "XML read error" << reader.error() << "occurred";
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
                node->reportError(QStringLiteral("reading"), QStringLiteral("from XML"), p);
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
    const HRESULT hr = node->readXml(path);
    if (hr < 0)
        node->reportError(QStringLiteral("reading"), QStringLiteral("from XML"));
    if (hr == S_OK && (!parent || parent->isRestorable()))
        node->setFlags(node->flags() | ProfileNode::Restorable);

    QList<ProfileNode*> filled;
    while (!reader.atEnd() && reader.readNextStartElement()) {
        if (node->isAborted())
            return false;
        const QString name = reader.name().toString();
        if (ProfileNode* t = node->findListTemplate(name)) {
            ProfileNode* item = t->createListItem();
            if (!item) {
                qCDebug(lcProfile) << "Failed to create node" << name;
                reader.skipCurrentElement();
                continue;
            }
            if (!setUpNode(item)) {
                delete item;
                reader.skipCurrentElement();
                continue;
            }
            if (readNode(item, node, path, reader)) {
                QMutexLocker lock(&m_structure);
                node->addChild(item);
                filled.append(item);
            } else {
                delete item;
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
            reader.skipCurrentElement();
            continue;
        }
        filled.append(target);
        readNode(target, node, path, reader);
    }
    return true;
}

void ProfileTree::restoreToApi(const QString& path, ProfileCallback* callback)
{
    m_doneWeight = 0.0f;
    for (int pass = 0; pass < 8; ++pass)
        restoreNode(m_root, pass, path, callback);
}

void ProfileTree::restoreNode(ProfileNode* node, int pass, const QString& path, ProfileCallback* callback)
{
    if (!node->isSelected() || !node->isPresent() || node->isAborted())
        return;
    if (node->restorePass() == pass) {
        const HRESULT hr = node->restoreToApi(path);
        m_doneWeight += node->weight();
        reportProgress(callback);
        if (hr < 0)
            node->reportError(QStringLiteral("restoring"), QStringLiteral("to the API"));
        if (hr != S_OK)
            return;
    }
    for (ProfileProperty* p : node->properties()) {
        if (node->isAborted())
            return;
        if (p->restorePass() == pass && !p->restoreToApi(path))
            node->reportError(QStringLiteral("restoring"), QStringLiteral("to the API"), p);
    }
    for (ProfileNode* c : node->children()) {
        if (c->isAborted())
            return;
        if (c->isSelected())
            restoreNode(c, pass, path, callback);
    }
}

// Runs on other threads than the traversal; the structure lock keeps the
// child lists still while they are walked.
void ProfileTree::abortAll()
{
    QMutexLocker lock(&m_structure);
    abortNode(m_root);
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
    QList<ProfileNode*> stack{m_root};
    while (!stack.isEmpty()) {
        ProfileNode* n = stack.takeFirst();
        if (!n->groupName().isNull())
            out.insert(n->groupName(), n);
        const QList<ProfileNode*> kids = n->children();
        for (int i = kids.size() - 1; i >= 0; --i)
            stack.prepend(kids[i]);
    }
}
