/*
 * Reads a plug-in file's ELF headers without mapping it and gives the first reason why this
 * process could not load it, or an empty string. The checks run from the identification bytes to
 * the machine, the type, the header tables and then the segments, and they build on one another:
 * the multi-byte fields are read only once the class and byte order that give them meaning are
 * known to fit. The constants at the top describe the process itself and are fixed when it is
 * built.
 */
#include "app/run/PluginFile.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

#if defined(__x86_64__)
constexpr std::uint16_t kMachine = EM_X86_64;
#elif defined(__aarch64__)
constexpr std::uint16_t kMachine = EM_AARCH64;
#elif defined(__i386__)
constexpr std::uint16_t kMachine = EM_386;
#elif defined(__arm__)
constexpr std::uint16_t kMachine = EM_ARM;
#elif defined(__powerpc64__)
constexpr std::uint16_t kMachine = EM_PPC64;
#elif defined(__riscv)
constexpr std::uint16_t kMachine = EM_RISCV;
#elif defined(__s390x__)
constexpr std::uint16_t kMachine = EM_S390;
#else
#error "the ELF machine of this processor is not known here"
#endif

// The pointer size decides the class, as it also decides which header structures ElfW names below.
constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr unsigned char kByteOrder = ELFDATA2LSB;
#else
constexpr unsigned char kByteOrder = ELFDATA2MSB;
#endif

// Closes the descriptor on every return path; -1 means that nothing was opened.
struct File {
  int fd = -1;
  ~File() {
    if (fd >= 0) ::close(fd);
  }
};

// Reads exactly `size` bytes at `offset`.
bool readAt(int fd, void* out, std::size_t size, std::uint64_t offset) {
  auto* bytes = static_cast<unsigned char*>(out);
  while (size > 0) {
    const ssize_t n = ::pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A return of 0 is the end of the file, so a file shorter than offset + size fails here.
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<std::size_t>(n);
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

// offset + count * size <= limit, without overflow.
bool within(std::uint64_t offset, std::uint64_t count, std::uint64_t size, std::uint64_t limit) {
  if (offset > limit) return false;
  // Dividing keeps the product from overflowing. With offset 100, count 3, size 56 and limit 250,
  // 150 / 56 gives 2, and 3 entries do not fit.
  return size == 0 || count <= (limit - offset) / size;
}

std::string machineName(std::uint16_t machine) {
  switch (machine) {
    case EM_X86_64: return "x86-64";
    case EM_AARCH64: return "AArch64";
    case EM_386: return "x86 (32-bit)";
    case EM_ARM: return "ARM (32-bit)";
    case EM_PPC64: return "POWER (64-bit)";
    case EM_RISCV: return "RISC-V";
    case EM_S390: return "s390";
    default: return "machine " + std::to_string(machine);
  }
}

}  // namespace

std::string unloadablePluginFile(const std::string& path) {
  File file;
  // Without blocking: a FIFO with no writer would wait forever.
  file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (file.fd < 0) return std::strerror(errno);
  struct stat info;
  if (::fstat(file.fd, &info) != 0) return std::strerror(errno);
  if (!S_ISREG(info.st_mode)) return "not a regular file";
  const auto size = static_cast<std::uint64_t>(info.st_size);

  ElfW(Ehdr) header;
  unsigned char ident[EI_NIDENT] = {};
  if (!readAt(file.fd, ident, sizeof ident, 0) || std::memcmp(ident, ELFMAG, SELFMAG) != 0) {
    return "not a shared library (no ELF header)";
  }
  if (ident[EI_CLASS] != kClass) {
    return std::string("a ") + (ident[EI_CLASS] == ELFCLASS64 ? "64" : "32") + "-bit library, and this program is " +
           (kClass == ELFCLASS64 ? "64" : "32") + "-bit";
  }
  if (ident[EI_DATA] != kByteOrder) return "a library of the other byte order";
  // Only now is the class known to match, so that the full header has this structure's size and
  // layout.
  if (!readAt(file.fd, &header, sizeof header, 0)) return "cut short: the file ends inside its ELF header";
  if (header.e_machine != kMachine) {
    return "a library for " + machineName(header.e_machine) + ", and this program runs on " + machineName(kMachine);
  }
  if (header.e_type != ET_DYN) return "not a shared library (an ELF file of another type)";
  if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0) return "malformed: bad program headers";
  if (!within(header.e_phoff, header.e_phnum, sizeof(ElfW(Phdr)), size)) {
    return "cut short: " + std::to_string(size) + " bytes, and its program headers lie past the end";
  }
  // An offset of 0 means that the file has no section headers, which is allowed.
  if (header.e_shoff != 0 && !within(header.e_shoff, header.e_shnum, header.e_shentsize, size)) {
    return "cut short: " + std::to_string(size) + " bytes, and its section headers lie past the end";
  }
  for (std::uint16_t i = 0; i < header.e_phnum; ++i) {
    ElfW(Phdr) segment;
    if (!readAt(file.fd, &segment, sizeof segment, header.e_phoff + i * sizeof segment)) {
      return "cannot read its program headers";
    }
    if (segment.p_type != PT_LOAD && segment.p_type != PT_DYNAMIC) continue;
    // The size in the file counts, not the size in memory: the rest of a segment, such as zeroed
    // data, is filled in by the loader and need not be in the file.
    if (!within(segment.p_offset, 1, segment.p_filesz, size)) {
      return "cut short: " + std::to_string(size) + " bytes, and a segment it maps ends at byte " +
             std::to_string(static_cast<std::uint64_t>(segment.p_offset) + segment.p_filesz);
    }
  }
  return "";
}
