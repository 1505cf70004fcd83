// The virtualcam plugin as a consumer sees it, loaded through GST_PLUGIN_PATH:
// the device list and its order, what each device says of itself, the frames
// in every offered format, the busy, unplugging and late-failing devices, the
// card's input, a live stream resumed after a pause, and the log of the
// frames' hand-over times.
#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>
#include <gst/video/video.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "virtualcam_convert.h"
#include "virtualcam_kinds.h"
#include "virtualcam_picture.h"

namespace {

// The smart pointers below hand back one GStreamer reference or allocation when they go out of
// scope, with a deleter chosen by how the type is released. A unique_ptr does not call its deleter
// for a null pointer, so a timed-out pull or a missing message can be held and tested like a found
// one.
struct ObjectUnref {
  void operator()(gpointer object) const { gst_object_unref(object); }
};
using ElementPtr = std::unique_ptr<GstElement, ObjectUnref>;
using DevicePtr = std::unique_ptr<GstDevice, ObjectUnref>;
// Caps, samples and messages are mini objects rather than GObjects, so gst_object_unref must not
// be used on them; they need the unref function of their own type.
struct CapsUnref {
  void operator()(GstCaps* caps) const { gst_caps_unref(caps); }
};
using CapsPtr = std::unique_ptr<GstCaps, CapsUnref>;
struct SampleUnref {
  void operator()(GstSample* sample) const { gst_sample_unref(sample); }
};
using SamplePtr = std::unique_ptr<GstSample, SampleUnref>;
struct MessageUnref {
  void operator()(GstMessage* message) const { gst_message_unref(message); }
};
using MessagePtr = std::unique_ptr<GstMessage, MessageUnref>;
// For strings that GLib and GStreamer getters return as fresh copies, which the caller has to free
// with g_free.
struct GFree {
  void operator()(gpointer p) const { g_free(p); }
};
using GString_ = std::unique_ptr<gchar, GFree>;

// Sets VIRTUALCAM_DEVICES (nullptr: unset) for one scope.
class DeviceList {
 public:
  // The environment belongs to the whole process, so the object has to exist before the devices
  // are listed. A null pointer and an empty string are different cases: unset gives the two
  // default devices, empty gives no device.
  explicit DeviceList(const char* value) {
    if (value != nullptr)
      setenv("VIRTUALCAM_DEVICES", value, 1);
    else
      unsetenv("VIRTUALCAM_DEVICES");
  }
  // Unsets the variable instead of bringing back an earlier value, so these scopes do not nest:
  // when an inner one ends, the outer one's value is gone too.
  ~DeviceList() { unsetenv("VIRTUALCAM_DEVICES"); }
};

// The virtual devices a Video/Source monitor lists, in its order.
std::vector<DevicePtr> VirtualDevices(bool start_monitor) {
  std::unique_ptr<GstDeviceMonitor, ObjectUnref> monitor(gst_device_monitor_new());
  gst_device_monitor_add_filter(monitor.get(), "Video/Source", nullptr);
  // A monitor can be asked in two ways: started, it answers from its running providers; not
  // started, it probes them on the call. The caller picks the way, so that a test can demand the
  // same list from both.
  if (start_monitor) {
    EXPECT_TRUE(gst_device_monitor_start(monitor.get()));
  }
  // The list comes with a reference to each device in it. The loop moves those references into
  // DevicePtr objects, so afterwards g_list_free has only the list cells to free, and devices of
  // other providers are released at the end of their turn.
  GList* list = gst_device_monitor_get_devices(monitor.get());
  if (start_monitor) gst_device_monitor_stop(monitor.get());
  std::vector<DevicePtr> devices;
  for (GList* item = list; item != nullptr; item = item->next) {
    DevicePtr device(GST_DEVICE(item->data));
    // A device may have no properties at all, hence the null checks. The string compared lives
    // inside the structure, so the structure is freed only after the comparison; g_strcmp0 also
    // accepts the null that a missing device.api field gives.
    GstStructure* properties = gst_device_get_properties(device.get());
    if (properties != nullptr &&
        g_strcmp0(gst_structure_get_string(properties, "device.api"), "virtualcam") == 0)
      devices.push_back(std::move(device));
    if (properties != nullptr) gst_structure_free(properties);
  }
  g_list_free(list);
  return devices;
}

// A null display name and an empty one both come back as an empty string, so a caller cannot tell
// them apart here.
std::string DisplayName(GstDevice* device) {
  GString_ name(gst_device_get_display_name(device));
  return name ? name.get() : "";
}

// An absent description gives nullopt, which stays distinct from an empty one. The text is copied
// before the structure that holds it is freed. The device must have properties, which holds for
// those VirtualDevices returns, as it picks them by a property.
std::optional<std::string> Description(GstDevice* device) {
  GstStructure* properties = gst_device_get_properties(device);
  const gchar* text = gst_structure_get_string(properties, "device.description");
  std::optional<std::string> result;
  if (text != nullptr) result = text;
  gst_structure_free(properties);
  return result;
}

// The variable is set only while the devices are listed and is unset again on return, so the
// element made later from the device has to work without it. The function returns a value, so it
// can use EXPECT but not ASSERT: callers must test the result for null before they use it.
DevicePtr OnlyDevice(const char* token) {
  DeviceList list(token);
  std::vector<DevicePtr> devices = VirtualDevices(false);
  EXPECT_EQ(devices.size(), 1u) << token;
  return devices.empty() ? nullptr : std::move(devices[0]);
}

// A pipeline from a device's element through @caps (decoded when they are
// JPEG) to an RGB appsink.
class Pipeline {
 public:
  // Builds source, capsfilter, decoder or identity, videoconvert and appsink in one chain. A
  // constructor cannot use ASSERT, so the outcome of linking is kept for linked(), which a test
  // can check before it plays.
  Pipeline(GstDevice* device, const char* caps)
      : pipeline_(gst_pipeline_new(nullptr)), source_(gst_device_create_element(device, "source")) {
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    CapsPtr filter_caps(gst_caps_from_string(caps));
    g_object_set(filter, "caps", filter_caps.get(), nullptr);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test:
    // "image/jpeg, width=(int)1280" passes, and raw caps do not.
    const bool jpeg = std::string(caps).rfind("image/jpeg", 0) == 0;
    // For raw caps, identity stands where the JPEG decoder would be, so that a single link call
    // serves both kinds of chain.
    GstElement* decode = gst_element_factory_make(jpeg ? "jpegdec" : "identity", nullptr);
    GstElement* convert = gst_element_factory_make("videoconvert", nullptr);
    sink_ = gst_element_factory_make("appsink", nullptr);
    CapsPtr rgb(gst_caps_from_string("video/x-raw,format=RGB"));
    // With sync off the sink hands over a frame as it arrives and does not wait for its
    // presentation time. Fixing the sink's caps to RGB makes videoconvert produce the one layout
    // that Frame::at can read.
    g_object_set(sink_, "caps", rgb.get(), "sync", FALSE, nullptr);
    gst_object_ref(source_.get());  // the bin takes the floating reference
    gst_bin_add_many(GST_BIN(pipeline_.get()), source_.get(), filter, decode, convert, sink_, nullptr);
    linked_ = gst_element_link_many(source_.get(), filter, decode, convert, sink_, nullptr);
  }
  // Elements must be back in the NULL state before their last reference goes. The change also
  // stops the streaming thread, so no frame is in flight while the members are released.
  ~Pipeline() { gst_element_set_state(pipeline_.get(), GST_STATE_NULL); }

