/*
 * Checks the French sentence that serialOpenReason gives for an error number. Causes with advice
 * fall into three groups, each compared with one exact text. Other errors must give a sentence
 * that is none of those three.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/serial_open_reason.h"

namespace tramilo {
namespace {

// $USER stays as written here, for the user's shell to fill in when the command is run.
const std::string kDialout =
    "Accès refusé : ajoutez votre compte au groupe dialout (sudo usermod -aG dialout $USER) puis reconnectez-vous.";
const std::string kAbsent = "Port absent.";
const std::string kBusy = "Port occupé par un autre programme.";

struct ReasonCase {
    const char* name;
    int errorNumber;
    std::string reason;
};

class SerialOpenReason : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(SerialOpenReason, TellsTheUserWhatToDo)
{
    EXPECT_EQ(serialOpenReason(GetParam().errorNumber), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, SerialOpenReason,
    ::testing::Values(ReasonCase{"AccessDenied", EACCES, kDialout}, ReasonCase{"NotPermitted", EPERM, kDialout},
                      ReasonCase{"NoSuchFile", ENOENT, kAbsent}, ReasonCase{"NoSuchDevice", ENODEV, kAbsent},
                      ReasonCase{"BoardGone", ENXIO, kAbsent}, ReasonCase{"Exclusive", EBUSY, kBusy},
                      ReasonCase{"Locked", EWOULDBLOCK, kBusy}),
    [](const auto& info) { return std::string(info.param.name); });

// Causes without advice of their own still get a sentence, never a bare
// number or an empty line under the error number.
TEST(SerialOpenReasonFallback, OtherErrorsGetTheSystemsWordsAsASentence)
{
    for (const int error : {EIO, EINVAL, ELOOP, 4095}) {
        SCOPED_TRACE(error);
        const std::string reason = serialOpenReason(error);
        // Two characters rule out a lone full stop, and stopping here keeps back() off an empty
        // string.
        ASSERT_GE(reason.size(), 2u);
        EXPECT_EQ(reason.back(), '.');
        for (const std::string& advice : {kDialout, kAbsent, kBusy}) EXPECT_NE(reason, advice);
    }
    // One catch-all sentence would pass the loop above, but not this comparison.
    EXPECT_NE(serialOpenReason(EIO), serialOpenReason(EINVAL)) << "each cause keeps its own words";
}

}  // namespace
}  // namespace tramilo
