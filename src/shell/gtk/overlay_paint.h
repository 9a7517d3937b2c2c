#pragma once
// How an overlay window shows its web view. WebKit asks GTK to redraw the whole view for every frame
// it renders, however little changed, and GTK then sends the whole window to the X server, which
// composites all of it again: under software rendering that costs a core. Here each new frame is
// drawn into a picture of our own and compared with the last one shown, and only the parts that
// differ are redrawn on the window. WebKit's frames hold only what it redrew for them, so what a frame
// left out stays as shown (see take_changes); the view's background is set for that. The
// spotlight's dimming is drawn here too, under the frame, as a mark in the frame describes it
// (dimming.h).

#include <functional>

typedef struct _GtkWidget GtkWidget;

namespace wsp::gtk {

// `window` is a transparent toplevel holding `view` (a WebKitWebView) as its only child; call before
// the view is realized (before it is added to a realized window). `drawn` runs once, at the first frame that changes what the mapped window
// shows (the page's first drawing).
void paint_by_difference(GtkWidget* window, GtkWidget* view, std::function<void()> drawn);

}  // namespace wsp::gtk
