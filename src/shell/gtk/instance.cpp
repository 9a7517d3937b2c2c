// One running instance: later launches hand their arguments over a Unix socket and end; the running
// one hears them on the main thread, links of our scheme as the shell's own deep-link event.

#include <iostream>

#include "shell/gtk/backend.h"
#include "shell/gtk/xdg.h"

namespace wsp::gtk {

namespace {

// A launch that carries links is the desktop opening them: they arrive as the deep-link event alone, so
// a link that the program ignores brings up nothing. Any other launch is a second launch.
void second_launch(Backend& b, const Handover& h) {
  auto links = deep_links_in(h.args, deep_link_schemes(b));
  if (!links.empty()) {
    deliver_native(b, kDeepLinkEvent, Json(links).dump(-1, ' ', false, Json::error_handler_t::replace), "");
  } else if (b.second_instance_handler) {
    b.second_instance_handler(h.args, h.cwd);
  }
}

}  // namespace

Result<bool> claim_instance(Backend& b) {
  auto home = config_home();
  if (!home) return false;  // no folder to meet in: this launch runs on its own
  std::string id = b.context ? b.context->identifier : std::string("com.wisplet.desktop");
  auto dir = instance_dir(id, *home / id);
  if (!dir) {
    std::cerr << "Wisplet: no single-instance folder: " << dir.error().message << "\n";
    return false;
  }
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  Handover h{std::vector<std::string>(b.argv.begin() + (b.argv.empty() ? 0 : 1), b.argv.end()),
             ec ? std::string() : cwd.string()};
  auto claimed = SingleInstance::claim(*dir, h);
  if (!claimed) return fail(claimed.error());
  if (claimed->forwarded()) return true;
  b.instance = std::move(*claimed);
  b.instance_folder = *dir;
  return false;
}

void listen_for_handovers(Backend& b) {
  if (b.instance.listen_fd() < 0) return;
  // Read on the main loop itself, never blocking it; the launch is acted on in a turn of its own.
  b.handovers = std::make_unique<HandoverReader>(b.instance.listen_fd(), [&b](Handover h) {
    (void)b.loop.post([&b, h = std::move(h)] { second_launch(b, h); });
  });
}

}  // namespace wsp::gtk
