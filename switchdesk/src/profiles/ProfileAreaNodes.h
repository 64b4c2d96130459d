// Registration of the node classes of the switcher's state areas (mix-effect
// blocks, downstream keys, colour generators, aux outputs, settings, audio
// mixer, media players, super source and camera control) with the profile
// tree. Called once at start-up; trees made afterwards carry those areas.
#pragma once

void registerSwitcherStateProfileNodes();
