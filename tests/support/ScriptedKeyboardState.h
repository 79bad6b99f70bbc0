/*
 * Reports the control and shift keys as the public fields say, both up by default.
 */
#pragma once

#include "core/KeyboardState.h"

class ScriptedKeyboardState : public KeyboardState {
public:
    bool controlDown() const override { return control; }
    bool shiftDown() const override { return shift; }

    bool control = false;
    bool shift = false;
};
