#pragma once

// The modifier keys as they are held right now.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual bool controlDown() const = 0;
    virtual bool shiftDown() const = 0;
};
