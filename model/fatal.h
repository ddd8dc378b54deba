// fatal: the one way the program ends on input it cannot use.
// Every failure that stops loading or start-up calls fatal_exit with the status that names the
// failing step. The real program exits; a test or fuzz build may install a hook that unwinds
// back to its harness instead. Messages are printed by the caller before the call.
#pragma once

using FatalHook = void (*)(int status);

[[noreturn]] void fatal_exit(int status); // Ends the process (or hands over to the hook) with status
void fatal_set_hook(FatalHook hook);      // nullptr restores the plain exit; the hook must not return
