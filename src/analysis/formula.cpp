/*
 * Compiles a formula typed by the user and evaluates it over arrays. Formula::compile first runs
 * scan, which bounds length and nesting, refuses characters and calls outside the language, and
 * collects the parameter names; only a text that passes is given to muparser, stripped of its own
 * functions and constants. The parser is bound to the addresses of the slot vectors in Engine, so
 * evaluating means writing the slots and then calling Eval. Faults from either stage come back as
 * a FormulaProblem, which describeFormulaProblem puts into French.
 */
#include "analysis/formula.h"

#include <muParser.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tramilo {
namespace {

using Kind = FormulaProblem::Kind;

// A lambda without captures converts to this plain function pointer, the form passed to DefineFun.
struct Function {
    const char* name;
    double (*f)(double);
};

// The functions a formula may call; muparser's others (log, whose base
// differs between programs, sum, min, rint, ...) are left out so that a
// formula means the same thing everywhere it is read.
const Function kFunctions[] = {
    {"exp", [](double x) { return std::exp(x); }},     {"ln", [](double x) { return std::log(x); }},
    {"log10", [](double x) { return std::log10(x); }}, {"sqrt", [](double x) { return std::sqrt(x); }},
    {"abs", [](double x) { return std::fabs(x); }},    {"sin", [](double x) { return std::sin(x); }},
    {"cos", [](double x) { return std::cos(x); }},     {"tan", [](double x) { return std::tan(x); }},
    {"asin", [](double x) { return std::asin(x); }},   {"acos", [](double x) { return std::acos(x); }},
    {"atan", [](double x) { return std::atan(x); }},   {"sinh", [](double x) { return std::sinh(x); }},
    {"cosh", [](double x) { return std::cosh(x); }},   {"tanh", [](double x) { return std::tanh(x); }},
};

// Looks in the table that also feeds muparser, so the scan and the parser accept the same
// functions. Case counts: "Sin" is not found.
bool isFunction(std::string_view name)
{
    return std::any_of(std::begin(kFunctions), std::end(kFunctions),
                       [&](const Function& f) { return name == f.name; });
}

bool isConstant(std::string_view name) { return name == "_pi" || name == "_e"; }

// Explicit ASCII ranges, since std::isalpha depends on the locale and is undefined for negative
// char values.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isNameChar(char c) { return isLetter(c) || isDigit(c) || c == '_'; }
// Bytes after the first of a UTF-8 character have 10 as their top bits: in "é" (C3 A9), C3 starts
// the character and A9 continues it.
bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// What the scan before muparser finds: the names in order, or a problem.
struct Scan {
    FormulaProblem problem;
    std::vector<std::string> parameters;
    bool usesRequired = false;
};

// Character position (from 1) of byte `offset` of an ASCII prefix: every
// byte before a refused character is ASCII, so bytes and characters agree.
std::size_t positionOf(std::size_t offset) { return offset + 1; }

// One pass from left to right that stops at the first fault. It checks names, characters and
// brackets but not grammar: "a + * t" passes here and is left for muparser to refuse.
Scan scan(std::string_view text, const std::vector<std::string>& variables, std::size_t maxParameters,
          std::string_view required)
{
    Scan s;
    auto fail = [&](Kind kind, std::size_t offset, std::string token = {}, std::size_t limit = 0) {
        s.problem = {kind, positionOf(offset), std::move(token), limit};
        return s;
    };

    // Length first, looking no further than the bound: a huge text costs no more than a long one.
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isContinuation(text[i])) continue;
        // Exactly kMaxLength characters pass; the next one is refused, and its position is
        // therefore the limit plus 1.
        if (++characters > Formula::kMaxLength) {
            s.problem = {Kind::kTooLong, Formula::kMaxLength + 1, {}, Formula::kMaxLength};
            return s;
        }
    }

    std::vector<std::size_t> open;  // offsets of the brackets still open
    bool anything = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t') {
            ++i;
            continue;
        }
        anything = true;
        if (isDigit(c) || c == '.') {
            // A number: digits and points (muparser says which are wrong), an exponent.
            while (i < text.size() && (isDigit(text[i]) || text[i] == '.')) ++i;
            // The exponent is taken only when a digit follows, so the 'e' of "1.5e-3" does not
            // become a parameter. In "2e" it stays behind and the next turn reads it as a name.
            if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
                std::size_t j = i + 1;
                if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
                if (j < text.size() && isDigit(text[j])) {
                    i = j;
                    while (i < text.size() && isDigit(text[i])) ++i;
                }
            }
            continue;
        }
        if (isLetter(c) || c == '_') {
            const std::size_t start = i;
            while (i < text.size() && isNameChar(text[i])) ++i;
            const std::string name(text.substr(start, i - start));
            // Looks past blanks so that "sin (t)" counts as a call; i stays put and the main loop
            // skips the blanks itself.
            std::size_t next = i;
            while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
            if (next < text.size() && text[next] == '(') {
                // Variables and parameters end here too: "a(t+1)" is refused as an unknown
                // function, not read as a product.
                if (!isFunction(name)) return fail(Kind::kUnknownFunction, start, name);
                continue;
            }
            if (isConstant(name) || isFunction(name)) continue;  // a function without '(': muparser says so
            if (std::find(variables.begin(), variables.end(), name) != variables.end()) {
                if (name == required) s.usesRequired = true;
                continue;
            }
            // A leading underscore belongs to the two constants; a misspelt "_Pi" is refused
            // instead of becoming a parameter to fit.
            if (name[0] == '_') return fail(Kind::kSyntax, start, name);
            if (std::find(s.parameters.begin(), s.parameters.end(), name) == s.parameters.end()) {
                // Tested only for a new name, so a formula already at the limit may still repeat
                // its parameters.
                if (s.parameters.size() == maxParameters)
                    return fail(Kind::kTooManyParameters, start, name, maxParameters);
                s.parameters.push_back(name);
            }
            continue;
        }
        switch (c) {
        case '(':
            // Tested before the push: 50 open brackets are allowed and the 51st is refused.
            if (open.size() == Formula::kMaxDepth) return fail(Kind::kTooDeep, i, "(", Formula::kMaxDepth);
            open.push_back(i);
            break;
        case ')':
            if (open.empty()) return fail(Kind::kUnbalanced, i, ")");
            open.pop_back();
            break;
        case '+':
        case '-':
        case '*':
        case '/':
        case '^':
            break;
        case ',':
            return fail(Kind::kDecimalComma, i, ",");
        default: {
            // The whole character, however many bytes it takes.
            std::size_t end = i + 1;
            while (end < text.size() && isContinuation(text[end])) ++end;
            return fail(Kind::kBadCharacter, i, std::string(text.substr(i, end - i)));
        }
        }
        ++i;
    }
    // Tested before the brackets, and reported at position 1.
    if (!anything) return fail(Kind::kEmpty, 0);
    // The last offset is the innermost bracket left open: "(a+(b" reports position 4.
    if (!open.empty()) return fail(Kind::kUnbalanced, open.back(), "(");
    return s;
}

}  // namespace