  bool linked() const { return linked_; }
  GstElement* source() const { return source_.get(); }
  // The change may still be under way when this returns, so callers compare the result with
  // GST_STATE_CHANGE_FAILURE and do not ask for success.
  GstStateChangeReturn Play() { return gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING); }
  GstStateChangeReturn Pause() { return gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED); }
  // Returns an empty pointer when no frame came within the timeout or the stream has ended; the
  // two cases look the same to the caller.
  SamplePtr Pull(GstClockTime timeout = 2 * GST_SECOND) {
    return SamplePtr(gst_app_sink_try_pull_sample(GST_APP_SINK(sink_), timeout));
  }
  // Waits up to the timeout for an error; with 0 it looks only at what is already on the bus.
  // Messages of other types that it passes on the way are dropped, so they cannot be read from
  // this bus afterwards.
  MessagePtr Error(GstClockTime timeout) {
    std::unique_ptr<GstBus, ObjectUnref> bus(gst_element_get_bus(pipeline_.get()));
    return MessagePtr(gst_bus_timed_pop_filtered(bus.get(), timeout, GST_MESSAGE_ERROR));
  }

 private:
  // The source holds a reference of its own besides the bin's, while the sink is borrowed from the
  // bin and is valid only as long as the pipeline is.
  ElementPtr pipeline_, source_;
  GstElement* sink_;
  bool linked_;
};

// Held as int, not as bytes, so that Near can take differences below zero: 10 - 255 is -245.
struct Rgb {
  int r, g, b;
};

// Reads RGB samples; the frame's own stride, so no row is misread.
class Frame {
 public:
  // Mapping can fail, and a constructor has no result to say so. Callers must check mapped()
  // before they read pixels with at().
  explicit Frame(GstSample* sample) {
    gst_video_info_from_caps(&info_, gst_sample_get_caps(sample));
    mapped_ = gst_video_frame_map(&frame_, &info_, gst_sample_get_buffer(sample), GST_MAP_READ);
  }
  ~Frame() {
    if (mapped_) gst_video_frame_unmap(&frame_);
  }
  bool mapped() const { return mapped_; }
  int width() const { return GST_VIDEO_INFO_WIDTH(&info_); }
  int height() const { return GST_VIDEO_INFO_HEIGHT(&info_); }
  // Takes packed RGB, three bytes a pixel: x = 10 starts at byte 30 of its row. Rows are a stride
  // apart, which can exceed the pixel bytes: at 321 pixels a row has 963 bytes and GStreamer's
  // default stride is 964. The coordinates are not checked, so they must lie inside the frame.
  Rgb at(int x, int y) const {
    const guint8* row = static_cast<const guint8*>(GST_VIDEO_FRAME_PLANE_DATA(&frame_, 0)) +
                        y * GST_VIDEO_FRAME_PLANE_STRIDE(&frame_, 0);
    return {row[x * 3], row[x * 3 + 1], row[x * 3 + 2]};
  }

 private:
  GstVideoInfo info_;
  GstVideoFrame frame_;
  bool mapped_ = false;
};

// Within the rounding of a YUV round trip.
::testing::AssertionResult Near(Rgb actual, Rgb expected) {
  // The limit is for each channel by itself and includes 12: against an expected 128, a value of
  // 140 passes and 141 fails.
  if (std::abs(actual.r - expected.r) <= 12 && std::abs(actual.g - expected.g) <= 12 &&
      std::abs(actual.b - expected.b) <= 12)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "(" << actual.r << "," << actual.g << "," << actual.b << ") instead of (" << expected.r << ","
         << expected.g << "," << expected.b << ")";
}

// Samples one point in each quarter; at 640 x 480 these are (80,80), (560,80), (80,320) and
// (560,320). The four colours differ, so a picture upside down shows blue at the top left, a
// mirrored one green, and one with red and blue swapped also fails.
void ExpectUprightTestPicture(const Frame& f) {
  const int w = f.width(), h = f.height();
  EXPECT_TRUE(Near(f.at(w / 8, h / 6), {255, 0, 0})) << "top left";
  EXPECT_TRUE(Near(f.at(w - w / 8, h / 6), {0, 255, 0})) << "top right";
  EXPECT_TRUE(Near(f.at(w / 8, h * 2 / 3), {0, 0, 255})) << "bottom left";
  EXPECT_TRUE(Near(f.at(w - w / 8, h * 2 / 3), {128, 128, 128})) << "bottom right";
}

// Plays the device held to one structure of its caps and checks its first
// frame: width x height, the test picture upright. The frame's duration goes to
// *duration where one is asked for.
void ExpectFirstFrameUpright(GstDevice* device, const GstStructure* wanted, int width, int height,
                             GstClockTime* duration = nullptr) {
  // The structure is written out as text because Pipeline takes its caps as a string. A fixed
  // structure leaves the source no choice of format, so the size checks below hold for exactly the
  // format asked for.
  GString_ text(gst_structure_to_string(wanted));
  SCOPED_TRACE(text.get());
  Pipeline pipeline(device, text.get());
  // A failed ASSERT leaves this helper but not the test that called it. A caller that goes on to
  // use the result has to wrap the call in ASSERT_NO_FATAL_FAILURE.
  ASSERT_TRUE(pipeline.linked());
  ASSERT_NE(pipeline.Play(), GST_STATE_CHANGE_FAILURE);
  SamplePtr sample = pipeline.Pull();
  ASSERT_TRUE(sample);
  Frame frame(sample.get());
  ASSERT_TRUE(frame.mapped());
  EXPECT_EQ(frame.width(), width);
  EXPECT_EQ(frame.height(), height);
  ExpectUprightTestPicture(frame);
  // Written only when the checks that return early have passed; otherwise the caller's starting
  // value stays.
  if (duration != nullptr) *duration = GST_BUFFER_DURATION(gst_sample_get_buffer(sample.get()));
}

// The cases cover the parsing rules of the list. Spaces around a token are trimmed, an unknown
// token and an empty entry are skipped, and a repeated token gives the device again: " hangul ,
// bogus,card,,unplug:5" has five entries and yields three devices.
TEST(virtualcam_plugin, devices_follow_VIRTUALCAM_DEVICES_in_order) {
  struct Case {
    const char* list;
    std::vector<std::string> names;
  } const cases[] = {
      {nullptr, {"Virtual Camera", "Virtual Capture Card"}},
      {"", {}},
      {" hangul , bogus,card,,unplug:5",
       {"가상 카메라", "Virtual Capture Card", "Virtual Unplugging Camera"}},
      {"busy,no640,busy", {"Virtual Busy Camera", "Virtual Camera Without 640x480", "Virtual Busy Camera"}},
  };
  // The whole table runs once with a monitor that only probes and once with a started one; names
  // and order must agree in both.
  for (const bool started : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (c.list ? c.list : "(unset)") << (started ? " started" : ""));
      DeviceList list(c.list);
      std::vector<std::string> names;
      for (const DevicePtr& device : VirtualDevices(started)) {
        names.push_back(DisplayName(device.get()));
        GString_ device_class(gst_device_get_device_class(device.get()));
        EXPECT_STREQ(device_class.get(), "Video/Source");
      }
      EXPECT_EQ(names, c.names);
    }
  }
}

