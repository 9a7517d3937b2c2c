#include "support/test_app.h"

namespace wsp::test {

TestApp::TestApp() {
  shell.config_path = config();
  app = std::make_shared<App>(shell, AppSettings::defaults());
}

}  // namespace wsp::test
