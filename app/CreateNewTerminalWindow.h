#pragma once

#include "terminal/WindowServices.h"

class TerminalWindow;

// The module's one piece that opens a window; the rest of GeneralModule lives in the core.
namespace GeneralModule {

// Opens a terminal window on services and lists it in their Window menu; null after an error.
TerminalWindow *CreateNewTerminalWindow(const WindowServices &services);

} // namespace GeneralModule
