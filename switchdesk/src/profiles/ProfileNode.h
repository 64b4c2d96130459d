// The profile tree: one node per XML element of a profile file and per
// object (or group of objects) of the switcher, and the traversals every
// profile task uses: set-up, load from the switcher, XML write and read,
// restore in eight passes, progress weights, abort and comparison.
#pragma once

#include "ProfileProperty.h"

#include <QCoreApplication>
#include <QHash>
#include <QList>
#include <QMetaType>
#include <QMultiHash>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QSharedPointer>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

class QXmlStreamReader;
class QXmlStreamWriter;

// Told the share done of a save or restore (0.0 to 1.0).
class ProfileCallback {
public:
    virtual ~ProfileCallback() = default;
    virtual void progress(float value) = 0;
};

class ProfileNode : public QObject {
    Q_OBJECT
public:
    enum Flag : uint { Present = 1, Selected = 2, Restorable = 4 };

    ProfileNode(const QString& elementName, const QString& groupName, const QString& itemName);
    ~ProfileNode() override;

    // Hooks: see the traversals in ProfileTree. S_OK goes on; S_FALSE leaves
    // the node out silently; an error is reported and the node is left out.
    virtual HRESULT readXml(const QString& path);
    virtual HRESULT writeXml(const QString& folder);
    virtual HRESULT getFromApi(const QString& path);
    // What the switcher holds that a load leaves to the write (a macro's
    // operations), read now so that the tree compares whole with a file.
    virtual HRESULT readContent();
    virtual HRESULT restoreToApi(const QString& path);
    virtual HRESULT setUp();
    virtual ProfileNode* createListItem();
    // Overrides that wait call the base first and then wake their waits.
    virtual void abort();
    virtual void clear();

    // The node owns what it is given (a bare pointer is adopted) and frees
    // it in clear().
    void addProperty(ProfileProperty* property);
    // Takes the tree's structure lock: an abort on another thread may be
    // walking the child lists while a traversal adds to them.
    void addChild(std::unique_ptr<ProfileNode> child);
    void addChild(ProfileNode* child) { addChild(std::unique_ptr<ProfileNode>(child)); }
    void addListTemplate(ProfileNode* node);
    // Views of the owned lists, in order; the node keeps ownership.
    QList<ProfileProperty*> properties() const { return view(m_properties); }
    QList<ProfileNode*> children() const { return view(m_children); }
    QList<ProfileNode*> listTemplates() const { return view(m_listTemplates); }
    ProfileProperty* findProperty(const QString& name) const;
    ProfileNode* findListTemplate(const QString& elementName) const;
    ProfileNode* findChild(const QString& elementName) const;

    uint flags() const { return m_flags; }
    void setFlags(uint flags) { m_flags = flags; }
    bool isPresent() const { return m_flags & Present; }
    bool isSelected() const { return m_flags & Selected; }
    bool isRestorable() const { return m_flags & Restorable; }
    void setSelected(bool selected);
    bool isAborted() const;
    void setWeight(float weight) { m_weight = weight; }
    float weight() const { return m_weight; }
    void setRestorePass(int pass);
    int restorePass() const { return m_restorePass; }

    const QString& elementName() const { return m_elementName; }
    void setElementName(const QString& name) { m_elementName = name; }
    const QString& groupName() const { return m_groupName; }
    void setGroupName(const QString& name) { m_groupName = name; }
    const QString& itemName() const { return m_itemName; }
    void setItemName(const QString& name) { m_itemName = name; }
    ProfileTree* tree() const { return m_tree; }
    void setTree(ProfileTree* tree) { m_tree = tree; }

