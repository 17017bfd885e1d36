/*
 * Turns the words of the command line into a FitOptions, in one pass that stops at the first
 * fault. parseCommandLine walks the words and leaves the reading of values to helpers: modelByName
 * for the model, splitCommas for lists, parseNumber for times and start values. Checks that
 * involve several options wait until the loop is over, since the options may come in any order.
 * Formulas and parameter names are only collected here; run() in main.cpp checks them against the
 * model it builds.
 */
#include "fit/fit_options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace tramilo::fit {
namespace {

std::string lower(std::string_view text)
{
    std::string s(text);
    // The parameter is unsigned char because std::tolower is undefined for the negative values a
    // plain char can hold, as in an accented letter.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Keeps empty parts, so "a,,b" gives "a", "" and "b", and an empty text gives one empty part; the
// callers refuse those. The parts are views into the text, which must outlive them.
std::vector<std::string_view> splitCommas(std::string_view text)
{
    std::vector<std::string_view> parts;
    while (true) {
        const auto comma = text.find(',');
        // Without a comma left, the count is npos and substr takes the whole rest.
        parts.push_back(text.substr(0, comma));
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    return parts;
}

ModelChoice builtIn(ModelKind kind, int degree = kMinPolynomialDegree)
{
    ModelChoice s;
    s.kind = kind;
    s.degree = degree;
    return s;
}

}  // namespace

std::optional<ModelChoice> modelByName(std::string_view name)
{
    const std::string n = lower(name);
    if (n == "linear" || n == "lineaire") return builtIn(ModelKind::kLinear);
    if (n == "affine") return builtIn(ModelKind::kAffine);
    if (n == "exponential" || n == "exponentielle") return builtIn(ModelKind::kExponential);
    if (n == "first-order" || n == "premier-ordre") return builtIn(ModelKind::kFirstOrder);
    if (n == "sine" || n == "sinusoide") return builtIn(ModelKind::kSine);
    if (n == "damped-sine" || n == "sinusoide-amortie") return builtIn(ModelKind::kDampedSine);
    for (const char* prefix : {"poly", "polynome"}) {
        const std::string p = prefix;
        // Exactly one character may follow the prefix: "poly3" has 4 + 1 characters and gives
        // degree 3, while "poly12" matches nothing. A character that is no digit lands outside the
        // degree range below.
        if (n.size() == p.size() + 1 && n.starts_with(p)) {
            const int degree = n.back() - '0';
            if (degree >= kMinPolynomialDegree && degree <= kMaxPolynomialDegree)
                return builtIn(ModelKind::kPolynomial, degree);
        }
    }
    return std::nullopt;
}

std::optional<double> parseNumber(std::string_view text)
{
    // std::from_chars accepts a leading minus but no plus, so one plus is dropped first.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be used up: "1,5" stops at the comma and is refused. std::from_chars
    // also reads "inf" and "nan", hence the isfinite test.
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

ParsedCommandLine parseCommandLine(int argc, const char* const* argv)
{
    ParsedCommandLine result;
    FitOptions& o = result.options;
    // Returns a copy of the result, with whatever options were read before the fault.
    auto bad = [&](std::string why) {
        result.outcome = ParsedCommandLine::Outcome::Bad;
        result.error = std::move(why);
        return result;
    };
    bool haveModel = false, haveChannel = false, haveStart = false, haveFixed = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            result.outcome = ParsedCommandLine::Outcome::Help;
            return result;
        }
        if (!arg.starts_with("--")) {
            if (!o.file.empty()) return bad("one file only: '" + o.file + "' and '" + std::string(arg) + "'");
            o.file = arg;
            continue;
        }
        // Every option takes a value, as the next word or after '='.
        std::string_view name = arg, value;
        // Only the first '=' separates, so "--start=A=1" gives the value "A=1".
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        } else {
            if (i + 1 >= argc) return bad(std::string(arg) + " needs a value");
            // The next word is taken whatever it looks like, which lets "--from -2" pass a
            // negative time.
            value = argv[++i];
        }
        auto once = [&](bool& seen) {
            if (seen) return false;
            seen = true;
            return true;
        };
        if (name == "--model") {
            if (!once(haveModel)) return bad("--model is given twice");
            if (const auto m = modelByName(value)) {
                o.model = *m;
            } else {
                o.model.kind = ModelKind::kFormula;
                o.model.formula = value;
            }
        } else if (name == "--channel") {
            if (!once(haveChannel)) return bad("--channel is given twice");
            if (value != "1" && value != "2") return bad("--channel is 1 or 2, not '" + std::string(value) + "'");
            o.channel = value == "1" ? 1 : 2;
        } else if (name == "--start") {
            if (!once(haveStart)) return bad("--start is given twice; list the values after one, with commas");
            for (std::string_view part : splitCommas(value)) {
                const auto eq = part.find('=');
                const std::string_view key = eq == std::string_view::npos ? part : part.substr(0, eq);
                const auto v = eq == std::string_view::npos ? std::nullopt : parseNumber(part.substr(eq + 1));
                if (key.empty() || !v)
                    return bad("--start wants NAME=VALUE,... with a decimal point, not '" + std::string(part) + "'");
                // A name given twice stays twice; run() applies the pairs in order, so the last
                // value holds.
                o.start.emplace_back(std::string(key), *v);
            }
        } else if (name == "--fixed") {
            if (!once(haveFixed)) return bad("--fixed is given twice; list the names after one, with commas");
            for (std::string_view part : splitCommas(value)) {
                if (part.empty()) return bad("--fixed wants NAME,..., not '" + std::string(value) + "'");
                o.fixed.emplace_back(part);
            }
        } else if (name == "--from" || name == "--to") {
            auto& bound = name == "--from" ? o.from : o.to;
            // The optional itself records that the option was seen: a failed parse returns at
            // once, so it is never left empty after its option.
            if (bound) return bad(std::string(name) + " is given twice");
            bound = parseNumber(value);
            if (!bound) return bad(std::string(name) + " wants a time in seconds, not '" + std::string(value) + "'");
        } else {
            return bad("unknown option " + std::string(name));
        }
    }
    if (o.file.empty()) return bad("no file given");
    if (!haveModel) return bad("--model is missing");
    // Equal bounds pass, as run() keeps samples lying on either one.
    if (o.from && o.to && *o.from > *o.to) return bad("--from comes after --to");
    result.outcome = ParsedCommandLine::Outcome::Run;
    return result;
}

}  // namespace tramilo::fit
