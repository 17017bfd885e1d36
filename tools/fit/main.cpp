// tramilo-fit: fits a model to a record or a plain table, with the engine of
// the windows' "Modéliser", for scripts and for checking a batch of files.
//
// Prints one line per parameter, "NAME VALUE UNCERTAINTY" (0 for a fixed
// one), then "rss", "rsd", "r2", "dof", "points" and "iterations", numbers
// with 10 significant digits and a decimal point whatever the locale.
//
// Exit status:
//   0  fitted
//   2  bad arguments or formula (the message names the fault): an unknown
//      option or parameter name, a formula that does not compile or does not
//      use t, every parameter fixed
//   3  bad file: unreadable, not a record nor a table of numbers, or too few
//      points in the span for the model
//   4  no fit: no convergence within the iteration limit, a parameter the
//      model does not depend on (singular covariance), values that are not finite
#include <algorithm>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/model_fit.h"
#include "analysis/start_values.h"
#include "fit/fit_options.h"
#include "record/plain_table.h"
#include "record/record_file_reader.h"

namespace {

using namespace tramilo;
using namespace tramilo::fit;

enum ExitStatus {
    kFitted = 0,
    kBadArguments = 2,
    kBadFile = 3,
    kNoFit = 4,
};

void complain(const std::string& what) { std::fprintf(stderr, "tramilo-fit: %s\n", what.c_str()); }

// 10 significant digits, '.' as the decimal point: std::to_chars ignores the locale.
std::string number(double v)
{
    char buffer[64];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 10).ptr;
    return std::string(buffer, end);
}

struct Samples {
    std::vector<double> t, y;
};

// The file as a record (either CSV form Tramilo writes) or, when its first
// line is no record header, as a plain table.
int readSamples(const FitOptions& o, Samples& out)
{
    RecordReadOptions options;
    const RecordFileResult record = readRecordFile(o.file, options);
    if (record.ok()) {
        const auto t = record.record.time();
        const auto y = record.record.value(o.channel);
        out.t.assign(t.begin(), t.end());
        out.y.assign(y.begin(), y.end());
        return kFitted;
    }
    using Kind = RecordFileProblem::Kind;
    if (record.problem.kind != Kind::kUnknownHeader) {
        complain(o.file + ": " + describeProblem(record.problem));
        return kBadFile;
    }
    PlainTable table = readPlainTableFile(o.file, static_cast<std::size_t>(o.channel) + 1);
    if (!table.ok()) {
        complain(o.file + ": " + describeTableProblem(table.problem));
        return kBadFile;
    }
    out.t = std::move(table.x);
    out.y = std::move(table.y);
    return kFitted;
}

std::string parameterList(const FitModel& model)
{
    std::string names;
    for (const ParameterInfo& p : model.parameters()) names += (names.empty() ? "" : ", ") + p.name;
    return names;
}

