// The GStreamer backend's capture pin: the formats a device offers through
// IAMStreamConfig, the calls it refuses, and the format the viewer's Open
// chooses among thousands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/com_ptr.h"
#include "platform/dshow.h"
#include "tests/gst/backend_checks.h"

namespace {

using gst = gst_test::LiveBackendTest;

// The stream configuration of the filter's pin "0"; null unless both the pin
// and the interface were found (S_OK).
ComPtr<IAMStreamConfig> StreamConfig(IBaseFilter* filter) {
  ComPtr<IPin> pin;
  ComPtr<IAMStreamConfig> config;
  if (filter->FindPin(u"0", pin.Put()) == S_OK &&
      pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()) != S_OK) {
    config.Reset();
  }
  return config;
}

// How many capabilities the configuration offers (-1 when it cannot say),
// each of them described by a VIDEO_STREAM_CONFIG_CAPS.
int CapabilityCount(IAMStreamConfig* config) {
  int count = 0;
  int size = 0;
  if (config->GetNumberOfCapabilities(&count, &size) != S_OK) return -1;
  EXPECT_EQ(size, static_cast<int>(sizeof(VIDEO_STREAM_CONFIG_CAPS)));
  return count;
}

TEST_F(gst, graph_capture_pin_offers_each_format_of_the_device) {
  ComPtr<IBaseFilter> filter = gst_test::BindFirstDevice();
  ASSERT_TRUE(filter);
  ComPtr<IPin> pin;
  EXPECT_EQ(filter->FindPin(u"1", pin.Put()), VFW_E_NOT_FOUND);
  EXPECT_FALSE(pin);
  ComPtr<IAMStreamConfig> config = StreamConfig(filter.Get());
  ASSERT_TRUE(config);
  const int count = CapabilityCount(config.Get());

  // The virtual camera: YUY2, I420, BGR at each of 640 x 480, 320 x 240, 1280 x 720.
  const GUID formats[] = {MEDIASUBTYPE_YUY2, MEDIASUBTYPE_I420, MEDIASUBTYPE_RGB24};
  const SIZE sizes[] = {{640, 480}, {320, 240}, {1280, 720}};
  ASSERT_EQ(count, 9);
  for (int i = 0; i < count; ++i) {
    SCOPED_TRACE("capability " + std::to_string(i));
    AM_MEDIA_TYPE* type = nullptr;
    VIDEO_STREAM_CONFIG_CAPS caps;
    ASSERT_EQ(config->GetStreamCaps(i, &type, reinterpret_cast<BYTE*>(&caps)), S_OK);
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->subtype == formats[i % 3]);
    ASSERT_EQ(type->cbFormat, sizeof(VIDEOINFOHEADER));
    VIDEOINFOHEADER info;
    std::memcpy(&info, type->pbFormat, sizeof info);
    EXPECT_EQ(info.bmiHeader.biWidth, sizes[i / 3].cx);
    EXPECT_EQ(info.bmiHeader.biHeight, sizes[i / 3].cy);
    EXPECT_EQ(info.AvgTimePerFrame, 333333);
    EXPECT_EQ(caps.InputSize.cx, sizes[i / 3].cx);
    EXPECT_EQ(caps.MaxFrameInterval, 333333);
    CoTaskMemFree(type->pbFormat);
    CoTaskMemFree(type);
  }
  AM_MEDIA_TYPE* type = reinterpret_cast<AM_MEDIA_TYPE*>(0x1);
  BYTE caps[128];
  EXPECT_EQ(config->GetStreamCaps(count, &type, caps), E_INVALIDARG);
  EXPECT_EQ(type, nullptr);
  EXPECT_EQ(config->GetStreamCaps(-1, &type, caps), E_INVALIDARG);
  EXPECT_EQ(config->GetStreamCaps(0, nullptr, caps), E_POINTER);
  AM_MEDIA_TYPE unknown{};
  EXPECT_EQ(config->SetFormat(&unknown), VFW_E_INVALIDMEDIATYPE);
  EXPECT_EQ(config->SetFormat(nullptr), E_POINTER);
}

// Thousands of capabilities, 640 x 480 the last three of them (one per
// format): every one is offered, and the viewer's Open finds its size.
TEST_F(gst, graph_device_with_thousands_of_formats_opens_in_its_last_640x480) {
  Devices("manyformats");
  {
    ComPtr<IBaseFilter> capture = gst_test::BindFirstDevice();
    ASSERT_TRUE(capture);
    ComPtr<IAMStreamConfig> config = StreamConfig(capture.Get());
    ASSERT_TRUE(config);
    EXPECT_EQ(CapabilityCount(config.Get()), (48 * 24 + 1) * 3);
  }

  Viewer().Open();
  ASSERT_EQ(Viewer().EnabledButtons(), kStartedButtons);
  EXPECT_EQ(gst_test::ConnectedSize(Form().SampleGrabber), std::make_pair(640, 480));
  EXPECT_EQ(static_cast<LONG>(gst_test::WaitForFrame(Form().SampleGrabber).size()), gst_test::kFrameBytes);
}

}  // namespace
