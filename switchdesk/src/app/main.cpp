// Switchdesk's entry point: plugs the simulated capture card and encoder that
// the environment names, then runs the program.
#include "StartUp.h"
#include "SwitcherApplication.h"

#include "portavio/sim.h"
#include "qmxsdk/QMXSwitcherSim.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    keepFrameBuffersOutOfTheHeap();
    registerStartupMetaTypes();
    drawWidgetsWithoutOpenGL();
    SwitcherApplication app(argc, argv);
    // The capture hardware here is the simulated one: SWITCHDESK_SIM_CARD
    // names the card's model ("none" for no card); SWITCHDESK_SIM_ENCODER,
    // when set, plugs a simulated streaming encoder of that name as well
    // ("1" or an empty value for the default name, "none" for no encoder).
    portavio::sim::install();
    // The same control pipe pulls the switcher's network cable (its
    // connections end and it answers nothing) and plugs it back in (the
    // program, still trying, connects again).
    portavio::sim::addControlCommand("disconnect switcher", [] {
        qmxsim::DeviceControl device = qmxsim::Simulator::instance().device();
        device.setAnswering(false);
        device.disconnect();
        return true;
    });
    portavio::sim::addControlCommand("connect switcher", [] {
        qmxsim::Simulator::instance().device().setAnswering(true);
        return true;
    });
    const char* model = std::getenv("SWITCHDESK_SIM_CARD");
    if (!model || std::strcmp(model, "none") != 0) {
        portavio::sim::CardConfig card;
        card.modelName = model && *model ? model : "Portavio Capture";
        portavio::sim::plugCard(card);
    }
    const char* encoderName = std::getenv("SWITCHDESK_SIM_ENCODER");
    if (encoderName && std::strcmp(encoderName, "none") != 0) {
        portavio::sim::EncoderConfig encoder;
        if (*encoderName && std::strcmp(encoderName, "1") != 0)
            encoder.name = encoderName;
        // A take can begin only on a key unit, and the stream first syncs on
        // two of them: a key unit every fifth of a second (at the presets'
        // 50 pictures a second) keeps a take within that of the time between
        // Record and Stop, where one a second lost up to a second of it.
        encoder.keyInterval = 10;
        portavio::sim::plugEncoder(encoder);
    }
    return runSwitchdesk(app, &app);
}
