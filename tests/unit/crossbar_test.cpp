// RouteCrossbar: composite video input to the video decoder output, output first.
#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/unit/fixtures.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Physical connector types that the scripted pins report; the routing is judged by these alone,
// since a pin in the design carries no name.
constexpr LONG kTuner = PhysConn_Video_Tuner;
constexpr LONG kComposite = PhysConn_Video_Composite;
constexpr LONG kSVideo = PhysConn_Video_SVideo;
constexpr LONG kDecoder = PhysConn_Video_VideoDecoder;
// Audio line type. The cases below give it to an output pin, as one that the search for the video
// decoder has to pass over.
constexpr LONG kAudioDecoder = PhysConn_Audio_Line;

// Full log text of the two searches. Both name capture filter A, so they match only when the
// device was added under the label "A", as Route does.
const std::string kInterleavedSearch =
    "ICaptureGraphBuilder2::FindInterface(CAPTURE, Interleaved, capture filter A, IAMCrossbar)";
const std::string kVideoSearch =
    "ICaptureGraphBuilder2::FindInterface(CAPTURE, Video, capture filter A, IAMCrossbar)";

// Log text of one pin query. It must stay letter for letter what FakeCrossbar::get_CrossbarPinInfo
// logs, or every expected log in the table fails.
std::string Input(int index) {
  return "IAMCrossbar::get_CrossbarPinInfo(input, " + std::to_string(index) + ")";
}
std::string Output(int index) {
  return "IAMCrossbar::get_CrossbarPinInfo(output, " + std::to_string(index) + ")";
}

// A pin whose type would fit but whose query fails. The fake then writes no type, so a choice of
// this pin would show that a failed query's output was used.
FakeCrossbarPin FailingPin(LONG type) { return {type, E_FAIL}; }

class crossbar : public WindowTest {
 protected:
  // Opens a device with this crossbar, then routes again on the open graph
  // with a fresh log.
  bool Route(const FakeCrossbarDesign& design,
             const std::vector<std::pair<std::string, HRESULT>>& results = {}) {
    // The label ends up in every logged call, so it has to stay "A" for the expected logs to
    // match.
    FakeDevice card = Camera("A");
    card.crossbar = design;
    device = platform.AddDevice(card);
    EXPECT_TRUE(form->OpenDevice(0));
    platform.ClearLog();
    // Opening may already have left a route here; without the reset a case that expects none would
    // see the old one.
    device->routed.reset();
    // Scripted only after the device is open, so that a failure meant for the second routing
    // cannot disturb the first.
    for (const auto& [call, result] : results) platform.SetResult(call, result);
    return form->RouteCrossbar();
  }

  std::vector<std::string> CrossbarLog() const {
    // The last filter has no closing parenthesis, so it matches the release whatever label
    // follows.
    return platform.LogOf({"ICaptureGraphBuilder2::FindInterface", "IAMCrossbar::", "Release(crossbar"});
  }

  // The device that the last Route added. The fake crossbar writes the accepted route into it,
  // which is how the tests read the outcome.
  std::shared_ptr<FakeDevice> device;
};

// Without an open graph the call must return false before it touches the platform, hence the check
// on the whole log and not only on the crossbar calls.
TEST_F(crossbar, no_graph_makes_no_call) {
  EXPECT_FALSE(form->RouteCrossbar());
  EXPECT_THAT(platform.Log(), IsEmpty());
}

