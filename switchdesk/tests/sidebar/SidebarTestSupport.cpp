/*
 * Sets up what the sidebar widgets need once per run, with a frame rate of 25 if no converter
 * exists yet, and gathers Qt's messages about connections and invoked slots. WiringWarnings
 * installs a program-wide message handler that fills one static list, and report() turns each
 * entry into a test failure. Only one WiringWarnings should live at a time, since all share that
 * list.
 */
#include "SidebarTestSupport.h"

#include "APITypes.h"
#include "Artwork.h"
#include "ProgramFont.h"
#include "SwitcherFrameRate.h"

#include <QCoreApplication>

namespace sidebartest {

namespace {
class FixedFrameRate : public SwitcherFrameRate {
public:
    explicit FixedFrameRate(QObject* parent) : SwitcherFrameRate(parent) { applyFrameRate(25); }
};
} // namespace

void prepare()
{
    static const bool once = [] {
        api::registerAllMetaTypes();
        addProgramFonts();
        initWidgetArtwork();
        // The application owns it, so it goes when the run ends.
        if (!SwitcherFrameRate::instance())
            new FixedFrameRate(QCoreApplication::instance());
        return true;
    }();
    (void)once;
}

namespace {
QStringList* g_wiringMessages = nullptr;
void collectWiring(QtMsgType, const QMessageLogContext&, const QString& text)
{
    if (g_wiringMessages &&
        (text.contains(QLatin1String("QObject::")) || text.contains(QLatin1String("QMetaObject::"))))
        g_wiringMessages->append(text);
}
QStringList g_wiringStore;
} // namespace

WiringWarnings::WiringWarnings()
{
    g_wiringStore.clear();
    g_wiringMessages = &g_wiringStore;
    m_previous = qInstallMessageHandler(collectWiring);
}

WiringWarnings::~WiringWarnings()
{
    qInstallMessageHandler(m_previous);
    g_wiringMessages = nullptr;
}

void WiringWarnings::report()
{
    for (const QString& m : qAsConst(g_wiringStore))
        ADD_FAILURE() << m.toStdString();
    // Emptying the list keeps a second call from reporting the same messages again.
    g_wiringStore.clear();
}

} // namespace sidebartest
