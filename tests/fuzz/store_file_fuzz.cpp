// The settings store's files: what reads is written back in the saved form,
// and that form reads back to itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "platform/store.h"

using namespace morva::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (Root root : {Root::CurrentUser, Root::LocalMachine, Root::ClassesRoot}) {
    std::string why;
    const auto once = RewriteStoreText(text, root, &why);
    if (!once) {
      FUZZ_CHECK(!why.empty());
      continue;
    }
    const auto twice = RewriteStoreText(*once, root, &why);
    FUZZ_CHECK(twice);
    FUZZ_CHECK(*twice == *once);
  }
  return 0;
}