    bool isEmpty() const;
    // Whether the two nodes hold the same state: the same property texts,
    // and the same children among those that hold something, in order. A
    // child that holds nothing is not written, so a tree read back from its
    // file has no such child, or has it elsewhere (rows of one element
    // name fill in file order): comparing only what a file would keep makes
    // a tree equal to its own file. Nodes whose state lies partly outside
    // the tree (media content, macro records) refine it.
    virtual bool equals(const ProfileNode& other) const;
    // The property texts alone, in order; a property named `except` is only
    // matched by name.
    bool propertiesEqual(const ProfileNode& other, const QString& except = QString()) const;
    // The children equals() compares, in order: those a file would keep.
    virtual std::vector<const ProfileNode*> comparedChildren() const;
    // Logs the diagnostic, counts the failure on the tree in words the user
    // knows (the part, the setting, what could not be done; `value` is the
    // text a file held) and returns E_FAIL.
    HRESULT reportError(const QString& verb, const QString& tail, ProfileProperty* first = nullptr,
                        ProfileProperty* second = nullptr, const QString& value = QString());
    // "still 3" for an item of a list; empty for a node without an index.
    virtual QString itemWords() const;
    // For a restore hook: the connected switcher has no object for this node
    // (a smaller model). Noted on the tree as skipped, in the user's words
    // (`what`, else the node's own name), and S_FALSE leaves the node out.
    HRESULT skipLacking(const QString& what = QString());

private:
    template <class T>
    using Owned = std::vector<std::unique_ptr<T>>;
    template <class T>
    static QList<T*> view(const Owned<T>& list);
    // Frees a list taken out of the node, front to back.
    template <class T>
    static void freeInOrder(Owned<T> list);

    uint m_flags = 0;
    QString m_elementName;
    QString m_groupName;
    QString m_itemName;
    int m_restorePass = 0;
    float m_weight = 1.0f;
    Owned<ProfileProperty> m_properties;
    Owned<ProfileNode> m_children;
    Owned<ProfileNode> m_listTemplates;
    mutable QMutex m_mutex;
    bool m_aborted = false;
    ProfileTree* m_tree = nullptr;
};

class ProfileTree {
    Q_DECLARE_TR_FUNCTIONS(ProfileTree)

public:
    explicit ProfileTree(const QString& rootElementName);
    virtual ~ProfileTree();
    ProfileTree(const ProfileTree&) = delete;
    ProfileTree& operator=(const ProfileTree&) = delete;

    virtual bool setUp();
    virtual void computeTotalWeight();

    ProfileNode* root() const { return m_root.get(); }
    bool setUpNode(ProfileNode* node);
    void loadFromApi(const QString& path);
    // After loadFromApi: readContent on every node that was loaded. What
    // cannot be read is read again by the write, which reports it.
    void readContent();
    // False when the document cannot be taken as a profile: it does not
    // parse whole, its root is not the tree's root element, or none of its
    // elements is a part this tree knows. readError() then says why, with the
    // line and column where the parser gives them. An abort also gives false,
    // with no text.
    bool readXml(const QString& path, QXmlStreamReader& reader);
    QString readError() const { return m_readError; }
    // True when every selected part was written whole; false when a part
    // failed (reported through reportError) or the write was aborted.
    bool writeXml(const QString& folder, QXmlStreamWriter& writer, ProfileCallback* callback);
    void restoreToApi(const QString& path, ProfileCallback* callback);
    void abortAll();
    void groups(QMultiHash<QString, ProfileNode*>& out) const;
    float totalWeight() const { return m_totalWeight; }
    float doneWeight() const { return m_doneWeight; }

    // Failures reported by any traversal of this tree: the parts of the
    // switcher's state that did not make it into the file or onto the
    // switcher. A save or restore with failures is not reported complete.
    int errorCount() const { return m_errors.load(); }
    // The diagnostics, as the log has them.
    QStringList errorTexts() const;
    // The same failures in the words the user is shown.
    QStringList failureTexts() const;
    // Counts a failure of the part the running traversal is in: `text` for
    // the user, `diagnostic` (when it differs) for the log.
    void noteError(const QString& text, const QString& diagnostic = QString());

