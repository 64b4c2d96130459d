#include "ProfileAreaNodes.h"

#include "ProfileAudioNodes.h"
#include "ProfileMixEffectNodes.h"
#include "ProfileSourceNodes.h"

void registerSwitcherStateProfileNodes()
{
    registerMixEffectProfileNodes();
    registerSourceProfileNodes();
    registerAudioProfileNodes();
}
