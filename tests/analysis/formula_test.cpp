// Formulas typed by a user: what they compute, the names they hold, and
// every fault named at its position, however large the input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/formula.h"

namespace tramilo {
namespace {

using Kind = FormulaProblem::Kind;

// The parameters stand in the order in which their names first appear in the text, as evaluateAt
// matches them by position.
struct ValueCase {
    const char* text;
    double t;
    std::vector<double> parameters;
    double expected;
};

TEST(Formula, ComputesWhatItSays)
{
    // The rows also fix the rules of reading. The power binds tighter than the minus sign, so -t^2
    // at 3 is -9. The constants _pi and _e are not parameters, which is why their rows give none,
    // and the e of 1.5e-3 belongs to the number.
    const ValueCase cases[] = {
        {"2*t + 1", 3.0, {}, 7.0},
        {"2^3^2", 0.0, {}, 512.0},  // right-associative, as written on paper
        {"a*exp(-t/tau) + B", 1.0, {2.0, 0.5, 0.25}, 2.0 * std::exp(-2.0) + 0.25},
        {"sin(_pi*t/2) + cos(0) + tan(0) + abs(-t)", 1.0, {}, 1.0 + 1.0 + 0.0 + 1.0},
        {"ln(_e) + log10(1000) + sqrt(16)", 0.0, {}, 1.0 + 3.0 + 4.0},
        {"asin(1) + acos(1) + atan(1)", 0.0, {}, std::numbers::pi / 2 + 0.0 + std::numbers::pi / 4},
        {"sinh(t) - cosh(t) + tanh(0)", 0.5, {}, std::sinh(0.5) - std::cosh(0.5)},
        {"1.5e-3*t + .5", 1000.0, {}, 2.0},
        {"-t^2", 3.0, {}, -9.0},
        {"k1*t + k2*t^2 + k1", 2.0, {3.0, 0.5}, 3.0 * 2 + 0.5 * 4 + 3.0},
    };
    for (const ValueCase& c : cases) {
        const FormulaCompile compiled = Formula::compile(c.text, {"t"}, 10);
        ASSERT_TRUE(compiled.ok()) << c.text << ": " << describeFormulaProblem(compiled.problem);
        // One value for each variable, in the order of the names given to compile.
        const double tv[] = {c.t};
        EXPECT_NEAR(compiled.formula->evaluateAt(tv, c.parameters), c.expected, 1e-12) << c.text;
    }
}

TEST(Formula, EvaluatesWholeArrays)
{
    const FormulaCompile c = Formula::compile("a*t + b", {"t"}, 10);
    ASSERT_TRUE(c.ok());
    const std::vector<double> t{0, 1, 2, 3};
    std::vector<double> y(4);
    // One span for each variable, here of the same length as the output: element i of y is
    // computed from element i of t. The parameters are shared by all elements, so 2t - 1 gives -1,
    // 1, 3, 5.
    const std::span<const double> vars[] = {t};
    const double p[] = {2.0, -1.0};
    c.formula->evaluate(vars, p, y);
    EXPECT_EQ(y, (std::vector<double>{-1, 1, 3, 5}));
}

TEST(Formula, ParametersComeInTheOrderTheyFirstAppear)
{
    const FormulaCompile c = Formula::compile("B + A*exp(-t/tau) + A", {"t"}, 10);
    ASSERT_TRUE(c.ok());
    // The second A adds no entry, and neither t nor exp counts as a parameter. Callers pass values
    // by index, so another order would silently swap them.
    EXPECT_EQ(c.formula->parameters(), (std::vector<std::string>{"B", "A", "tau"}));
}

struct ProblemCase {
    std::string text;
    Kind kind;
    // Counted from 1. A missing variable has no place in the text and reports 0.
    std::size_t position;
    const char* message;  // a part of the French message
};

// GoogleTest prints the parameter through this operator; the cut at 40 bytes keeps the
// thousand-character case readable.
std::ostream& operator<<(std::ostream& os, const ProblemCase& c) { return os << c.text.substr(0, 40); }

class FormulaProblemCase : public ::testing::TestWithParam<ProblemCase> {};

TEST_P(FormulaProblemCase, IsNamedAtItsPosition)
{
    const ProblemCase& c = GetParam();
    // Allows three parameters and requires the formula to use t. Without that last argument "a +
    // b" would not be the fault this table expects.
    const FormulaCompile compiled = Formula::compile(c.text, {"t"}, 3, "t");
    ASSERT_FALSE(compiled.ok());
    EXPECT_EQ(compiled.problem.kind, c.kind);
    EXPECT_EQ(compiled.problem.position, c.position);
    const std::string message = describeFormulaProblem(compiled.problem);
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
}

// The position is that of the character at fault, or one past the end when something is missing:
// "a*t +" has five characters and reports 6. An unclosed bracket is reported where it opens. In
// "a*t + b + c + d" the fourth parameter, d, stands at 15. The cases for depth and length go just
// past their limits: the 51st bracket and character 1001.
INSTANTIATE_TEST_SUITE_P(
    Problems, FormulaProblemCase,
    ::testing::Values(ProblemCase{"", Kind::kEmpty, 1, "vide"}, ProblemCase{"   ", Kind::kEmpty, 1, "vide"},
                      ProblemCase{"a*t + * b", Kind::kSyntax, 7, "position 7"},
                      ProblemCase{"a*t +", Kind::kSyntax, 6, "position 6"},
                      ProblemCase{"a*(t + 1", Kind::kUnbalanced, 3, "jamais fermée à la position 3"},
                      ProblemCase{"a*t) + 1", Kind::kUnbalanced, 4, "fermante sans ouvrante à la position 4"},
                      ProblemCase{"a*t + 1,5", Kind::kDecimalComma, 8, "séparateur décimal"},
                      ProblemCase{"a = t", Kind::kBadCharacter, 3, "« = »"},
                      ProblemCase{"t > 1 ? a : b", Kind::kBadCharacter, 3, "« > »"},
                      ProblemCase{"τ*t", Kind::kBadCharacter, 1, "« τ »"},
                      ProblemCase{"2*τ + 1é", Kind::kBadCharacter, 3, "position 3"},
                      ProblemCase{"log(t)", Kind::kUnknownFunction, 1, "« log »"},
                      ProblemCase{"a*t + b + c + d", Kind::kTooManyParameters, 15, "au plus 3"},
                      ProblemCase{"a + b", Kind::kMissingVariable, 0, "n'utilise pas t"},
                      ProblemCase{"_x*t", Kind::kSyntax, 1, "« _x »"},
                      ProblemCase{std::string(51, '(') + "t" + std::string(51, ')'), Kind::kTooDeep, 51,
                                  "au plus 50"},
                      ProblemCase{"t" + std::string(1000, ' '), Kind::kTooLong, 1001, "au plus 1000"}));

TEST(Formula, AMillionNestedBracketsIsRefusedAtOnce)
{
    // The text has 2 000 001 characters and breaks both the length and the depth limit. The
    // expected answer is the length, so that check has to come first.
    const std::string text = std::string(1'000'000, '(') + "t" + std::string(1'000'000, ')');
    const auto started = std::chrono::steady_clock::now();
    const FormulaCompile c = Formula::compile(text, {"t"}, 10, "t");
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(c.ok());
    EXPECT_EQ(c.problem.kind, Kind::kTooLong);
    EXPECT_EQ(c.problem.position, Formula::kMaxLength + 1);
    // Not a speed goal: a sign that the text was not parsed at all.
    EXPECT_LT(took, std::chrono::seconds(1));
    // Within the length, the nesting bound refuses it before muparser's stacks see it.
    const std::string deep = std::string(400, '(') + "t" + std::string(400, ')');
    // These 801 characters are within the length limit, so only the depth can refuse them, at the
    // 51st bracket.
    const FormulaCompile d = Formula::compile(deep, {"t"}, 10, "t");
    EXPECT_EQ(d.problem.kind, Kind::kTooDeep);
    EXPECT_EQ(d.problem.position, Formula::kMaxDepth + 1);
    const std::string fifty = std::string(50, '(') + "t" + std::string(50, ')');
    // Exactly fifty levels are still accepted: the limit itself is allowed.
    EXPECT_TRUE(Formula::compile(fifty, {"t"}, 10, "t").ok());
}

TEST(Formula, ValuesOutsideTheDomainComeBackNotFinite)
{
    // Compiling succeeds, because whether a value lies in the domain is known only at evaluation,
    // which reports it through the result.
    const FormulaCompile c = Formula::compile("sqrt(t) + 1/t + ln(t)", {"t"}, 10);
    ASSERT_TRUE(c.ok());
    const double minus[] = {-1.0}, zero[] = {0.0};
    EXPECT_TRUE(std::isnan(c.formula->evaluateAt(minus, {})));
    // At 0 the terms 1/t and ln(t) head for opposite infinities, so the check accepts any value
    // that is not finite and does not ask for a given one.
    EXPECT_FALSE(std::isfinite(c.formula->evaluateAt(zero, {})));
}

}  // namespace
}  // namespace tramilo
