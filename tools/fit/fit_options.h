#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/fit_models.h"

namespace tramilo::fit {

inline constexpr const char* kUsage =
    "usage: tramilo-fit FILE [--channel 1|2] --model NAME|FORMULA [--start NAME=VALUE,...]\n"
    "                   [--fixed NAME,...] [--from T] [--to T]";

struct FitOptions {
    std::string file;
    int channel = 1;
    ModelChoice model;
    // --start, in the order given; names are checked against the model later.
    std::vector<std::pair<std::string, double>> start;
    std::vector<std::string> fixed;
    std::optional<double> from;
    std::optional<double> to;
};

struct ParsedCommandLine {
    enum class Outcome { Run, Help, Bad };
    Outcome outcome = Outcome::Bad;
    FitOptions options;
    std::string error;  // why the command line is refused
};

// The built-in model a --model word names (English or French, without
// accents, any case: sine, sinusoide, poly3, polynome3, ...); nothing when
// the word is to be read as a formula.
std::optional<ModelChoice> modelByName(std::string_view name);

// A number as the command line gives it: a decimal point whatever the locale.
std::optional<double> parseNumber(std::string_view text);

ParsedCommandLine parseCommandLine(int argc, const char* const* argv);

}  // namespace tramilo::fit
