// A developer's window on the switcher page alone, connected to the
// simulated switcher running in real time (until the main window shows the
// page): switcher_page_demo [address]
#include "APITypes.h"
#include "ProgramFont.h"
#include "SwitcherControlView.h"
#include "SwitcherFrameRate.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <QApplication>

#include <cstdio>

namespace {
class DemoFrameRate : public SwitcherFrameRate {
public:
    explicit DemoFrameRate(int rate) { applyFrameRate(rate); }
};

int framesPerSecond(QMXSwitcherVideoMode mode)
{
    switch (mode) {
    case qmxVideoModeNTSC: case qmxVideoModeNTSCAnamorphic: case qmxVideoMode720p5994: case qmxVideoMode1080i5994:
    case qmxVideoMode1080p2997: case qmxVideoMode1080p5994: case qmxVideoMode4K2997: case qmxVideoMode4K5994:
        return 30;
    case qmxVideoMode1080p2398: case qmxVideoMode1080p24: case qmxVideoMode4K2398: case qmxVideoMode4K24:
        return 24;
    default:
        return 25;
    }
}
} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    addProgramFonts();
    api::registerAllMetaTypes();
    CoInitialize(nullptr);
    qmxsim::Simulator::instance().setClockMode(qmxsim::ClockMode::FreeRunning);

    COMPtr<IQMXSwitcher> switcher;
    {
        COMPtr<IQMXSwitcherDiscovery> discovery;
        if (CoCreateInstance(CLSID_QMXSwitcherDiscovery, nullptr, CLSCTX_ALL, IID_IQMXSwitcherDiscovery,
                             discovery.releaseAndGetVoidAddressOf()) < 0) {
            std::fprintf(stderr, "the switcher SDK is not available\n");
            return 1;
        }
        const std::string address = argc > 1 ? argv[1] : qmxsim::Simulator::defaultAddress();
        BSTR text = com::allocBstrUtf8(address);
        QMXSwitcherConnectToFailure reason{};
        discovery->ConnectTo(text, switcher.releaseAndGetAddressOf(), &reason);
        SysFreeString(text);
        if (!switcher) {
            std::fprintf(stderr, "no switcher answers at %s\n", address.c_str());
            return 1;
        }
    }
    QMXSwitcherVideoMode mode{};
    switcher->GetVideoMode(&mode);
    DemoFrameRate rate(framesPerSecond(mode));

    SwitcherControlView view;
    view.setWindowTitle(QStringLiteral("Switcher page"));
    view.resize(1700, 980);
    view.show();
    view.setSwitcher(switcher.get());
    const int result = app.exec();
    view.setSwitcher(nullptr);
    switcher.release();
    CoUninitialize();
    return result;
}
