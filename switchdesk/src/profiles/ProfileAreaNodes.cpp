#include "ProfileAreaNodes.h"

#include "ProfileMixEffectNodes.h"

void registerSwitcherStateProfileNodes()
{
    registerMixEffectProfileNodes();
}
