/*
 * Keeps the trigger's mode, source, edge, level and position in the "trigger" group of the user's
 * settings. Loading and saving must agree on the key names and on the enums' integer values, so
 * renumbering an enum changes what an already stored number means.
 */
#include "ui/main/trigger_preferences.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "ui/common/user_settings.h"

namespace tramilo {

TriggerSettings loadTriggerPreferences()
{
    // A value edited by hand that the window could not show is left at its default.
    TriggerSettings t;
    QSettings s = userSettings();
    s.beginGroup(QStringLiteral("trigger"));
    bool ok = false;
    const int mode = s.value(QStringLiteral("mode")).toInt(&ok);
    // A missing key or text that is no number clears ok, so the default stays; a stored 3 converts
    // but fails the range, which keeps the cast within 0 to 2.
    if (ok && mode >= 0 && mode <= 2) t.mode = static_cast<TriggerMode>(mode);
    const int source = s.value(QStringLiteral("source")).toInt(&ok);
    if (ok && (source == 1 || source == 2)) t.source = source;
    const int edge = s.value(QStringLiteral("edge")).toInt(&ok);
    if (ok && (edge == 0 || edge == 1)) t.edge = static_cast<TriggerEdge>(edge);
    const double level = s.value(QStringLiteral("level")).toDouble(&ok);
    // Text such as "inf" converts with ok true, so finiteness needs its own test.
    if (ok && std::isfinite(level)) t.level = level;
    const int position = s.value(QStringLiteral("position")).toInt(&ok);
    if (ok && std::find(std::begin(TriggerSettings::kPositions), std::end(TriggerSettings::kPositions), position) !=
                  std::end(TriggerSettings::kPositions))
        t.positionPercent = position;
    return t;
}

void saveTriggerPreferences(const TriggerSettings& trigger)
{
    QSettings s = userSettings();
    s.beginGroup(QStringLiteral("trigger"));
    s.setValue(QStringLiteral("mode"), static_cast<int>(trigger.mode));
    s.setValue(QStringLiteral("source"), trigger.source);
    s.setValue(QStringLiteral("edge"), static_cast<int>(trigger.edge));
    s.setValue(QStringLiteral("level"), trigger.level);
    s.setValue(QStringLiteral("position"), trigger.positionPercent);
}

}  // namespace tramilo
