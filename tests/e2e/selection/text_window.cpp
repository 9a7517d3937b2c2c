// wsp_text_window: another program's GTK 3 text view, for the selection tests. It shows an undecorated
// window at the given position with two lines of text in a text view that has the focus, prints
// "ready" once mapped, and "selection X Y W H" (the selected range as GTK lays it out, in root
// coordinates, when it lies on one line) or "selection none" whenever the selection changes.
// With LABELS, the window is a large application instead: an entry that has the focus, then LABELS
// labels, then the text view, so that an element search meets the labels before the text view. Lines on
// standard input then change the text view's selection without giving it the focus: "select" selects
// its first line, "clear" leaves none.
// Usage: wsp_text_window X Y [LABELS]

#include <gtk/gtk.h>
#include <unistd.h>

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

gboolean on_command(GIOChannel* in, GIOCondition, gpointer) {
  gchar* line = nullptr;
  if (g_io_channel_read_line(in, &line, nullptr, nullptr, nullptr) != G_IO_STATUS_NORMAL) return G_SOURCE_REMOVE;
  GtkTextBuffer* buf = gtk_text_view_get_buffer(g_view);
  GtkTextIter start, end;
  gtk_text_buffer_get_start_iter(buf, &start);
  if (g_str_has_prefix(line, "select")) {
    end = start;
    gtk_text_iter_forward_to_line_end(&end);
    gtk_text_buffer_select_range(buf, &start, &end);
  } else if (g_str_has_prefix(line, "clear")) {
    gtk_text_buffer_place_cursor(buf, &start);
  }
  g_free(line);
  return G_SOURCE_CONTINUE;
}

// The entry on top, a page of labels below it, the text view at the bottom.
GtkWidget* large_application(GtkWidget* view, int labels) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), "an entry with the focus");
  gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
  GtkWidget* grid = gtk_grid_new();
  for (int i = 0; i < labels; ++i) gtk_grid_attach(GTK_GRID(grid), gtk_label_new(std::to_string(i).c_str()), i % 50, i / 50, 1, 1);
  GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_widget_set_size_request(scroll, -1, 300);
  gtk_container_add(GTK_CONTAINER(scroll), grid);
  gtk_box_pack_start(GTK_BOX(box), scroll, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), view, FALSE, FALSE, 0);
  g_signal_connect_swapped(entry, "map", G_CALLBACK(gtk_widget_grab_focus), entry);
  return box;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: wsp_text_window X Y [LABELS]\n");
    return 2;
  }
  int labels = argc == 4 ? std::atoi(argv[3]) : 0;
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
  gtk_container_add(GTK_CONTAINER(win), labels > 0 ? large_application(view, labels) : view);
  g_signal_connect(win, "map-event", G_CALLBACK(on_map), nullptr);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(win);
  if (labels == 0) {
    gtk_widget_grab_focus(view);
  } else {
    GIOChannel* in = g_io_channel_unix_new(STDIN_FILENO);
    g_io_add_watch(in, GIOCondition(G_IO_IN | G_IO_HUP), on_command, nullptr);
  }
  gtk_main();
  return 0;
}
