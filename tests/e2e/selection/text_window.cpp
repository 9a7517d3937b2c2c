// wsp_text_window: another program's GTK 3 text view, for the selection tests. It shows an undecorated
// window at the given position with two lines of text in a text view that has the focus, prints
// "ready" once mapped, and "selection X Y W H" (the selected range as GTK lays it out, in root
// coordinates, when it lies on one line) or "selection none" whenever the selection changes.
// Usage: wsp_text_window X Y

#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

GtkTextView* g_view = nullptr;
std::string g_last;

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void report_selection() {
  GtkTextBuffer* buf = gtk_text_view_get_buffer(g_view);
  GtkTextIter start, end;
  std::string line = "selection none";
  if (gtk_text_buffer_get_selection_bounds(buf, &start, &end)) {
    GdkRectangle a, b;
    gtk_text_view_get_iter_location(g_view, &start, &a);
    gtk_text_view_get_iter_location(g_view, &end, &b);
    if (a.y == b.y) {
      int wx = 0, wy = 0, ox = 0, oy = 0;
      gtk_text_view_buffer_to_window_coords(g_view, GTK_TEXT_WINDOW_TEXT, a.x, a.y, &wx, &wy);
      gdk_window_get_origin(gtk_text_view_get_window(g_view, GTK_TEXT_WINDOW_TEXT), &ox, &oy);
      line = "selection " + std::to_string(ox + wx) + " " + std::to_string(oy + wy) + " " + std::to_string(b.x - a.x) +
             " " + std::to_string(a.height);
    } else {
      line = "selection lines";
    }
  }
  if (line != g_last) say(g_last = line);
}

void on_mark_set(GtkTextBuffer*, GtkTextIter*, GtkTextMark*, gpointer) { report_selection(); }

gboolean on_map(GtkWidget*, GdkEvent*, gpointer) {
  say("ready");
  return FALSE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: wsp_text_window X Y\n");
    return 2;
  }
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "text window");
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_window_set_default_size(GTK_WINDOW(win), 420, 160);
  gtk_window_move(GTK_WINDOW(win), std::atoi(argv[1]), std::atoi(argv[2]));
  GtkWidget* view = gtk_text_view_new();
  g_view = GTK_TEXT_VIEW(view);
  GtkTextBuffer* buf = gtk_text_view_get_buffer(g_view);
  gtk_text_buffer_set_text(buf, "Wisplet finds this selection\nand a second line", -1);
  g_signal_connect(buf, "mark-set", G_CALLBACK(on_mark_set), nullptr);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  gtk_widget_grab_focus(view);
  gtk_main();
  return 0;
}