TEST(virtualcam_plugin, devices_describe_their_names_and_caps) {
  struct Case {
    const char* token;
    std::optional<std::string> description;
    std::vector<std::string> sizes;  // in caps order, each with YUY2, I420, BGR at 30/1
  } const cases[] = {
      {"camera", "Virtual Camera (test picture)", {"640x480", "320x240", "1280x720"}},
      {"card", "Virtual Capture Card (tuner, composite, S-Video)", {"640x480", "320x240"}},
      {"no640", std::nullopt, {"320x240", "800x600"}},
      {"nameless", std::nullopt, {"640x480", "320x240", "1280x720"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    DevicePtr device = OnlyDevice(c.token);
    ASSERT_TRUE(device);
    EXPECT_EQ(Description(device.get()), c.description);
    CapsPtr caps(gst_device_get_caps(device.get()));
    // The caps hold three structures for each size, in the order of formats[]. Index i therefore
    // belongs to size i / 3 and format i % 3: for the camera, i = 4 is 320x240 in I420. The count
    // is asserted first because it keeps i / 3 inside the list of sizes.
    ASSERT_EQ(gst_caps_get_size(caps.get()), c.sizes.size() * 3);
    const char* formats[] = {"YUY2", "I420", "BGR"};
    for (guint i = 0; i < gst_caps_get_size(caps.get()); i++) {
      const GstStructure* s = gst_caps_get_structure(caps.get(), i);
      // Each structure is copied into caps of its own, since caps with several structures do not
      // count as fixed. A fixed structure names one exact format, with no range or list left to
      // negotiate.
      EXPECT_TRUE(gst_caps_is_fixed(CapsPtr(gst_caps_copy_nth(caps.get(), i)).get()));
      int width = 0, height = 0, rate_n = 0, rate_d = 0;
      gst_structure_get_int(s, "width", &width);
      gst_structure_get_int(s, "height", &height);
      gst_structure_get_fraction(s, "framerate", &rate_n, &rate_d);
      EXPECT_EQ(std::to_string(width) + "x" + std::to_string(height), c.sizes[i / 3]);
      EXPECT_STREQ(gst_structure_get_string(s, "format"), formats[i % 3]);
      // Compares the rate as a quotient, so the test accepts 30 frames a second however the
      // fraction is written.
      EXPECT_EQ(rate_n * 1.0 / rate_d, 30.0);
    }
  }
  EXPECT_EQ(DisplayName(OnlyDevice("nameless").get()), "");
}

// The cameras of one kind of format: what each device says it has, and what
// its element then delivers when free to choose (the first format, or for the
// unfixed camera 640 x 480).
TEST(virtualcam_plugin, single_format_cameras_say_and_deliver_their_format) {
  // Checks the two sides of a camera separately: first the caps the device announces, then the
  // caps on a frame from its element. For these cameras, apart from the unfixed one, the delivered
  // format must match the first announced structure.
  const struct {
    const char* token;
    const char* device_caps;  // the first structure as GStreamer writes it, or ANY
    guint structures;
    const char* delivered;
  } cases[] = {
      {"bayer",
       "video/x-bayer, format=(string)bggr, width=(int)640, height=(int)480, framerate=(fraction)30/1;", 12,
       "video/x-bayer, format=(string)bggr, width=(int)640, height=(int)480, framerate=(fraction)30/1"},
      {"gray",
       "video/x-raw, format=(string)GRAY8, width=(int)640, height=(int)480, framerate=(fraction)30/1;", 3,
       "video/x-raw, format=(string)GRAY8, width=(int)640, height=(int)480, framerate=(fraction)30/1"},
      {"h264",
       "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, width=(int)640, "
       "height=(int)480, framerate=(fraction)30/1, colorimetry=(string)bt601;",
       3,
       "video/x-h264, stream-format=(string)byte-stream, alignment=(string)au, width=(int)640, "
       "height=(int)480"},
      {"unfixed", "ANY", 0, "video/x-raw, width=(int)640, height=(int)480, framerate=(fraction)30/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token);
    DevicePtr device = OnlyDevice(c.token);
    ASSERT_TRUE(device);
    CapsPtr caps(gst_device_get_caps(device.get()));
    // ANY caps have no structures, so there is nothing to index and the case is told by its text
    // alone.
    if (gst_caps_is_any(caps.get())) {
      EXPECT_STREQ(c.device_caps, "ANY");
    } else {
      ASSERT_EQ(gst_caps_get_size(caps.get()), c.structures);
      GString_ first(gst_structure_to_string(gst_caps_get_structure(caps.get(), 0)));
      EXPECT_STREQ(first.get(), c.device_caps);
    }

    // Built by hand and not with Pipeline, because a capsfilter would take away the choice this
    // test is about. The appsink sets no caps, so the source settles the format itself.
    std::unique_ptr<GstElement, ObjectUnref> pipeline(gst_pipeline_new(nullptr));
    GstElement* source = gst_device_create_element(device.get(), nullptr);
    ASSERT_NE(source, nullptr);
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    g_object_set(sink, "sync", FALSE, nullptr);
    // The bin takes over the floating references of both elements, so the raw pointers are
    // borrowed and need no unref.
    gst_bin_add_many(GST_BIN(pipeline.get()), source, sink, nullptr);
    ASSERT_TRUE(gst_element_link(source, sink));
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND));
    ASSERT_TRUE(sample);
    CapsPtr wanted(gst_caps_from_string(c.delivered));
    // A subset test, because the caps of a sample may carry more fields than the case lists. The
    // h264 case, for one, leaves the frame rate and colorimetry of the delivered stream open.
    EXPECT_TRUE(gst_caps_is_subset(gst_sample_get_caps(sample.get()), wanted.get()))
        << GString_(gst_caps_to_string(gst_sample_get_caps(sample.get()))).get();
    EXPECT_GT(gst_buffer_get_size(gst_sample_get_buffer(sample.get())), 0u);
    gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  }
}

TEST(virtualcam_plugin, only_the_card_has_an_input_property) {
  DevicePtr camera = OnlyDevice("camera"), card = OnlyDevice("card");
  ASSERT_TRUE(camera && card);
  ElementPtr camera_source(gst_device_create_element(camera.get(), nullptr));
  ElementPtr card_source(gst_device_create_element(card.get(), nullptr));
  // A new element has a floating reference. Sinking it makes that reference a normal one owned by
  // the ElementPtr, as no bin takes these elements over.
  gst_object_ref_sink(camera_source.get());
  gst_object_ref_sink(card_source.get());
  // Properties are looked up on the class and not on the instance, so the test requires the camera
  // and the card to be sources of different classes.
  EXPECT_EQ(g_object_class_find_property(G_OBJECT_GET_CLASS(camera_source.get()), "input"), nullptr);

  GParamSpec* input = g_object_class_find_property(G_OBJECT_GET_CLASS(card_source.get()), "input");
  ASSERT_NE(input, nullptr);
  ASSERT_TRUE(G_IS_PARAM_SPEC_ENUM(input));
  GEnumClass* inputs = G_PARAM_SPEC_ENUM(input)->enum_class;
  // Asserted before the values are indexed. The order matters beyond this test: the one that
  // switches the card's input while it plays sets 1 for composite and 2 for S-Video.
  ASSERT_EQ(inputs->n_values, 3u);
  EXPECT_STREQ(inputs->values[0].value_nick, "tuner");
  EXPECT_STREQ(inputs->values[1].value_nick, "composite");
  EXPECT_STREQ(inputs->values[2].value_nick, "svideo");
  gint current = -1;
  g_object_get(card_source.get(), "input", &current, nullptr);
  // A card that nobody has configured must start on its first input, the tuner.
  EXPECT_EQ(current, inputs->values[0].value);
}

TEST(virtualcam_plugin, every_offered_format_delivers_the_upright_picture) {
  DevicePtr device = OnlyDevice("camera");
  ASSERT_TRUE(device);
  CapsPtr caps(gst_device_get_caps(device.get()));
  for (guint i = 0; i < gst_caps_get_size(caps.get()); i++) {
    const GstStructure* wanted = gst_caps_get_structure(caps.get(), i);
    int width = 0, height = 0;
    gst_structure_get_int(wanted, "width", &width);
    gst_structure_get_int(wanted, "height", &height);
    // Each round builds a new element from the same device. A fatal failure returns from the
    // helper only, so the remaining formats are still tried and the trace names the one that
    // failed.
    ExpectFirstFrameUpright(device.get(), wanted, width, height);
  }
}

// A source converts only what changed since the frame before and copies the
// rest: every frame must still be the whole picture of its number, byte for
// byte what drawing and converting that frame afresh gives. Over more than
// one sweep of the bar (80 frames at 640), in each raw format, and at an odd
// size, where the last column and row share chroma with themselves.
TEST(virtualcam_plugin, every_frame_is_the_whole_picture_of_its_number) {
  struct Case {
    const char* kind;
    const char* caps;
    int frames;
  };
  // The @120 suffix raises the frame rate so that 100 frames take less than a second. A sweep of
  // 80 frames at 640 pixels is 8 pixels a frame, so at 320 pixels it takes about 40, and 50 frames
  // are enough to go past its end.
  static constexpr Case cases[] = {
      {"camera@120", "video/x-raw,format=YUY2,width=640,height=480", 100},
      {"camera@120", "video/x-raw,format=I420,width=640,height=480", 100},
      {"camera@120", "video/x-raw,format=BGR,width=320,height=240", 50},
      {"gray@120", "video/x-raw,format=GRAY8,width=640,height=480", 100},
      {"bayer@120", "video/x-bayer,format=grbg,width=640,height=480", 100},
      {"unfixed@120", "video/x-raw,format=YUY2,width=321,height=241", 50},
      {"unfixed@120", "video/x-raw,format=I420,width=321,height=241", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + c.caps);
    const std::string line = std::string("virtualcamsrc kind=") + c.kind +
                             " num-buffers=" + std::to_string(c.frames) + " ! " + c.caps +
                             " ! appsink name=sink sync=false";
    GError* error = nullptr;
    ElementPtr pipeline(gst_parse_launch(line.c_str(), &error));
    ASSERT_TRUE(pipeline) << (error != nullptr ? error->message : "");
    // The lookup returns a reference of its own, hence the smart pointer. The guard below is
    // declared after both the pipeline and the sink, so it is destroyed first and the pipeline
    // reaches NULL before either pointer is released.
    ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
    // Stopped on every way out of the case, a failed check's too.
    const std::unique_ptr<GstElement, void (*)(GstElement*)> stopped(
        pipeline.get(), [](GstElement* element) { gst_element_set_state(element, GST_STATE_NULL); });
    ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    CapsPtr wanted(gst_caps_from_string(c.caps));
    const GstStructure* structure = gst_caps_get_structure(wanted.get(), 0);
    int width = 0, height = 0;
    gst_structure_get_int(structure, "width", &width);
    gst_structure_get_int(structure, "height", &height);
    const std::string format = gst_structure_get_string(structure, "format");
    const bool bayer = gst_structure_has_name(structure, "video/x-bayer");
    // One packed RGB picture, reused for each frame: 640 x 480 needs 921600 bytes. The cast comes
    // first so that the product is computed in size_t.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (int frame = 0; frame < c.frames; ++frame) {
      SamplePtr sample(gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 5 * GST_SECOND));
      ASSERT_TRUE(sample) << "frame " << frame;
      GstBuffer* buffer = gst_sample_get_buffer(sample.get());
      // The offset is the source's frame number. Equality here shows that no frame was lost or
      // repeated, and it lets the loop index serve as the number to draw.
      ASSERT_EQ(GST_BUFFER_OFFSET(buffer), static_cast<guint64>(frame));
      virtualcam_draw_test_picture(rgb.data(), width, height, static_cast<uint64_t>(frame));
      // What a frame drawn afresh converts to, in the same layout as the sample.
      GstMapInfo map;
      ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
      // As large as the sample's buffer, so that the converters can write to the same offsets as
      // the source. Bytes that pad a row are not part of the picture; the comparison leaves them
      // out through the rows list.
      std::vector<uint8_t> expected(map.size, 0);
      std::vector<std::pair<size_t, size_t>> rows;  // each row's offset and compared bytes
      if (bayer) {
        // Rounds the row up to a multiple of four: 640 stays 640, and 642 would become 644. The
        // Bayer layout has one plane with a byte for each pixel, so width bytes are compared in
        // each row.
        const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
        virtualcam_convert_to_bayer(rgb.data(), width, height, format.c_str(), {expected.data(), stride});
        for (int y = 0; y < height; ++y) rows.emplace_back(y * stride, static_cast<size_t>(width));
      } else {
        // Offsets and strides come from the sample's own caps, so the fresh picture is laid out as
        // the source laid out its frame, even at the odd size.
        GstVideoInfo info;
        ASSERT_TRUE(gst_video_info_from_caps(&info, gst_sample_get_caps(sample.get())));
        const auto plane = [&](guint index) {
          return VirtualcamPlane{expected.data() + GST_VIDEO_INFO_PLANE_OFFSET(&info, index),
                                 static_cast<size_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, index))};
        };
        const auto compare_plane = [&](guint index, int plane_height, size_t row_bytes) {
          for (int y = 0; y < plane_height; ++y)
            rows.emplace_back(GST_VIDEO_INFO_PLANE_OFFSET(&info, index) +
                                  static_cast<size_t>(y) * GST_VIDEO_INFO_PLANE_STRIDE(&info, index),
                              row_bytes);
        };
        if (format == "YUY2") {
          // The matrix has to be the one the source converts with; another would change the colour
          // bytes throughout and make rows differ although the picture is right.
          virtualcam_convert_to_yuy2(rgb.data(), width, height, VIRTUALCAM_MATRIX_BT601, plane(0));
          // Two pixels share four bytes, and an odd last column still takes a full group: 321
          // pixels make 161 groups, or 644 bytes.
          compare_plane(0, height, static_cast<size_t>(width + 1) / 2 * 4);
        } else if (format == "I420") {
          virtualcam_convert_to_i420(rgb.data(), width, height, VIRTUALCAM_MATRIX_BT601, plane(0), plane(1),
                                     plane(2));
          compare_plane(0, height, static_cast<size_t>(width));
          // Chroma has half the resolution both ways, rounded up: 321 x 241 pixels give 161 bytes
          // in each of 121 rows, so the last odd column and row are compared too.
          compare_plane(1, (height + 1) / 2, static_cast<size_t>(width + 1) / 2);
          compare_plane(2, (height + 1) / 2, static_cast<size_t>(width + 1) / 2);
        } else if (format == "BGR") {
          virtualcam_convert_to_bgr(rgb.data(), width, height, plane(0));
          compare_plane(0, height, static_cast<size_t>(width) * 3);
        } else {
          // This branch takes whatever the tests above did not match, which in the present table
          // is GRAY8. A case with a new format needs a branch of its own before this one.
          virtualcam_convert_to_gray(rgb.data(), width, height, plane(0));
          compare_plane(0, height, static_cast<size_t>(width));
        }
      }
      // Differing rows are counted rather than reported one by one, so a wrong frame gives a
      // single message and the test stops at the first such frame.
      size_t differing_rows = 0;
      for (const auto& [offset, bytes] : rows) {
        ASSERT_LE(offset + bytes, map.size);
        differing_rows += std::memcmp(map.data + offset, expected.data() + offset, bytes) != 0;
      }
      // Unmapped before the check below, because a failed ASSERT returns from the test at once.
      gst_buffer_unmap(buffer, &map);
      ASSERT_EQ(differing_rows, 0u) << "frame " << frame << ": rows unlike the frame drawn afresh";
    }
  }
}

