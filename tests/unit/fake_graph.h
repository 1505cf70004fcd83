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

class FakeMediaControl final : public FakeObject<IMediaControl> {
 public:
  explicit FakeMediaControl(FakeFilterGraph* graph) : FakeObject("media control"), graph_(graph) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT StopWhenReady() override;

 private:
  Held<FakeFilterGraph> graph_;
};

class FakeMediaEvent final : public FakeObject<IMediaEventEx> {
 public:
  explicit FakeMediaEvent(FakeFilterGraph* graph) : FakeObject("media event"), graph_(graph) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT SetNotifyWindow(OAHWND window, LONG message, LONG_PTR instance_data) override;

 private:
  Held<FakeFilterGraph> graph_;
};

class FakeVideoWindow final : public FakeObject<IVideoWindow> {
 public:
  explicit FakeVideoWindow(FakeFilterGraph* graph) : FakeObject("video window"), graph_(graph) {}
  HRESULT QueryInterface(REFIID iid, void** object) override;
  HRESULT put_WindowStyle(LONG style) override;
  HRESULT put_Owner(OAHWND owner) override;
  HRESULT SetWindowPosition(LONG left, LONG top, LONG width, LONG height) override;
  HRESULT put_Visible(LONG visible) override;

 private:
  Held<FakeFilterGraph> graph_;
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
