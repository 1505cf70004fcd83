// Asks the GStreamer backend what the viewer would see of the machine's video
// devices, through the same interfaces the viewer calls, and prints it for the
// real-kernel stage to check:
//   device_probe list            one line per device: name, description, path and
//                                the GStreamer element its filter streams from
//   device_probe first 640 480   the first capability of that size: FOURCC, rate
//   device_probe crossbar        the first device's crossbar: input and output types
//   device_probe route OUT IN    routes the first device's crossbar; prints the result
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backends/gstreamer/base/gst_headers.h"
#include "backends/gstreamer/objects/internal_interfaces.h"
#include "platform/com_ptr.h"
#include "platform/dshow.h"

namespace {

// Works on UTF-16 code units: a high surrogate followed by a low one is merged into a single code
// point, and the code point's size picks one to four output bytes. For example D83D DE00 gives
// 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as F0 9F 98 80. An unpaired surrogate is not
// rejected; it goes through the three-byte branch as it stands.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // The bounds test comes before text[i + 1] is read, and the ++i inside the sum consumes the
    // low half so that the loop doesn't encode it again.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// A property that can't be read or isn't a string comes back as "-", which keeps the columns
// printed by List in place.
std::string ReadText(IPropertyBag* bag, const char16_t* name) {
  VARIANT value;
  VariantInit(&value);
  std::string text = "-";
  if (bag->Read(name, &value, nullptr) == S_OK && value.vt == VT_BSTR) {
    text = Utf8(std::u16string(value.bstrVal, SysStringLen(value.bstrVal)));
  }
  // Frees the string held by the variant, so it has to follow the copy into text.
  VariantClear(&value);
  return text;
}

// Any failure gives an empty vector. CreateClassEnumerator answers S_FALSE with no enumerator for
// an empty category, so the test is against S_OK; a mere failure test would let the loop call
// through a null list.
std::vector<ComPtr<IMoniker>> Devices() {
  std::vector<ComPtr<IMoniker>> monikers;
  ComPtr<ICreateDevEnum> devices;
  ComPtr<IEnumMoniker> list;
  if (CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                       devices.PutVoid()) != S_OK ||
      devices->CreateClassEnumerator(CLSID_VideoInputDeviceCategory, list.Put(), 0) != S_OK) {
    return monikers;
  }
  ComPtr<IMoniker> moniker;
  while (list->Next(1, moniker.Put(), nullptr) == S_OK) monikers.push_back(std::move(moniker));
  return monikers;
}

// Binds the moniker to a real filter and asks it for the backend's own capture interface to reach
// the element. The factory is borrowed, hence no unref, and its name is copied into the returned
// string before the filter is released.
std::string SourceFactory(IMoniker* moniker) {
  ComPtr<IBaseFilter> filter;
  ComPtr<gst_media::IGstCaptureFilter> capture;
  if (moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid()) != S_OK ||
      filter->QueryInterface(gst_media::IID_IGstCaptureFilter, capture.PutVoid()) != S_OK) {
    return "-";
  }
  GstElementFactory* factory = gst_element_get_factory(capture->Element());
  return factory != nullptr ? GST_OBJECT_NAME(factory) : "-";
}

int List() {
  for (const ComPtr<IMoniker>& moniker : Devices()) {
    ComPtr<IPropertyBag> bag;
    // A device without a property bag gets no line at all, so the output can have fewer lines than
    // there are monikers.
    if (moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.PutVoid()) != S_OK) continue;
    std::printf("%s\t%s\t%s\t%s\n", ReadText(bag.Get(), u"FriendlyName").c_str(),
                ReadText(bag.Get(), u"Description").c_str(), ReadText(bag.Get(), u"DevicePath").c_str(),
                SourceFactory(moniker.Get()).c_str());
  }
  return 0;
}

// Failure shows only as a null filter, whether there is no device or binding failed; callers must
// test for it.
ComPtr<IBaseFilter> FirstFilter() {
  ComPtr<IBaseFilter> filter;
  std::vector<ComPtr<IMoniker>> monikers = Devices();
  if (!monikers.empty()) monikers.front()->BindToObject(nullptr, nullptr, IID_IBaseFilter, filter.PutVoid());
  return filter;
}