// Defined here so that formula.h does not need muParser.h. The const evaluation methods can still
// write the slots, because a const unique_ptr does not make what it points to const.
struct Formula::Engine {
    mu::Parser parser;
    // Where muparser reads each name: fixed addresses, set before each evaluation.
    std::vector<double> variableSlots;
    // In the order of parameters_, which is the order callers give their values in.
    std::vector<double> parameterSlots;
};

Formula::Formula() = default;
// Has to be defined after Engine: unique_ptr needs the complete type to delete it.
Formula::~Formula() = default;

// The result holds either a formula or a problem. On each failing path the half-built formula is
// destroyed on return.
FormulaCompile Formula::compile(std::string_view text, const std::vector<std::string>& variables,
                                std::size_t maxParameters, std::string_view required)
{
    FormulaCompile result;
    Scan s = scan(text, variables, maxParameters, required);
    if (s.problem.kind != Kind::kNone) {
        result.problem = s.problem;
        return result;
    }

    std::unique_ptr<Formula> f(new Formula);
    f->text_ = std::string(text);
    f->variables_ = variables;
    f->parameters_ = std::move(s.parameters);
    f->engine_ = std::make_unique<Engine>();
    Engine& e = *f->engine_;
    // Both vectors get their final size before DefineVar takes addresses into them; resizing them
    // later would leave the parser with dangling pointers.
    e.variableSlots.assign(variables.size(), 0.0);
    // The starting values only serve the trial evaluation, whose result is not looked at: ln(t) at
    // t = 0 gives minus infinity and still compiles.
    e.parameterSlots.assign(f->parameters_.size(), 1.0);
    try {
        mu::Parser& p = e.parser;
        // The tables are emptied before the definitions that follow, which would otherwise be
        // erased with them.
        p.ClearFun();
        p.ClearConst();
        for (const Function& fn : kFunctions) p.DefineFun(fn.name, fn.f);
        p.DefineConst("_pi", std::numbers::pi);
        p.DefineConst("_e", std::numbers::e);
        // DefineVar keeps the address, so later writes to the slot are seen without parsing again.
        for (std::size_t k = 0; k < variables.size(); ++k) p.DefineVar(variables[k], &e.variableSlots[k]);
        for (std::size_t k = 0; k < f->parameters_.size(); ++k) p.DefineVar(f->parameters_[k], &e.parameterSlots[k]);
        p.SetExpr(f->text_);
        // The first evaluation parses and makes the bytecode; faults show here.
        p.Eval();
        // Evaluation stores one number per point, so an expression with several results cannot be
        // used.
        if (p.GetNumResults() != 1) {
            result.problem = {Kind::kSyntax, 1, {}, 0};
            return result;
        }
    } catch (const mu::ParserError& error) {
        const int pos = error.GetPos();
        // Positions are bytes of an ASCII text here (the scan refused the rest).
        const std::size_t position = pos >= 0 ? static_cast<std::size_t>(pos) + 1 : 1;
        // The parser counts from 0, hence the 1 added above; the cap allows at most one place past
        // the end.
        result.problem = {Kind::kSyntax, std::min(position, f->text_.size() + 1), error.GetToken(), 0};
        // Here the fault is something absent, so it is placed just after the text: "a*t+" gives
        // position 5. The empty token selects the "incomplète" wording.
        if (error.GetCode() == mu::ecUNEXPECTED_EOF || error.GetCode() == mu::ecMISSING_PARENS) {
            result.problem.position = f->text_.size() + 1;
            result.problem.token.clear();
        }
        return result;
    } catch (const std::exception&) {
        result.problem = {Kind::kSyntax, 1, {}, 0};
        return result;
    }
    // Checked after parsing, so a syntax fault is reported first. Position 0 says there is no
    // place in the text to point to.
    if (!required.empty() && !s.usesRequired) {
        result.problem = {Kind::kMissingVariable, 0, std::string(required), 0};
        return result;
    }
    // Moving the pointer leaves Engine where it is, so the addresses held by the parser stay
    // valid.
    result.formula = std::move(f);
    return result;
}

