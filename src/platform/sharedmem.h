// A named block of memory shared between processes. It lives while any
// process has it mapped: the first opener after everyone let go (or crashed)
// gets a fresh, zeroed block and is told it created it. A block or lock file
// owned by another user is refused, never joined or replaced.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace morva::platform {

inline constexpr const char kSharedBlockName[] = "/MVSCCDNPSharedFileMappingQXRT";
inline constexpr size_t kSharedBlockSize = 1046;

// This user's block: kSharedBlockName, "-" and the user id, since a block is
// one user's and several users share a machine. The MORVA_SHM_NAME
// environment variable, when set, names another (a leading "/" is added when
// it lacks one).
std::string SharedBlockName();

class SharedMemory {
 public:
  enum class Status {
    kCreated,    // this call made the block: it is all zeros
    kOpened,     // joined a block other mappers hold
    kWrongSize,  // others hold a block of another size (see actual_size)
    kFailed,
  };
  struct Opened {
    Status status = Status::kFailed;
    std::unique_ptr<SharedMemory> block;  // set for kCreated and kOpened
    size_t actual_size = 0;               // the existing block's size for kWrongSize
    std::string error;                    // for kFailed and kWrongSize
  };

  // `name`: "/" then up to 250 characters, none of them "/". `size` > 0.
  [[nodiscard]] static Opened Open(std::string_view name, size_t size);

  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  uint8_t* Data() { return data_; }
  const uint8_t* Data() const { return data_; }
  size_t Size() const { return size_; }
  const std::string& Name() const { return name_; }
  // Whether any other handle, in this process or another, maps the block
  // now: counts a crashed process left in the block cannot say so. True
  // when it cannot be told.
  [[nodiscard]] bool OthersMapping() const;

 private:
  SharedMemory(std::string name, std::string lock_path, int lock_fd, uint8_t* data, size_t size)
      : name_(std::move(name)),
        lock_path_(std::move(lock_path)),
        lock_fd_(lock_fd),
        data_(data),
        size_(size) {}
  std::string name_;
  std::string lock_path_;
  int lock_fd_;
  uint8_t* data_;
  size_t size_;
};

}  // namespace morva::platform
