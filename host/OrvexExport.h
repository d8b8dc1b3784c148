#pragma once

// Symbols that cross the library boundary between the host libraries and
// plug-ins. Everything is built with hidden visibility; only what carries
// this mark is exported.
#define ORVEX_EXPORT __attribute__((visibility("default")))
// The host's calls that a plug-in's inner loops make: compiled into the
// caller, where the key the caller names folds into constants.
#define ORVEX_INLINE inline __attribute__((always_inline))
