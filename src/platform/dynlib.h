// Shared libraries loaded at run time: plug-ins and optional system
// libraries the program works without.
#pragma once
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <type_traits>

namespace morva::platform {

class DynamicLibrary {
 public:
  struct Opened {
    std::unique_ptr<DynamicLibrary> library;  // null on failure
    std::string error;                        // names the file and the loader's reason
  };

  // Binds every symbol at once and keeps them out of the global namespace,
  // so a plug-in that lacks something fails here and plug-ins cannot clash.
  // A name without "/" is looked up on the loader's search path ("libXrandr.so.2").
  [[nodiscard]] static Opened Open(const std::filesystem::path& file);

  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // The address of an exported symbol; nullptr when it is missing (the
  // loader's reason goes to `error` when given).
  [[nodiscard]] void* Symbol(const std::string& name, std::string* error = nullptr) const;

  // An exported function as a typed pointer, e.g. Function<int(int)>("Init").
  template <typename Fn>
  [[nodiscard]] Fn* Function(const std::string& name, std::string* error = nullptr) const {
    static_assert(std::is_function_v<Fn>);
    void* p = Symbol(name, error);
    Fn* f = nullptr;
    static_assert(sizeof f == sizeof p);
    std::memcpy(&f, &p, sizeof f);
    return f;
  }

  const std::filesystem::path& File() const { return file_; }

 private:
  DynamicLibrary(void* handle, std::filesystem::path file)
      : handle_(handle), file_(std::move(file)) {}
  void* handle_;
  std::filesystem::path file_;
};

}  // namespace morva::platform
