#pragma once
// The user's break (SIGINT, SIGTERM): noticed by a flag that long work checks at safe points.

namespace brilled {

// Installs handlers that only raise the flag; a second signal ends the process at once.
void install_interrupt_handlers();

// True once the user asked the process to stop.
bool interrupted();

// Raises Interrupted when the user asked the process to stop.
void throw_if_interrupted();

}  // namespace brilled
