// The pieces every wrapper shares: COMPtr's reference counting, the sinks'
// COM identity, the BSTR conversions, meta types of queued signals, and the
// attach/detach protocol against a hand-made SDK object.
#include "APIBstr.h"
#include "APIInput.h"
#include "APISwitcher.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QVariant>

using namespace testsupport;

namespace {

// An aux output that counts references and keeps the sink it was given,
// as the SDK may while a notification is still under way.
struct FakeAux : IQMXSwitcherInputAux {
    ULONG refs = 1;
    int adds = 0, removes = 0, reads = 0;
    IQMXSwitcherInputAuxCallback* sink = nullptr;
    QMXSwitcherInputId source = 42;
    HRESULT readResult = S_OK;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetInputSource(QMXSwitcherInputId* v) override
    {
        ++reads;
        *v = source;
        return readResult;
    }
    HRESULT SetInputSource(QMXSwitcherInputId) override { return E_NOTIMPL; }
    HRESULT GetInputAvailabilityMask(std::int32_t*) override { return E_NOTIMPL; }
    HRESULT AddCallback(IQMXSwitcherInputAuxCallback* cb) override
    {
        ++adds;
        cb->AddRef();
        if (sink)
            sink->Release();
        sink = cb;
        return S_OK;
    }
    HRESULT RemoveCallback(IQMXSwitcherInputAuxCallback*) override
    {
        ++removes; // keeps its reference: a notification may still be on its way
        return S_OK;
    }
};

} // namespace

TEST(ComPtr, CopiesTakeReferencesAndSelfAssignmentKeepsIt)
{
    FakeAux aux;
    {
        COMPtr<IQMXSwitcherInputAux> a(&aux);
        EXPECT_EQ(2u, aux.refs);
        COMPtr<IQMXSwitcherInputAux> b(a);
        EXPECT_EQ(3u, aux.refs);
        b = a; // the same pointer: nothing changes
        EXPECT_EQ(3u, aux.refs);
        a = COMPtr<IQMXSwitcherInputAux>();
        EXPECT_EQ(2u, aux.refs);
        IQMXSwitcherInputAux** out = b.releaseAndGetAddressOf();
        EXPECT_EQ(1u, aux.refs);
        EXPECT_EQ(nullptr, *out);
        EXPECT_EQ(&IID_IUnknown, b.iid());
    }
    EXPECT_EQ(1u, aux.refs);

    // As a meta type it copies with a reference and releases on destruction.
    qRegisterMetaType<COMPtr<IQMXSwitcher>>("COMPtr<IQMXSwitcher>");
    FakeAux other;
    auto* asSwitcher = reinterpret_cast<IQMXSwitcher*>(static_cast<IUnknown*>(&other));
    {
        COMPtr<IQMXSwitcher> held(asSwitcher);
        QVariant v = QVariant::fromValue(held);
        EXPECT_EQ(3u, other.refs);
        QVariant copy = v;
        COMPtr<IQMXSwitcher> back = copy.value<COMPtr<IQMXSwitcher>>();
        EXPECT_EQ(asSwitcher, back.get());
    }
    EXPECT_EQ(1u, other.refs);
}

TEST(Bstr, ConversionsKeepTheTextAndOwnership)
{
    QString out = "x";
    bstrToQString(nullptr, out);
    EXPECT_TRUE(out.isEmpty());

    const QString cases[] = {QString(), QString(""), QStringLiteral("Camera 1"),
                             QString::fromUtf8("K\xc3\xa4mera \xf0\x9f\x8e\xa5 \xe6\x97\xa5")};
    for (const QString& text : cases) {
        ScopedBstr held(text);
        ASSERT_NE(nullptr, held.get()); // even an empty string is a real, empty BSTR
        EXPECT_EQ(std::uint32_t(text.size()), SysStringLen(held.get()));
        EXPECT_EQ(text, held.toQString());
        EXPECT_EQ(text.size(), int(qStringToStdWString(text).size()));
    }
}

