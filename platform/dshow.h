// The media-graph interfaces, records and identifiers that the viewer calls.
// Identifier values are the published ones. Only the methods the viewer uses are
// declared; a backend implements all of them.
//
// Every method returns an HRESULT: negative on failure, S_OK on success, and
// another non-negative code only where its comment says so. Out-parameters are
// written only on the paths the comment names. Interface pointers handed out carry
// one reference that the caller releases; everything passed in is borrowed.
// All calls are made on the thread that initialised COM; none of them calls back
// into the program.
#pragma once

#include "platform/com.h"
#include "platform/win32.h"

using WORD = std::uint16_t;

// ---- Identifiers ------------------------------------------------------------

// One identifier a line, as published.
// clang-format off
inline constexpr CLSID CLSID_SystemDeviceEnum = {0x62BE5D10, 0x60EB, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_VideoInputDeviceCategory = {0x860BB310, 0x5D01, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr CLSID CLSID_FilterGraph = {0xE436EBB3, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr CLSID CLSID_CaptureGraphBuilder2 = {0xBF87B6E1, 0x8C27, 0x11D0, {0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5}};
inline constexpr CLSID CLSID_SampleGrabber = {0xC1F400A0, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

inline constexpr IID IID_ICreateDevEnum = {0x29840822, 0x5B84, 0x11D0, {0xBD, 0x3B, 0x00, 0xA0, 0xC9, 0x11, 0xCE, 0x86}};
inline constexpr IID IID_IEnumMoniker = {0x00000102, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IMoniker = {0x0000000F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
inline constexpr IID IID_IPropertyBag = {0x55272A00, 0x42CB, 0x11CE, {0x81, 0x35, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IPin = {0x56A86891, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IBaseFilter = {0x56A86895, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IFilterGraph = {0x56A8689F, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IGraphBuilder = {0x56A868A9, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaControl = {0x56A868B1, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IVideoWindow = {0x56A868B4, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEvent = {0x56A868B6, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_IMediaEventEx = {0x56A868C0, 0x0AD4, 0x11CE, {0xB0, 0x3A, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr IID IID_ICaptureGraphBuilder2 = {0x93E5A4E0, 0x2D50, 0x11D2, {0xAB, 0xFA, 0x00, 0xA0, 0xC9, 0xC6, 0xE3, 0x8D}};
inline constexpr IID IID_IAMStreamConfig = {0xC6E13340, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_IAMCrossbar = {0xC6E13380, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
inline constexpr IID IID_ISampleGrabber = {0x6B652FFF, 0x11FE, 0x4FCE, {0x92, 0xAD, 0x02, 0x66, 0xB5, 0xD7, 0xC7, 0x8F}};

inline constexpr GUID MEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIATYPE_Interleaved = {0x73766169, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_RGB24 = {0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_RGB32 = {0xE436EB7E, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
inline constexpr GUID MEDIASUBTYPE_YUY2 = {0x32595559, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_MJPG = {0x47504A4D, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_I420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID MEDIASUBTYPE_NV12 = {0x3231564E, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID FORMAT_VideoInfo = {0x05589F80, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
inline constexpr GUID FORMAT_VideoInfo2 = {0xF72A76A0, 0xEB0A, 0x11D0, {0xAC, 0xE4, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_CAPTURE = {0xFB6C4281, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
inline constexpr GUID PIN_CATEGORY_PREVIEW = {0xFB6C4282, 0x0353, 0x11D1, {0x90, 0x5F, 0x00, 0x00, 0xC0, 0xCC, 0x16, 0xBA}};
// clang-format on

// Media-graph result codes (published values).
inline constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200);
inline constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209);
inline constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216);
inline constexpr HRESULT VFW_E_CANNOT_CONNECT = static_cast<HRESULT>(0x80040217);
inline constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218);
inline constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227);
inline constexpr HRESULT VFW_E_TYPE_NOT_ACCEPTED = static_cast<HRESULT>(0x8004022A);

// Physical connector types of crossbar pins.
enum PhysicalConnectorType : LONG {
  PhysConn_Video_Tuner = 1,
  PhysConn_Video_Composite = 2,
  PhysConn_Video_SVideo = 3,
  PhysConn_Video_RGB = 4,
  PhysConn_Video_YRYBY = 5,
  PhysConn_Video_SerialDigital = 6,
  PhysConn_Video_ParallelDigital = 7,
  PhysConn_Video_SCSI = 8,
  PhysConn_Video_AUX = 9,
  PhysConn_Video_1394 = 10,
  PhysConn_Video_USB = 11,
  PhysConn_Video_VideoDecoder = 12,
  PhysConn_Video_VideoEncoder = 13,
  PhysConn_Video_SCART = 14,
  PhysConn_Video_Black = 15,
  PhysConn_Audio_Tuner = 0x1000,
  PhysConn_Audio_Line = 0x1001,
};

// ---- Records ----------------------------------------------------------------

struct AM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;  // owned by the record when not null
  ULONG cbFormat;  // size of pbFormat in bytes
  BYTE* pbFormat;  // from CoTaskMemAlloc, owned by the record
};

struct RECT {
  LONG left, top, right, bottom;
};

struct SIZE {
  LONG cx, cy;
};

struct BITMAPINFOHEADER {
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // positive: rows bottom-up; negative: top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;  // 100 ns units
  BITMAPINFOHEADER bmiHeader;
};
static_assert(sizeof(VIDEOINFOHEADER) == 88);

struct VIDEO_STREAM_CONFIG_CAPS {
  GUID guid;
  ULONG VideoStandard;
  SIZE InputSize;
  SIZE MinCroppingSize;
  SIZE MaxCroppingSize;
  int CropGranularityX;
  int CropGranularityY;
  int CropAlignX;
  int CropAlignY;
  SIZE MinOutputSize;
  SIZE MaxOutputSize;
  int OutputGranularityX;
  int OutputGranularityY;
  int StretchTapsX;
  int StretchTapsY;
  int ShrinkTapsX;
  int ShrinkTapsY;
  std::int64_t MinFrameInterval;
  std::int64_t MaxFrameInterval;
  LONG MinBitsPerSecond;
  LONG MaxBitsPerSecond;
};
static_assert(sizeof(VIDEO_STREAM_CONFIG_CAPS) == 128);

// ---- Interfaces -------------------------------------------------------------

struct IBindCtx;
struct IErrorLog;
struct IMoniker;
struct IEnumMoniker;
struct IBaseFilter;

struct IPropertyBag : IUnknown {
  // Reads the named property into *value, which the caller initialised and later
  // clears. S_OK with a VT_BSTR the caller owns; E_INVALIDARG when the property
  // does not exist; E_POINTER for a null name or value. error_log is ignored.
  virtual HRESULT Read(LPCOLESTR name, VARIANT* value, IErrorLog* error_log) = 0;
};

struct IMoniker : IUnknown {
  // Binds the device to its capture filter: S_OK and one IBaseFilter reference in
  // *result for iid IID_IBaseFilter; a negative code and *result null otherwise
  // (the device is gone, or cannot be opened). bind_context and left are unused.
  virtual HRESULT BindToObject(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) = 0;
  // Opens the device's properties: S_OK and one IPropertyBag reference in *result
  // for iid IID_IPropertyBag; a negative code and *result null otherwise.
  virtual HRESULT BindToStorage(IBindCtx* bind_context, IMoniker* left, REFIID iid, void** result) = 0;
};

struct IEnumMoniker : IUnknown {
  // Hands out up to count monikers, each with one reference the caller owns.
  // S_OK when count were fetched, S_FALSE when the list ended first (the rest of
  // monikers is left untouched); *fetched, where given, receives the number.
  virtual HRESULT Next(ULONG count, IMoniker** monikers, ULONG* fetched) = 0;
};

struct ICreateDevEnum : IUnknown {
  // S_OK and one enumerator reference in *enumerator for a category with devices;
  // S_FALSE and *enumerator null for a category without any; negative on failure.
  virtual HRESULT CreateClassEnumerator(REFCLSID category, IEnumMoniker** enumerator, DWORD flags) = 0;
};

// A connection point of a filter. Its interfaces (IAMStreamConfig on a capture
// pin) are reached through QueryInterface.
struct IPin : IUnknown {};

struct IBaseFilter : IUnknown {
  // S_OK and one pin reference in *pin for the pin with that identifier;
  // VFW_E_NOT_FOUND and *pin null when the filter has no such pin.
  virtual HRESULT FindPin(LPCWSTR id, IPin** pin) = 0;
};

struct IFilterGraph : IUnknown {
  // Adds the filter under the given name; the graph takes its own reference.
  // E_POINTER for a null filter; S_OK otherwise, or a negative code when the
  // filter cannot join this graph.
  virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
};

struct IGraphBuilder : IFilterGraph {};

struct ICaptureGraphBuilder2 : IUnknown {
  // Attaches the builder to a graph, which it references. E_UNEXPECTED when a
  // graph is attached already.
  virtual HRESULT SetFiltergraph(IGraphBuilder* graph) = 0;
  // Connects source's pin of the category and type through intermediate (may be
  // null) to renderer, or to the graph's default video renderer when renderer is
  // null. Negative when no such stream exists or the device cannot be opened.
  virtual HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source,
                               IBaseFilter* intermediate, IBaseFilter* renderer) = 0;
  // Finds an interface on filter or upstream of it (a crossbar): S_OK and one
  // reference in *result; E_NOINTERFACE / E_FAIL and *result null when none.
  virtual HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                                void** result) = 0;
};

struct IAMStreamConfig : IUnknown {
  // Fixes the pin's output format to type (borrowed). Negative when the pin
  // cannot deliver it.
  virtual HRESULT SetFormat(AM_MEDIA_TYPE* type) = 0;
  // The number of capabilities in *count and the size of the structure each
  // capability query writes in *size (at least sizeof(VIDEO_STREAM_CONFIG_CAPS)).
  virtual HRESULT GetNumberOfCapabilities(int* count, int* size) = 0;
  // S_OK, a media type record the caller frees whole (its contents, then the
  // record, with CoTaskMemFree) in *type, and *size bytes written to caps.
  // E_INVALIDARG for an index out of range; nothing handed out on failure.
  virtual HRESULT GetStreamCaps(int index, AM_MEDIA_TYPE** type, BYTE* caps) = 0;
};

struct ISampleGrabber : IUnknown {
  // false: keep passing samples after the first.
  virtual HRESULT SetOneShot(BOOL one_shot) = 0;
  // The media type (borrowed) the grabber accepts; only its major type and
  // subtype are looked at.
  virtual HRESULT SetMediaType(const AM_MEDIA_TYPE* type) = 0;
  // Fills the caller's record with the connected type; the record's format block
  // (CoTaskMemAlloc) then belongs to the caller. VFW_E_NOT_CONNECTED before the
  // stream is rendered.
  virtual HRESULT GetConnectedMediaType(AM_MEDIA_TYPE* type) = 0;
  // true: keep a copy of the newest sample for GetCurrentBuffer.
  virtual HRESULT SetBufferSamples(BOOL buffer) = 0;
  // With buffer null: S_OK and the newest sample's byte count in *size. With a
  // buffer of *size bytes: S_OK, the sample copied and its byte count in *size;
  // E_OUTOFMEMORY, nothing copied, when the sample is larger than *size.
  // VFW_E_WRONG_STATE when no sample is buffered yet (or buffering is off);
  // E_POINTER for a null size. Safe to call while the stream runs.
  virtual HRESULT GetCurrentBuffer(LONG* size, LONG* buffer) = 0;
};

struct IAMCrossbar : IUnknown {
  // The numbers of output and input pins.
  virtual HRESULT get_PinCounts(LONG* output_count, LONG* input_count) = 0;
  // The pin's related pin index and physical connector type.
  // E_INVALIDARG for an index out of range.
  virtual HRESULT get_CrossbarPinInfo(BOOL is_input, LONG index, LONG* related_index,
                                      LONG* physical_type) = 0;
  // Routes an input to an output (output first). Negative when it cannot be made.
  virtual HRESULT Route(LONG output_index, LONG input_index) = 0;
};

struct IMediaControl : IUnknown {
  // Starts the graph (a live source shows fresh frames). S_FALSE while the
  // change is still under way.
  virtual HRESULT Run() = 0;
  // Holds the picture. S_FALSE while the change is still under way.
  virtual HRESULT Pause() = 0;
  // Stops the graph, passing through pause. S_OK.
  virtual HRESULT StopWhenReady() = 0;
};

// Graph events: the streaming was stopped by an error; the first parameter is
// the HRESULT of the failure.
inline constexpr LONG EC_ERRORABORT = 0x03;

struct IMediaEvent : IUnknown {
  // Takes the oldest waiting event: S_OK with its code and parameters, E_ABORT
  // when none comes within timeout milliseconds (0: none waiting).
  virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) = 0;
  // Frees what an event's parameters hold, after GetEvent.
  virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

struct IMediaEventEx : IMediaEvent {
  // Registers (or with a null window, clears) the window notified of graph
  // events: the message is posted to it, with the instance data as its LPARAM,
  // whenever an event begins to wait.
  virtual HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) = 0;
};

struct IVideoWindow : IUnknown {
  // The renderer window's style (WS_CHILD | WS_CLIPCHILDREN for a child window).
  virtual HRESULT put_WindowStyle(LONG style) = 0;
  // Makes the renderer window a child of owner, or with 0 detaches and destroys
  // it. Negative when the owner window does not exist or the display fails.
  virtual HRESULT put_Owner(OAHWND owner) = 0;
  // Places the window in the owner's client coordinates; clipped by the owner.
  virtual HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) = 0;
  // OATRUE shows the window, OAFALSE hides it.
  virtual HRESULT put_Visible(LONG visible) = 0;
};