// The HD webcams: Motion JPEG alone, one size, at the rate the token asks for
// (a raw camera too); the picture decodes upright.
TEST(virtualcam_plugin, hd_webcams_deliver_motion_jpeg_at_their_size_and_rate) {
  struct Case {
    const char* token;
    int width, height, rate;
  } const cases[] = {
      {"mjpeg720", 1280, 720, 30},
      {"mjpeg1080@60", 1920, 1080, 60},
      {"camera@15", 640, 480, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    DevicePtr device = OnlyDevice(c.token);
    ASSERT_TRUE(device);
    CapsPtr caps(gst_device_get_caps(device.get()));
    ASSERT_GT(gst_caps_get_size(caps.get()), 0u);
    // The token decides what is expected, and the check below works both ways: the mjpeg devices
    // must offer JPEG in each structure, and the raw camera must offer it in none.
    const bool jpeg = std::string(c.token).rfind("mjpeg", 0) == 0;
    for (guint i = 0; i < gst_caps_get_size(caps.get()); i++) {
      const GstStructure* s = gst_caps_get_structure(caps.get(), i);
      EXPECT_EQ(gst_structure_has_name(s, "image/jpeg"), jpeg);
      int rate_n = 0, rate_d = 0;
      gst_structure_get_fraction(s, "framerate", &rate_n, &rate_d);
      EXPECT_EQ(rate_n, c.rate);
      EXPECT_EQ(rate_d, 1);
    }
    GstClockTime duration = GST_CLOCK_TIME_NONE;
    // Without the wrapper, a fatal failure inside the helper would let the test run on to the next
    // check with the duration still at its starting value.
    ASSERT_NO_FATAL_FAILURE(ExpectFirstFrameUpright(device.get(), gst_caps_get_structure(caps.get(), 0),
                                                    c.width, c.height, &duration));
    // Integer division drops the remainder, and the expected duration does the same: 33333333 ns
    // at 30 frames a second, 16666666 at 60 and 66666666 at 15.
    EXPECT_EQ(duration, GST_SECOND / c.rate);
  }
}

// The frames a source sends, in order, pulled from its own pipeline.
std::vector<SamplePtr> SentFrames(const std::string& source, int frames) {
  // A max-buffers of 0 means no limit, so the sink queues what it gets and neither blocks the
  // source nor drops a frame when the reader is slower.
  const std::string line =
      source + " num-buffers=" + std::to_string(frames) + " ! appsink name=sink sync=false max-buffers=0";
  std::vector<SamplePtr> samples;
  GError* error = nullptr;
  ElementPtr pipeline(gst_parse_launch(line.c_str(), &error));
  EXPECT_TRUE(pipeline) << (error != nullptr ? error->message : "");
  // The parser may set an error and still return a pipeline, so the error is cleared whether or
  // not there is one.
  g_clear_error(&error);
  if (!pipeline) return samples;
  ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  EXPECT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // Ends when the stream does, after num-buffers frames, or when 10 seconds pass without a frame.
  // A source that stalls therefore yields a short list and no failure here; callers have to check
  // the size.
  while (SamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND)})
    samples.push_back(std::move(sample));
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  return samples;
}

