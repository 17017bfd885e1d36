// Opening a file for reading only when it is a regular file, without ever
// waiting on what is not one, and reading it at offsets when it shrinks.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>

#include "platform/regular_file.h"
#include "support/fifo_without_writer.h"
#include "support/scratch_dir.h"

namespace tramilo {
namespace {

namespace fs = std::filesystem;

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// caller opens it.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// One kind of path and its expected outcome: opened, refused as not regular with error number 0,
// or failed with the system's errno and notRegular false.
struct OpenCase {
    const char* name;
    // Makes what `path` names; nothing leaves `path` to the FIFO the test holds.
    std::function<void(const fs::path& path)> make;
    bool opens;
    bool notRegular;
    int errorNumber;
};

class OpenRegularFileTest : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenRegularFileTest, OpensOnlyARegularFileAndNeverWaits)
{
    const OpenCase& c = GetParam();
    test::ScratchDir dir;
    test::FifoWithoutWriter fifo(dir.path() / "fifo");
    ASSERT_TRUE(fifo.made());
    const fs::path path = c.make ? dir.path() / "file" : fifo.path();
    if (c.make) c.make(path);

    // A blocking open of a FIFO for reading waits until a writer comes, so the call runs on a
    // thread of its own and the FIFO helper tells afterwards whether a reader got stuck.
    RegularFile file = std::async(std::launch::async, [&] { return openRegularFile(path.string()); }).get();
    EXPECT_FALSE(fifo.readerWasStuck());
    EXPECT_EQ(file.ok(), c.opens);
    EXPECT_EQ(file.notRegular, c.notRegular);
    EXPECT_EQ(file.errorNumber, c.errorNumber);
    if (c.opens) {
        // Both cases that open hold "12345"; through the link, the size is the target's and not
        // that of the link itself.
        EXPECT_EQ(file.size, 5u);
        // Blocking again, and gone from a program started from here.
        EXPECT_EQ(::fcntl(file.handle.get(), F_GETFL) & O_NONBLOCK, 0);
        EXPECT_NE(::fcntl(file.handle.get(), F_GETFD) & FD_CLOEXEC, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, OpenRegularFileTest,
    ::testing::Values(
        OpenCase{"regular_file", [](const fs::path& p) { writeFile(p, "12345"); }, true, false, 0},
        OpenCase{"link_to_a_regular_file",
                 [](const fs::path& p) {
                     writeFile(p.string() + ".target", "12345");
                     fs::create_symlink(p.string() + ".target", p);
                 },
                 true, false, 0},
        OpenCase{"fifo_without_writer", nullptr, false, true, 0},
        OpenCase{"folder", [](const fs::path& p) { fs::create_directory(p); }, false, true, 0},
        OpenCase{"link_to_dev_zero", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, false, true, 0},
        OpenCase{"link_to_a_terminal", [](const fs::path& p) { fs::create_symlink("/dev/tty", p); }, false, true, 0},
        OpenCase{"missing", [](const fs::path&) {}, false, false, ENOENT},
        OpenCase{"dangling_link", [](const fs::path& p) { fs::create_symlink(p.string() + ".gone", p); }, false, false,
                 ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

// The handle stays open while the file shrinks from 10 to 6 bytes, so the later reads meet an end
// that moved after opening.
TEST(ReadFileAt, ReadsWhatIsThereAndComesBackShortWhereTheFileNowEnds)
{
    test::ScratchDir dir;
    const fs::path path = dir.path() / "file";
    writeFile(path, "0123456789");
    const RegularFile file = openRegularFile(path.string());
    ASSERT_TRUE(file.ok());
    char bytes[8] = {};
    EXPECT_EQ(readFileAt(file.handle.get(), 2, bytes, 4), 4);
    EXPECT_EQ(std::string(bytes, 4), "2345");

    fs::resize_file(path, 6);
    // Four bytes are asked for at offset 4, but only offsets 4 and 5 are left: a short count, not
    // an error.
    EXPECT_EQ(readFileAt(file.handle.get(), 4, bytes, 4), 2);
    EXPECT_EQ(std::string(bytes, 2), "45");
    // Offset 8 lies wholly past the end, which gives 0; -1 is kept for failures such as the bad
    // descriptor below, with errno telling the cause.
    EXPECT_EQ(readFileAt(file.handle.get(), 8, bytes, 2), 0);
    EXPECT_EQ(readFileAt(-1, 0, bytes, 2), -1);
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace tramilo
