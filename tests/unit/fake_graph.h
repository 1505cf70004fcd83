// The filter graph with its control, event and video window interfaces, and the
// capture graph builder. Each interface of the graph is an object of its own that
// holds the graph, so that the log tells their releases apart.
#pragma once

#include <vector>

#include "tests/unit/fake_object.h"

class FakeFilterGraph final : public FakeObject<IGraphBuilder> {
 public:
  FakeFilterGraph() : FakeObject("graph") {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) override;

 private:
  std::vector<Held<FakeBase>> filters_;  // the graph's own references
};

// One of the graph's interfaces, an object of its own that holds the graph.
template <class Interface>
class FakeGraphInterface : public FakeObject<Interface> {
 protected:
  FakeGraphInterface(std::string label, FakeFilterGraph* graph)
      : FakeObject<Interface>(std::move(label)), graph_(graph) {}

  Held<FakeFilterGraph> graph_;
};

class FakeMediaControl final : public FakeGraphInterface<IMediaControl> {
 public:
  explicit FakeMediaControl(FakeFilterGraph* graph) : FakeGraphInterface("media control", graph) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT StopWhenReady() override;
};

class FakeMediaEvent final : public FakeGraphInterface<IMediaEventEx> {
 public:
  explicit FakeMediaEvent(FakeFilterGraph* graph) : FakeGraphInterface("media event", graph) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeout) override;
  HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) override;
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) override;
};

class FakeVideoWindow final : public FakeGraphInterface<IVideoWindow> {
 public:
  explicit FakeVideoWindow(FakeFilterGraph* graph) : FakeGraphInterface("video window", graph) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT put_WindowStyle(LONG style) override;
  HRESULT put_Owner(OAHWND owner) override;
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT put_Visible(LONG visible) override;
};

class FakeCaptureBuilder final : public FakeObject<ICaptureGraphBuilder2> {
 public:
  FakeCaptureBuilder() : FakeObject("capture builder") {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT SetFiltergraph(IGraphBuilder* graph) override;
  HRESULT RenderStream(const GUID* category, const GUID* type, IUnknown* source, IBaseFilter* intermediate,
                       IBaseFilter* renderer) override;
  HRESULT FindInterface(const GUID* category, const GUID* type, IBaseFilter* filter, REFIID iid,
                        void** result) override;

 private:
  Held<FakeBase> graph_;
};
