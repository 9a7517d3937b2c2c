#pragma once
// The desktop's accessibility support, as selection highlighting needs it. caretscout sees other
// programs' text only while that support is on, and the desktop keeps the switch in the user's settings
// for every program and every later login. So it is switched on only while highlighting runs and only
// where it was off, and off again only by the program that switched it on. A record in the
// configuration folder says that this program switched it on, so that the next start mends a run that
// died with it on.

#include "core/app.h"

namespace wsp {

// The record's name in the configuration folder; its presence is the record.
inline constexpr const char* kAccessibilityRecord = "accessibility-switched-on";

// Highlighting starts: the support on where it is off, recorded first. Called with AppState held, which
// keeps it in step with the switch-off.
void hold_desktop_accessibility(App& app);
// Highlighting ends: the support off again when the record says that this program switched it on.
// Called with AppState held. A switch-off that fails keeps the record for the next start.
void release_desktop_accessibility(App& app);
// At start: a record left by a run that died is put right, unless highlighting runs now.
void mend_desktop_accessibility(App& app);
// The accessibility button: the user asks for the support, so it stays on, whatever highlighting does.
void request_desktop_accessibility(App& app);

}  // namespace wsp
