#pragma once

class MenuHandlers;

// A top-level window that answers items of the shared menu bar while it is in front.
class MenuBarClient {
public:
    virtual ~MenuBarClient() = default;
    virtual const MenuHandlers &menuHandlers() const = 0;
    // Enables this window's items; runs each time the menu bar opens and before
    // a shortcut acts.
    virtual void menuBarSelected() = 0;
};
