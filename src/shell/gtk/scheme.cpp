// Our URL scheme, served from the page table, and the rule that nothing else loads in our views.

#include <cstring>
#include <iostream>

#include "config/page_table.h"
#include "shell/gtk/backend.h"

namespace wsp::gtk {

namespace {

void serve(WebKitURISchemeRequest* request, const Backend& b) {
  PageResponse page;
  if (b.context && b.context->pages) {
    page = serve_page_request(*b.context->pages, webkit_uri_scheme_request_get_uri(request));
  } else {
    page.status = 500;
    page.content_type = "text/plain";
  }
  GOwned<GBytes, g_bytes_unref> bytes(g_bytes_new(page.body.data(), page.body.size()));
  auto stream = GRef<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
  auto resp = GRef<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(page.body.size())));
  webkit_uri_scheme_response_set_status(resp.get(), static_cast<guint>(page.status), nullptr);
  std::string type = page.content_type;
  if (starts_with(type, "text/") || type == "application/json" || type == "image/svg+xml") type += "; charset=utf-8";
  webkit_uri_scheme_response_set_content_type(resp.get(), type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type.c_str());
  webkit_uri_scheme_response_set_http_headers(resp.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, resp.get());
}

// Turns on one of WebKit's optional features; false when this WebKit has no such feature.
bool enable_feature(WebKitSettings* s, const char* id) {
  bool found = false;
  GOwned<WebKitFeatureList, webkit_feature_list_unref> all(webkit_settings_get_all_features());
  for (gsize i = 0; i < webkit_feature_list_get_length(all.get()); ++i) {
    WebKitFeature* f = webkit_feature_list_get(all.get(), i);
    if (std::strcmp(webkit_feature_get_identifier(f), id) == 0) {
      webkit_settings_set_feature_enabled(s, f, TRUE);
      found = true;
    }
  }
  return found;
}

}  // namespace

void register_scheme(Backend& b) {
  WebKitWebContext* wc = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(
      wc, kScheme,
      [](WebKitURISchemeRequest* request, gpointer data) { serve(request, *static_cast<const Backend*>(data)); }, &b,
      nullptr);
  WebKitSecurityManager* sm = webkit_web_context_get_security_manager(wc);
  webkit_security_manager_register_uri_scheme_as_secure(sm, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, kScheme);
  b.web_settings = GRef<WebKitSettings>::adopt(webkit_settings_new());
  // Without damage tracking WebKit recomposites the whole page for every frame of any animation.
  if (!enable_feature(b.web_settings.get(), "UseDamagingInformationForCompositing")) {
    std::cerr << "Wisplet: this WebKit has no damage-tracked compositing; animations will cost more\n";
  }
  // An overlay redraws a few small areas a frame. Painted in software only those reach us, where
  // compositing (on llvmpipe, without a GPU) composites and copies the whole display for every frame
  // and loads a GL stack into both processes.
  b.overlay_settings = GRef<WebKitSettings>::adopt(
      webkit_settings_new_with_settings("hardware-acceleration-policy", WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER, nullptr));
}

void attach_navigation_policy(Win& w) {
  // Our message handlers exist in every frame and a message does not tell which frame sent it, so only
  // our own pages may ever run in our views.
  connect<gboolean(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType)>(
      w.view, "decide-policy", [](WebKitWebView*, WebKitPolicyDecision* d, WebKitPolicyDecisionType type) -> gboolean {
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
          return FALSE;
        }
        WebKitNavigationAction* a =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(d));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(a));
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !starts_with(uri, kOrigin)) {
          webkit_policy_decision_ignore(d);
          return TRUE;
        }
        return FALSE;
      });
  // A new document starts with no listeners; ids of the old one must not reach it.
  Win* win = &w;
  gulong id = connect<void(WebKitWebView*, WebKitLoadEvent)>(
      w.view, "load-changed", [win](WebKitWebView*, WebKitLoadEvent ev) {
        if (ev == WEBKIT_LOAD_COMMITTED) {
          win->listeners.clear();
          win->pending.clear();
        }
      });
  w.documents = Connection(w.view, id);
}

}  // namespace wsp::gtk
