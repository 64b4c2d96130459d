#include "StartUp.h"
#include "SwitcherApplication.h"

#include "portavio/sim.h"

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    keepFrameBuffersOutOfTheHeap();
    registerStartupMetaTypes();
    SwitcherApplication app(argc, argv);
    // The capture hardware here is the simulated one: SWITCHDESK_SIM_CARD
    // names the card's model ("none" for no card).
    portavio::sim::install();
    const char* model = std::getenv("SWITCHDESK_SIM_CARD");
    if (!model || std::strcmp(model, "none") != 0) {
        portavio::sim::CardConfig card;
        card.modelName = model && *model ? model : "Portavio Capture";
        portavio::sim::plugCard(card);
    }
    return runSwitchdesk(app, &app);
}
