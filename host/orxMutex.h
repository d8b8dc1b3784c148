#pragma once

#include <mutex>

#include "host/OrvexExport.h"

// The mutex that every notification registry carries. No registry operation
// locks it; parties that share a registry between threads lock it around
// their own use.
class ORVEX_EXPORT orxMutex {
 public:
  orxMutex();
  ~orxMutex();
  orxMutex(const orxMutex&) = delete;
  orxMutex& operator=(const orxMutex&) = delete;

  void lock();
  void unlock();
  bool try_lock();

 private:
  std::mutex mutex_;
};
