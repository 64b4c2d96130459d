#include "StateNodesTestSupport.h"

#include "ProfileAreaNodes.h"
#include "ProfileTasks.h"
#include "ProfileTopLevel.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <atomic>
#include <thread>

using namespace testsupport;

namespace statetest {

void StateTest::SetUp()
{
    SimTest::SetUp();
    resetProfileTopLevelNodes();
    registerSwitcherStateProfileNodes();
    sim().setCallLogEnabled(true);
}

void StateTest::TearDown()
{
    sim().setCallLogEnabled(false);
    resetProfileTopLevelNodes();
    SimTest::TearDown();
    sim().loadDefaultScenario();
}

void StateTest::connectPreset(std::uint32_t productCode)
{
    switcher.release();
    settle();
    sim().loadPresetScenario(productCode);
    sim().clearFaults();
    COMPtr<IQMXSwitcherDiscovery> discovery;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                                     discovery.releaseAndGetVoidAddressOf()));
    BSTR address = com::allocBstrUtf8(qmxsim::Simulator::defaultAddress());
    QMXSwitcherConnectToFailure reason{};
    discovery->ConnectTo(address, switcher.releaseAndGetAddressOf(), &reason);
    SysFreeString(address);
    ASSERT_TRUE(switcher);
    settle();
    sim().clearCallLog();
}

namespace {
void selectAreas(ProfileTree& tree, const QStringList& areas)
{
    if (areas.isEmpty())
        return;
    for (ProfileNode* node : tree.root()->children())
        if (!areas.contains(node->elementName()))
            node->setSelected(false);
}
} // namespace

QByteArray StateTest::save(const QStringList& areas, int* errors)
{
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    selectAreas(*tree, areas);
    tree->loadFromApi(QString());
    tree->computeTotalWeight();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter writer(&buffer);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    tree->writeXml(QString(), writer, nullptr);
    writer.writeEndDocument();
    if (errors)
        *errors = tree->errorCount();
    lastErrors = tree->errorTexts();
    settle();
    return buffer.data();
}

int StateTest::restore(const QByteArray& document, const QStringList& areas)
{
    QSharedPointer<ProfileTree> tree = makeProfileTreeGUI(switcher.get());
    QXmlStreamReader reader(document);
    tree->readXml(QString(), reader);
    selectAreas(*tree, areas);
    tree->computeTotalWeight();
    tree->restoreToApi(QString(), nullptr);
    settle();
    lastErrors = tree->errorTexts();
    return tree->errorCount();
}

int StateTest::restoreWhileRunning(const QByteArray& document, const QStringList& areas)
{
    std::atomic<bool> done{false};
    int errors = -1;
    std::thread t([&] {
        errors = restore(document, areas);
        done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 60000) {
        sim().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    t.join();
    return errors;
}

std::vector<qmxsim::CallRecord> StateTest::setterCalls() const
{
    std::vector<qmxsim::CallRecord> out;
    for (const auto& r : sim().callLog())
        if (r.method.compare(0, 3, "Set") == 0)
            out.push_back(r);
    return out;
}

QString attributeOf(const QByteArray& document, const QString& element, const QString& attribute, int n)
{
    QXmlStreamReader reader(document);
    int seen = 0;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element) {
            if (seen++ == n) {
                if (!reader.attributes().hasAttribute(attribute))
                    return QString();
                return reader.attributes().value(attribute).toString();
            }
        }
    }
    return QString();
}

int countElements(const QByteArray& document, const QString& element)
{
    QXmlStreamReader reader(document);
    int seen = 0;
    while (!reader.atEnd())
        if (reader.readNext() == QXmlStreamReader::StartElement && reader.name() == element)
            ++seen;
    return seen;
}

QString productName(std::uint32_t code)
{
    for (uint i = 0; i < kProfileProductTableCount; ++i)
        if (kProfileProductTable[i].value == code)
            return QString::fromLatin1(kProfileProductTable[i].name);
    return QString();
}

} // namespace statetest