TEST(Sinks, AnswerNoInterfaceAndNotifyNobodyAfterDetach)
{
    FakeAux aux;
    {
        APIInputAuxCallback wrapper;
        QueuedSignalLog log(&wrapper);
        // The wrapper itself is no COM object.
        void* untouched = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(E_FAIL, wrapper.QueryInterface(IID_IUnknown, &untouched));
        EXPECT_EQ(reinterpret_cast<void*>(0x1), untouched);
        EXPECT_EQ(1u, wrapper.AddRef());
        EXPECT_EQ(1u, wrapper.Release());

        wrapper.setObject(&aux);
        EXPECT_EQ(2u, aux.refs);
        ASSERT_NE(nullptr, aux.sink);
        void* out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(E_FAIL, aux.sink->QueryInterface(IID_IUnknown, &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(E_FAIL, aux.sink->QueryInterface(IID_IQMXSwitcherInputAuxCallback, nullptr));

        EXPECT_EQ(S_OK, aux.sink->Notify(qmxInputAuxInputSourceChanged));
        aux.readResult = S_FALSE; // counts as success here
        aux.source = 43;
        EXPECT_EQ(S_OK, aux.sink->Notify(qmxInputAuxInputSourceChanged));
        aux.readResult = E_FAIL;
        EXPECT_EQ(S_OK, aux.sink->Notify(qmxInputAuxInputSourceChanged));
        QCoreApplication::processEvents();
        EXPECT_EQ((QStringList{"inputSourceChanged(42)", "inputSourceChanged(43)"}), log.entries);

        wrapper.setObject(nullptr);
        EXPECT_EQ(1, aux.removes);
        EXPECT_EQ(1u, aux.refs);
        const int reads = aux.reads;
        aux.readResult = S_OK;
        EXPECT_EQ(S_OK, aux.sink->Notify(qmxInputAuxInputSourceChanged)); // late: no owner
        QCoreApplication::processEvents();
        EXPECT_EQ(reads, aux.reads);
        EXPECT_EQ(2, log.entries.size());
        wrapper.flush(); // detached: no call, no signal
        EXPECT_EQ(reads, aux.reads);
    }
    // The SDK's reference is the sink's last one.
    EXPECT_EQ(0u, aux.sink->Release());
    aux.sink = nullptr;
}

// A notice the wrapper queued before it let go of its object (the cable
// pulled, another switcher) is news of that object: whether the wrapper moved
// on, was let go or was destroyed, the receiver gets only what the next
// object sends.
TEST(Sinks, ANoticeStillQueuedWhenTheWrapperLetsGoIsNotDelivered)
{
    enum class End { MovedOn, LetGo, Destroyed };
    for (const End end : {End::MovedOn, End::LetGo, End::Destroyed}) {
        SCOPED_TRACE(int(end));
        FakeAux ended, next;
        ended.source = 7;
        next.source = 9;
        QObject receiver;
        QList<QMXSwitcherInputId> got;
        auto* wrapper = new APIInputAuxCallback;
        QObject::connect(
            wrapper, &APIInputAuxCallback::inputSourceChanged, &receiver, [&got](QMXSwitcherInputId id) { got << id; },
            Qt::QueuedConnection);
        wrapper->setObject(&ended);
        ASSERT_EQ(S_OK, ended.sink->Notify(qmxInputAuxInputSourceChanged));
        wrapper->flush();
        switch (end) {
        case End::MovedOn:
            wrapper->setObject(&next);
            wrapper->flush();
            ASSERT_EQ(S_OK, next.sink->Notify(qmxInputAuxInputSourceChanged));
            break;
        case End::LetGo:
            wrapper->setObject(nullptr);
            break;
        case End::Destroyed:
            delete wrapper;
            wrapper = nullptr;
            break;
        }
        QCoreApplication::processEvents();
        EXPECT_EQ(end == End::MovedOn ? (QList<QMXSwitcherInputId>{9, 9}) : QList<QMXSwitcherInputId>{}, got);

        // The gate opens again: the wrapper's later notices of an object
        // taken up afterwards arrive.
        if (wrapper && end == End::LetGo) {
            wrapper->setObject(&next);
            ASSERT_EQ(S_OK, next.sink->Notify(qmxInputAuxInputSourceChanged));
            QCoreApplication::processEvents();
            EXPECT_EQ((QList<QMXSwitcherInputId>{9}), got);
        }
        delete wrapper;
        for (FakeAux* aux : {&ended, &next})
            if (aux->sink)
                aux->sink->Release();
    }
}

TEST(Values, IntegersReachIntSignalsAsTheirLow32Bits)
{
    EXPECT_EQ(5, api::toSignalValue<int>(std::int64_t(0x100000005LL)));
    EXPECT_EQ(-1, api::toSignalValue<int>(std::int64_t(0xFFFFFFFFLL)));
    EXPECT_EQ(int(0x80000000u), api::toSignalValue<int>(std::uint32_t(0x80000000u)));
    EXPECT_TRUE(api::toSignalValue<bool>(BOOL(-7)));
    EXPECT_FALSE(api::toSignalValue<bool>(BOOL(0)));
    EXPECT_EQ(qmxKeyTypeDVE, api::toSignalValue<QMXSwitcherKeyType>(qmxKeyTypeDVE));
}

TEST(MetaTypes, EverySignalArgumentOfEveryWrapperCanBeQueued)
{
    api::registerAllMetaTypes();
    const char* names[] = {"QMXSwitcherInputId",
                           "QMXSwitcherVideoMode",
                           "QMXSwitcherDownConversionMethod",
                           "QMXSwitcherTransitionStyle",
                           "QMXSwitcherTransitionSelection",
                           "QMXSwitcherPatternStyle",
                           "QMXSwitcherDVETransitionStyle",
                           "QMXSwitcherStingerTransitionSource",
                           "QMXSwitcherKeyType",
                           "QMXSwitcherBorderBevelOption",
                           "QMXSwitcherFlyKeyFrame",
                           "QMXSwitcherSuperSourceArtOption",
                           "uint32_t",
                           "int32_t",
                           "COMPtr<IQMXSwitcher>"};
    for (const char* n : names)
        EXPECT_NE(int(QMetaType::UnknownType), QMetaType::type(n)) << n;
    EXPECT_TRUE(QMetaType::typeFlags(QMetaType::type("QMXSwitcherKeyType")) & QMetaType::IsEnumeration);
    EXPECT_EQ(QMetaType::LongLong, QMetaType::type("QMXSwitcherInputId"));
}
