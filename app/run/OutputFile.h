#pragma once

#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

// An output file written under a temporary name beside its final one and
// renamed into place by commit(); until then, and when the run fails or is
// interrupted, the final name is left untouched and the temporary removed.
class OutputFile {
 public:
  // Throws std::runtime_error naming the path when it cannot be created.
  explicit OutputFile(std::string path);
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::ostream& stream() { return out_; }
  const std::string& path() const { return path_; }
  const std::string& temporary() const { return temporary_; }
  // Flushes, syncs and closes the temporary file; throws std::runtime_error
  // with the system's reason ("No space left on device") when any write
  // failed. Every output is finished before any is committed, so a failure
  // leaves no partial set behind.
  void finish();
  // Renames the finished file into place; throws std::runtime_error.
  void commit();

 private:
  class Buffer;
  std::string path_;
  std::string temporary_;
  int fd_ = -1;
  int slot_ = -1;  // in the interrupt handler's list of temporaries
  std::unique_ptr<Buffer> buffer_;
  std::ostream out_;
  bool committed_ = false;
};
