// The built tramilo-fit, run as a child process: NIST's reference problems
// through the command line, its output under a French locale, its exit
// codes, and a record the simulator and tramilo-record made.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/nist_strd.h"
#include "fit/fit_options.h"
#include "support/boxsim_process.h"
#include "support/scratch_dir.h"

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace tramilo {
namespace {

namespace fs = std::filesystem;
using test::ScratchDir;

// What a finished child left behind. A status of -1 means that it could not be started or did not
// exit by itself, for instance because a signal ended it; it matches none of the expected exit
// codes.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// Runs `program` with `args`, with `extraEnv` added to the environment;
// standard output and error go to files of the scratch folder.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv = {})
{
    ScratchDir dir;
    // Files instead of pipes: a child that prints a lot cannot block on a full pipe while the
    // parent is waiting for it to end.
    const fs::path outPath = dir.path() / "out", errPath = dir.path() / "err";
    // Owns the text that argv points into. It has to be complete before the first pointer is
    // taken, since a growing vector moves its strings. The program's path comes first, as argv[0],
    // and a null pointer must close the list. The environment below is built the same way.
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStore;
    for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
    envStore.insert(envStore.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions run in the child before the program starts. With /dev/null as its input, a
    // child that reads standard input gets end of file instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    Outcome run;
    // posix_spawn returns 0 on success and the error number otherwise. After a failure there is no
    // child to wait for, and status keeps its -1.
    if (::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    // Read after the wait, so the child has finished writing.
    run.out = test::readFile(outPath);
    run.err = test::readFile(errPath);
    return run;
}

Outcome fit(const std::vector<std::string>& args, const std::vector<std::string>& env = {})
{
    return runProgram(TRAMILO_FIT_PATH, args, env);
}

// "NAME VALUE UNCERTAINTY" and "key value" lines, as the tool prints them.
std::map<std::string, std::vector<double>> parseOutput(const std::string& out)
{
    // Values are appended under their key, so a name printed twice ends up with too many values;
    // the NIST test's size check relies on that. A key without values gets no entry at all. Meant
    // for the output of a successful run, where each word after the key is a number.
    std::map<std::string, std::vector<double>> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key, word;
        words >> key;
        while (words >> word) lines[key].push_back(*fit::parseNumber(word));
    }
    return lines;
}

void writeFile(const fs::path& path, const std::string& text)
{
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // child is started to read it.
    std::ofstream(path, std::ios::binary) << text;
}

// A NIST problem as a plain table: x first, then y, with the file's own numbers.
fs::path nistTable(const ScratchDir& dir, const test::NistProblem& p, const std::string& name)
{
    std::ostringstream table;
    // 17 significant digits bring a double back unchanged, so the tool fits the very numbers that
    // were read from the NIST file.
    table.precision(17);
    table << "# x y\n";
    for (std::size_t i = 0; i < p.x.size(); ++i) table << p.x[i] << '\t' << p.y[i] << '\n';
    const fs::path path = dir.path() / (name + ".txt");
    writeFile(path, table.str());
    return path;
}

// One reference problem and which of its two starting points, 1 or 2, to begin from.
struct NistRun {
    const char* file;
    int start;
};

std::ostream& operator<<(std::ostream& os, const NistRun& r) { return os << r.file << " start " << r.start; }

class FitToolNist : public ::testing::TestWithParam<NistRun> {};

TEST_P(FitToolNist, PrintsTheCertifiedValuesToTheirDigits)
{
    const NistRun& c = GetParam();
    const test::NistProblem p = test::readNistProblem(std::string(TRAMILO_NIST_STRD_DIR) + "/" + c.file + ".dat");
    ASSERT_TRUE(p.ok());
    // Stays empty if the problem has no entry in kNistModels, so a new NistRun row needs a model
    // there too. The names are compared as strings because comparing the pointers would not
    // compare the text.
    std::string formula;
    for (const auto& m : test::kNistModels)
        if (std::string(m.file) == c.file) formula = m.formula;
    ScratchDir dir;
    const fs::path table = nistTable(dir, p, c.file);
    // Builds the list that --start expects, such as b1=500,b2=0.0001, with a comma before each
    // item but the first.
    std::string start;
    for (std::size_t k = 0; k < p.names.size(); ++k) {
        std::ostringstream v;
        v.precision(17);
        v << (c.start == 1 ? p.start1[k] : p.start2[k]);
        start += (k ? "," : "") + p.names[k] + "=" + v.str();
    }
    const Outcome run = fit({table.string(), "--model", formula, "--start", start});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto out = parseOutput(run.out);
    for (std::size_t k = 0; k < p.names.size(); ++k) {
        // Checked first because at() throws for a missing key; the assertion shows the tool's
        // whole output instead.
        ASSERT_EQ(out.count(p.names[k]), 1u) << run.out;
        const auto& v = out.at(p.names[k]);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_GE(test::lre(v[0], p.certified[k]), 6.0) << p.names[k] << " " << v[0];
        // The uncertainty has a lower bar than the value it belongs to, 4 against 6.
        EXPECT_GE(test::lre(v[1], p.certifiedSd[k]), 4.0) << p.names[k] << " sd " << v[1];
    }
    EXPECT_GE(test::lre(out.at("rss").at(0), p.rss), 6.0);
    // Points minus fitted parameters: Misra1a has 14 points and 2 parameters, which leaves 12.
    EXPECT_EQ(out.at("dof").at(0), static_cast<double>(p.x.size() - p.names.size()));
    EXPECT_EQ(out.at("points").at(0), static_cast<double>(p.x.size()));
}

// Both starts of a problem must reach the same certified values, so the result may not hang on
// where the fit began. The suffix reads like Misra1aStart1.
INSTANTIATE_TEST_SUITE_P(Problems, FitToolNist,
                         ::testing::Values(NistRun{"Misra1a", 1}, NistRun{"Misra1a", 2}, NistRun{"Lanczos3", 1},
                                           NistRun{"Lanczos3", 2}, NistRun{"Thurber", 1}, NistRun{"Thurber", 2},
                                           NistRun{"MGH09", 1}, NistRun{"MGH09", 2}, NistRun{"Eckerle4", 1},
                                           NistRun{"Eckerle4", 2}, NistRun{"Rat43", 1}, NistRun{"Rat43", 2}),
                         [](const auto& info) {
                             return std::string(info.param.file) + "Start" + std::to_string(info.param.start);
                         });

TEST(FitTool, PrintsTenDigitsWithADecimalPointUnderAFrenchLocale)
{
    ScratchDir dir;
    const test::NistProblem p = test::readNistProblem(std::string(TRAMILO_NIST_STRD_DIR) + "/Misra1a.dat");
    const fs::path table = nistTable(dir, p, "misra");
    const std::vector<std::string> args{table.string(), "--model", "b1*(1-exp(-b2*t))", "--start", "b1=500,b2=0.0001"};
    const Outcome c = fit(args, {"LC_ALL=C"});
    const Outcome fr = fit(args, {"LC_ALL=fr_FR.UTF-8", "LANG=fr_FR.UTF-8"});
    ASSERT_EQ(c.status, 0) << c.err;
    ASSERT_EQ(fr.status, 0) << fr.err;
    // Compared byte for byte, so the locale may change nothing at all in the results, not just the
    // decimal sign.
    EXPECT_EQ(fr.out, c.out);
    EXPECT_EQ(fr.out.find(','), std::string::npos) << fr.out;
    // 238.94212918 to ten significant digits.
    EXPECT_NE(fr.out.find("b1 238.9421292 "), std::string::npos) << fr.out;
    // Fixes the order of these lines as well as their values, but leaves the iteration count open.
    EXPECT_NE(fr.out.find("\ndof 12\npoints 14\niterations "), std::string::npos) << fr.out;
}

// One command line with the exit code and message it must give. Besides the two words below,
// "MISSING" stands for a path in the scratch folder where no file is written.
struct ExitCase {
    const char* name;
    std::vector<std::string> args;  // "TABLE" stands for the table below, "BAD" for the damaged one
    int status;
    const char* message;  // a part of the standard error
};

std::ostream& operator<<(std::ostream& os, const ExitCase& c) { return os << c.name; }

class FitToolExit : public ::testing::TestWithParam<ExitCase> {};

TEST_P(FitToolExit, ExitsWithItsCodeAndNamesTheFault)
{
    ScratchDir dir;
    // A line y = 2t + 1 with a little wobble, under a title and column names.
    std::string table = "Mesure du 3 mars\nt;y;z\n";
    for (int i = 0; i < 20; ++i) {
        const double t = i * 0.1;
        // The wobble runs from -0.02 to 0.02: i = 0 gives -0.02, i = 1 gives 0 and i = 2 gives
        // 0.02. It keeps the points off a perfect line.
        table += std::to_string(t) + "; " + std::to_string(2 * t + 1 + 0.01 * ((i * 7) % 5 - 2)) + "; 0.5\n";
    }
    writeFile(dir.path() / "table.txt", table);
    // The word that is no number stands in the third line, second column, counted from 1, which is
    // the place the message must give.
    writeFile(dir.path() / "bad.txt", "0 1\n0.1 1.2\n0.2 douze\n");
    std::vector<std::string> args;
    for (const std::string& a : GetParam().args)
        args.push_back(a == "TABLE" ? (dir.path() / "table.txt").string()
                       : a == "BAD" ? (dir.path() / "bad.txt").string()
                       : a == "MISSING" ? (dir.path() / "missing.txt").string()
                                        : a);
    const Outcome run = fit(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_NE(run.err.find(GetParam().message), std::string::npos) << run.err;
    if (GetParam().status != 0) {
        // A failed run must leave standard output empty, so a script reading it cannot take half a
        // result for a whole one.
        EXPECT_TRUE(run.out.empty()) << run.out;
    }
}

// Code 2 is for a command line or model that cannot be used, 3 for the data, 4 for a fit that
// fails. In "a*t + * b" the second star is the 7th character. From 0.5 to 0.55 there is at most
// one point, as the steps are 0.1. In a*b*t + c the data fix just the product of a and b, so the
// covariance is singular. The table ends at t = 1.9, so ln(t - 5) has no real value anywhere.
INSTANTIATE_TEST_SUITE_P(
    Codes, FitToolExit,
    ::testing::Values(
        ExitCase{"Fitted", {"TABLE", "--model", "affine"}, 0, ""},
        ExitCase{"FittedOnChannel2", {"TABLE", "--channel", "2", "--model", "affine"}, 0, ""},
        ExitCase{"UnknownOption", {"TABLE", "--model", "affine", "--bogus", "1"}, 2, "unknown option --bogus"},
        ExitCase{"NoModel", {"TABLE"}, 2, "--model is missing"},
        ExitCase{"BadChannel", {"TABLE", "--model", "affine", "--channel", "3"}, 2, "--channel is 1 or 2"},
        ExitCase{"StartWithComma", {"TABLE", "--model", "affine", "--start", "a=1,5"}, 2, "NAME=VALUE"},
        ExitCase{"FormulaDoesNotParse", {"TABLE", "--model", "a*t + * b"}, 2, "à la position 7"},
        ExitCase{"FormulaWithoutT", {"TABLE", "--model", "a + b"}, 2, "n'utilise pas t"},
        ExitCase{"UnknownParameter", {"TABLE", "--model", "affine", "--start", "c=1"}, 2, "no parameter 'c'"},
        ExitCase{"AllFixed", {"TABLE", "--model", "linear", "--fixed", "a"}, 2, "Tous les paramètres sont fixés"},
        ExitCase{"MissingFile", {"MISSING", "--model", "affine"}, 3, "missing.txt"},
        ExitCase{"NotANumber", {"BAD", "--model", "affine"}, 3, "ligne 3, colonne 2"},
        ExitCase{"TooFewPointsInSpan", {"TABLE", "--model", "affine", "--from", "0.5", "--to", "0.55"}, 3,
                 "Trop peu de points"},
        ExitCase{"Singular", {"TABLE", "--model", "a*b*t + c"}, 4, "covariance singulière"},
        ExitCase{"NotFinite", {"TABLE", "--model", "a*ln(t - 5)"}, 4, "valeurs non finies"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FitTool, NoConvergenceExitsWithFour)
{
    // MGH09 from its first start needs far more than the iterations allowed
    // to a fit whose data the model cannot follow: a sum of two Gaussians
    // fitted by one that is pushed off the data at every step.
    ScratchDir dir;
    std::string table;
    // 201 points from 0 to 10: the first 100 are 1, and from t = 5 on they are 0.
    for (int i = 0; i <= 200; ++i) {
        const double t = i * 0.05;
        table += std::to_string(t) + " " + std::to_string(t < 5 ? 1.0 : 0.0) + "\n";
    }
    writeFile(dir.path() / "edge.txt", table);
    // A step fitted by a sigmoid whose steepness has no finite optimum: every
    // iteration steepens it further, until the limit.
    const Outcome run = fit({(dir.path() / "edge.txt").string(), "--model", "1/(1+exp(k*(t-c)))", "--start", "k=1,c=4.9"});
    EXPECT_EQ(run.status, 4) << run.out << run.err;
    // Code 4 is shared with singular and non-finite fits, so the message is what shows that the
    // iteration limit was the cause.
    EXPECT_NE(run.err.find("ne converge pas"), std::string::npos) << run.err;
}

TEST(FitTool, FitsTheSimulatorsSineRecordedByTramiloRecordFromItsOwnStartValues)
{
    ScratchDir dir;
    // Declared outside the block below because the fits read the record after the box object is
    // gone.
    const fs::path file = dir.path() / "sine.csv";
    {
        // Ten times the box's rate with a clock ten times as fast: 4 s of box
        // time in 0.4 s, every stamp 500 µs apart.
        test::BoxsimProcess box({"--port", "0", "--period-us", "50", "--time-scale", "10"});
        // The box was started with port 0, so the port it really listens on has to be asked for.
        const Outcome rec = runProgram(TRAMILO_RECORD_PATH, {"--tcp", box.host() + ":" + std::to_string(box.port()),
                                                         "--frames", "8000", "-o", file.string()});
        ASSERT_EQ(rec.status, 0) << rec.err;
    }
    struct Row {
        const char* channel;
        double hz;
    };
    // Four seconds of box time hold 4 periods on channel 1 and 20 on channel 2. No --start is
    // passed, so the tool has to find its own start values for both.
    for (const Row& row : {Row{"1", 1.0}, Row{"2", 5.0}}) {
        const Outcome run = fit({file.string(), "--channel", row.channel, "--model", "sine"});
        ASSERT_EQ(run.status, 0) << run.err;
        const auto out = parseOutput(run.out);
        // The tolerance is relative: 0.00001 Hz for channel 1 and 0.00005 Hz for channel 2.
        EXPECT_NEAR(out.at("f").at(0), row.hz, 1e-5 * row.hz) << run.out;
        // Amplitude 400 around 512 is what the box sends unasked. Changing its default wave would
        // make these two checks fail.
        EXPECT_NEAR(out.at("A").at(0), 400.0, 0.05) << run.out;
        EXPECT_NEAR(out.at("B").at(0), 512.0, 0.05) << run.out;
        // All 8000 recorded frames must reach the fit, so a row lost by the recorder or skipped by
        // the reader is noticed.
        EXPECT_EQ(out.at("points").at(0), 8000.0);
    }
}

}  // namespace
}  // namespace tramilo
