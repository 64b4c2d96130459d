#include "StartUp.h"
#include "SwitcherApplication.h"

int main(int argc, char** argv)
{
    registerStartupMetaTypes();
    SwitcherApplication app(argc, argv);
    return runSwitchdesk(app, &app);
}
