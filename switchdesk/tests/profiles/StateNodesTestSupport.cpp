#include "StateNodesTestSupport.h"

#include "ProfileAreaNodes.h"
#include "ProfileTasks.h"
#include "ProfileTopLevel.h"

#include <QBuffer>
#include <QCoreApplication>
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
    onConnected();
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
    connectToDefaultAddress();
    onConnected();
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
    lastFailures = tree->failureTexts();
    lastSkipped = tree->skippedTexts();
    lastSkippedCount = tree->skippedCount();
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
    while (!done) {
        sim().drain();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    t.join();
    return errors;
}

void StateTest::roundTripOnEveryModel(const QStringList& areas, const std::vector<std::string>& prefixes,
                                      const QString& element, const std::function<void()>& beforeRestore)
{
    int filesWithElement = 0;
    for (std::uint32_t code : qmxsim::Simulator::presetProductCodes()) {
        for (std::uint32_t seed : {11u, 12u}) {
            SCOPED_TRACE(fourccText(code) + " seed " + std::to_string(seed));
            connectPreset(code);
            const QByteArray untouched = save(areas);
            int changed = 0;
            for (const std::string& prefix : prefixes)
                changed += sim().device().randomizeState(seed, prefix);
            settle();
            int saveErrors = -1;
            const QByteArray first = save(areas, &saveErrors);
            EXPECT_EQ(0, saveErrors) << lastErrors.join("\n").toStdString();
            if (countElements(first, element) == 0)
                continue;
            ++filesWithElement;
            EXPECT_GT(changed, 0);
            EXPECT_TRUE(untouched != first) << "the random state saved as the untouched one";

            connectPreset(code);
            if (beforeRestore)
                beforeRestore();
            EXPECT_EQ(0, restoreWhileRunning(first)) << lastErrors.join("\n").toStdString();
            for (const auto& call : setterCalls())
                EXPECT_GE(call.result, 0) << call.path << " " << call.method << " " << call.argument;
            const QByteArray second = save(areas);
            expectSameDocument(first, second);
        }
    }
    EXPECT_GT(filesWithElement, 0);
}

std::vector<qmxsim::CallRecord> StateTest::setterCalls() const
{
    std::vector<qmxsim::CallRecord> out;
    for (const auto& r : sim().callLog())
        if (r.method.compare(0, 3, "Set") == 0)
            out.push_back(r);
    return out;
}

void expectSameDocument(const QByteArray& expected, const QByteArray& actual)
{
    const QList<QByteArray> a = expected.split('\n'), b = actual.split('\n');
    for (int i = 0; i < std::max(a.size(), b.size()); ++i) {
        const QByteArray x = i < a.size() ? a.at(i) : QByteArray(), y = i < b.size() ? b.at(i) : QByteArray();
        if (x != y) {
            ADD_FAILURE() << "line " << i + 1 << " differs:\n  expected: " << x.trimmed().toStdString()
                          << "\n  actual:   " << y.trimmed().toStdString();
            return;
        }
    }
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
