// The fit of a user's formula against NIST's certified answers: the
// parameters, their standard deviations and the residual sum of squares, as
// digits in common (log relative error).
#include <gtest/gtest.h>

#include <string>

#include "analysis/model_fit.h"
#include "nist_strd.h"

namespace tramilo {
namespace {

using test::kNistModels;
using test::lre;
using test::NistProblem;
using test::readNistProblem;

struct NistCase {
    const char* file;
    int start;  // 1 or 2
    // Digits owed. 0 for a start the solver may not reach the minimum from:
    // it must then say so rather than give a wrong answer.
    double parameterDigits;
    double sdDigits;
    double rssDigits;
};

std::ostream& operator<<(std::ostream& os, const NistCase& c) { return os << c.file << " start " << c.start; }

// Lanczos1, when it joins the table, owes its parameters 6 digits but its
// standard deviations and residual sum of squares only 2: its data are exact
// to 13 digits, so its certified RSS (1.4e-25) lies far below the rounding
// of values near 1 in double precision (1e-16 each, squared and summed over
// 24 points: about 1e-31 to 1e-30 per point, but the residuals themselves
// are rounded to 1e-16), and the standard deviations are scaled by that RSS.
const NistCase kCases[] = {
    {"Misra1a", 1, 6, 4, 6},  {"Misra1a", 2, 6, 4, 6},   //
    {"Lanczos3", 1, 6, 4, 6}, {"Lanczos3", 2, 6, 4, 6},  //
    {"Thurber", 1, 6, 4, 6},  {"Thurber", 2, 6, 4, 6},   //
    {"MGH09", 1, 6, 4, 6},    {"MGH09", 2, 6, 4, 6},     //
    {"Eckerle4", 1, 6, 4, 6}, {"Eckerle4", 2, 6, 4, 6},  //
    {"Rat43", 1, 6, 4, 6},    {"Rat43", 2, 6, 4, 6},     //
};

const char* formulaOf(const std::string& file)
{
    for (const auto& m : kNistModels)
        if (file == m.file) return m.formula;
    return "";
}

class NistStrd : public ::testing::TestWithParam<NistCase> {};

TEST_P(NistStrd, FormulaReachesTheCertifiedValues)
{
    const NistCase& c = GetParam();
    const NistProblem p = readNistProblem(std::string(TRAMILO_TEST_DATA_DIR) + "/nist-strd/" + c.file + ".dat");
    ASSERT_TRUE(p.ok());

    FitRequest request;
    request.spec = {ModelKind::kFormula, 0, formulaOf(c.file)};
    request.t = p.x;
    request.y = p.y;
    request.start = c.start == 1 ? p.start1 : p.start2;
    const FitResult r = fitModel(request);
    if (c.parameterDigits == 0 && !r.ok()) {
        EXPECT_EQ(r.failure.kind, FitFailure::Kind::kNoConvergence) << describeFitFailure(r.failure);
        return;
    }
    ASSERT_TRUE(r.ok()) << describeFitFailure(r.failure);
    ASSERT_EQ(r.parameters.size(), p.names.size());
    // Whatever the row owes, a fit that says it converged must be right.
    const double owedParameters = std::max(c.parameterDigits, 6.0);
    const double owedSd = std::max(c.sdDigits, 4.0);
    const double owedRss = std::max(c.rssDigits, 6.0);
    std::string digits;
    for (std::size_t k = 0; k < p.names.size(); ++k) {
        EXPECT_EQ(r.parameters[k].name, p.names[k]);
        const double dv = lre(r.parameters[k].value, p.certified[k]);
        const double ds = lre(r.parameters[k].uncertainty, p.certifiedSd[k]);
        EXPECT_GE(dv, owedParameters) << p.names[k] << " = " << r.parameters[k].value;
        EXPECT_GE(ds, owedSd) << p.names[k] << " sd " << r.parameters[k].uncertainty;
        digits += " " + p.names[k] + " " + std::to_string(dv).substr(0, 4) + "/" + std::to_string(ds).substr(0, 4);
    }
    EXPECT_GE(lre(r.rss, p.rss), owedRss) << "rss " << r.rss;
    EXPECT_EQ(r.dof, p.x.size() - p.names.size());
    RecordProperty("digits", digits + " rss " + std::to_string(lre(r.rss, p.rss)));
    std::printf("%s start %d:%s rss %.1f, %zu iterations\n", c.file, c.start, digits.c_str(), lre(r.rss, p.rss),
                r.iterations);
}

INSTANTIATE_TEST_SUITE_P(Problems, NistStrd, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             return std::string(info.param.file) + "Start" + std::to_string(info.param.start);
                         });

}  // namespace
}  // namespace tramilo
