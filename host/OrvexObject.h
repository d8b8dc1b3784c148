#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/OrvexExport.h"

// A host object that carries named records.
//
// Store: a plain vector of (key, value, release) searched linearly. An object
// carries a handful of records (an internode at most seven), so a scan beats
// any hashing or tree, touches a cache line or two, and allocates nothing.
// Each record keeps a tag (the key's length, first and last byte in one
// word), so the scan rejects a record with one integer comparison; the bytes
// are compared only when the tags agree. Keys are short enough for the
// string's small-buffer form, so passing them by value allocates nothing
// either.
//
// Ownership: from addAdditionalData on, the object owns the value. The typed
// overloads remember how to delete it; the untyped form stores a value that
// the object never releases (the caller keeps ownership). A value is released
// when its record is removed, when another value replaces it (adding under a
// key the object already carries replaces the record, so that the new value
// is the one that getAdditionalData returns), or when the object dies.
class ORVEX_EXPORT OrvexObject {
 public:
  OrvexObject();
  virtual ~OrvexObject();
  OrvexObject(const OrvexObject&) = delete;
  OrvexObject& operator=(const OrvexObject&) = delete;

  void addAdditionalData(std::string key, float* value);
  void addAdditionalData(std::string key, int32_t* value);
  void addAdditionalData(std::string key, std::vector<float>* value);
  // Untyped: the object does not own the value.
  void addAdditionalData(std::string key, void* value);

  // The pointer exactly as stored, or null when there is no such record.
  void* getAdditionalData(std::string key) const;

  // Stores `value` in place of the record's earlier value, keeping the
  // record's release rule; the earlier value is released when it differs.
  // A key the object does not carry, or a null value, changes nothing: a
  // record never holds null.
  void modifyAdditionalData(std::string key, void* value);

  // Detaches the record and releases its value.
  void removeAdditionalData(std::string key);

  std::size_t additionalDataCount() const { return records_.size(); }

 private:
  using Release = void (*)(void*);
  struct Record {
    std::string key;
    uint64_t tag;
    void* value;
    Release release;
  };

  Record* find(const std::string& key);
  const Record* find(const std::string& key) const;
  void attach(std::string&& key, void* value, Release release);

  std::vector<Record> records_;
};
