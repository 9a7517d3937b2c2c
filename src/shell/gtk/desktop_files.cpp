// Build and install step: the files that put the program on the desktop.
//   wsp_desktop_files icons DIR             the program's icon (the descriptor's default window icon) in
//                                           DIR/hicolor/<size>x<size>/apps/<short name>.png, at the sizes
//                                           menus and launchers ask for
//   wsp_desktop_files entry PROGRAM FILE    the desktop entry that makes PROGRAM the handler of the
//                                           descriptor's links: the one the running program keeps
//                                           for itself, so that the two never differ

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <filesystem>
#include <iostream>
#include <string>

#include "config/app_context.h"
#include "shell/gtk/gobject.h"
#include "shell/gtk/xdg.h"

namespace {

using wsp::gtk::GOwned;
using wsp::gtk::GRef;

int write_icons(const wsp::AppContext& context, const std::filesystem::path& dir) {
  const wsp::RgbaImage& icon = context.default_icon;
  auto full = GRef<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
      icon.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width), static_cast<int>(icon.height),
      static_cast<int>(icon.width * 4), nullptr, nullptr));
  for (int size : {48, 64, 128, 256, 512}) {
    std::string edge = std::to_string(size);
    std::filesystem::path folder = dir / "hicolor" / (edge + "x" + edge) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) {
      std::cerr << "wsp_desktop_files: cannot create " << folder << ": " << ec.message() << "\n";
      return 1;
    }
    auto scaled = GRef<GdkPixbuf>::adopt(gdk_pixbuf_scale_simple(full.get(), size, size, GDK_INTERP_HYPER));
    std::string file = (folder / (context.package.short_name + ".png")).string();
    GError* raw = nullptr;
    if (!scaled || !gdk_pixbuf_save(scaled.get(), file.c_str(), "png", &raw, nullptr)) {
      GOwned<GError, g_error_free> err(raw);
      std::cerr << "wsp_desktop_files: cannot write " << file << ": " << (err ? err->message : "no memory") << "\n";
      return 1;
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const wsp::AppContext context = wsp::build_app_context(nullptr);
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "icons" && argc == 3) return write_icons(context, argv[2]);
  if (mode == "entry" && argc == 4) {
    auto wrote = wsp::gtk::keep_desktop_file(argv[3], wsp::gtk::url_handler_entry(context, argv[2]));
    if (wrote) return 0;
    std::cerr << "wsp_desktop_files: " << wrote.error().message << "\n";
    return 1;
  }
  std::cerr << "usage: wsp_desktop_files icons DIR | entry PROGRAM FILE\n";
  return 2;
}
