#pragma once

#include "live/trigger_settings.h"

namespace tramilo {

// The trigger's settings, kept for the user between runs in the user's
// configuration folder. config.ini stays as the box's users know it.
TriggerSettings loadTriggerPreferences();
void saveTriggerPreferences(const TriggerSettings& trigger);

}  // namespace tramilo
