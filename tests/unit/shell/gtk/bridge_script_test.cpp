#include "shell/gtk/bridge_script.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace wsp::test {
namespace {

using namespace wsp::gtk;

TEST(BridgeScript, TheFileCalledWithTheLabelAsAStringLiteral) {
  std::ifstream in(std::string(WSP_TEST_SOURCE_ROOT) + "/src/shell/gtk/bridge.js", std::ios::binary);
  std::ostringstream file;
  file << in.rdbuf();
  ASSERT_FALSE(file.str().empty());
  // The page tests run the same file; the backend only appends the call.
  EXPECT_EQ(bridge_script("overlay-1"), file.str() + "(\"overlay-1\");\n");
  EXPECT_EQ(bridge_script("a\"b</script>\xff"), file.str() + "(\"a\\\"b</script>\\ufffd\");\n");
  EXPECT_EQ(bridge_script("overlay", true), file.str() + "(\"overlay\", true);\n");  // a window that carries the cursor
}

}  // namespace
}  // namespace wsp::test
