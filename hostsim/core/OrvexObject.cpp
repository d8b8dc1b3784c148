#include "host/OrvexObject.h"

#include <cstring>
#include <utility>

namespace {

template <class V>
void releaseAs(void* value) {
  delete static_cast<V*>(value);
}

bool sameBytes(const std::string& a, const std::string& b) {
  return std::memcmp(a.data(), b.data(), a.size()) == 0;
}

uint64_t tagOf(const std::string& key) {
  if (key.empty()) return 0;
  const auto first = static_cast<unsigned char>(key.front());
  const auto last = static_cast<unsigned char>(key.back());
  return static_cast<uint64_t>(key.size()) | static_cast<uint64_t>(first) << 32 |
         static_cast<uint64_t>(last) << 40;
}

}  // namespace

OrvexObject::OrvexObject() = default;

OrvexObject::~OrvexObject() {
  for (Record& r : records_) {
    if (r.release) r.release(r.value);
  }
}

void OrvexObject::addAdditionalData(std::string key, float* value) {
  attach(std::move(key), value, &releaseAs<float>);
}

void OrvexObject::addAdditionalData(std::string key, int32_t* value) {
  attach(std::move(key), value, &releaseAs<int32_t>);
}

void OrvexObject::addAdditionalData(std::string key, std::vector<float>* value) {
  attach(std::move(key), value, &releaseAs<std::vector<float>>);
}

void OrvexObject::addAdditionalData(std::string key, void* value) {
  attach(std::move(key), value, nullptr);
}

void* OrvexObject::getAdditionalData(std::string key) const {
  const Record* r = find(key);
  return r ? r->value : nullptr;
}

void OrvexObject::modifyAdditionalData(std::string key, void* value) {
  Record* r = find(key);
  if (!r || !value || value == r->value) return;
  if (r->release) r->release(r->value);
  r->value = value;
}

void OrvexObject::removeAdditionalData(std::string key) {
  Record* r = find(key);
  if (!r) return;
  Release release = r->release;
  void* value = r->value;
  records_.erase(records_.begin() + (r - records_.data()));
  if (release) release(value);
}

OrvexObject::Record* OrvexObject::find(const std::string& key) {
  return const_cast<Record*>(static_cast<const OrvexObject*>(this)->find(key));
}

const OrvexObject::Record* OrvexObject::find(const std::string& key) const {
  const uint64_t tag = tagOf(key);
  for (const Record& r : records_) {
    if (r.tag == tag && sameBytes(r.key, key)) return &r;
  }
  return nullptr;
}

void OrvexObject::attach(std::string&& key, void* value, Release release) {
  Record* r = find(key);
  if (!value) {
    // A record never holds null: adding null leaves the key without a record,
    // which is what getAdditionalData then reports.
    if (r) removeAdditionalData(std::move(key));
    return;
  }
  if (r) {
    // The new value replaces the record, with the new ownership rule.
    if (r->value != value && r->release) r->release(r->value);
    r->value = value;
    r->release = release;
    return;
  }
  const uint64_t tag = tagOf(key);
  records_.push_back(Record{std::move(key), tag, value, release});
}
