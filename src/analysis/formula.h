#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tramilo {

// What stopped a formula from compiling. Positions count characters from 1,
// as the user sees them in the field (a character of several UTF-8 bytes
// counts once).
struct FormulaProblem {
    enum class Kind {
        kNone,
        kEmpty,              // nothing but blanks
        kTooLong,            // beyond Formula::kMaxLength characters; position is the first one over
        kTooDeep,            // brackets nested beyond Formula::kMaxDepth; position is the bracket too many
        kBadCharacter,       // a character no formula holds (a letter with an accent, '=', '"', ...)
        kDecimalComma,       // a comma: the decimal separator of a formula is the point
        kUnbalanced,         // a ')' without its '(' (position), or a '(' never closed (position of it)
        kUnknownFunction,    // a name followed by '(' that is no function of the list
        kTooManyParameters,  // more parameter names than the caller allows; position of the first one over
        kSyntax,             // what the parser refuses, at `position`; `token` is what stands there
        kMissingVariable,    // the formula does not use `token`, which it must
    };
    Kind kind = Kind::kNone;
    std::size_t position = 0;
    std::string token;
    std::size_t limit = 0;  // kTooLong, kTooDeep, kTooManyParameters: the bound passed
};

// What the user reads about a problem, in French, with its position.
std::string describeFormulaProblem(const FormulaProblem& problem);

class FormulaCompile;

// A formula typed by the user, compiled once by muparser and then evaluated
// over whole arrays: y in t for a model to fit, and later a quantity computed
// from the channels.
//
// The language is muparser's arithmetic and nothing else: numbers with a
// decimal point (and an exponent, 1.5e-3), + - * / ^ (right-associative, as
// in 2^3^2), brackets, the functions exp ln log10 sqrt abs sin cos tan asin
// acos atan sinh cosh tanh, the constants _pi and _e. muparser's comparisons,
// logical operators, '?:', assignment and commas are refused before it sees
// them, so a formula can neither change a parameter nor hide a branch.
//
// Names: the caller's variables (e.g. "t"); every other name that is not a
// function becomes a parameter, in the order of its first appearance. Names
// are ASCII letters, digits and '_', starting with a letter.
//
// Outside input: its length and nesting are bounded before muparser sees it,
// so a formula of a million brackets is refused at once with its position.
class Formula {
public:
    // Characters of a formula; a model of the usual kind takes under a hundred.
    static constexpr std::size_t kMaxLength = 1000;
    // Brackets within brackets; muparser's stacks grow with the nesting.
    static constexpr std::size_t kMaxDepth = 50;

    // `variables` are the names whose values come as arrays; at most
    // `maxParameters` other names are allowed. When `required` is not empty,
    // the formula must use that variable.
    static FormulaCompile compile(std::string_view text, const std::vector<std::string>& variables,
                                  std::size_t maxParameters, std::string_view required = {});

    ~Formula();
    Formula(const Formula&) = delete;
    Formula& operator=(const Formula&) = delete;

    const std::string& text() const { return text_; }
    const std::vector<std::string>& variables() const { return variables_; }
    // The parameter names, in the order they first appear.
    const std::vector<std::string>& parameters() const { return parameters_; }

    // out[i] = formula at variables[k][i] (one span per variable, in the
    // order given to compile) with the parameters' values. Every span is
    // out.size() long. Not for two threads at once on the same object.
    void evaluate(std::span<const std::span<const double>> variables, std::span<const double> parameters,
                  std::span<double> out) const;

    // One point.
    double evaluateAt(std::span<const double> variables, std::span<const double> parameters) const;

private:
    Formula();
    struct Engine;
    std::unique_ptr<Engine> engine_;
    std::string text_;
    std::vector<std::string> variables_;
    std::vector<std::string> parameters_;
};

// A compiled formula, or why there is none.
class FormulaCompile {
public:
    FormulaProblem problem;
    std::unique_ptr<Formula> formula;
    bool ok() const { return formula != nullptr; }
};

}  // namespace tramilo
