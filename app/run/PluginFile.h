#pragma once

#include <string>

// Checks that the file at `path` is a whole shared object this process can
// load, before dlopen maps it: an ELF file of this process's class, byte
// order and machine, a shared object, every program header and every
// segment it maps within the file's size (dlopen maps a cut file past its
// end, and the first read there kills the process with SIGBUS). Returns an
// empty string when it is, else why not.
//
// What no look at the file can tell: a module whose constructors misbehave
// (crash, loop, end the process) does so inside dlopen.
std::string unloadablePluginFile(const std::string& path);
