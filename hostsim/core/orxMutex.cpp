/*
 * Passes each call straight on to mutex_, adding no state.
 */
#include "host/orxMutex.h"

orxMutex::orxMutex() = default;
orxMutex::~orxMutex() = default;

void orxMutex::lock() { mutex_.lock(); }
void orxMutex::unlock() { mutex_.unlock(); }
bool orxMutex::try_lock() { return mutex_.try_lock(); }