int run(const FitOptions& o)
{
    FormulaProblem problem;
    const std::shared_ptr<const FitModel> model = FitModel::make(o.model, &problem);
    if (!model) {
        complain(describeFormulaProblem(problem));
        return kBadArguments;
    }
    const auto& params = model->parameters();
    auto indexOf = [&](const std::string& name) -> std::ptrdiff_t {
        const auto it = std::find_if(params.begin(), params.end(), [&](const ParameterInfo& p) { return p.name == name; });
        return it == params.end() ? -1 : it - params.begin();
    };
    for (const auto& [name, value] : o.start)
        if (indexOf(name) < 0) {
            complain("--start: the model has no parameter '" + name + "' (its parameters: " + parameterList(*model) + ")");
            return kBadArguments;
        }
    for (const std::string& name : o.fixed)
        if (indexOf(name) < 0) {
            complain("--fixed: the model has no parameter '" + name + "' (its parameters: " + parameterList(*model) + ")");
            return kBadArguments;
        }

    Samples all;
    if (const int status = readSamples(o, all); status != kFitted) return status;
    Samples span;
    for (std::size_t i = 0; i < all.t.size(); ++i) {
        if ((o.from && all.t[i] < *o.from) || (o.to && all.t[i] > *o.to)) continue;
        span.t.push_back(all.t[i]);
        span.y.push_back(all.y[i]);
    }

    FitRequest request;
    request.compiled = model;
    request.t = span.t;
    request.y = span.y;
    // What --start does not give comes from the data (a built-in model) or is 1 (a formula).
    request.start = estimateStartValues(*model, span.t, span.y).values;
    for (const auto& [name, value] : o.start) request.start[static_cast<std::size_t>(indexOf(name))] = value;
    request.fixed.assign(params.size(), false);
    for (const std::string& name : o.fixed) request.fixed[static_cast<std::size_t>(indexOf(name))] = true;

    const FitResult r = fitModel(request);
    if (!r.ok()) {
        complain(describeFitFailure(r.failure));
        using Kind = FitFailure::Kind;
        switch (r.failure.kind) {
        case Kind::kBadFormula:
        case Kind::kBadDegree:
        case Kind::kBadStart:
        case Kind::kNoFreeParameter:
            return kBadArguments;
        case Kind::kTooFewPoints:
            return kBadFile;
        case Kind::kNotFinite:
            return r.failure.inData ? kBadFile : kNoFit;
        default:
            return kNoFit;
        }
    }
    if (r.reduced)
        complain("note: " + std::to_string(r.sourcePoints) + " samples fitted through " + std::to_string(r.points) +
                 " means of " + std::to_string(r.blockSize) + " consecutive samples");
    for (const FittedParameter& p : r.parameters)
        std::printf("%s %s %s\n", p.name.c_str(), number(p.value).c_str(), number(p.uncertainty).c_str());
    std::printf("rss %s\nrsd %s\nr2 %s\ndof %zu\npoints %zu\niterations %zu\n", number(r.rss).c_str(),
                number(r.rsd).c_str(), number(r.r2).c_str(), r.dof, r.points, r.iterations);
    return std::fflush(stdout) == 0 ? kFitted : kBadFile;
}

}  // namespace

int main(int argc, char** argv)
{
    // The user's locale, for the system's messages; the numbers printed never depend on it.
    std::setlocale(LC_ALL, "");
    const ParsedCommandLine cmd = parseCommandLine(argc, argv);
    switch (cmd.outcome) {
    case ParsedCommandLine::Outcome::Help:
        std::printf("%s\n", kUsage);
        std::printf(
            "\n"
            "Fits a model to a record or a plain table by least squares, and prints each\n"
            "parameter with its standard uncertainty.\n"
            "  FILE              a record Tramilo wrote (CSV or raw), or a table of numbers:\n"
            "                    t in the first column, y in the second (third with\n"
            "                    --channel 2); lines not starting with a number are skipped\n"
            "  --channel 1|2     the channel fitted (default 1)\n"
            "  --model NAME      linear, affine, poly2 to poly5, exponential, first-order,\n"
            "                    sine, damped-sine (or their French names: lineaire,\n"
            "                    polynome3, exponentielle, premier-ordre, sinusoide,\n"
            "                    sinusoide-amortie)\n"
            "  --model FORMULA   y in t with up to 10 parameters named freely, e.g.\n"
            "                    'A*exp(-t/tau) + B'; start values 1 unless --start\n"
            "  --start N=V,...   start values (a built-in model finds the others itself)\n"
            "  --fixed N,...     parameters held at their start value\n"
            "  --from T          only the samples from time T on (seconds)\n"
            "  --to T            only the samples up to time T\n"
            "Values may also follow '=', as in --channel=2.\n"
            "\n"
            "Prints NAME VALUE UNCERTAINTY per parameter, then rss, rsd, r2, dof, points and\n"
            "iterations, with 10 significant digits and a decimal point.\n"
            "Exit status: 0 fitted, 2 bad arguments or formula, 3 bad file or too few\n"
            "points, 4 no convergence (or a singular covariance, values not finite).\n");
        return kFitted;
    case ParsedCommandLine::Outcome::Bad:
        complain(cmd.error);
        std::fprintf(stderr, "%s\n", kUsage);
        return kBadArguments;
    case ParsedCommandLine::Outcome::Run:
        break;
    }
    return run(cmd.options);
}
