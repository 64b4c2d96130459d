/*
 * Runs tests against a simulated switcher and turns what it reports into text they can compare.
 * SetUp brings the shared simulator to its default scenario and connects to it, the accessors
 * fetch objects through that connection, and TearDown lets it go. Signals reach QueuedSignalLog
 * through queued connections, so its entries appear once events have been delivered, which settle
 * does after draining the simulator. For the expected side, expand fills placeholders in a text
 * with values read from the simulated device.
 */
#include "TestSupport.h"

#include "APITypes.h"

#include <QCoreApplication>
#include <QMetaMethod>
#include <QThread>

namespace testsupport {

// One instance serves all tests, so its state outlives a test and SetUp has to reset it.
qmxsim::Simulator& sim() { return qmxsim::Simulator::instance(); }

// The simulator goes first, so that events posted during its work are delivered by the two calls
// after it. It is not drained again for work that the handlers start.
void settle()
{
    sim().drain();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

std::string fourccText(std::uint32_t code) { return com::fourccText(code); }

// The length is given as 16 because the hash is raw bytes and may contain zeros; the result has 32
// hex digits.
QString hashText(const QMXSwitcherHash& hash)
{
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(hash.data), 16).toHex());
}

namespace {
QString formatArgument(int type, const void* data)
{
    switch (type) {
    case QMetaType::Bool: return QString::number(*static_cast<const bool*>(data) ? 1 : 0);
    case QMetaType::Int: return QString::number(*static_cast<const int*>(data));
    case QMetaType::UInt: return QString::number(*static_cast<const uint*>(data));
    case QMetaType::LongLong: return QString::number(*static_cast<const qlonglong*>(data));
    case QMetaType::Long: return QString::number(*static_cast<const long*>(data));
    // Ten significant digits hide rounding noise: 0.1 + 0.2 reads as 0.3. formatValue uses the
    // same format, so logged and expanded numbers compare equal as text.
    case QMetaType::Double: return QString::number(*static_cast<const double*>(data), 'g', 10);
    case QMetaType::QString: return *static_cast<const QString*>(data);
    case QMetaType::SChar: return QString::number(*static_cast<const signed char*>(data));
    case QMetaType::Short: return QString::number(*static_cast<const short*>(data));
    default: break;
    }
    // The ids of these types are obtained at run time and cannot be case labels.
    if (type == qMetaTypeId<QList<uint>>()) {
        QStringList items;
        for (uint v : *static_cast<const QList<uint>*>(data))
            items.append(QString::number(v));
        return '[' + items.join(' ') + ']';
    }
    if (type == qMetaTypeId<QMXSwitcherHash>())
        return hashText(*static_cast<const QMXSwitcherHash*>(data));
    // Interface pointers are reduced to present or null, since an address would differ from run to
    // run.
    if (type == qMetaTypeId<COMPtr<IQMXSwitcherFrame>>())
        return static_cast<const COMPtr<IQMXSwitcherFrame>*>(data)->get() ? "frame" : "null";
    if (type == qMetaTypeId<COMPtr<IQMXSwitcherAudio>>())
        return static_cast<const COMPtr<IQMXSwitcherAudio>*>(data)->get() ? "audio" : "null";
    if (type == qMetaTypeId<COMPtr<IQMXSwitcherTransferMacro>>())
        return static_cast<const COMPtr<IQMXSwitcherTransferMacro>*>(data)->get() ? "transfer" : "null";
    // The size check keeps the read within the value. Reading it unsigned shows an enumerator of
    // -1 as 4294967295.
    if ((QMetaType::typeFlags(type) & QMetaType::IsEnumeration) && QMetaType::sizeOf(type) == 4)
        return QString::number(*static_cast<const std::uint32_t*>(data));
    // A type without a rule shows up by name in the log, and its data is not touched.
    return QStringLiteral("?%1").arg(QMetaType::typeName(type));
}

QString formatValue(const qmxsim::Value& v)
{
    switch (v.kind) {
    case qmxsim::Value::Int: return QString::number(v.i);
    case qmxsim::Value::Float: return QString::number(v.d, 'g', 10);
    case qmxsim::Value::String: return QString::fromStdU16String(v.s);
    }
    return {};
}
} // namespace

