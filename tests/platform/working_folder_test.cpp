/*
 * Checks which folder enterWorkingFolder makes current for a given home, and what it says when it
 * cannot. Each case builds a home inside a fresh scratch folder, then the one test body calls the
 * function and follows either the success or the failure branch. The current folder is shared by
 * the whole process, so the fixture notes it before each case and restores it afterwards.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <ostream>
#include <string>

#include "platform/working_folder.h"

namespace tramilo {
namespace {

namespace fs = std::filesystem;

std::string contentOf(const fs::path& file)
{
    std::ifstream in(file);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file) << text; }

// landsIn decides the branch: when set, the call must succeed; when null, it must fail and error
// must be set, since the test searches the message for it.
struct FolderCase {
    const char* name;
    // Prepares a scratch folder and returns the home to hand over.
    std::function<fs::path(const fs::path& scratch)> prepare;
    // Success: the folder Tramilo must end up in, relative to the scratch
    // folder. Failure: empty, and `error` holds words the message must contain.
    const char* landsIn;
    const char* error;
    // Permission bits do not stop root, so these cases need an ordinary user.
    bool needsOrdinaryUser = false;

    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
    // raw bytes of the struct.
    friend void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }
};

class WorkingFolderChoice : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so it needs a buffer that can be changed.
        std::string pattern = (fs::temp_directory_path() / "tramilo-home-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        scratch_ = fs::canonical(pattern);
        before_ = fs::current_path();
    }
    void TearDown() override
    {
        // This comes first because a successful case is still standing inside the tree about to be
        // removed.
        fs::current_path(before_);
        // The walk below yields a folder before its contents, so a locked one gets its rights back
        // before the iterator steps into it.
        std::error_code ec;
        // Gives back the rights a case took away, so that everything can go.
        for (const auto& entry : fs::recursive_directory_iterator(scratch_, ec))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        // The iterator yields what lies below scratch_, not scratch_ itself.
        fs::permissions(scratch_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(scratch_, ec);
    }

    fs::path scratch_;
    fs::path before_;
};

TEST_P(WorkingFolderChoice, EntersAFolderOfTheUsersOwnOrSaysWhyNot)
{
    const FolderCase& c = GetParam();
    if (c.needsOrdinaryUser && ::geteuid() == 0) GTEST_SKIP() << "root is not held back by permission bits";
    // Runs after the skip, because root would get past the permission bits that some cases set
    // here.
    const fs::path home = c.prepare(scratch_);
    // Whatever lies in the way must come out of it untouched.
    const std::string inTheWay = fs::is_regular_file(home / "Tramilo") ? contentOf(home / "Tramilo") : "";

    const WorkingFolder result = enterWorkingFolder(home);

    if (c.landsIn != nullptr) {
        ASSERT_TRUE(result.ok()) << result.error;
        // The path keeps its name under home, while the current folder is the resolved one: in the
        // link case, home/Tramilo against data.
        EXPECT_EQ(result.path, home / "Tramilo");
        EXPECT_EQ(fs::current_path(), fs::canonical(scratch_ / c.landsIn));
    } else {
        EXPECT_FALSE(result.ok());
        EXPECT_NE(result.error.find(c.error), std::string::npos) << result.error;
        EXPECT_EQ(fs::current_path(), before_) << "a failure leaves the current folder alone";
        // Empty when no regular file lay there, so of the present cases only FileInTheWay is
        // compared.
        if (!inTheWay.empty()) {
            EXPECT_EQ(contentOf(home / "Tramilo"), inTheWay);
        }
    }
}

// Serves both as a whole prepare step and as the start of those that put something inside the
// home.
fs::path makeHome(const fs::path& scratch)
{
    fs::create_directory(scratch / "home");
    return scratch / "home";
}

INSTANTIATE_TEST_SUITE_P(
    Homes, WorkingFolderChoice,
    ::testing::Values(
        FolderCase{"FirstStartMakesTheFolder", makeHome, "home/Tramilo", nullptr},
        // A later start finds the settings saved by the first one.
        FolderCase{"LaterStartKeepsTheSettings",
                   [](const fs::path& s) {
                       const fs::path home = makeHome(s);
                       fs::create_directory(home / "Tramilo");
                       writeFile(home / "Tramilo" / "config.ini", "[Serial]\r\nCOM=3\r\n");
                       return home;
                   },
                   "home/Tramilo", nullptr},
        // A user may keep the folder elsewhere, on a data disk for instance.
        FolderCase{"LinkToAFolderIsFollowed",
                   [](const fs::path& s) {
                       const fs::path home = makeHome(s);
                       fs::create_directory(s / "data");
                       fs::create_directory_symlink(s / "data", home / "Tramilo");
                       return home;
                   },
                   "data", nullptr},
        FolderCase{"FileInTheWay",
                   [](const fs::path& s) {
                       const fs::path home = makeHome(s);
                       // The text must not be empty, or the later comparison of the content is
                       // skipped.
                       writeFile(home / "Tramilo", "notes of the user\n");
                       return home;
                   },
                   nullptr, "existe déjà mais n'est pas un dossier"},
        FolderCase{"LinkToNothingInTheWay",
                   [](const fs::path& s) {
                       const fs::path home = makeHome(s);
                       // A check that follows the link finds nothing at this name, yet no folder
                       // can be created there.
                       fs::create_symlink(s / "gone", home / "Tramilo");
                       return home;
                   },
                   nullptr, "existe déjà mais n'est pas un dossier"},
        FolderCase{"HomeMissing", [](const fs::path& s) { return s / "nobody"; }, nullptr,
                   "Impossible de créer le dossier de travail"},
        FolderCase{"HomeIsAFile",
                   [](const fs::path& s) {
                       // Nothing can exist below a regular file, so creating Tramilo fails even
                       // for root.
                       writeFile(s / "home", "");
                       return s / "home";
                   },
                   nullptr, "Impossible de créer le dossier de travail"},
        // Qt gives "/" when HOME is unset.
        FolderCase{"NoHomeAtAll", [](const fs::path&) { return fs::path("/"); }, nullptr,
                   "Le dossier personnel est inconnu"},
        FolderCase{"EmptyHome", [](const fs::path&) { return fs::path(); }, nullptr,
                   "Le dossier personnel est inconnu"},
        FolderCase{"ReadOnlyHome",
                   [](const fs::path& s) {
                       const fs::path home = makeHome(s);
                       // Without the write bit the home can be listed and entered, but nothing can
                       // be created in it.
                       fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
                       return home;
                   },
                   nullptr, "Impossible de créer le dossier de travail", true},
        FolderCase{"FolderNotEnterable",
                   [](const fs::path& s) {
                       const fs::path home = makeHome(s);
                       fs::create_directory(home / "Tramilo");
                       // The folder exists, so creation is not what fails: entering it takes the
                       // execute bit, hence the different message.
                       fs::permissions(home / "Tramilo", fs::perms::none);
                       return home;
                   },
                   nullptr, "Impossible d'ouvrir le dossier de travail", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tramilo
