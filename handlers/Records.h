#pragma once

#include <memory>
#include <utility>

#include "handlers/RecordKeys.h"
#include "host/OrvexObject.h"

// Typed access to the growth records. The keys fit a string's small buffer,
// so a lookup allocates nothing.

// The record's value, or null when the holder has none.
template <class T>
T* findRecord(const OrvexObject* holder, RecordKey<T> key) {
  return static_cast<T*>(holder->getAdditionalData(key.string()));
}

// Allocates a value and hands it to the holder, which owns it from now on.
template <class T>
T* attachRecord(OrvexObject* holder, RecordKey<T> key, T initial) {
  // Held until the holder has taken it, so that a failing add leaks nothing.
  auto value = std::make_unique<T>(std::move(initial));
  holder->addAdditionalData(key.string(), value.get());
  return value.release();
}

// The existing record, or a new one holding `initial`.
template <class T>
T* findOrAttachRecord(OrvexObject* holder, RecordKey<T> key, T initial) {
  if (T* value = findRecord(holder, key)) return value;
  return attachRecord(holder, key, std::move(initial));
}

// Hands a value changed in place back to its record.
template <class T>
void storeBack(OrvexObject* holder, RecordKey<T> key, T* value) {
  holder->modifyAdditionalData(key.string(), value);
}