// What a fresh H.264 decoder makes of @frames from @first on: the RGB frames,
// or none when it posts an error.
std::vector<SamplePtr> Decoded(const std::vector<SamplePtr>& frames, size_t first) {
  GError* error = nullptr;
  ElementPtr pipeline(gst_parse_launch(
      "appsrc name=source format=time ! h264parse ! avdec_h264 ! videoconvert ! video/x-raw,format=RGB ! "
      "appsink name=sink sync=false max-buffers=0",
      &error));
  EXPECT_TRUE(pipeline) << (error != nullptr ? error->message : "");
  g_clear_error(&error);
  std::vector<SamplePtr> decoded;
  // Also covers a start beyond the last frame, so that frames[first] below is valid.
  if (!pipeline || frames.size() <= first) return decoded;
  ElementPtr source(gst_bin_get_by_name(GST_BIN(pipeline.get()), "source"));
  ElementPtr sink(gst_bin_get_by_name(GST_BIN(pipeline.get()), "sink"));
  // The appsrc does not know what its buffers contain. It takes the caps of the first frame sent,
  // before data flows, so that the parser can negotiate.
  g_object_set(source.get(), "caps", gst_sample_get_caps(frames[first].get()), nullptr);
  EXPECT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  // Pushing hands a reference over to the appsrc, so an extra one is taken for it. The samples
  // keep theirs, and the same frames can be decoded a second time.
  for (size_t i = first; i < frames.size(); ++i)
    gst_app_src_push_buffer(GST_APP_SRC(source.get()),
                            gst_buffer_ref(gst_sample_get_buffer(frames[i].get())));
  // The end of the stream makes the decoder give out frames it still holds back, and it is what
  // ends the pulling loop below without the full timeout.
  gst_app_src_end_of_stream(GST_APP_SRC(source.get()));
  while (SamplePtr sample{gst_app_sink_try_pull_sample(GST_APP_SINK(sink.get()), 10 * GST_SECOND)})
    decoded.push_back(std::move(sample));
  std::unique_ptr<GstBus, ObjectUnref> bus(gst_element_get_bus(pipeline.get()));
  // Looks at the bus without waiting, after the frames are drained. A failure empties the result,
  // so frames decoded before the error cannot pass for a good run.
  MessagePtr failure(gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR));
  EXPECT_FALSE(failure) << "the decoder failed";
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  if (failure) decoded.clear();
  return decoded;
}

