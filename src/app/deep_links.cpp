#include "app/deep_links.h"

#include "app/effects.h"
#include "app/settings_store.h"
#include "app/settings_window.h"
#include "base/json_read.h"
#include "base/uuid.h"
#include "skins/catalog.h"

namespace wsp {

namespace {

constexpr std::string_view kScheme = "wisplet";
constexpr std::string_view kSkinHost = "skin";

}  // namespace

std::optional<std::string> skin_pack_of_link(const url::Url& link) {
  // The parser has lower-cased the scheme; this scheme's host keeps its case, and "SKIN" is not ours.
  if (link.scheme != kScheme || link.host != kSkinHost) return std::nullopt;
  std::string_view rest = link.path;
  while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
  auto id = parse_uuid(rest);
  if (!id) return std::nullopt;
  return skin_pack_id(*id);
}

ListenerId register_deep_link_listener(App& app) {
  return app.shell.listen(kDeepLinkEvent, [handle = app.handle()](const PageEvent& ev) {
    on_deep_link_urls(*handle, ev.payload);
  });
}

std::optional<std::vector<url::Url>> read_deep_link_payload(std::string_view payload) {
  // White space around the array is allowed, anything after it is not.
  auto list = read_json(payload);
  if (!list || !list->is_array()) return std::nullopt;
  std::vector<url::Url> links;
  for (const auto& item : *list) {
    if (!item.is_string()) return std::nullopt;
    auto link = url::parse(item.get_ref<const std::string&>());
    if (!link) return std::nullopt;
    links.push_back(std::move(*link));
  }
  return links;
}

void on_deep_link_urls(App& app, std::string_view payload) {
  auto links = read_deep_link_payload(payload);
  if (!links) return;
  for (const auto& link : *links) handle_deep_link_url(app, link);
}

void handle_deep_link_url(App& app, const url::Url& link) {
  auto pack = skin_pack_of_link(link);
  if (!pack) return;
  show_settings_window(app);
  if (pack_is_known(app, *pack)) select_pack_and_save(app, *pack);
}

void handle_start_deep_links(App& app) {
  auto links = app.shell.system().current_deep_links();
  if (!links) return;
  for (const auto& text : *links) {
    if (auto link = url::parse(text)) handle_deep_link_url(app, *link);
  }
}

void select_pack_and_save(App& app, const std::string& pack_id) {
  bool stored = change_settings(app, [&](Settings& s) {
    s.pack = pack_id;
    s.enabled = true;
  });
  if (stored) apply_saved_settings(app);
}

}  // namespace wsp
