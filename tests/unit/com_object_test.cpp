// The COM base every backend object shares: QueryInterface answered from a
// table of interfaces, and a new object handed out as one of them.
#include "platform/com_object.h"

#include <gtest/gtest.h>

#include "platform/com_ptr.h"
#include "platform/dshow.h"

namespace {

// An object with two interfaces, the second of which extends another.
class TwoInterfaces final : public ComObject<IPin, IMediaEventEx> {
 public:
  // The casts matter: the two bases lie at different addresses in the object, so each row must
  // give the pointer of its own interface. IMediaEvent shares the row of IMediaEventEx, which
  // extends it. IUnknown is in no row, and the test below expects the IPin pointer for it.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    return AnswerFrom(iid, object,
                      {{{IID_IPin}, static_cast<IPin*>(this)},
                       {{IID_IMediaEvent, IID_IMediaEventEx}, static_cast<IMediaEventEx*>(this)}});
  }
  HRESULT GetEvent(LONG*, LONG_PTR*, LONG_PTR*, LONG) override { return E_ABORT; }
  HRESULT FreeEventParams(LONG, LONG_PTR, LONG_PTR) override { return S_OK; }
  HRESULT SetNotifyWindow(OAHWND, LONG, LONG_PTR) override { return S_OK; }
  // Reads the count without changing it: Release returns what is left after undoing the AddRef.
  // The object must still be alive.
  ULONG References() {
    AddRef();
    return Release();
  }
};

TEST(com_object, each_identifier_reaches_its_interface_with_a_reference_of_its_own) {
  auto* object = new TwoInterfaces();
  const struct {
    const IID& iid;
    IUnknown* expected;
  } cases[] = {
      {IID_IUnknown, static_cast<IPin*>(object)},
      {IID_IPin, static_cast<IPin*>(object)},
      {IID_IMediaEvent, static_cast<IMediaEventEx*>(object)},
      {IID_IMediaEventEx, static_cast<IMediaEventEx*>(object)},
  };
  for (const auto& c : cases) {
    void* answer = nullptr;
    EXPECT_EQ(object->QueryInterface(c.iid, &answer), S_OK);
    EXPECT_EQ(answer, c.expected);
    // One reference belongs to the creator and one to the answer. The answer's is given back
    // below, so each case starts again from one.
    EXPECT_EQ(object->References(), 2u);
    static_cast<IUnknown*>(answer)->Release();
  }
  object->Release();
  EXPECT_EQ(LiveComObjects(), 0);
}

TEST(com_object, another_identifier_or_no_place_is_refused) {
  auto* object = new TwoInterfaces();
  // Starts out non-null so that the null found afterwards shows that the refusal cleared it.
  void* answer = object;
  EXPECT_EQ(object->QueryInterface(IID_IVideoWindow, &answer), E_NOINTERFACE);
  EXPECT_EQ(answer, nullptr);
  EXPECT_EQ(object->QueryInterface(IID_IPin, nullptr), E_POINTER);
  // Neither refusal may take a reference; a stray one would keep the object alive past the Release
  // below.
  EXPECT_EQ(object->References(), 1u);
  object->Release();
}

TEST(com_object, a_new_object_lives_on_only_as_the_interface_handed_out) {
  ComPtr<IMediaEventEx> events;
  // The creator's own reference is given up inside HandOutNew, so `events` holds the only one and
  // its Reset destroys the object.
  EXPECT_EQ(HandOutNew(new TwoInterfaces(), IID_IMediaEventEx, events.PutVoid()), S_OK);
  ASSERT_TRUE(events);
  EXPECT_EQ(LiveComObjects(), 1);
  events.Reset();
  EXPECT_EQ(LiveComObjects(), 0);

  void* refused = nullptr;
  // On a refusal the caller gets no pointer to release, so HandOutNew itself must let the new
  // object go.
  EXPECT_EQ(HandOutNew(new TwoInterfaces(), IID_IVideoWindow, &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);
  EXPECT_EQ(LiveComObjects(), 0);
}

}  // namespace
