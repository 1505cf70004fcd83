#include "tests/uvc/usb_descriptors.h"

#include <string>

#include "tests/uvc/byte_order.h"

namespace descriptors {

namespace {

constexpr uint8_t kVideoClass = 0x0E;
constexpr uint8_t kVideoControlSubclass = 1;
constexpr uint8_t kVideoStreamingSubclass = 2;
constexpr uint8_t kVideoCollectionSubclass = 3;
constexpr uint16_t kUvc10 = 0x0100;
constexpr uint32_t kClockHz = 48'000'000;

// VideoControl and VideoStreaming descriptor subtypes.
constexpr uint8_t kVcHeader = 1, kVcInputTerminal = 2, kVcOutputTerminal = 3;
constexpr uint8_t kVsInputHeader = 1, kVsFormatUncompressed = 4, kVsFrameUncompressed = 5, kVsFormatMjpeg = 6,
                  kVsFrameMjpeg = 7;
constexpr uint16_t kCameraTerminalType = 0x0201, kStreamingTerminalType = 0x0101;

constexpr uint8_t kManufacturerString = 1, kProductString = 2;
constexpr char kManufacturer[] = "Capture Viewer Tests";

// YUY2's format GUID: its FOURCC, then the fixed tail of every such GUID.
constexpr uint8_t kYuy2Guid[16] = {'Y',  'U',  'Y',  '2',  0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

void AppendInterface(std::vector<uint8_t>& out, uint8_t number, uint8_t endpoints, uint8_t subclass) {
  out.insert(out.end(), {9, kInterface, number, 0, endpoints, kVideoClass, subclass, 0, 0});
}

std::vector<uint8_t> ControlDescriptors() {
  std::vector<uint8_t> header = {13, kClassInterface, kVcHeader};
  Append16(header, kUvc10);
  Append16(header, 0);  // wTotalLength, below
  Append32(header, kClockHz);
  header.insert(header.end(), {1, kStreamingInterface});

  std::vector<uint8_t> camera = {18, kClassInterface, kVcInputTerminal, kCameraTerminal};
  Append16(camera, kCameraTerminalType);
  camera.insert(camera.end(), {0, 0});        // no associated terminal, no name
  Append16(camera, 0);                        // objective focal length min,
  Append16(camera, 0);                        // max,
  Append16(camera, 0);                        // ocular focal length
  camera.insert(camera.end(), {3, 0, 0, 0});  // three bytes of controls, none

  std::vector<uint8_t> output = {9, kClassInterface, kVcOutputTerminal, kOutputTerminal};
  Append16(output, kStreamingTerminalType);
  output.insert(output.end(), {0, kCameraTerminal, 0});

  std::vector<uint8_t> all = header;
  all.insert(all.end(), camera.begin(), camera.end());
  all.insert(all.end(), output.begin(), output.end());
  PutLittle16(all.data() + 5, static_cast<uint16_t>(all.size()));
  return all;
}

void AppendFrame(std::vector<uint8_t>& out, const CameraKind& camera, uint8_t index, const FrameSize& frame) {
  const uint32_t bytes = MaxFrameBytes(frame);
  const uint32_t slowest = frame.intervals.back(), fastest = frame.intervals.front();
  const auto bits_a_second = [bytes](uint32_t interval) {
    return static_cast<uint32_t>(uint64_t{bytes} * 8 * 10'000'000 / interval);
  };
  out.insert(out.end(),
             {static_cast<uint8_t>(26 + 4 * frame.intervals.size()), kClassInterface,
              camera.format == PixelFormat::kYuyv ? kVsFrameUncompressed : kVsFrameMjpeg, index, 0});
  Append16(out, frame.width);
  Append16(out, frame.height);
  Append32(out, bits_a_second(slowest));
  Append32(out, bits_a_second(fastest));
  Append32(out, bytes);
  Append32(out, fastest);  // the default interval
  out.push_back(static_cast<uint8_t>(frame.intervals.size()));
  for (uint32_t interval : frame.intervals) Append32(out, interval);
}

std::vector<uint8_t> StreamingDescriptors(const CameraKind& camera) {
  std::vector<uint8_t> all = {14, kClassInterface, kVsInputHeader, 1};  // one format
  Append16(all, 0);                                                     // wTotalLength, below
  // Its endpoint, no dynamic format change, its terminal, no still capture,
  // no trigger, one byte of controls for the format: none.
  all.insert(all.end(), {kStreamingEndpoint, 0, kOutputTerminal, 0, 0, 0, 1, 0});

  const auto frames = static_cast<uint8_t>(camera.frames.size());
  if (camera.format == PixelFormat::kYuyv) {
    all.insert(all.end(), {27, kClassInterface, kVsFormatUncompressed, kFormatIndex, frames});
    all.insert(all.end(), std::begin(kYuy2Guid), std::end(kYuy2Guid));
    // 16 bits a pixel, the first frame the default, no aspect ratio, progressive, no copy protection.
    all.insert(all.end(), {16, 1, 0, 0, 0, 0});
  } else {
    // Variable-size samples, the first frame the default, no aspect ratio,
    // progressive, no copy protection.
    all.insert(all.end(), {11, kClassInterface, kVsFormatMjpeg, kFormatIndex, frames, 0, 1, 0, 0, 0, 0});
  }
  for (std::size_t i = 0; i < camera.frames.size(); ++i) {
    AppendFrame(all, camera, static_cast<uint8_t>(i + 1), camera.frames[i]);
  }
  PutLittle16(all.data() + 4, static_cast<uint16_t>(all.size()));
  return all;
}

}  // namespace

std::vector<uint8_t> DeviceDescriptor(const CameraKind& camera) {
  std::vector<uint8_t> out = {18, kDevice};
  Append16(out, 0x0200);  // USB 2.0
  // Class in its interfaces, with an interface association: 0xEF, 2, 1.
  out.insert(out.end(), {0xEF, 2, 1, 64});
  Append16(out, kVendorId);
  Append16(out, camera.product_id);
  Append16(out, 0x0100);  // device release 1.0
  out.insert(out.end(), {kManufacturerString, kProductString, 0, 1});
  return out;
}

std::vector<uint8_t> ConfigurationDescriptor(const CameraKind& camera) {
  std::vector<uint8_t> out = {9, kConfiguration, 0, 0, 2, 1, 0, 0x80, 250};  // bus-powered, 500 mA
  out.insert(out.end(),
             {8, kInterfaceAssociation, kControlInterface, 2, kVideoClass, kVideoCollectionSubclass, 0, 0});
  AppendInterface(out, kControlInterface, 0, kVideoControlSubclass);
  const std::vector<uint8_t> control = ControlDescriptors();
  out.insert(out.end(), control.begin(), control.end());
  // The class-specific descriptors go between the streaming interface and its endpoint.
  AppendInterface(out, kStreamingInterface, 1, kVideoStreamingSubclass);
  const std::vector<uint8_t> streaming = StreamingDescriptors(camera);
  out.insert(out.end(), streaming.begin(), streaming.end());
  out.insert(out.end(), {7, kEndpoint, kStreamingEndpoint, 2});  // bulk
  Append16(out, kBulkPacketSize);
  out.push_back(0);
  PutLittle16(out.data() + 2, static_cast<uint16_t>(out.size()));
  return out;
}

std::optional<std::vector<uint8_t>> StringDescriptor(const CameraKind& camera, uint8_t index) {
  std::string text;
  if (index == 0) {
    return std::vector<uint8_t>{4, kString, 0x09, 0x04};  // US English
  } else if (index == kManufacturerString) {
    text = kManufacturer;
  } else if (index == kProductString) {
    text = camera.product;
  } else {
    return std::nullopt;
  }
  // ASCII as UTF-16LE; at most 126 characters fit the one-byte length.
  if (text.size() > 126) text.resize(126);
  std::vector<uint8_t> out = {static_cast<uint8_t>(2 + 2 * text.size()), kString};
  for (char c : text) Append16(out, static_cast<uint8_t>(c));
  return out;
}

}  // namespace descriptors
