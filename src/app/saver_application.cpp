#include "app/saver_application.h"

#include <cstdlib>
#include <optional>
#include <string>

namespace morva::app {

namespace {

// A variable of the environment for the making of the application object
// only.
class StartUpVariable {
 public:
  StartUpVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~StartUpVariable() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }
  StartUpVariable(const StartUpVariable&) = delete;
  StartUpVariable& operator=(const StartUpVariable&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace

std::unique_ptr<QGuiApplication> MakeSaverApplication(int& argc, char** argv) {
  // The saver shows no widget, and composes no text: an input method (ibus
  // asks its daemon over D-Bus) would only stand between a key and its hot
  // key. The platform theme stays: the overlay writes in its font.
  const StartUpVariable noInputMethod("QT_IM_MODULE", "none");
  return std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace morva::app
