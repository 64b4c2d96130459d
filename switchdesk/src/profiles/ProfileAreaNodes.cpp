// Registers the node classes of every switcher state area with the profile
// tree, one call per area's file.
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
