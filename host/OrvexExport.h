#pragma once

// Symbols that cross the library boundary between the host libraries and
// plug-ins. Everything is built with hidden visibility; only what carries
// this mark is exported.
#define ORVEX_EXPORT __attribute__((visibility("default")))