// Connects the source's signals by index to slots that exist just as numbers; qt_metacall receives
// the calls. QObject's own signals, such as destroyed, are left out by starting after its methods.
QueuedSignalLog::QueuedSignalLog(QObject* source) : m_source(source)
{
    const QMetaObject* mo = source->metaObject();
    const int slotBase = QObject::staticMetaObject.methodCount();
    for (int i = QObject::staticMetaObject.methodCount(); i < mo->methodCount(); ++i) {
        const QMetaMethod m = mo->method(i);
        if (m.methodType() != QMetaMethod::Signal)
            continue;
        // Taken before the append, so the n-th slot after QObject's methods belongs to
        // m_signals[n].
        const int slot = slotBase + m_signals.size();
        m_signals.append(i);
        // A queued call has to copy its arguments, which Qt cannot do for an unregistered type.
        // The signature is noted once per such parameter.
        for (int p = 0; p < m.parameterCount(); ++p)
            if (m.parameterType(p) == QMetaType::UnknownType)
                unqueueable.append(QString::fromLatin1(m.methodSignature()));
        QMetaObject::connect(source, i, this, slot, Qt::QueuedConnection, nullptr);
    }
}

int QueuedSignalLog::qt_metacall(QMetaObject::Call call, int id, void** args)
{
    // The base class handles its own methods and subtracts their number, so what remains is an
    // index into m_signals. A negative id means the call is already dealt with.
    id = QObject::qt_metacall(call, id, args);
    if (id < 0 || call != QMetaObject::InvokeMetaMethod)
        return id;
    if (id >= m_signals.size())
        return -1;
    if (QThread::currentThread() != thread())
        offThread = true;
    // Name and parameter types come from the source's meta object, so the source must still be
    // alive when a queued signal arrives.
    const QMetaMethod m = m_source->metaObject()->method(m_signals[id]);
    QStringList parts;
    // args[0] is the place for a return value; the parameters start at 1.
    for (int p = 0; p < m.parameterCount(); ++p)
        parts.append(formatArgument(m.parameterType(p), args[p + 1]));
    entries.append(QString::fromLatin1(m.name()) + '(' + parts.join(',') + ')');
    return -1;
}

// Copies the pattern and replaces {code} with the value at the given path, or {other|code} with
// the value at another path. Each opening brace needs a closing one, and a code needs four
// characters.
QString expand(const std::string& path, const QString& pattern)
{
    QString out;
    for (int i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '{') {
            out += pattern[i];
            continue;
        }
        const int end = pattern.indexOf('}', i);
        QString key = pattern.mid(i + 1, end - i - 1);
        std::string where = path;
        const int bar = key.indexOf('|');
        if (bar >= 0) {
            where = key.left(bar).toStdString();
            key = key.mid(bar + 1);
        }
        const QByteArray code = key.toLatin1();
        // Packs the characters with the first in the highest byte: "abcd" becomes 0x61626364.
        const std::uint32_t c = (std::uint32_t(std::uint8_t(code[0])) << 24) |
                                (std::uint32_t(std::uint8_t(code[1])) << 16) |
                                (std::uint32_t(std::uint8_t(code[2])) << 8) | std::uint32_t(std::uint8_t(code[3]));
        qmxsim::Value v;
        // A missing value leaves a marker with path and code in the text, so a failed comparison
        // shows what was not found.
        if (!sim().device().get(where, c, v))
            out += "<no " + QString::fromStdString(where) + "|" + key + ">";
        else
            out += formatValue(v);
        i = end;
    }
    return out;
}

void SimTest::SetUp()
{
    api::registerAllMetaTypes();
    CoInitialize(nullptr);
    sim().setClockMode(qmxsim::ClockMode::Manual);
    // Scenario and faults are reset before connecting, so the connection does not meet what an
    // earlier test left behind.
    sim().loadDefaultScenario();
    sim().clearFaults();
    sim().clearCallLog();
    connectToDefaultAddress();
}

void SimTest::connectToDefaultAddress()
{
    // Dropping the old connection first lets a test call this again to reconnect.
    switcher.release();
    COMPtr<IQMXSwitcherDiscovery> discovery;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                     discovery.releaseAndGetVoidAddressOf()));
    BSTR address = com::allocBstrUtf8(qmxsim::Simulator::defaultAddress());
    QMXSwitcherConnectToFailure reason{};
    discovery->ConnectTo(address, switcher.releaseAndGetAddressOf(), &reason);
    SysFreeString(address);
    // Success is judged by the pointer, not by the result of ConnectTo. A failed assertion leaves
    // this function before settle.
    ASSERT_TRUE(switcher);
    settle();
}

