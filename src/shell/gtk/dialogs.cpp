// Message dialogs: opened on the main thread without blocking, the answer to a handler.

#include "shell/gtk/backend.h"

namespace wsp::gtk {

void GtkSystem::do_message_dialog(const DialogSpec& spec, std::function<void(bool ok)> on_answer) {
  if (tracing()) trace("dialog " + spec.title + " | " + spec.text);
  auto open = [spec, on_answer = std::move(on_answer)] {
    GtkWidget* dlg = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), GTK_MESSAGE_INFO, GTK_BUTTONS_NONE, "%s",
                                            spec.text.c_str());
    gtk_window_set_title(GTK_WINDOW(dlg), spec.title.c_str());
    gtk_window_set_role(GTK_WINDOW(dlg), "dialog");
    if (spec.cancel_label) gtk_dialog_add_button(GTK_DIALOG(dlg), spec.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dlg), spec.ok_label ? spec.ok_label->c_str() : "OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dlg), GTK_RESPONSE_OK);
    // Answered once: the dialog goes with its first response, and its handler with it.
    connect<void(GtkDialog*, gint)>(dlg, "response", [answer = on_answer](GtkDialog* dialog, gint response) mutable {
      auto once = std::exchange(answer, nullptr);
      gtk_widget_destroy(GTK_WIDGET(dialog));
      if (once) once(response == GTK_RESPONSE_OK);
    });
    gtk_widget_show_all(dlg);
  };
  if (b_.loop.on_main()) {
    open();
  } else {
    (void)b_.loop.post(std::move(open));
  }
}

}  // namespace wsp::gtk
