/*
 * Wraps the POSIX loader: Open turns a file name into an owned library or an error text, and
 * Symbol looks up addresses in it. The handle is closed with the object, so pointers from Symbol
 * must not be used after that.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>

namespace morva::platform {

namespace {

std::string LoaderError(const std::string& file) {
  const char* e = ::dlerror();
  std::string text = e ? e : "unknown error";
  // The loader usually names the file itself; make sure the message does.
  if (text.find(file) == std::string::npos) text = file + ": " + text;
  return text;
}

}  // namespace

DynamicLibrary::Opened DynamicLibrary::Open(const std::filesystem::path& file) {
  Opened out;
  const std::string name = file.string();
  // c_str() would end at an embedded NUL, and the loader would then look for a shorter, different
  // name.
  if (name.empty() || name.find('\0') != std::string::npos) {
    out.error = "invalid library file name";
    return out;
  }
  ::dlerror();
  void* handle = ::dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    out.error = LoaderError(name);
    return out;
  }
  // The constructor is private, so make_unique could not call it.
  out.library.reset(new DynamicLibrary(handle, file));
  return out;
}

DynamicLibrary::~DynamicLibrary() { ::dlclose(handle_); }

void* DynamicLibrary::Symbol(const std::string& name, std::string* error) const {
  if (name.empty() || name.find('\0') != std::string::npos) {
    if (error) *error = "invalid symbol name";
    return nullptr;
  }
  ::dlerror();
  void* p = ::dlsym(handle_, name.c_str());
  if (!p && error) {
    // A symbol's value can itself be null; dlerror, emptied before the lookup, tells that apart
    // from a missing symbol.
    const char* e = ::dlerror();
    *error = e ? e : (file_.string() + ": " + name + " is null");
  }
  return p;
}

}  // namespace morva::platform
