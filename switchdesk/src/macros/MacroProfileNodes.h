// The switcher's macros in a profile: MacroPool holds one Macro element per
// stored macro with one Op element per operation record (named through the
// macro op codec); MacroControl holds the loop setting. Transfers run on the
// profile task's thread, which waits for the switcher's end-of-transfer event
// or for an abort.
#pragma once

#include "APIMacro.h"
#include "COMPtr.h"
#include "ProfileNode.h"
#include "ProfileProperty.h"

#include <QMutex>
#include <QStringList>
#include <QWaitCondition>

#include <memory>
#include <vector>

class ZOLOpWrapper;

class ProfileNodeMacroPool : public ProfileNode {
    Q_OBJECT
public:
    explicit ProfileNodeMacroPool(IQMXSwitcher* switcher);
    ~ProfileNodeMacroPool() override;
    HRESULT setUp() override;
    std::vector<const ProfileNode*> comparedChildren() const override;
    bool nextValidMacro(uint& index);
    IQMXSwitcherMacroPool* pool() const { return m_pool.get(); }
    // Whether the switcher has no macro slot of that index (a profile of a
    // switcher with more).
    bool lacksMacro(uint index) const { return index >= m_macroCount; }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMacroPool> m_pool;
    uint m_nextMacro = 0;
    uint m_macroCount = 0;
};

class ProfileNodeMacro : public ProfileNode {
    Q_OBJECT
public:
    explicit ProfileNodeMacro(ProfileNodeMacroPool* pool);
    ~ProfileNodeMacro() override;
    HRESULT writeXml(const QString& folder) override;
    HRESULT getFromApi(const QString& path) override;
    // Downloads the operations, which a write then does not download again.
    HRESULT readContent() override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;
    void abort() override;
    // A macro loaded from the switcher holds its operations only once they
    // are downloaded (readContent, or the write): the operations are
    // compared when both macros hold them.
    bool equals(const ProfileNode& other) const override;
    // Its block came down whole but does not split into known records.
    bool isDamaged() const { return m_damaged; }

    // Takes the wrapper; uploads once every operation of the macro is in.
    HRESULT addOp(ZOLOpWrapper* op);
    // An operation that could not be made (unknown, damaged): the macro is
    // not uploaded and says so once.
    void opFailed(const QString& id);
    HRESULT upload();

private:
    void onPoolNotify(QMXSwitcherMacroPoolEventType event, uint32_t index, COMPtr<IQMXSwitcherTransferMacro> transfer);
    // Waits, with the mutex held, until the pending transfer ends or the node
    // is aborted; true for a successful end.
    bool waitForTransfer();
    // Downloads the macro and adds one Op child per record; adds nothing
    // when the macro cannot be read whole.
    HRESULT downloadOps();
    void finishRestore();

    ProfileNodeMacroPool* m_pool;
    std::unique_ptr<APIMacroPoolCallback> m_callback;
    ProfilePropertyIndex* m_index;
    ProfilePropertyQString* m_name;
    ProfilePropertyQString* m_description;
    std::vector<std::unique_ptr<ZOLOpWrapper>> m_ops;
    QStringList m_badOps;
    COMPtr<IQMXSwitcherMacro> m_macroData;
    QMutex m_mutex;
    QWaitCondition m_condition;
    COMPtr<IQMXSwitcherTransferMacro> m_pendingTransfer;
    std::uint32_t m_transferEvent = 0;
    bool m_transferEnded = false;
    bool m_abortRequested = false;
    // False from a load from the switcher until the operations are in: a
    // macro read from a file holds all of its own.
    bool m_opsKnown = true;
    bool m_damaged = false;
};

class ProfileNodeOp : public ProfileNode {
    Q_OBJECT
public:
    // `op` (may be null for an operation read from a file) becomes the node's.
    ProfileNodeOp(ProfileNodeMacro* macro, ZOLOpWrapper* op);
    ~ProfileNodeOp() override;
    HRESULT writeXml(const QString& folder) override;
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    ProfileNode* createListItem() override;
    // Names the operation and its parameters as the file writes them.
    HRESULT describe();

private:
    ZOLOpWrapper* makeOp() const;

    ProfileNodeMacro* m_macro;
    ProfilePropertyQString* m_id;
    std::unique_ptr<ZOLOpWrapper> m_op;
};

// The "id" of an Op element: reading it adds the operation's parameters.
class ProfilePropertyOpId : public ProfilePropertyQString {
public:
    ProfilePropertyOpId(ProfileNode* node, const QString& initial);
    HRESULT readAttribute(const QXmlStreamAttribute& attribute) override;

private:
    ProfileNode* m_node;
};

class ProfileNodeMacroControl : public ProfileNode {
    Q_OBJECT
public:
    explicit ProfileNodeMacroControl(IQMXSwitcher* switcher);
    ~ProfileNodeMacroControl() override;
    HRESULT setUp() override;
    IQMXSwitcherMacroControl* control() const { return m_control.get(); }

private:
    COMPtr<IQMXSwitcher> m_switcher;
    COMPtr<IQMXSwitcherMacroControl> m_control;
    bool m_loopAdded = false;
};

class ProfilePropertyLoop : public ProfilePropertyBool {
public:
    explicit ProfilePropertyLoop(ProfileNodeMacroControl* node);
    bool getFromApi(const QString& path) override;
    bool restoreToApi(const QString& path) override;

private:
    ProfileNodeMacroControl* m_node;
};

// Joins the two macro areas to every profile tree made from now on.
void registerMacroProfileNodes();
