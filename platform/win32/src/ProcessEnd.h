// The end of a process as Windows has it: ExitProcess ends every other thread before the modules
// detach and lose their globals. A Linux exit destroys a module's globals while the other threads
// still run; here those threads stop for good where a library call passes into the system (a device
// control, a wait, a sleep), and the end waits for the threads amid library calls to get there.
// A thread inside such a call when the end begins runs on until it leaves the call or waits in it,
// so what these calls and their completions touch in this layer is never destroyed.
//
// Locks: a parked thread holds none of this layer's, and the library takes none of its own across
// these calls. One it does hold (a lock of the program taken around a library call) stays held for
// good: what runs later in the exit and needs it waits forever, as on Windows with a thread that
// ExitProcess ended while it held a critical section. A program's own exit handlers and static
// destructors run before this when the library was linked at start; for a module loaded with
// LoadLibrary and never freed they run after it, and must not wait for a thread parked here.
#pragma once

namespace win32 {

// The process's exit has reached its modules: from now on every other thread that enters or leaves
// a ParkAtProcessEnd span stops there for good (the process's end takes it). Waits, bounded, until
// each other thread that has made such a call sits in one or has ended. The first call does it;
// later ones, and those on the ending thread, return at once.
void BeginProcessEnd();

// Held by a call for its span. The thread holds no lock of this layer where it may stop: at the
// start, and at the end after every other local of the call is gone (declare it first).
class ParkAtProcessEnd {
public:
    ParkAtProcessEnd();
    ~ParkAtProcessEnd();
    ParkAtProcessEnd(const ParkAtProcessEnd&) = delete;
    ParkAtProcessEnd& operator=(const ParkAtProcessEnd&) = delete;
};

}  // namespace win32
