#pragma once

// The subscriber base lives with its registry: each needs the other.
#include "framework/notifier.h"
