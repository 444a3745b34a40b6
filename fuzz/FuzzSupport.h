// What the fuzz targets share: the objects an input may put into a parcel, the writer that
// turns input bytes into parcel words and objects, and the check that an input left
// nothing behind.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace cfgsvr_fuzz {

enum class Interface { kServer, kListener, kBannerListener };

// Objects that live for the whole run, created on first use. Inputs only ever add
// references to them, so after each input their reference counts must be back.
struct FuzzObjects {
  int memfd = -1;              // written as a descriptor object; the parcel dups it
  AIBinder* server = nullptr;  // the stubs' binder objects
  AIBinder* listener = nullptr;
  AIBinder* bannerListener = nullptr;
  AIBinder* twinListener = nullptr;  // a second class object with the listener's descriptor
  AIBinder* foreign = nullptr;       // a class of a descriptor no interface has

  AIBinder* stub(Interface which) const;
  std::array<AIBinder*, 5> binders() const {
    return {server, listener, bannerListener, twinListener, foreign};
  }
};
const FuzzObjects& fuzzObjects();

// A word whose upper half is kObjectTag stands for an object, chosen by its low byte
// (ObjectKind); any other low byte, and every other word, is written as an int32.
constexpr uint32_t kObjectTag = 0x0B1E0000;
enum ObjectKind : uint8_t {
  kDescriptorObject = 0,
  kNullDescriptorObject = 1,
  kServerBinderObject = 2,
  kListenerBinderObject = 3,
  kBannerListenerBinderObject = 4,
  kNullBinderObject = 5,
  kTwinListenerBinderObject = 6,
  kForeignBinderObject = 7,
};
// Descriptor objects past this many in one parcel are written as integers: enough to
// pass the transaction's descriptor limit, few enough for the process's table.
constexpr size_t kMaxDescriptorObjects = 260;

// Writes data at the parcel's position as little-endian words, a short tail padded with
// zeros. The first failing write ends it and is returned.
binder_status_t writeFuzzWords(AParcel* parcel, const uint8_t* data, size_t size);

// Reports a broken property and aborts, so that the fuzzer keeps the input.
[[noreturn]] void fail(const char* target, const char* what);

// What an input may not change: open descriptors, live parcels and binders, the
// references on the long-lived binders and the identity of the memfd.
class LeakCheck {
 public:
  LeakCheck();
  // Aborts when anything differs from what the constructor saw.
  void verify(const char* target) const;
  // Whether everything is as the constructor saw it, for a wait on other threads.
  bool unchanged() const;

 private:
  struct Snapshot {
    int openFds = 0;
    size_t liveParcels = 0;
    size_t liveBinders = 0;
    std::array<int32_t, 5> strongRefs{};
    ino_t memfdInode = 0;
  };
  static Snapshot take();
  Snapshot before_;
};

}  // namespace cfgsvr_fuzz
