/*
 * Picks the next picture matching a file pattern and loads it. PickImageFile lists the matches,
 * drops names no loader reads and moves a process-wide index; LoadNextImage then sends the path to
 * the bitmap loader or to the registered decoders. The position is kept as a number, not a name,
 * so files added or removed between calls can change which comes next.
 */
#include "image/picture_files.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <vector>

#include "engine/rand.h"
#include "image/import.h"
#include "platform/filematch.h"

namespace morva::image {

namespace {

// Relaxed access is enough because no other data is published through this number.
std::atomic<int32_t> g_pick_index{0};

bool EndsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

// Extensions, lower case without the dot, that the bitmap loader or a
// listed decoder reads.
std::vector<std::string> ReadableExtensions() {
  std::vector<std::string> out = {"bmp", "dib", "rle"};
  // Lowered here because Readable looks for an exact match with a lowered extension.
  for (const std::string& e : DecoderExtensions()) out.push_back(Lower(e));
  return out;
}

bool Readable(const std::string& name, const std::vector<std::string>& extensions) {
  const std::string ext = FindExtension(name);
  if (ext.size() < 2) return false;
  const std::string bare = Lower(ext.substr(1));
  return std::find(extensions.begin(), extensions.end(), bare) != extensions.end();
}

}  // namespace

int32_t PickIndex() { return g_pick_index.load(std::memory_order_relaxed); }
void SetPickIndex(int32_t index) { g_pick_index.store(index, std::memory_order_relaxed); }

bool PickImageFile(const std::string& spec, bool random_order, std::string* path) {
  if (!path) return false;
  const std::filesystem::path full(spec);
  auto names = platform::ListMatchingFiles(full);
  if (!names) return false;
  // A file no loader reads could only show nothing for a whole Duration.
  const std::vector<std::string> extensions = ReadableExtensions();
  std::erase_if(*names, [&](const std::string& n) { return !Readable(n, extensions); });
  if (names->empty()) return false;
  const int64_t n = int64_t(names->size());
  // Widened before adding, so an index of INT32_MAX does not overflow.
  const int64_t base = random_order ? int64_t(engine::Rand()) : int64_t(PickIndex()) + 1;
  // The second modulo brings negative values into range: with 5 files, -1 gives 4, and 5 wraps to
  // 0.
  const int64_t k = ((base % n) + n) % n;
  // Random picks are stored too, so switching to sequential order continues from the last picture
  // chosen.
  SetPickIndex(int32_t(k));
  std::string folder = full.parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  *path = folder + (*names)[size_t(k)];
  return true;
}

std::optional<Dib> LoadNextImage(const std::string& spec, bool random_order) {
  std::string path;
  if (!PickImageFile(spec, random_order, &path)) return std::nullopt;
  const std::string lower = Lower(path);
  // These extensions go to the bitmap loader even if a registered decoder also lists them.
  if (EndsWith(lower, ".bmp") || EndsWith(lower, ".dib") || EndsWith(lower, ".rle"))
    return ReadBitmapFile(path).dib;
  const auto packed = ImportPicture(path);
  // The index has already moved, so in sequential order a picture that fails to import does not
  // block the next call.
  if (!packed) return std::nullopt;
  return DibFromPackedPicture(packed->bytes);
}

}  // namespace morva::image
