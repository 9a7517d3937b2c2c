#pragma once
// How an overlay window shows its web view. WebKit asks GTK to redraw the view for every frame or
// update, and GTK would send the whole window to the X server, which composites all of it again:
// under software rendering that costs a core. Here the view's pixels are taken into a picture of our
// own and only the parts that differ are redrawn on the window. Pixels WebKit did not redraw are left
// empty (0) where we read them, so they keep what is shown (see take_changes); the view's background
// is set for that.
// - Composited views: a frame holds only what WebKit redrew for it; each frame is compared with the
//   picture shown.
// - Software views (hardware acceleration policy "never", as overlays are made): WebKit lays each
//   update over what its backing store holds, so what the page cleared would stay there. The update
//   is taken as it lands, within the area it redrew, and the store emptied there.
// The spotlight's dimming and the halo are drawn here too, under the page, and the focus dot over
// it, as marks in the page describe them (dimming.h, aids.h); and the drawn cursor moved while the
// page hands it over (carry.h).

#include <functional>

#include "shell/gtk/carry.h"

typedef struct _GtkWidget GtkWidget;

namespace wsp::gtk {

// `window` is a transparent toplevel holding `view` (a WebKitWebView) as its only child; call before
// the view is realized (before it is added to a realized window). `drawn` runs once, at the first frame that changes what the mapped window
// shows (the page's first drawing). `carried` runs at every frame the window moved the cursor it
// carries, with where it now shows it and the handover's serial.
void paint_by_difference(GtkWidget* window, GtkWidget* view, std::function<void()> drawn,
                         std::function<void(const Follow&, int serial)> carried);

// The pointer's newest place on the overlay `window` (window coordinates), as its page hears it, and
// that its page hides the cursor (Carry::hold).
void overlay_pointer(GtkWidget* window, double x, double y);
void overlay_cursor_hides(GtkWidget* window);

}  // namespace wsp::gtk
