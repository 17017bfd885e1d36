/*
 * Runs the edge detector over short value lists, then checks the hysteresis worked out from a
 * channel and the reading of a typed trigger level. The detector keeps state between values: it
 * must first see one beyond the band on the near side of the level, and only then does reaching
 * the level count as a crossing. Values must therefore be fed in signal order, after configure.
 * The text cases check that a refused level comes with a reason.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "live/edge_detector.h"
#include "live/trigger_settings.h"

namespace tramilo {
namespace {

struct EdgeCase {
    std::string name;
    TriggerEdge edge;
    double level;
    double hysteresis;
    std::vector<double> values;
    std::vector<int> crossings;  // indices of the values that complete a crossing
};

class EdgeDetectorTest : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(EdgeDetectorTest, PlacesEachCrossingAtTheFirstValuePastTheLevel)
{
    const EdgeCase& c = GetParam();
    // A new detector for each case starts with no side seen, which the cases starting past the
    // level depend on.
    EdgeDetector detector;
    detector.configure(c.edge, c.level, c.hysteresis);
    std::vector<int> found;
    for (int i = 0; i < static_cast<int>(c.values.size()); ++i)
        if (detector.feed(c.values[static_cast<std::size_t>(i)])) found.push_back(i);
    // Comparing the whole list catches extra and late crossings as well as missed ones.
    EXPECT_EQ(found, c.crossings);
}

// A rising edge is armed by a value strictly below level minus hysteresis and fires at the first
// value at or above the level; falling is the mirror image. With level 0 and band 0.1, -0.09 and
// -0.1 do not arm it again, but -0.11 does. In the first noise case the dip to -1 at index 8 arms
// it, so 0.5 at index 9 is the second crossing.
INSTANTIATE_TEST_SUITE_P(
    Cases, EdgeDetectorTest,
    ::testing::Values(
        EdgeCase{"Rising", TriggerEdge::Rising, 2.5, 0.0, {0, 1, 2, 3, 4, 3, 2}, {3}},
        EdgeCase{"RisingIgnoresTheFallingEdge", TriggerEdge::Rising, 2.5, 0.0, {4, 3, 2, 1, 0}, {}},
        EdgeCase{"Falling", TriggerEdge::Falling, 2.5, 0.0, {4, 3, 2, 1, 0, 1, 2, 3}, {2}},
        EdgeCase{"RisingExactlyAtTheLevel", TriggerEdge::Rising, 2.0, 0.1, {0, 1, 2, 3}, {2}},
        EdgeCase{"FallingExactlyAtTheLevel", TriggerEdge::Falling, 2.0, 0.1, {4, 3, 2, 1}, {2}},
        EdgeCase{"LevelNeverReached", TriggerEdge::Rising, 5.0, 0.1, {0, 1, 4.99, 1, 0, 4.9}, {}},
        EdgeCase{"CrossingInTheFirstStep", TriggerEdge::Rising, 2.5, 0.1, {0, 5, 5, 5}, {1}},
        // A signal that is already past the level when looked at has not crossed it.
        EdgeCase{"StartsPastTheLevel", TriggerEdge::Rising, 2.5, 0.1, {5, 5, 0, 5}, {3}},
        EdgeCase{"StartsPastTheLevelFalling", TriggerEdge::Falling, 2.5, 0.1, {0, 0, 5, 0}, {3}},
        // Noise of ±0.05 on a level with a band of 0.1: one crossing until the
        // signal has truly gone back below the band.
        EdgeCase{"NoiseAtTheLevelCrossesOnce", TriggerEdge::Rising, 0.0, 0.1,
                 {-1, 0.01, -0.02, 0.03, -0.05, 0.04, -0.09, 0.02, -1, 0.5}, {1, 9}},
        EdgeCase{"NoiseAtTheLevelCrossesOnceFalling", TriggerEdge::Falling, 0.0, 0.1,
                 {1, -0.01, 0.02, -0.03, 0.05, -0.04, 0.09, -0.02, 1, -0.5}, {1, 9}},
        // The same noise with no band: every wiggle counts.
        EdgeCase{"NoiseWithoutABandCrossesAtEachWiggle", TriggerEdge::Rising, 0.0, 0.0,
                 {-1, 0.01, -0.02, 0.03, -0.05, 0.04}, {1, 3, 5}},
        // Leaving the band only by reaching its edge is not enough.
        EdgeCase{"TheBandsEdgeIsStillInside", TriggerEdge::Rising, 0.0, 0.1, {-1, 0.2, -0.1, 0.2, -0.11, 0.2}, {1, 5}}),
    [](const auto& info) { return info.param.name; });

TEST(TriggerHysteresisTest, IsOnePercentOfTheChannelsRangeWhicheverWayItRuns)
{
    ChannelSettings channel;
    channel.axisMin = -5.0;
    channel.axisMax = 15.0;
    // The range from -5 to 15 spans 20, and one percent of that is 0.2.
    EXPECT_DOUBLE_EQ(triggerHysteresis(channel), 0.2);
    // With the axis upside down the difference is -20. A negative hysteresis would put the band on
    // the wrong side of the level, so the size of the range is what counts.
    std::swap(channel.axisMin, channel.axisMax);
    EXPECT_DOUBLE_EQ(triggerHysteresis(channel), 0.2);
}

// An empty level means the text must be refused.
struct LevelCase {
    std::string text;
    std::optional<double> level;
    std::string refusalHas;  // a piece of the reason given, when refused
};

class TriggerLevelTextTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(TriggerLevelTextTest, TakesANumberWithAPointOrSaysWhyNot)
{
    const LevelCase& c = GetParam();
    const LevelText parsed = parseTriggerLevel(c.text);
    // Two optionals are equal when both are empty or both hold the same value, so this line covers
    // acceptance and refusal alike.
    EXPECT_EQ(parsed.level, c.level);
    if (c.level) {
        EXPECT_TRUE(parsed.refusal.empty());
    } else {
        // An empty piece would be found in any string, so a refused row needs a real one to check
        // anything.
        EXPECT_NE(parsed.refusal.find(c.refusalHas), std::string::npos) << parsed.refusal;
    }
}

// Blanks around a number are ignored and an exponent is accepted. A decimal comma gets a reason
// that mentions the point, text of blanks alone counts as empty, and nan and infinities are
// refused for not being finite.
INSTANTIATE_TEST_SUITE_P(Cases, TriggerLevelTextTest,
                         ::testing::Values(LevelCase{"2.5", 2.5, ""}, LevelCase{" -3 ", -3.0, ""},
                                           LevelCase{"1e3", 1000.0, ""}, LevelCase{"2,5", std::nullopt, "point"},
                                           LevelCase{"", std::nullopt, "vide"}, LevelCase{"  ", std::nullopt, "vide"},
                                           LevelCase{"abc", std::nullopt, "« abc » n'est pas un nombre"},
                                           LevelCase{"2.5V", std::nullopt, "n'est pas un nombre"},
                                           LevelCase{"nan", std::nullopt, "fini"},
                                           LevelCase{"-inf", std::nullopt, "fini"}));

}  // namespace
}  // namespace tramilo
