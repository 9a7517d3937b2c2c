#pragma once
// Links of the program's own scheme: "wisplet://skin/<uuid>" brings up the settings window and, when
// that skin is installed, selects it and switches the effects on. Every other link is ignored.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "url/whatwg.h"

namespace wsp {

inline constexpr const char* kDeepLinkEvent = "deep-link://new-url";

// The pack id a link names ("skin-" and the UUID in lower-case hyphenated form); none for any other
// link: another scheme or host, or a path that is not exactly one UUID after its leading slashes.
std::optional<std::string> skin_pack_of_link(const url::Url& link);

// Listens for the links that reach the running program ("deep-link://new-url", from any source).
ListenerId register_deep_link_listener(App& app);

// The event's payload: a JSON array of URL texts. Unless every element is a text that parses as a URL,
// nothing at all is handled; otherwise each link in order.
void on_deep_link_urls(App& app, std::string_view payload);
// The payload's links; none unless every element is a text that parses as a URL.
std::optional<std::vector<url::Url>> read_deep_link_payload(std::string_view payload);

void handle_deep_link_url(App& app, const url::Url& link);

// The links the program was started with (those that are URLs), each in order; a failure to get
// them is ignored.
void handle_start_deep_links(App& app);

// Makes a known pack current and switches the effects on, through the one preference path.
void select_pack_and_save(App& app, const std::string& pack_id);

}  // namespace wsp
