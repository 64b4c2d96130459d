#include "ProfileAreaNodes.h"

#include "ProfileAudioNodes.h"
#include "ProfileCameraNodes.h"
#include "ProfileMixEffectNodes.h"
#include "ProfileSettingsNodes.h"
#include "ProfileSourceNodes.h"

void registerSwitcherStateProfileNodes()
{
    registerMixEffectProfileNodes();
    registerSourceProfileNodes();
    registerSettingsProfileNodes();
    registerAudioProfileNodes();
    registerCameraProfileNodes();
}
