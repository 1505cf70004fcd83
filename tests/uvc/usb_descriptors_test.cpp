/*
 * Takes the descriptors apart again by their raw byte offsets and compares them with the
 * CameraKind they were built from. Walk cuts the configuration into spans by the length byte of
 * each descriptor, Find locates one by type and subtype, and the tests then step to its neighbours
 * by index, so they check order as well as content. The fixture does the cutting once per test,
 * for both the "yuyv" and the "mjpeg" camera. The device and string descriptors are separate
 * replies and are tested without the fixture.
 */
#include "tests/uvc/usb_descriptors.h"

#include <gtest/gtest.h>

#include <span>
#include <vector>

#include "tests/uvc/byte_order.h"

namespace {

using Descriptor = std::span<const uint8_t>;

// The configuration's descriptors one by one, by their own lengths; fails
// the test when one runs past the end or is shorter than its header.
std::vector<Descriptor> Walk(const std::vector<uint8_t>& bytes) {
  // The spans point into `bytes`, which must therefore outlive the result.
  std::vector<Descriptor> all;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = bytes[at];
    EXPECT_GE(length, 2u) << "at " << at;
    EXPECT_LE(at + length, bytes.size()) << "at " << at;
    // EXPECT does not leave the function, so the loop has to stop itself: a length of 0 would
    // never advance, and one past the end would make subspan undefined.
    if (length < 2 || at + length > bytes.size()) break;
    all.push_back(Descriptor(bytes).subspan(at, length));
    at += length;
  }
  return all;
}

// Walk vouches for two bytes only. The type is compared first, so the third byte is read just for
// class-specific descriptors, which carry their subtype there.
bool IsClass(Descriptor d, uint8_t subtype) {
  return d[1] == descriptors::kClassInterface && d[2] == subtype;
}

// Where in `all` the first descriptor of that type (and, for class-specific
// ones, subtype) is; all.size() when none.
std::size_t Find(const std::vector<Descriptor>& all, uint8_t type, int subtype = -1) {
  // The first match wins, which matters because VideoControl and VideoStreaming number their
  // subtypes separately: subtype 1 is a header in both, and the search gives the control
  // interface's, since that comes first.
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i][1] == type && (subtype < 0 || all[i][2] == subtype)) return i;
  }
  return all.size();
}

class CameraDescriptors : public testing::TestWithParam<const char*> {
 protected:
  // Members are initialised in the order declared, and each needs the one before it: the bytes are
  // built from the camera, and the spans in `all` point into `configuration`. Reordering them
  // would leave Walk reading a vector not yet constructed.
  const CameraKind& camera = *FindCameraKind(GetParam());
  const std::vector<uint8_t> configuration = descriptors::ConfigurationDescriptor(camera);
  const std::vector<Descriptor> all = Walk(configuration);
};
using camera_descriptors = CameraDescriptors;

TEST_P(camera_descriptors, configuration_lengths_add_up) {
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0][1], descriptors::kConfiguration);
  EXPECT_EQ(GetLittle16(&all[0][2]), configuration.size()) << "wTotalLength";
  EXPECT_EQ(all[0][4], 2) << "interfaces";
}

TEST_P(camera_descriptors, control_interface_links_a_camera_terminal_to_the_streaming_interface) {
  const std::size_t header = Find(all, descriptors::kClassInterface, 1);
  // Covers a header that was not found as well, since Find then gives all.size(), and makes the
  // two terminals after it safe to index.
  ASSERT_LT(header + 2, all.size());
  EXPECT_EQ(all[header - 1][1], descriptors::kInterface) << "the header follows the control interface";
  EXPECT_EQ(all[header - 1][2], descriptors::kControlInterface);
  const Descriptor vc = all[header];
  EXPECT_EQ(GetLittle16(&vc[3]), 0x0100) << "UVC 1.0";
  // The total spans the header and both terminals, 13 + 18 + 9 = 40 bytes, but not the standard
  // interface descriptor before them.
  EXPECT_EQ(GetLittle16(&vc[5]), vc.size() + all[header + 1].size() + all[header + 2].size())
      << "wTotalLength";
  ASSERT_EQ(vc[11], 1) << "one streaming interface";
  EXPECT_EQ(vc[12], descriptors::kStreamingInterface);
  const Descriptor input = all[header + 1], output = all[header + 2];
  ASSERT_TRUE(IsClass(input, 2) && input.size() == 18);
  EXPECT_EQ(GetLittle16(&input[4]), 0x0201) << "camera terminal";
  ASSERT_TRUE(IsClass(output, 3) && output.size() == 9);
  EXPECT_EQ(GetLittle16(&output[4]), 0x0101) << "streaming terminal";
  EXPECT_EQ(output[7], input[3]) << "the output terminal's source is the camera";
}