// Parameters are written once per call, the variables again for each point. The slots keep these
// values afterwards.
void Formula::evaluate(std::span<const std::span<const double>> variables, std::span<const double> parameters,
                       std::span<double> out) const
{
    Engine& e = *engine_;
    std::copy_n(parameters.begin(), std::min(parameters.size(), e.parameterSlots.size()), e.parameterSlots.begin());
    // Extra spans are ignored; a variable without a span keeps the value left in its slot.
    const std::size_t nv = std::min(variables.size(), e.variableSlots.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        for (std::size_t k = 0; k < nv; ++k) e.variableSlots[k] = variables[k][i];
        out[i] = e.parser.Eval();
    }
}

// Here variables holds one value per variable, not one array. It shares the slots with evaluate,
// so the two must not run at once on the same object.
double Formula::evaluateAt(std::span<const double> variables, std::span<const double> parameters) const
{
    Engine& e = *engine_;
    std::copy_n(parameters.begin(), std::min(parameters.size(), e.parameterSlots.size()), e.parameterSlots.begin());
    std::copy_n(variables.begin(), std::min(variables.size(), e.variableSlots.size()), e.variableSlots.begin());
    return e.parser.Eval();
}

std::string describeFormulaProblem(const FormulaProblem& p)
{
    const std::string at = "à la position " + std::to_string(p.position);
    switch (p.kind) {
    case Kind::kNone:
        return {};
    case Kind::kEmpty:
        return "La formule est vide.";
    case Kind::kTooLong:
        return "La formule est trop longue : au plus " + std::to_string(p.limit) + " caractères (" + at + ").";
    case Kind::kTooDeep:
        return "Trop de parenthèses imbriquées " + at + " : au plus " + std::to_string(p.limit) + ".";
    case Kind::kBadCharacter:
        return "Caractère « " + p.token + " » non permis " + at + ".";
    case Kind::kDecimalComma:
        return "Virgule " + at + " : le séparateur décimal d'une formule est le point.";
    case Kind::kUnbalanced:
        // scan sets the token to the offending bracket, which tells the two cases apart.
        return p.token == ")" ? "Parenthèse fermante sans ouvrante " + at + "."
                              : "Parenthèse ouvrante jamais fermée " + at + ".";
    case Kind::kUnknownFunction:
        // The list is written out by hand and has to follow kFunctions when that table changes.
        return "Fonction inconnue « " + p.token + " » " + at +
               " (exp, ln, log10, sqrt, abs, sin, cos, tan, asin, acos, atan, sinh, cosh, tanh).";
    case Kind::kTooManyParameters:
        return "Trop de paramètres : au plus " + std::to_string(p.limit) + " (« " + p.token + " » " + at + ").";
    case Kind::kSyntax:
        if (p.token.empty()) return "Formule incomplète ou incorrecte " + at + ".";
        return "Formule incorrecte " + at + " : « " + p.token + " » inattendu.";
    case Kind::kMissingVariable:
        return "La formule n'utilise pas " + p.token + ".";
    }
    return {};
}

}  // namespace tramilo
