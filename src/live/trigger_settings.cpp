/*
 * Turns the text typed for a trigger level into either a finite number or a French sentence saying
 * why it is refused; exactly one of the two is set on return.
 */
#include "live/trigger_settings.h"

#include "settings/number_text.h"

namespace tramilo {

LevelText parseTriggerLevel(std::string_view text)
{
    LevelText result;
    const auto blank = text.find_first_not_of(" \t");
    if (blank == std::string_view::npos) {
        result.refusal = "Le niveau est vide : tapez un nombre, par exemple 2.5.";
        return result;
    }
    const auto number = parseNumber(text);
    // The retry swaps just the first comma: "2,5" is tried as "2.5", and success only picks the
    // message, the input stays refused.
    if (!number) {
        // The most likely slip of a French keyboard deserves its own answer.
        if (text.find(',') != std::string_view::npos && parseNumber(std::string(text).replace(text.find(','), 1, ".")))
            result.refusal = "Le séparateur décimal est le point : écrivez 2.5 et non 2,5.";
        else
            result.refusal = "« " + std::string(text) + " » n'est pas un nombre.";
        return result;
    }
    if (!std::isfinite(*number)) {
        result.refusal = "Le niveau doit être un nombre fini.";
        return result;
    }
    result.level = *number;
    return result;
}

}  // namespace tramilo