    // What stopped or failed the task as a whole rather than one part (the
    // switcher went away, a file could not be written): the first thing the
    // user is told. The first cause holds.
    void setCause(const QString& text);
    QString cause() const;
    // The switcher went away: that is the cause, every traversal stops, and
    // what fails from then on is its consequence and is not counted.
    void noteDisconnected();
    bool isDisconnected() const { return m_disconnected.load(); }
    // What the profile holds that the connected switcher does not have (a
    // smaller model): left out on purpose and never counted as a failure.
    void noteSkipped(const QString& text);
    // Each text once; the count has every skip.
    QStringList skippedTexts() const;
    int skippedCount() const { return m_skippedCount.load(); }
    // The label of the part the running traversal is in ("M/E 1 Program");
    // "Profile" outside every part.
    QString currentPartLabel() const;
    // Whether the connected switcher has the source or audio input a value
    // names; true when the tree has no switcher to ask.
    virtual bool hasInput(qint64 id) const;
    virtual bool hasAudioInput(qint64 id) const;
    // "input 9", "aux 2", "colour 1": a source as the user knows it.
    static QString sourceWords(qint64 id);

    // After a restore: the parts (the items of the parts dialog) that were
    // chosen and whose every pass ran to its end without a failure, those in
    // which something failed, and those the restore did not finish, because
    // it was aborted before it reached them or while it was in them. Named
    // as the user knows them ("M/E 1 Program"), each once, in one list only.
    QStringList restoredParts() const;
    QStringList failedParts() const;
    QStringList unrestoredParts() const;
    // "M/E 1 Program" for the part a node is; empty for a node that is none.
    static QString partLabel(const ProfileNode* node);

private:
    bool loadNode(ProfileNode* node, const QString& path);
    void readNodeContent(ProfileNode* node);
    bool writeNode(ProfileNode* node, const QString& folder, QXmlStreamWriter& writer, ProfileCallback* callback);
    bool readNode(ProfileNode* node, ProfileNode* parent, const QString& path, QXmlStreamReader& reader);
    void restoreNode(ProfileNode* node, int pass, const QString& path, ProfileCallback* callback);
    // A value the switcher refused because it names what the switcher lacks.
    bool noteLackingValue(ProfileProperty* property);
    void notePartDone(ProfileNode* node);
    void addWeight(ProfileNode* node);
    void abortNode(ProfileNode* node);
    void reportProgress(ProfileCallback* callback);
    enum PartState { PartRestored, PartFailed, PartUnfinished };
    QStringList partsIn(PartState state) const;

    void reportHookFailure(ProfileNode* node, HRESULT hr, int errorsBefore, const QString& verb, const QString& tail);
    // Makes the node the current part while a traversal is inside it.
    class PartScope {
    public:
        PartScope(ProfileTree* tree, const ProfileNode* node);
        ~PartScope();

    private:
        ProfileTree* m_tree;
        const ProfileNode* m_saved;
    };

    std::unique_ptr<ProfileNode> m_root;
    float m_totalWeight = 0.0f;
    float m_doneWeight = 0.0f;
    std::atomic<int> m_errors{0};
    // Set by abortAll before it marks any node; every node of the tree
    // reads as aborted from then on.
    std::atomic<bool> m_abortRequested{false};
    mutable QMutex m_errorMutex;
    QMutex m_structure;
    QStringList m_errorTexts;
    QStringList m_failureTexts;
    QString m_readError;
    int m_topLevelRead = 0;
    QStringList m_topLevelUnknown;
    // The last pass in which each part has work, and the parts done.
    QHash<const ProfileNode*, int> m_partLastPass;
    QList<const ProfileNode*> m_partsDone;
    QList<const ProfileNode*> m_partsFailed;
    // Nodes whose restore hook left them out (traversal thread only).
    QSet<const ProfileNode*> m_leftOut;
    std::atomic<const ProfileNode*> m_currentPart{nullptr};
    std::atomic<bool> m_disconnected{false};
    QString m_cause;
    QStringList m_skipped;
    std::atomic<int> m_skippedCount{0};

    friend class ProfileNode;
};

template <class T>
QList<T*> ProfileNode::view(const Owned<T>& list)
{
    QList<T*> out;
    out.reserve(int(list.size()));
    for (const auto& item : list)
        out.append(item.get());
    return out;
}

Q_DECLARE_METATYPE(QSharedPointer<ProfileTree>)
