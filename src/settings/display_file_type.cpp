/*
 * Settles on one program path, refuses it if it holds control characters, and only then writes the
 * registry keys, the MIME package and the desktop entry. The results are gathered into one flag.
 */
#include "settings/display_file_type.h"

#include <string>

#include "platform/process.h"
#include "platform/store.h"
#include "settings/registry.h"

namespace morva::settings {

using platform::Root;

bool RegisterDisplayFileType(const std::optional<std::filesystem::path>& program,
                             const platform::DesktopPaths& paths) {
  std::filesystem::path self;
  if (program && !program->empty()) {
    self = *program;
  } else if (auto own = platform::OwnExecutablePath()) {
    self = *own;
  } else {
    return false;
  }
  // The path goes into the line-based desktop entry, where a newline would start a line of its
  // own. Unsigned bytes let UTF-8 letters pass.
  for (unsigned char c : self.string()) {
    if (c < 0x20 || c == 0x7f) return false;
  }

  // Each call stands left of "&& ok", so the later steps still run after a failure.
  bool ok = SetKeyText(Root::ClassesRoot, ".MRV", "", "Morva");
  ok = SetKeyText(Root::ClassesRoot, ".MRV", "Content Type", kDisplayMimeType) && ok;
  ok = SetKeyText(Root::ClassesRoot, "Morva\\shell\\open\\command", "", "Morva.SCR /S %1") && ok;
  ok = SetKeyText(Root::ClassesRoot, "Morva\\DefaultIcon", "", self.string() + ",1") && ok;

  platform::MimeTypeInfo mime;
  mime.type = kDisplayMimeType;
  mime.comment = "Morva display";
  mime.glob = "*.mrv";
  mime.packageName = kMimePackageName;
  // BuildDisplayFile sets this section before the others.
  mime.magic = "[Header]";
  ok = platform::InstallMimeType(paths, mime) && ok;

  platform::DesktopEntry entry;
  entry.fileName = kDesktopFileName;
  entry.name = "Morva";
  entry.comment = "Show a Morva display";
  entry.program = self;
  entry.arguments = "/S %f";
  entry.mimeType = kDisplayMimeType;
  entry.noDisplay = true;
  ok = platform::InstallDesktopEntry(paths, entry) && ok;
  return ok;
}

}  // namespace morva::settings
