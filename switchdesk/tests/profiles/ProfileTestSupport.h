// Helpers of the profile tests: recording nodes and waiting on the event
// loop with a generous deadline.
#pragma once

#include "ProfileNode.h"

#include <QStringList>

#include <functional>
#include <memory>

namespace profiletest {

// Processes Qt events (and the simulator's notifications) until the
// condition holds, however long that takes: only the test watchdog ends a
// wait that hangs. Always true, so that callers can assert on it.
bool waitFor(const std::function<bool()>& condition);

// What the recording nodes did, in order: "get:<name>", "restore:<name>:<pass>",
// "prop:<name>.<property>:<pass>", "write:<name>".
struct Journal {
    QStringList entries;
};

class RecordingProperty : public ProfilePropertyU32 {
public:
    RecordingProperty(const QString& name, std::shared_ptr<Journal> journal, QString owner, uint value);
    bool getFromApi(const QString& path) override;
    bool restoreToApi(const QString& path) override;

private:
    std::shared_ptr<Journal> m_journal;
    QString m_owner;
    uint m_value;
};

class RecordingNode : public ProfileNode {
public:
    RecordingNode(const QString& name, std::shared_ptr<Journal> journal, const QString& group = QString(),
                  const QString& item = QString());
    HRESULT getFromApi(const QString& path) override;
    HRESULT restoreToApi(const QString& path) override;
    HRESULT writeXml(const QString& folder) override;
    // Adds a property that reads `value` from the "switcher".
    RecordingProperty* addValue(const QString& property, uint value);

    HRESULT getResult = S_OK;
    HRESULT restoreResult = S_OK;
    std::function<void(RecordingNode*)> onRestore;
    std::function<void(RecordingNode*)> onWrite;

private:
    std::shared_ptr<Journal> m_journal;
};

// A list template whose items are RecordingNodes named "<name>"; it yields
// `count` items, then none is present.
class RecordingList : public RecordingNode {
public:
    RecordingList(const QString& name, std::shared_ptr<Journal> journal, int count);
    ProfileNode* createListItem() override;

private:
    std::shared_ptr<Journal> m_journalRef;
    int m_count;
    int m_made = 0;
};

// A small file system for write failures the system itself gives: a tmpfs
// of the given size mounted on a fresh folder. Only where the test runs as
// root and may mount; isMounted() is false otherwise.
class SmallFileSystem {
public:
    explicit SmallFileSystem(qint64 bytes);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool isMounted() const { return m_mounted; }
    QString path() const { return m_path; }
    // Fills it up to about `left` free bytes.
    bool leaveFree(qint64 left);
    bool setReadOnly(bool readOnly);

private:
    QString m_path;
    bool m_mounted = false;
};

} // namespace profiletest
