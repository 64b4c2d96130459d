// Setupwell: the setup and firmware utility for the switchers, control
// panels and the GPI/tally box attached by USB (simulated devices, chosen by
// SETUPWELL_SIM_SCENARIO).
#include "app/Scenario.h"
#include "termsignals/TerminationSignals.h"
#include "ui/Fonts.h"
#include "ui/MainWindow.h"
#include "wholefile/WholeFile.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // A firmware file or a saved file that meets the file-size limit fails and says
    // so; the program is not ended at the limit.
    wholefile::failWritesPastTheSizeLimit();
    QApplication app(argc, argv);
    registerSetupwellFonts();
    QApplication::setFont(makeScaledFont(QStringLiteral("QMX Open Sans"), 12, QFont::Normal, false));

    setupwell::SimScenario scenario;
    scenario.loadFromEnvironment();

    // A termination signal closes the window as its user would: an apply or
    // an update under way is waited for, and its outcome told, first.
    termsignals::watch();
    auto* window = new MainWindow;
    window->show();
    termsignals::whenCaught(window, [window](int) { window->close(); });
    const int rc = app.exec();
    delete window;
    termsignals::endAsSignalled();
    return rc;
}