// Each search stops at its first match: with composite at inputs 2 and 3, Input(3) is never
// queried. The result follows the last call made, which must return exactly S_OK. A failed query
// in mid-search is therefore forgotten once a later call succeeds, a missing composite input still
// gives true, and S_FALSE from Route gives false although the route was made.
TEST_F(crossbar, choice_and_route_order) {
  // Composite is input 1 and the decoder is output 0, so this card's route is (0, 1), output
  // before input.
  const FakeCrossbarDesign card = {
      CrossbarReach::kInterleaved, {{kTuner}, {kComposite}, {kSVideo}}, {{kDecoder}}};
  // The log of a case is complete and in order, so a superfluous query fails it just as a missing
  // one does.
  const struct {
    const char* name;
    FakeCrossbarDesign design;
    std::vector<std::pair<std::string, HRESULT>> results;
    bool routed_ok;
    std::vector<std::string> log;
    std::optional<std::pair<LONG, LONG>> routed;
  } cases[] = {
      {"found through the interleaved search: the video search is not made",
       card,
       {},
       true,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Input(1), Output(0),
        "IAMCrossbar::Route(0, 1)", "Release(crossbar A)"},
       std::make_pair(0, 1)},
      {"found through the video search",
       {CrossbarReach::kVideo, {{kComposite}}, {{kDecoder}}},
       {},
       true,
       {kInterleavedSearch, kVideoSearch, "IAMCrossbar::get_PinCounts()", Input(0), Output(0),
        "IAMCrossbar::Route(0, 0)", "Release(crossbar A)"},
       std::make_pair(0, 0)},
      {"no crossbar",
       {CrossbarReach::kNone, {}, {}},
       {},
       false,
       {kInterleavedSearch, kVideoSearch},
       std::nullopt},
      {"two composite inputs: the lower index, output given first",
       {CrossbarReach::kInterleaved,
        {{kTuner}, {kSVideo}, {kComposite}, {kComposite}},
        {{kAudioDecoder}, {kDecoder}}},
       {},
       true,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Input(1), Input(2), Output(0),
        Output(1), "IAMCrossbar::Route(1, 2)", "Release(crossbar A)"},
       std::make_pair(1, 2)},
      {"no composite input: the search runs to the end and the output search is made",
       {CrossbarReach::kInterleaved, {{kTuner}, {kSVideo}}, {{kDecoder}}},
       {},
       true,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Input(1), Output(0),
        "Release(crossbar A)"},
       std::nullopt},
      {"no decoder output",
       {CrossbarReach::kInterleaved, {{kComposite}}, {{kAudioDecoder}, {kSVideo}}},
       {},
       true,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Output(0), Output(1),
        "Release(crossbar A)"},
       std::nullopt},
      {"failing pin query skips that pin",
       {CrossbarReach::kInterleaved,
        {{kTuner}, FailingPin(kComposite), {kComposite}},
        {FailingPin(kDecoder), {kDecoder}}},
       {},
       true,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Input(1), Input(2), Output(0),
        Output(1), "IAMCrossbar::Route(1, 2)", "Release(crossbar A)"},
       std::make_pair(1, 2)},
      {"last pin query failing without a route gives false",
       {CrossbarReach::kInterleaved, {{kComposite}}, {FailingPin(kDecoder)}},
       {},
       false,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Output(0), "Release(crossbar A)"},
       std::nullopt},
      {"pin counts failing",
       card,
       {{"IAMCrossbar::get_PinCounts", E_FAIL}},
       false,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", "Release(crossbar A)"},
       std::nullopt},
      {"route failing gives false",
       card,
       {{"IAMCrossbar::Route", E_FAIL}},
       false,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Input(1), Output(0),
        "IAMCrossbar::Route(0, 1)", "Release(crossbar A)"},
       std::nullopt},
      {"route's success code is kept",
       card,
       {{"IAMCrossbar::Route", S_FALSE}},
       false,
       {kInterleavedSearch, "IAMCrossbar::get_PinCounts()", Input(0), Input(1), Output(0),
        "IAMCrossbar::Route(0, 1)", "Release(crossbar A)"},
       std::make_pair(0, 1)},
  };
  // One form serves all cases, so each starts from a reset platform and ends with its graph
  // released.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.Reset();
    EXPECT_EQ(Route(c.design, c.results), c.routed_ok);
    EXPECT_THAT(CrossbarLog(), ElementsAreArray(c.log));
    EXPECT_EQ(device->routed, c.routed);
    // Comes after the log check, so that releases made here cannot appear in the case's log.
    form->ReleaseGraph();
  }
}

// The crossbar found by the search is a temporary reference: it is released before the method
// returns, while the references held by the form stay as they were.
TEST_F(crossbar, routing_changes_no_graph_reference) {
  Route({CrossbarReach::kInterleaved, {{kComposite}}, {{kDecoder}}});
  EXPECT_EQ(HeldGraphFields(), kAllGraphFields);
  EXPECT_THAT(platform.LogOf({"Release("}), ElementsAre("Release(crossbar A)"));
}

}  // namespace
