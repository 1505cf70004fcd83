// The camera's USB descriptors: a high-speed device with one configuration,
// a video interface collection of a VideoControl interface (a camera terminal
// linked to a streaming output terminal) and a VideoStreaming interface whose
// one alternate setting streams over one bulk IN endpoint, which makes the
// driver stream over bulk. UVC 1.0 layouts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/uvc/camera_kinds.h"

namespace descriptors {

constexpr uint8_t kControlInterface = 0;
constexpr uint8_t kStreamingInterface = 1;
constexpr uint8_t kStreamingEndpoint = 0x81;  // endpoint 1, IN
constexpr uint16_t kBulkPacketSize = 512;
constexpr uint8_t kCameraTerminal = 1;
constexpr uint8_t kOutputTerminal = 2;
constexpr uint8_t kFormatIndex = 1;     // the one format
constexpr uint16_t kVendorId = 0x1209;  // pid.codes, whose product ids 0x0001-0x0010 are for tests

enum DescriptorType : uint8_t {
  kDevice = 1,
  kConfiguration = 2,
  kString = 3,
  kInterface = 4,
  kEndpoint = 5,
  kInterfaceAssociation = 11,
  kClassInterface = 0x24,
};

std::vector<uint8_t> DeviceDescriptor(const CameraKind& camera);

// The configuration descriptor with every interface, class-specific and
// endpoint descriptor after it (wTotalLength bytes).
std::vector<uint8_t> ConfigurationDescriptor(const CameraKind& camera);

// String descriptor `index` (0: the languages); nothing for an index the
// device does not have.
std::optional<std::vector<uint8_t>> StringDescriptor(const CameraKind& camera, uint8_t index);

}  // namespace descriptors
