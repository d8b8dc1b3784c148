#pragma once

// SIGINT, SIGTERM and SIGHUP stop a run between two steps: the first one
// only raises a flag that the run checks at the end of each step; a second
// one removes the temporaries of the outputs at once and ends the process
// with 128 + the signal number.

namespace interrupt {

// Installs the handlers; call once, before any output is opened.
void install();

// The number of the first stop signal received, or 0.
int received();

// The signal's usual name ("SIGINT").
const char* signalName(int signal);

// Temporaries that a second signal removes. A slot is a small index, or -1
// when the list is full (the temporary then goes only with the normal
// clean-up). The path must stay valid until released.
int keepTemporary(const char* path);
void releaseTemporary(int slot);
// Folders that a second signal removes when, its temporaries gone, they are
// empty; slots as above.
int keepFolder(const char* path);
void releaseFolder(int slot);
// In a process forked from the one that listed them: those temporaries and
// folders are its parent's, which a signal to the child must not remove.
void forgetAll();

}  // namespace interrupt
