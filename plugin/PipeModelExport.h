#pragma once

// The plug-in is built with hidden visibility; only what carries this mark
// is seen by the host: the entry function and the classes it may name.
#define PIPEMODEL_EXPORT __attribute__((visibility("default")))
