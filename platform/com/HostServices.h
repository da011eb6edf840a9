#pragma once
// Services the host program hands to the component libraries it loads. Each component
// library links its own copy of the static libraries above this runtime, so what the
// program installs in them stays invisible to the library; this runtime exists once per
// process, so a slot kept here is seen by all of them.

// The service stored under Name, or nullptr. Names are the service's interface name.
void* GetHostService(const char* Name);
// Stores Service (nullptr clears the slot) and returns what was stored before.
void* SetHostService(const char* Name, void* Service);