// The test picture's frame counter: 16 cells along the bottom, the most
// significant bit first, white for a set bit.
unsigned FrameCounter(const Frame& f) {
  unsigned counter = 0;
  // Reads the middle of each cell and shifts the bit in from the right. At 640 x 480 the points
  // run from x = 20 to x = 620 on row 420; if only the last two cells are white, the counter is 3.
  // Sixteen bits hold at most 65535.
  for (int cell = 0; cell < 16; ++cell)
    counter = counter << 1 | (f.at(f.width() * (2 * cell + 1) / 32, f.height() * 21 / 24).g > 128 ? 1u : 0u);
  return counter;
}

// The H.264 cameras encode one cycle of the picture (the bar's sweep) ahead
// and then send it again and again, the same memory each time round. Every
// round starts with a keyframe, so that a decoder may join where the cycle
// starts again; the frames decode to the test picture, its counter counting
// within the cycle.
TEST(virtualcam_plugin, h264_cameras_send_one_encoded_cycle_round_and_round) {
  struct Case {
    const char* token;
    size_t cycle;
  } const cases[] = {{"h264@120", 80}, {"h264_720@120", 160}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    // Two frames past the cycle are enough to see the start of the next round: with a cycle of 80,
    // frames 80 and 81 must repeat frames 0 and 1.
    const size_t sent = c.cycle + 2;
    std::vector<SamplePtr> frames =
        SentFrames(std::string("virtualcamsrc kind=") + c.token, static_cast<int>(sent));
    ASSERT_EQ(frames.size(), sent);
    const auto buffer = [&](size_t i) { return gst_sample_get_buffer(frames[i].get()); };
    for (size_t i = 0; i < sent; ++i) ASSERT_EQ(GST_BUFFER_OFFSET(buffer(i)), i);
    // GStreamer marks a frame that depends on others as a delta unit, so a keyframe is one without
    // the flag. Frame 1 has to carry it, which shows that the stream is not made of keyframes
    // alone.
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(buffer(0), GST_BUFFER_FLAG_DELTA_UNIT));
    EXPECT_TRUE(GST_BUFFER_FLAG_IS_SET(buffer(1), GST_BUFFER_FLAG_DELTA_UNIT));
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(buffer(c.cycle), GST_BUFFER_FLAG_DELTA_UNIT));
    for (size_t i : {size_t{0}, size_t{1}}) {
      ASSERT_EQ(gst_buffer_n_memory(buffer(i + c.cycle)), gst_buffer_n_memory(buffer(i)));
      // Compares addresses and not contents: equal bytes in a second copy would fail. The number
      // of memory blocks is checked first, then the first block of each buffer.
      EXPECT_EQ(gst_buffer_peek_memory(buffer(i + c.cycle), 0), gst_buffer_peek_memory(buffer(i), 0))
          << "frame " << i << " and the one a cycle later do not share their memory";
    }

    // The second start gives a new decoder only the last two frames. It can decode them only if
    // the round really begins with a keyframe and whatever the decoder needs to begin.
    for (const size_t first : {size_t{0}, c.cycle}) {
      SCOPED_TRACE(::testing::Message() << "decoding from frame " << first);
      std::vector<SamplePtr> decoded = Decoded(frames, first);
      ASSERT_EQ(decoded.size(), sent - first);
      for (size_t i = 0; i < decoded.size(); ++i) {
        Frame frame(decoded[i].get());
        ASSERT_TRUE(frame.mapped());
        // The counter follows the place in the cycle and not the frame's number: decoding from
        // frame 80, the second frame is (80 + 1) % 80 = 1. The first decoded frame is picture 0
        // from either start, so the quarter colours are checked on it.
        ASSERT_EQ(FrameCounter(frame), (first + i) % c.cycle) << "decoded frame " << i;
        if (i == 0) ExpectUprightTestPicture(frame);
      }
    }
  }
}

// Sets VIRTUALCAM_HANDOVER_LOG to a new file for one scope, and reads it.
class HandoverLog {
 public:
  HandoverLog() : path_(std::filesystem::temp_directory_path() / "virtualcam-handovers-XXXXXX") {
    std::string name = path_.string();
    // Creates the file and writes its unique name over the X characters, which is why it gets a
    // writable string. The descriptor is closed at once, since the log is reached by name from
    // then on.
    const int fd = mkstemp(name.data());
    if (fd >= 0) close(fd);
    path_ = name;
    // The object has to be created before the source runs, so that the source finds the variable
    // set.
    setenv("VIRTUALCAM_HANDOVER_LOG", name.c_str(), 1);
  }
  ~HandoverLog() {
    unsetenv("VIRTUALCAM_HANDOVER_LOG");
    std::filesystem::remove(path_);
  }
  // Each line's counter and time.
  std::vector<std::pair<unsigned, uint64_t>> Lines() const {
    std::vector<std::pair<unsigned, uint64_t>> lines;
    // Opens the file afresh on each call and reads from the start, stopping at the first line that
    // is not two numbers. Call it after the pipeline has stopped, when the log is complete.
    std::ifstream log(path_);
    unsigned counter = 0;
    uint64_t time = 0;
    while (log >> counter >> time) lines.emplace_back(counter, time);
    return lines;
  }

 private:
  std::filesystem::path path_;
};

// Reads the same clock as the log, so a test can bracket the logged times with its own readings.
// The result is in nanoseconds: 2 s and 5 ns become 2000000005.
uint64_t MonotonicNanoseconds() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// With VIRTUALCAM_HANDOVER_LOG set, a camera notes every frame it sends: the
// counter its picture shows (the place in the cycle for the cameras that send
// one) and the CLOCK_MONOTONIC time, in order.
TEST(virtualcam_plugin, handover_log_notes_each_frame_s_counter_and_time_as_it_leaves) {
  struct Case {
    const char* source;
    size_t frames, cycle;
  } const cases[] = {{"virtualcamsrc kind=camera@120", 12, 0},
                     {"virtualcamsrc kind=mjpeg720@120", 12, 160},
                     {"virtualcamsrc kind=h264@120", 82, 80}};
  // Each source gets a new log, and both clock readings lie outside the run, which SentFrames
  // stops before it returns. A cycle of 0 stands for a counter that is simply the frame number.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    HandoverLog log;
    const uint64_t before = MonotonicNanoseconds();
    const std::vector<SamplePtr> frames = SentFrames(c.source, static_cast<int>(c.frames));
    const uint64_t after = MonotonicNanoseconds();
    ASSERT_EQ(frames.size(), c.frames);
    const std::vector<std::pair<unsigned, uint64_t>> lines = log.Lines();
    ASSERT_EQ(lines.size(), c.frames);
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i].first, c.cycle > 0 ? i % c.cycle : i) << "line " << i;
      // Times may be equal but must not go back. The first is held against the reading taken
      // before the pipeline existed.
      EXPECT_GE(lines[i].second, i == 0 ? before : lines[i - 1].second) << "line " << i;
      EXPECT_LE(lines[i].second, after) << "line " << i;
    }
  }
}

