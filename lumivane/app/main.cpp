// Lumivane: scopes and error logging for one capture input, in one window.
// Here the capture card is the simulated one: LUMIVANE_SIM_CARD names its
// model ("none" for no card), LUMIVANE_SIM_MODE the four-character code of
// the signal on its input (for example Hp50).
#include "LumivaneApp.h"
#include "ScopeEngine.h"

#include "portavio/sim.h"
#include "termsignals/TerminationSignals.h"
#include "wholefile/WholeFile.h"

#include <QApplication>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    // An error log or a saved file that meets the file-size limit fails and says
    // so; the program is not ended at the limit.
    wholefile::failWritesPastTheSizeLimit();
    prepareOpenGLFormat();
    QApplication app(argc, argv);
    portavio::sim::install();
    portavio::sim::DeviceId card = -1;
    const char* model = std::getenv("LUMIVANE_SIM_CARD");
    if (!model || std::strcmp(model, "none") != 0) {
        portavio::sim::CardConfig config;
        if (model && *model)
            config.modelName = model;
        card = portavio::sim::plugCard(config);
    }
    // The signal on the input, once capture runs: format detection follows it.
    int code = runLumivane([card](ScopeFrameWindow&) {
        const char* mode = std::getenv("LUMIVANE_SIM_MODE");
        if (card < 0 || !mode || std::strlen(mode) != 4)
            return;
        auto byte = [mode](int i) { return std::uint32_t(static_cast<unsigned char>(mode[i])); };
        portavio::sim::changeSignal(card, byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3));
    });
    // Ended by a signal: everything is put back, so it takes its course now.
    termsignals::endAsSignalled();
    return code;
}