void SimTest::TearDown()
{
    // The connection goes before CoUninitialize, as COM requires, and settle delivers what its
    // release has set off.
    switcher.release();
    settle();
    sim().clearFaults();
    CoUninitialize();
}

// Counts from 0 by calling Next index + 1 times. Each round releases the block fetched before it,
// so index 1 fetches two blocks and keeps the second.
COMPtr<IQMXSwitcherMixEffectBlock> SimTest::block(int index)
{
    COMPtr<IQMXSwitcherMixEffectBlockIterator> it;
    switcher->CreateIterator(IID_IQMXSwitcherMixEffectBlockIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherMixEffectBlock> b;
    for (int i = 0; i <= index; ++i)
        it->Next(b.releaseAndGetAddressOf());
    return b;
}

COMPtr<IQMXSwitcherKey> SimTest::key(int blockIndex, int index)
{
    COMPtr<IQMXSwitcherKeyIterator> it;
    block(blockIndex)->CreateIterator(IID_IQMXSwitcherKeyIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherKey> k;
    for (int i = 0; i <= index; ++i)
        it->Next(k.releaseAndGetAddressOf());
    return k;
}

COMPtr<IQMXSwitcherDownstreamKey> SimTest::downstreamKey(int index)
{
    COMPtr<IQMXSwitcherDownstreamKeyIterator> it;
    switcher->CreateIterator(IID_IQMXSwitcherDownstreamKeyIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherDownstreamKey> k;
    for (int i = 0; i <= index; ++i)
        it->Next(k.releaseAndGetAddressOf());
    return k;
}

// Looks the input up by its id, not by its position.
COMPtr<IQMXSwitcherInput> SimTest::input(QMXSwitcherInputId id)
{
    COMPtr<IQMXSwitcherInputIterator> it;
    switcher->CreateIterator(IID_IQMXSwitcherInputIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherInput> in;
    it->GetById(id, in.releaseAndGetAddressOf());
    return in;
}

// The mixer is another interface of the switcher object, so it needs no iterator.
COMPtr<IQMXSwitcherAudioMixer> SimTest::mixer() { return switcher.query<IQMXSwitcherAudioMixer>(); }

COMPtr<IQMXSwitcherAudioInput> SimTest::audioInput(QMXSwitcherAudioInputId id)
{
    COMPtr<IQMXSwitcherAudioInputIterator> it;
    mixer()->CreateIterator(IID_IQMXSwitcherAudioInputIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherAudioInput> in;
    it->GetById(id, in.releaseAndGetAddressOf());
    return in;
}

COMPtr<IQMXSwitcherAudioMonitorOutput> SimTest::monitor(int index)
{
    COMPtr<IQMXSwitcherAudioMonitorOutputIterator> it;
    mixer()->CreateIterator(IID_IQMXSwitcherAudioMonitorOutputIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherAudioMonitorOutput> out;
    for (int i = 0; i <= index; ++i)
        it->Next(out.releaseAndGetAddressOf());
    return out;
}

COMPtr<IQMXSwitcherMediaPool> SimTest::pool() { return switcher.query<IQMXSwitcherMediaPool>(); }

COMPtr<IQMXSwitcherStills> SimTest::stills()
{
    COMPtr<IQMXSwitcherStills> s;
    pool()->GetStills(s.releaseAndGetAddressOf());
    return s;
}

// The index goes straight to the pool as an unsigned number, so it must not be negative.
COMPtr<IQMXSwitcherClip> SimTest::clip(int index)
{
    COMPtr<IQMXSwitcherClip> c;
    pool()->GetClip(std::uint32_t(index), c.releaseAndGetAddressOf());
    return c;
}

COMPtr<IQMXSwitcherMediaPlayer> SimTest::player(int index)
{
    COMPtr<IQMXSwitcherMediaPlayerIterator> it;
    switcher->CreateIterator(IID_IQMXSwitcherMediaPlayerIterator, it.releaseAndGetVoidAddressOf());
    COMPtr<IQMXSwitcherMediaPlayer> p;
    for (int i = 0; i <= index; ++i)
        it->Next(p.releaseAndGetAddressOf());
    return p;
}

} // namespace testsupport
