#include "shell/gtk/page_listeners.h"

#include <gtest/gtest.h>

namespace wsp::test {
namespace {

using namespace wsp::gtk;

TEST(PageListeners, EventsReachListenersByTargetAndName) {
  PageListeners l;
  l.add(1, "wsp:cursor", std::string("overlay"));
  l.add(2, "wsp:cursor", std::nullopt);
  l.add(3, "wsp:cursor", std::string("overlay-1"));
  l.add(4, "wsp:pack", std::string("overlay"));
  struct Case {
    EventTarget to;
    const char* event;
    std::vector<std::uint64_t> ids;
  } cases[] = {
      {EventTarget::any(), "wsp:cursor", {1, 2, 3}},
      {EventTarget::to_label("overlay"), "wsp:cursor", {1, 2}},
      {EventTarget::to_label("overlay-1"), "wsp:cursor", {2, 3}},
      {EventTarget::to_label("settings"), "wsp:cursor", {2}},
      {EventTarget::to_label("overlay"), "wsp:pack", {4}},
      {EventTarget::to_label("overlay-1"), "wsp:pack", {}},
      {EventTarget::any(), "wsp:nothing", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(l.reached(c.to, c.event), c.ids) << c.event << " to " << (c.to.all ? "*" : c.to.label);
  }
  l.remove(2);
  EXPECT_EQ(l.reached(EventTarget::to_label("settings"), "wsp:cursor"), std::vector<std::uint64_t>{});
}

TEST(PageListeners, ReachedKeepsRegistrationOrderAndReplacesById) {
  PageListeners l;
  l.add(9, "e", std::nullopt);
  l.add(3, "e", std::nullopt);
  l.add(5, "e", std::nullopt);
  EXPECT_EQ(l.reached(EventTarget::any(), "e"), (std::vector<std::uint64_t>{9, 3, 5}));
  l.add(9, "other", std::nullopt);  // same id again: the old registration is gone
  EXPECT_EQ(l.reached(EventTarget::any(), "e"), (std::vector<std::uint64_t>{3, 5}));
  EXPECT_EQ(l.reached(EventTarget::any(), "other"), std::vector<std::uint64_t>{9});
}

TEST(DeliveryScript, QuotesTheNameAndCarriesPayloadAndIds) {
  EXPECT_EQ(delivery_script("wsp:pack", "\"gun\"", {1, 7}), "window.__wspBus&&__wspBus.d(\"wsp:pack\",\"gun\",[1,7]);\n");
  // Payload text from native JSON values: invalid UTF-8 cannot break out of the string.
  std::string bad = payload_text(Json(std::string("a\xff\")//")));
  EXPECT_EQ(Json::parse(bad).get<std::string>(), "a\xEF\xBF\xBD\")//");
  EXPECT_EQ(payload_text(Json{{"x", 1}, {"y", 2.5}}), "{\"x\":1,\"y\":2.5}");
}

}  // namespace
}  // namespace wsp::test
