#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tramilo {

// Numbers in the edit fields of the dialogs: the point is the decimal
// separator whatever the user's regional settings, so that a value reads the
// same on every machine and matches what the settings files hold.

// The shortest general form with up to 15 significant digits, as printf's
// "%.15g" in the C locale: 1023, 0.5, 1e-05.
std::string formatNumber(double value);

// Appends `value` in the "%lf" form of the files we write: fixed notation, six
// decimals, a point. A French desktop's printf would write a comma.
void appendFixed(std::string& out, double value);

// The number that `text` holds, or nothing when it holds anything else.
// Blanks around the number and a leading '+' are allowed; "nan" and "inf" are
// numbers; a decimal comma, an empty text, trailing characters and values
// beyond the range of a double are not.
std::optional<double> parseNumber(std::string_view text);

}  // namespace tramilo