TEST_P(camera_descriptors, streaming_descriptors_sit_between_the_interface_and_its_bulk_endpoint) {
  // Steps over the control header and its two terminals to the next standard interface descriptor.
  const std::size_t streaming = Find(all, descriptors::kClassInterface, 1) + 3;
  ASSERT_LT(streaming, all.size());
  const Descriptor interface = all[streaming];
  ASSERT_EQ(interface[1], descriptors::kInterface);
  EXPECT_EQ(interface[2], descriptors::kStreamingInterface);
  EXPECT_EQ(interface[3], 0) << "one alternate setting";
  EXPECT_EQ(interface[4], 1) << "one endpoint";
  const std::size_t endpoint = Find(all, descriptors::kEndpoint);
  // The loop below counts everything between the streaming interface and this endpoint as
  // class-specific, so it needs the endpoint to close the list.
  ASSERT_EQ(endpoint, all.size() - 1) << "the endpoint is the last descriptor";
  EXPECT_EQ(all[endpoint][2], descriptors::kStreamingEndpoint);
  EXPECT_EQ(all[endpoint][3], 2) << "bulk";
  EXPECT_EQ(GetLittle16(&all[endpoint][4]), 512);

  const Descriptor header = all[streaming + 1];
  ASSERT_TRUE(IsClass(header, 1)) << "the input header follows the interface";
  std::size_t class_bytes = 0;
  for (std::size_t i = streaming + 1; i < endpoint; ++i) {
    EXPECT_EQ(all[i][1], descriptors::kClassInterface);
    class_bytes += all[i].size();
  }
  // For the "yuyv" camera this is 14 for the header, 27 for the format, and 38 and 34 for frames
  // with three and two intervals: 113 bytes. The interface and endpoint descriptors stay outside
  // the total.
  EXPECT_EQ(GetLittle16(&header[4]), class_bytes) << "wTotalLength";
  EXPECT_EQ(header[3], 1) << "formats";
  EXPECT_EQ(header[6], descriptors::kStreamingEndpoint);
  const std::size_t output = Find(all, descriptors::kClassInterface, 3);
  EXPECT_EQ(header[8], all[output][3]) << "bTerminalLink names the output terminal";
}

TEST_P(camera_descriptors, frames_declare_the_sizes_and_intervals_of_the_camera) {
  const bool raw = camera.format == PixelFormat::kYuyv;
  // Subtypes 4 and 6 do not occur among the control descriptors, which use 1 to 3, so the first
  // match is the streaming format.
  const std::size_t format = Find(all, descriptors::kClassInterface, raw ? 4 : 6);
  ASSERT_LT(format, all.size());
  EXPECT_EQ(all[format][3], descriptors::kFormatIndex);
  ASSERT_EQ(all[format][4], camera.frames.size());
  if (raw) {
    EXPECT_EQ(std::string(all[format].begin() + 5, all[format].begin() + 9), "YUY2");
    // The 16-byte GUID starts at byte 5, which puts the bits a pixel at 21.
    EXPECT_EQ(all[format][21], 16) << "bits a pixel";
  }
  for (std::size_t i = 0; i < camera.frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_LT(format + 1 + i, all.size());
    // Frames follow their format directly, and their indices count from 1 while camera.frames
    // counts from 0.
    const Descriptor frame = all[format + 1 + i];
    const FrameSize& expected = camera.frames[i];
    ASSERT_TRUE(IsClass(frame, raw ? 5 : 7));
    EXPECT_EQ(frame[3], i + 1) << "bFrameIndex";
    EXPECT_EQ(GetLittle16(&frame[5]), expected.width);
    EXPECT_EQ(GetLittle16(&frame[7]), expected.height);
    EXPECT_EQ(GetLittle32(&frame[17]), MaxFrameBytes(expected));
    EXPECT_EQ(GetLittle32(&frame[21]), expected.intervals.front()) << "default interval";
    ASSERT_EQ(frame[25], expected.intervals.size());
    // The interval table starts at byte 26 with four bytes an entry, so three intervals make 38
    // bytes. Both asserts come before the loop to keep its reads inside the descriptor.
    ASSERT_EQ(frame.size(), 26 + 4 * expected.intervals.size());
    for (std::size_t k = 0; k < expected.intervals.size(); ++k) {
      EXPECT_EQ(GetLittle32(&frame[26 + 4 * k]), expected.intervals[k]) << "interval " << k;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(usb_descriptors, camera_descriptors, testing::Values("yuyv", "mjpeg"));

TEST(usb_descriptors, device_is_a_usb2_interface_association_device_of_the_test_vendor) {
  const CameraKind& camera = *FindCameraKind("mjpeg");
  const std::vector<uint8_t> device = descriptors::DeviceDescriptor(camera);
  ASSERT_EQ(device.size(), 18u);
  EXPECT_EQ(device[0], 18);
  EXPECT_EQ(device[1], descriptors::kDevice);
  EXPECT_EQ(GetLittle16(&device[2]), 0x0200);
  EXPECT_EQ(std::vector<uint8_t>(device.begin() + 4, device.begin() + 8),
            (std::vector<uint8_t>{0xEF, 2, 1, 64}));
  EXPECT_EQ(GetLittle16(&device[8]), descriptors::kVendorId);
  EXPECT_EQ(GetLittle16(&device[10]), camera.product_id);
  EXPECT_EQ(device[17], 1) << "configurations";
}

TEST(usb_descriptors, strings_are_utf16_and_the_product_names_the_camera) {
  const CameraKind& camera = *FindCameraKind("yuyv");
  const std::vector<uint8_t> device = descriptors::DeviceDescriptor(camera);
  EXPECT_EQ(descriptors::StringDescriptor(camera, 0), (std::vector<uint8_t>{4, 3, 0x09, 0x04}));
  // Bytes 14 and 15 of the device descriptor hold the manufacturer's and the product's string
  // index. Taking the index from there checks that the two descriptors agree.
  const auto product = descriptors::StringDescriptor(camera, device[15]);
  ASSERT_TRUE(product);
  // Holds for product names of up to 126 characters; StringDescriptor cuts longer ones.
  ASSERT_EQ(product->size(), 2 + 2 * camera.product.size());
  EXPECT_EQ((*product)[0], product->size());
  EXPECT_EQ((*product)[1], descriptors::kString);
  std::string text;
  for (std::size_t i = 2; i < product->size(); i += 2) {
    EXPECT_EQ((*product)[i + 1], 0);
    text += static_cast<char>((*product)[i]);
  }
  EXPECT_EQ(text, camera.product);
  EXPECT_TRUE(descriptors::StringDescriptor(camera, device[14])) << "manufacturer";
  EXPECT_FALSE(descriptors::StringDescriptor(camera, 9));
}

}  // namespace
