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

// Lanczos1 is not among the six here; when it joins the table, its row owes
// its parameters 6 digits but its standard deviations and residual sum of
// squares only 2 (double precision): its data are a sum of exponentials given
// to 13 digits, so its certified RSS, 1.4e-25 over 24 points, leaves residuals
// of about 8e-14, only a few hundred times the rounding of model values near
// 1 (about 1e-16 each, three terms a point). Each residual is then known to 2
// or 3 digits, and so are the RSS and the standard deviations scaled by it.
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
    request.choice = {ModelKind::kFormula, 0, formulaOf(c.file)};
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
    // A row that may fail owes, when it does converge, what the others owe.
    const bool mayFail = c.parameterDigits == 0;
    const double owedParameters = mayFail ? 6.0 : c.parameterDigits;
    const double owedSd = mayFail ? 4.0 : c.sdDigits;
    const double owedRss = mayFail ? 6.0 : c.rssDigits;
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
}

INSTANTIATE_TEST_SUITE_P(Problems, NistStrd, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             return std::string(info.param.file) + "Start" + std::to_string(info.param.start);
                         });

}  // namespace
}  // namespace tramilo
