// Helpers of the audio page tests.
#pragma once

#include <Qt>

class VUFader;

namespace audiotest {
// Presses the fader's handle, drags it with real mouse events (carrying the
// modifiers) to where the slider reads sliderValue, and releases it.
void dragTo(VUFader* fader, int sliderValue, Qt::KeyboardModifiers modifiers);
} // namespace audiotest
