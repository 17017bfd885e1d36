#pragma once

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tramilo::test {

// One NIST StRD nonlinear regression problem as its file gives it.
struct NistProblem {
    std::vector<std::string> names;  // b1, b2, ...
    std::vector<double> start1, start2, certified, certifiedSd;
    double rss = 0;
    std::vector<double> x, y;
    bool ok() const { return !names.empty() && !x.empty() && x.size() == y.size(); }
};

// The parameter lines ("  b1 =   500   250   2.389E+02  2.707E+00"), the
// residual sum of squares, and the data after "Data:   y   x" (y first).
inline NistProblem readNistProblem(const std::string& path)
{
    NistProblem p;
    std::ifstream in(path);
    std::string line;
    bool data = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string first, second;
        words >> first;
        if (data) {
            double y = 0, x = 0;
            std::istringstream values(line);
            if (values >> y >> x) {
                p.y.push_back(y);
                p.x.push_back(x);
            }
            continue;
        }
        if (first == "Data:" && (words >> second) && second == "y") {
            data = true;
        } else if (first.size() >= 2 && first[0] == 'b' && (words >> second) && second == "=") {
            double s1, s2, c, sd;
            if (words >> s1 >> s2 >> c >> sd) {
                p.names.push_back(first);
                p.start1.push_back(s1);
                p.start2.push_back(s2);
                p.certified.push_back(c);
                p.certifiedSd.push_back(sd);
            }
        } else if (line.rfind("Residual Sum of Squares:", 0) == 0) {
            p.rss = std::stod(line.substr(line.find(':') + 1));
        }
    }
    return p;
}

// Log relative error: the significant digits two values share (17 when equal).
inline double lre(double fitted, double certified)
{
    if (fitted == certified) return 17.0;
    const double rel = std::fabs(fitted - certified) / std::fabs(certified);
    return std::isfinite(rel) ? std::min(17.0, -std::log10(rel)) : 0.0;
}

// The problems at hand, with their models in the formula language.
struct NistModel {
    const char* file;
    const char* formula;
    const char* difficulty;
};

inline const NistModel kNistModels[] = {
    {"Misra1a", "b1*(1-exp(-b2*t))", "lower"},
    {"Lanczos3", "b1*exp(-b2*t) + b3*exp(-b4*t) + b5*exp(-b6*t)", "average"},
    {"Thurber", "(b1 + b2*t + b3*t^2 + b4*t^3) / (1 + b5*t + b6*t^2 + b7*t^3)", "higher"},
    {"MGH09", "b1*(t^2+t*b2) / (t^2+t*b3+b4)", "higher"},
    {"Eckerle4", "(b1/b2) * exp(-0.5*((t-b3)/b2)^2)", "higher"},
    {"Rat43", "b1 / ((1+exp(b2-b3*t))^(1/b4))", "higher"},
};

}  // namespace tramilo::test
