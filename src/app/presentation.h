#pragma once
// Presentation detection: while present_auto is on, a watcher looks every 2 s at the application in
// front; a presentation program there switches the spotlight on, and its leaving switches off the
// spotlight that the watcher itself switched on (never one the user did).

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "core/app.h"

namespace wsp {

// The presentation programs by their macOS bundle identifiers, in this order: PowerPoint, Keynote,
// WPS Office, Hancom Office's presentation program.
inline constexpr std::array<std::string_view, 4> PRESENTATION_BUNDLE_IDS = {
    "com.microsoft.Powerpoint", "com.apple.iWork.Keynote", "com.kingsoft.wpsoffice.mac",
    "com.hancom.hoffice.hshow"};

// The same programs where they run on Linux, by the class of their windows' WM_CLASS (what the X11
// shell reports as the front application): WPS Presentation (Qt names the class after the program,
// "wpp", capitalised unless the program sets it) and LibreOffice Impress.
inline constexpr std::array<std::string_view, 3> PRESENTATION_WINDOW_CLASSES = {"wpp", "Wpp", "libreoffice-impress"};

// Exactly, with case, against both tables.
bool is_presentation_app(std::string_view front_app_id);

// The front application's bundle identifier in the text that `lsappinfo list` prints on macOS: after
// the first "(in front)", the text between the next `bundleID="` and the double quote that follows;
// empty when any of these is missing. Invalid UTF-8 is read with replacement characters.
std::string front_bundle_id_in_app_list(std::string_view output);

inline constexpr std::chrono::seconds kPresentationWatchInterval{2};

// The watcher thread's entry: runs presentation_app_watch_loop and never returns.
void presentation_watch_thread_main(AppHandle app);
void presentation_app_watch_loop(App& app);
// One look at the front application, with the flags as they were before it.
void presentation_watch_pass(App& app);

}  // namespace wsp
