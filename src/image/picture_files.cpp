#include "image/picture_files.h"

#include <atomic>
#include <filesystem>

#include "engine/rand.h"
#include "image/import.h"
#include "platform/filematch.h"

namespace morva::image {

namespace {

std::atomic<int32_t> g_pick_index{0};

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int32_t PickIndex() { return g_pick_index.load(std::memory_order_relaxed); }
void SetPickIndex(int32_t index) { g_pick_index.store(index, std::memory_order_relaxed); }

bool PickImageFile(const std::string& spec, bool random_order, std::string* path) {
  if (!path) return false;
  const std::filesystem::path full(spec);
  const auto names = platform::ListMatchingFiles(full);
  if (!names || names->empty()) return false;
  const int64_t n = int64_t(names->size());
  const int64_t base = random_order ? int64_t(engine::Rand()) : int64_t(PickIndex()) + 1;
  const int64_t k = ((base % n) + n) % n;
  SetPickIndex(int32_t(k));
  std::string folder = full.parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  *path = folder + (*names)[size_t(k)];
  return true;
}

std::optional<Dib> LoadNextImage(const std::string& spec, bool random_order) {
  std::string path;
  if (!PickImageFile(spec, random_order, &path)) return std::nullopt;
  std::string lower = path;
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  if (EndsWith(lower, ".bmp") || EndsWith(lower, ".dib") || EndsWith(lower, ".rle"))
    return ReadBitmapFile(path).dib;
  const auto packed = ImportPicture(path);
  if (!packed) return std::nullopt;
  return DibFromPackedPicture(packed->bytes);
}

}  // namespace morva::image
