// Wrappers for the macro pool and macro control: per-slot properties (valid,
// unsupported operations, name, description) and run/record status as signals.
#include "APIMacro.h"

#include "APIBstr.h"

using MP = IQMXSwitcherMacroPool;
using MPC = APIMacroPoolCallback;

MPC::APIMacroPoolCallback(MP* pool) : QObject(nullptr)
{
    api::registerEnumMetaType<QMXSwitcherMacroPoolEventType>("QMXSwitcherMacroPoolEventType");
    qRegisterMetaType<COMPtr<IQMXSwitcherTransferMacro>>("COMPtr<IQMXSwitcherTransferMacro>");
    qRegisterMetaType<uint>("uint32_t");
    m_link.attach(pool, this);
}

MPC::~APIMacroPoolCallback() { m_link.detach(); }

void MPC::readProperty(QMXSwitcherMacroPoolEventType eventType, std::uint32_t index)
{
    MP* pool = m_link.get();
    if (!pool)
        return;
    switch (eventType) {
    case qmxMacroPoolEventValidChanged: {
        BOOL flag = 0;
        if (pool->IsValid(index, &flag) >= 0)
            Q_EMIT validChanged(index, flag != 0);
        break;
    }
    case qmxMacroPoolEventHasUnsupportedOpsChanged: {
        BOOL flag = 0;
        if (pool->HasUnsupportedOps(index, &flag) >= 0)
            Q_EMIT hasUnsupportedOpsChanged(index, flag != 0);
        break;
    }
    case qmxMacroPoolEventNameChanged: {
        ScopedBstr text;
        if (pool->GetName(index, text.receive()) >= 0)
            Q_EMIT nameChanged(index, text.toQString());
        break;
    }
    case qmxMacroPoolEventDescriptionChanged: {
        ScopedBstr text;
        if (pool->GetDescription(index, text.receive()) >= 0)
            Q_EMIT descriptionChanged(index, text.toQString());
        break;
    }
    default:
        break;
    }
}

HRESULT MPC::handleNotify(QMXSwitcherMacroPoolEventType eventType, std::uint32_t index,
                          IQMXSwitcherTransferMacro* transfer)
{
    readProperty(eventType, index);
    Q_EMIT notify(eventType, index, COMPtr<IQMXSwitcherTransferMacro>(transfer));
    return S_OK;
}

void MPC::flush()
{
    MP* pool = m_link.get();
    if (!pool)
        return;
    std::uint32_t count = 0;
    pool->GetMaxCount(&count); // a failed read leaves no macros to flush
    for (std::uint32_t i = 0; i < count; ++i)
        for (auto e : {qmxMacroPoolEventValidChanged, qmxMacroPoolEventHasUnsupportedOpsChanged,
                       qmxMacroPoolEventNameChanged, qmxMacroPoolEventDescriptionChanged}) {
            readProperty(e, i);
            Q_EMIT notify(e, i, COMPtr<IQMXSwitcherTransferMacro>());
        }
}

// ---------------------------------------------------------------- control

using MC = IQMXSwitcherMacroControl;
using MCC = APIMacroControlCallback;

MCC::APIMacroControlCallback(MC* control) : QObject(nullptr)
{
    api::registerEnumMetaType<QMXSwitcherMacroRunStatus>("QMXSwitcherMacroRunStatus");
    api::registerEnumMetaType<QMXSwitcherMacroRecordStatus>("QMXSwitcherMacroRecordStatus");
    m_link.attach(control, this);
}

MCC::~APIMacroControlCallback() { m_link.detach(); }

HRESULT MCC::handleNotify(QMXSwitcherMacroControlEventType eventType)
{
    MC* mc = m_link.get();
    if (!mc)
        return S_OK;
    if (eventType == qmxMacroControlEventRunStatusChanged) {
        QMXSwitcherMacroRunStatus status{};
        BOOL loop = 0;
        std::uint32_t index = 0;
        if (mc->GetRunStatus(&status, &loop, &index) >= 0)
            Q_EMIT runStatusChanged(status, loop != 0, index);
    } else if (eventType == qmxMacroControlEventRecordStatusChanged) {
        QMXSwitcherMacroRecordStatus status{};
        std::uint32_t index = 0;
        if (mc->GetRecordStatus(&status, &index) >= 0)
            Q_EMIT recordStatusChanged(status, index);
    }
    return S_OK;
}

void MCC::flush()
{
    handleNotify(qmxMacroControlEventRunStatusChanged);
    handleNotify(qmxMacroControlEventRecordStatusChanged);
}