// Removes a feature from the registry for one scope.
class HiddenFeature {
 public:
  // The lookup returns a reference of its own, which keeps the feature alive once the registry has
  // dropped it. The registry is shared by the process, so while this object lives other code
  // cannot find the feature either.
  explicit HiddenFeature(const char* name) : feature_(gst_registry_lookup_feature(gst_registry_get(), name)) {
    if (feature_ != nullptr) gst_registry_remove_feature(gst_registry_get(), feature_);
  }
  ~HiddenFeature() {
    if (feature_ == nullptr) return;
    // The feature goes back into the registry before the reference from the lookup is released;
    // the other way round, it could be destroyed before it is added.
    gst_registry_add_feature(gst_registry_get(), feature_);
    gst_object_unref(feature_);
  }
  bool hidden() const { return feature_ != nullptr; }

 private:
  GstPluginFeature* feature_;
};

TEST(virtualcam_plugin, h264_camera_without_its_encoder_says_what_to_install) {
  const HiddenFeature encoder("openh264enc");
  // The encoder must have been there to be hidden. If it is not installed the test fails here, as
  // it could not tell its own removal from an incomplete system.
  ASSERT_TRUE(encoder.hidden());
  DevicePtr device = OnlyDevice("h264");
  ASSERT_TRUE(device);
  // Making an element from the device gives a null pointer, with no message to read. The error
  // text is checked below on the source made by name, which can post to a bus.
  EXPECT_EQ(gst_device_create_element(device.get(), nullptr), nullptr);

  GError* error = nullptr;
  ElementPtr pipeline(gst_parse_launch("virtualcamsrc kind=h264 ! fakesink", &error));
  ASSERT_TRUE(pipeline) << (error != nullptr ? error->message : "");
  // Starting must not fail outright here; the error is expected as a message on the bus.
  ASSERT_NE(gst_element_set_state(pipeline.get(), GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
  std::unique_ptr<GstBus, ObjectUnref> bus(gst_element_get_bus(pipeline.get()));
  MessagePtr message(gst_bus_timed_pop_filtered(bus.get(), 5 * GST_SECOND, GST_MESSAGE_ERROR));
  // Stopped before the message is checked, so that a missing one does not leave the test with a
  // running pipeline.
  gst_element_set_state(pipeline.get(), GST_STATE_NULL);
  ASSERT_TRUE(message);
  gst_message_parse_error(message.get(), &error, nullptr);
  EXPECT_TRUE(g_error_matches(error, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN)) << error->message;
  EXPECT_NE(std::strstr(error->message, "openh264enc"), nullptr) << error->message;
  EXPECT_NE(std::strstr(error->message, "gstreamer1.0-plugins-bad"), nullptr) << error->message;
  g_error_free(error);
}

// Checks that the pipeline posts an error within the timeout, a resource
// error of this code with this message.
void ExpectResourceError(Pipeline& pipeline, GstClockTime timeout, GstResourceError code,
                         const char* message) {
  // A missing error is fatal, but only to this helper; callers that read frames or times
  // afterwards wrap the call in ASSERT_NO_FATAL_FAILURE.
  MessagePtr error = pipeline.Error(timeout);
  ASSERT_TRUE(error);
  GError* gerror = nullptr;
  // Parsing gives a copy of the error, which has to be freed apart from the message. The debug
  // text is not asked for.
  gst_message_parse_error(error.get(), &gerror, nullptr);
  EXPECT_TRUE(g_error_matches(gerror, GST_RESOURCE_ERROR, code));
  EXPECT_STREQ(gerror->message, message);
  g_error_free(gerror);
}

TEST(virtualcam_plugin, busy_device_fails_to_open_with_an_error) {
  DevicePtr device = OnlyDevice("busy");
  ASSERT_TRUE(device);
  Pipeline pipeline(device.get(), "video/x-raw");
  EXPECT_EQ(pipeline.Play(), GST_STATE_CHANGE_FAILURE);
  // Opening fails inside the state change itself, so the error is already on the bus when Play
  // returns and a timeout of 0 is enough.
  ExpectResourceError(pipeline, 0, GST_RESOURCE_ERROR_BUSY, "Device is busy");
}

TEST(virtualcam_plugin, unplugging_device_stops_after_its_frames) {
  struct Case {
    const char* token;
    int frames;
  } const cases[] = {{"unplug:0", 0}, {"unplug:7", 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    DevicePtr device = OnlyDevice(c.token);
    ASSERT_TRUE(device);
    Pipeline pipeline(device.get(), "video/x-raw,width=320,height=240");
    ASSERT_NE(pipeline.Play(), GST_STATE_CHANGE_FAILURE);
    // The error is awaited first, as it comes after the last frame. The frames sent before it stay
    // queued in the appsink, so the loop below can still count them, and it ends after a tenth of
    // a second without one.
    ASSERT_NO_FATAL_FAILURE(
        ExpectResourceError(pipeline, 5 * GST_SECOND, GST_RESOURCE_ERROR_READ, "Device was unplugged"));
    int frames = 0;
    while (pipeline.Pull(GST_SECOND / 10)) frames++;
    EXPECT_EQ(frames, c.frames);
  }
}

// The late-failing camera fails after its running time, whatever cuts its wait
// short: an unlock while it plays on (GStreamer 1.26 unlocks create on the
// way to PAUSED, and the camera may be playing again before create returns),
// or a pause, which does not count.
TEST(virtualcam_plugin, late_failing_camera_fails_after_its_running_time) {
  DevicePtr device = OnlyDevice("latefail");
  ASSERT_TRUE(device);
  Pipeline pipeline(device.get(), "video/x-raw,width=320,height=240");
  ASSERT_NE(pipeline.Play(), GST_STATE_CHANGE_FAILURE);
  // The camera plays for 300 ms, is unlocked, plays for 300 ms more and is then paused for a
  // second. The 600 ms before the pause count towards its running time, and the pause does not.
  const auto started = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  GstBaseSrc* source = GST_BASE_SRC(pipeline.source());
  // Calls the unlock method straight through the class, which cuts the wait in create short while
  // the pipeline stays in PLAYING. The camera has to go back to waiting and must not take the
  // interruption for the end of its time.
  GST_BASE_SRC_GET_CLASS(source)->unlock(source);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pipeline.Pause();
  const std::chrono::milliseconds paused(1000);
  std::this_thread::sleep_for(paused);
  ASSERT_NE(pipeline.Play(), GST_STATE_CHANGE_FAILURE);

  ASSERT_NO_FATAL_FAILURE(ExpectResourceError(pipeline, 5 * GST_SECOND, GST_RESOURCE_ERROR_READ,
                                              "Device stopped before its first frame"));
  const auto failed_after = std::chrono::steady_clock::now() - started;
  // The failure may come no earlier than the full running time plus the pause. The 100 ms of slack
  // allow for the clock being read only after Play had returned.
  EXPECT_GE(failed_after,
            std::chrono::milliseconds(VIRTUALCAM_LATE_FAIL_MS) + paused - std::chrono::milliseconds(100));
  EXPECT_FALSE(pipeline.Pull(0)) << "a frame from the camera that never delivers one";
}

// Pulls frames until @looks_right accepts one, at most a second's worth.
template <typename Check>
bool ShowsWithinASecond(Pipeline& pipeline, Check looks_right) {
  // The bound is in frames: 30 of them last a second at the card's rate of 30/1. Looking at
  // several is needed because frames queued before a change of input still show the old picture.
  // An unmapped frame uses up a turn, and an empty pull ends the search at once.
  for (int i = 0; i < 30; i++) {
    SamplePtr sample = pipeline.Pull();
    if (!sample) return false;
    Frame frame(sample.get());
    if (frame.mapped() && looks_right(frame)) return true;
  }
  return false;
}

TEST(virtualcam_plugin, card_input_changes_the_picture_while_playing) {
  DevicePtr device = OnlyDevice("card");
  ASSERT_TRUE(device);
  Pipeline pipeline(device.get(), "video/x-raw,format=YUY2,width=320,height=240");
  ASSERT_NE(pipeline.Play(), GST_STATE_CHANGE_FAILURE);

  // Noise has no fixed colours to compare, so this counts along the middle row: more than a tenth
  // of the pixels must be dark and more than a tenth light, which at 320 pixels is over 32 of
  // each. The green channel stands in for brightness.
  const auto snow = [](const Frame& f) {
    int dark = 0, light = 0;
    for (int x = 0; x < f.width(); x++) {
      dark += f.at(x, f.height() / 2).g < 64;
      light += f.at(x, f.height() / 2).g > 192;
    }
    return dark > f.width() / 10 && light > f.width() / 10;
  };
  // Samples the centre of each of eight equal bars on the middle row; at 320 pixels these are x =
  // 20, 60 and so on up to 300. The centres keep clear of the edges, where neighbouring colours
  // mix in the shared chroma.
  const auto bars = [](const Frame& f) {
    const Rgb expected[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                             {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    for (int i = 0; i < 8; i++)
      if (!Near(f.at(f.width() * (2 * i + 1) / 16, f.height() / 2), expected[i])) return false;
    return true;
  };
  // Red above blue on the left is enough to tell the test picture from the bars, which are white
  // at their left end.
  const auto camera = [](const Frame& f) {
    return Near(f.at(f.width() / 8, f.height() / 6), {255, 0, 0}) &&
           Near(f.at(f.width() / 8, f.height() * 2 / 3), {0, 0, 255});
  };

  EXPECT_TRUE(ShowsWithinASecond(pipeline, snow)) << "tuner";
  // Set while frames are flowing. The numbers are the enum values of the inputs: 1 is composite
  // and 2 is S-Video.
  g_object_set(pipeline.source(), "input", 1, nullptr);
  EXPECT_TRUE(ShowsWithinASecond(pipeline, bars)) << "composite";
  g_object_set(pipeline.source(), "input", 2, nullptr);
  EXPECT_TRUE(ShowsWithinASecond(pipeline, camera)) << "S-Video";
}

TEST(virtualcam_plugin, stream_resumed_after_a_pause_carries_on_without_a_backlog) {
  DevicePtr device = OnlyDevice("camera");
  ASSERT_TRUE(device);
  Pipeline pipeline(device.get(), "video/x-raw,format=I420,width=320,height=240");
  ASSERT_NE(pipeline.Play(), GST_STATE_CHANGE_FAILURE);
  SamplePtr before;
  // Keeps the latest frame and lets the earlier ones go. Five frames make sure that the stream is
  // running before it is paused.
  for (int i = 0; i < 5; i++) ASSERT_TRUE(before = pipeline.Pull());
  // Frames may still sit in the appsink when the pause takes hold. The loop below drains them
  // until a tenth of a second passes without one, so that the frame kept is the last one made
  // before the resume.
  pipeline.Pause();
  while (SamplePtr queued = pipeline.Pull(GST_SECOND / 10)) before = std::move(queued);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // 15 frames' time
  ASSERT_NE(pipeline.Play(), GST_STATE_CHANGE_FAILURE);
  SamplePtr after = pipeline.Pull();
  ASSERT_TRUE(after);

  // No frame was made while paused, and the running time did not run on.
  const GstBuffer* last = gst_sample_get_buffer(before.get());
  const GstBuffer* next = gst_sample_get_buffer(after.get());
  // A few frames of difference allow for one being in the making around the pause. A source that
  // made up for the 500 ms would be about 15 frames further on and fail.
  EXPECT_LE(GST_BUFFER_OFFSET(next) - GST_BUFFER_OFFSET(last), 3u);
  EXPECT_GT(GST_BUFFER_PTS(next), GST_BUFFER_PTS(last));
  // Ten frame durations are about 333 ms, less than the 500 ms slept, so a timestamp that had run
  // on through the pause would exceed the limit.
  EXPECT_LT(GST_BUFFER_PTS(next) - GST_BUFFER_PTS(last), 10 * GST_BUFFER_DURATION(last));
}

}  // namespace

// GStreamer writes its registry under XDG_CACHE_HOME: keep it in a folder of
// our own, and find the plugin where the build puts it. Built with sanitizers,
// the registry is built in this process, as GStreamer's scanner helper could
// not load the instrumented plugin; otherwise the helper builds it, as for the
// viewer: a system plugin that dies as it loads (Debian 13's ONNX plugin on a
// processor without half-precision arithmetic, a Raspberry Pi 4's) takes only
// the helper with it, and is left out of the registry.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string home = (std::filesystem::temp_directory_path() / "virtualcam-test-XXXXXX").string();
  // Replaces the X characters in the string with a unique name and creates the folder. Without it
  // the program ends with status 2 before a test has run.
  if (mkdtemp(home.data()) == nullptr) return 2;
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CACHE_HOME", home.c_str(), 1);
  // The folders and the plugin path have to be in the environment before gst_init, which reads
  // them when it loads the registry.
  setenv("GST_PLUGIN_PATH", VIRTUALCAM_PLUGIN_DIR, 1);
#if defined(__SANITIZE_ADDRESS__)
  setenv("GST_REGISTRY_FORK", "no", 1);
#endif
  gst_init(nullptr, nullptr);
  // The result is kept so that the clean-up below can run first. GStreamer is shut down before its
  // registry folder is removed, and no GStreamer call may follow gst_deinit.
  const int result = RUN_ALL_TESTS();
  gst_deinit();
  std::filesystem::remove_all(home);
  return result;
}
