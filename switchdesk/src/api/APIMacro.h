// The macro pool's per-macro properties and transfers, and the macro run
// and record status.
#pragma once

#include "APICallback.h"

#include <QSharedPointer>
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

// Connects the status notices of `current` (just made) to the receiver's
// handlers, for as long as `current` holds that callback: a notice the
// switcher sent before the receiver let it go may arrive after, and is no
// news of the switcher the receiver follows then.
template <class Receiver>
void connectCurrentMacroStatus(Receiver* receiver, const QSharedPointer<APIMacroControlCallback>& current,
                               void (Receiver::*onRun)(QMXSwitcherMacroRunStatus, bool, uint32_t),
                               void (Receiver::*onRecord)(QMXSwitcherMacroRecordStatus, uint32_t))
{
    APIMacroControlCallback* made = current.data();
    QObject::connect(made, &APIMacroControlCallback::runStatusChanged, receiver,
                     [receiver, &current, made, onRun](QMXSwitcherMacroRunStatus status, bool loop, uint32_t index) {
                         if (current.data() == made)
                             (receiver->*onRun)(status, loop, index);
                     });
    QObject::connect(made, &APIMacroControlCallback::recordStatusChanged, receiver,
                     [receiver, &current, made, onRecord](QMXSwitcherMacroRecordStatus status, uint32_t index) {
                         if (current.data() == made)
                             (receiver->*onRecord)(status, index);
                     });
}