// Prints the capability's index, its FOURCC and its frame interval in 100 ns units, e.g. 333333
// for about 30 frames a second. No match prints "none" with status 0; status 1 means that the
// capabilities couldn't be queried.
int First(LONG width, LONG height) {
  ComPtr<IBaseFilter> filter = FirstFilter();
  ComPtr<IPin> pin;
  ComPtr<IAMStreamConfig> config;
  int count = 0;
  int size = 0;
  if (!filter || filter->FindPin(u"0", pin.Put()) != S_OK ||
      pin->QueryInterface(IID_IAMStreamConfig, config.PutVoid()) != S_OK ||
      config->GetNumberOfCapabilities(&count, &size) != S_OK) {
    std::fprintf(stderr, "device_probe: no stream configuration on the first device\n");
    return 1;
  }
  std::vector<BYTE> structure(static_cast<std::size_t>(size > 128 ? size : 128));
  for (int i = 0; i < count; ++i) {
    AM_MEDIA_TYPE* type = nullptr;
    if (config->GetStreamCaps(i, &type, structure.data()) != S_OK) continue;
    VIDEOINFOHEADER info{};
    // Both the format type and the block's length are checked before the bytes are taken as a
    // VIDEOINFOHEADER.
    const bool video_info = type->formattype == FORMAT_VideoInfo && type->cbFormat >= sizeof info;
    if (video_info) std::memcpy(&info, type->pbFormat, sizeof info);
    // The caller owns the media type. It is freed before the comparison so that the early return
    // leaks nothing, and the structure goes last because its members are still needed; info is
    // already a copy.
    CoTaskMemFree(type->pbFormat);
    if (type->pUnk != nullptr) type->pUnk->Release();
    CoTaskMemFree(type);
    if (video_info && info.bmiHeader.biWidth == width && info.bmiHeader.biHeight == height) {
      // The code's four bytes are printed in memory order with no terminator, so %.4s bounds the
      // read.
      const DWORD fourcc = info.bmiHeader.biCompression;
      std::printf("%d %.4s %lld\n", i, reinterpret_cast<const char*>(&fourcc),
                  static_cast<long long>(info.AvgTimePerFrame));
      return 0;
    }
  }
  std::printf("none\n");
  return 0;
}

// The capture graph builder searches from the filter for the crossbar; null stands for a failure
// at any step.
ComPtr<IAMCrossbar> FirstCrossbar() {
  ComPtr<IBaseFilter> filter = FirstFilter();
  ComPtr<ICaptureGraphBuilder2> builder;
  ComPtr<IAMCrossbar> crossbar;
  if (filter && CoCreateInstance(CLSID_CaptureGraphBuilder2, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ICaptureGraphBuilder2, builder.PutVoid()) == S_OK) {
    builder->FindInterface(&PIN_CATEGORY_CAPTURE, &MEDIATYPE_Video, filter.Get(), IID_IAMCrossbar,
                           crossbar.PutVoid());
  }
  return crossbar;
}

int Crossbar() {
  ComPtr<IAMCrossbar> crossbar = FirstCrossbar();
  LONG outputs = 0;
  LONG inputs = 0;
  if (!crossbar || crossbar->get_PinCounts(&outputs, &inputs) != S_OK) {
    std::printf("none\n");
    return 0;
  }
  // The loop value doubles as the flag that selects input or output pins, so inputs are printed
  // first. A pin whose query fails is left out of its line.
  for (int input = 1; input >= 0; --input) {
    std::printf(input ? "inputs" : "outputs");
    for (LONG i = 0; i < (input ? inputs : outputs); ++i) {
      LONG related = 0;
      LONG type = 0;
      if (crossbar->get_CrossbarPinInfo(input, i, &related, &type) == S_OK) {
        std::printf(" %d", static_cast<int>(type));
      }
    }
    std::printf("\n");
  }
  return 0;
}

// The result code goes to the output, not the exit status: S_OK prints 0x00000000, and the probe
// returns 0 either way.
int Route(LONG output, LONG input) {
  ComPtr<IAMCrossbar> crossbar = FirstCrossbar();
  if (!crossbar) {
    std::printf("none\n");
    return 0;
  }
  std::printf("0x%08lx\n", static_cast<unsigned long>(crossbar->Route(output, input)));
  return 0;
}

}  // namespace

// COM is initialised before any command creates an object. argc counts the program name, so "first
// 640 480" needs 4; anything else prints the usage and returns 2.
int main(int argc, char** argv) {
  CoInitialize(nullptr);
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "list" && argc == 2) return List();
  if (command == "first" && argc == 4) return First(std::atoi(argv[2]), std::atoi(argv[3]));
  if (command == "crossbar" && argc == 2) return Crossbar();
  if (command == "route" && argc == 4) return Route(std::atoi(argv[2]), std::atoi(argv[3]));
  std::fprintf(stderr, "usage: device_probe list | first WIDTH HEIGHT | crossbar | route OUTPUT INPUT\n");
  return 2;
}
