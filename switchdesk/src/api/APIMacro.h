// The macro pool's per-macro properties and transfers, and the macro run
// and record status.
#pragma once

#include "APICallback.h"

#include <QString>

class APIMacroPoolCallback : public QObject {
    Q_OBJECT
public:
    // No Qt parent: the owner deletes it.
    explicit APIMacroPoolCallback(IQMXSwitcherMacroPool* pool);
    ~APIMacroPoolCallback() override;
    HRESULT handleNotify(QMXSwitcherMacroPoolEventType eventType, std::uint32_t index,
                         IQMXSwitcherTransferMacro* transfer);

Q_SIGNALS:
    void validChanged(uint index, bool valid);
    void hasUnsupportedOpsChanged(uint index, bool hasUnsupportedOps);
    void nameChanged(uint index, QString name);
    void descriptionChanged(uint index, QString name);
    // Every event, after the property it names (if any) was re-read.
    void notify(QMXSwitcherMacroPoolEventType eventType, uint32_t index, COMPtr<IQMXSwitcherTransferMacro> transfer);

public Q_SLOTS:
    // Per macro: valid, unsupported operations, name, description, each
    // followed by its notify (which comes even when the read failed).
    void flush();

private:
    void readProperty(QMXSwitcherMacroPoolEventType eventType, std::uint32_t index);
    APIPlainLink<IQMXSwitcherMacroPool, IQMXSwitcherMacroPoolCallback, APIMacroPoolCallback> m_link;
};

class APIMacroControlCallback : public QObject {
    Q_OBJECT
public:
    explicit APIMacroControlCallback(IQMXSwitcherMacroControl* control);
    ~APIMacroControlCallback() override;
    HRESULT handleNotify(QMXSwitcherMacroControlEventType eventType);

Q_SIGNALS:
    void runStatusChanged(QMXSwitcherMacroRunStatus status, bool loop, uint32_t index);
    void recordStatusChanged(QMXSwitcherMacroRecordStatus status, uint32_t index);

public Q_SLOTS:
    // Run status, then record status.
    void flush();

private:
    APIPlainLink<IQMXSwitcherMacroControl, IQMXSwitcherMacroControlCallback, APIMacroControlCallback> m_link;
};
