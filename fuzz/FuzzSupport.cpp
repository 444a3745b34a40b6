// The long-lived objects of a fuzz run, the input writer and the leak check.
#include "FuzzSupport.h"

#include <android/binder_host.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "AcceptingImplementations.h"
#include "OpenDescriptors.h"

namespace cfgsvr_fuzz {
namespace {

// Binders of classes that are not the library's: a transaction on them just succeeds.
void* createNothing(void* args) { return args; }
// newPlainBinder passes a null argument that createNothing hands back as user data, so there is
// nothing to free.
void destroyNothing(void*) {}
binder_status_t acceptTransaction(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_OK;
}

// Each call defines a new class object, even for a descriptor already in use. makeObjects calls
// this just twice per process, so the classes do not pile up.
AIBinder* newPlainBinder(const char* descriptor) {
  AIBinder_Class* clazz =
      AIBinder_Class_define(descriptor, createNothing, destroyNothing, acceptTransaction);
  return AIBinder_new(clazz, nullptr);
}

// The stub's binder object, owned by the caller; the binder keeps the stub alive.
template <typename Implementation>
AIBinder* newStubBinder() {
  // release() takes the reference out of the temporary SpAIBinder; without it the reference would
  // be dropped at the end of this statement and the returned pointer would dangle.
  return ndk::SharedRefBase::make<Implementation>()->asBinder().release();
}

FuzzObjects* makeObjects() {
  auto* objects = new FuzzObjects();
  objects->memfd = ::memfd_create("cfgsvr-fuzz", MFD_CLOEXEC);
  objects->server = newStubBinder<AcceptingServer>();
  objects->listener = newStubBinder<AcceptingListener>();
  objects->bannerListener = newStubBinder<AcceptingBannerListener>();
  // The descriptor matches the listener interface but the class object does not, so this binder
  // tells apart code that compares descriptors from code that compares classes.
  objects->twinListener = newPlainBinder(cfgsvr::IVxCamCfgSvrListener::descriptor);
  objects->foreign = newPlainBinder("vendor.tarvic.hardware.camera.cfgsvr.fuzz.IForeign");
  if (objects->memfd < 0) fail("fuzz setup", "no memfd");
  for (AIBinder* binder : objects->binders()) {
    if (binder == nullptr) fail("fuzz setup", "a binder could not be made");
  }
  return objects;
}

uint32_t loadLe32(const uint8_t* p) {
  // Each byte is widened before its shift, as a byte of 0x80 or more shifted by 24 would overflow
  // an int. Bytes 03 00 1E 0B give 0x0B1E0003, a listener binder.
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

binder_status_t writeWord(AParcel* parcel, uint32_t word, size_t* descriptors) {
  const FuzzObjects& objects = fuzzObjects();
  if ((word & 0xFFFF0000u) == kObjectTag) {
    // Bits 8 to 15 are dropped by the cast: 0x0B1E0102 selects kServerBinderObject just as
    // 0x0B1E0002 does.
    switch (static_cast<uint8_t>(word)) {
      case kDescriptorObject:
        // Leaves the switch and reaches the int32 write below, so the 261st descriptor word
        // becomes a plain integer and the input goes on.
        if (*descriptors >= kMaxDescriptorObjects) break;
        ++*descriptors;
        return AParcel_writeParcelFileDescriptor(parcel, objects.memfd);
      case kNullDescriptorObject:
        // Not counted against the limit, because a null descriptor opens nothing.
        return AParcel_writeParcelFileDescriptor(parcel, -1);
      case kServerBinderObject:
        return AParcel_writeStrongBinder(parcel, objects.server);
      case kListenerBinderObject:
        return AParcel_writeStrongBinder(parcel, objects.listener);
      case kBannerListenerBinderObject:
        return AParcel_writeStrongBinder(parcel, objects.bannerListener);
      case kNullBinderObject:
        return AParcel_writeStrongBinder(parcel, nullptr);
      case kTwinListenerBinderObject:
        return AParcel_writeStrongBinder(parcel, objects.twinListener);
      case kForeignBinderObject:
        return AParcel_writeStrongBinder(parcel, objects.foreign);
      default:
        break;
    }
  }
  return AParcel_writeInt32(parcel, static_cast<int32_t>(word));
}

int openFdCount() {
  const int count = cfgsvr_fuzz::openDescriptorCount();
  // Two failed listings would both give -1 and compare as equal, so a failure has to abort here.
  if (count < 0) fail("leak check", "cannot list /proc/self/fd");
  return count;
}

}  // namespace

AIBinder* FuzzObjects::stub(Interface which) const {
  switch (which) {
    case Interface::kServer:
      return server;
    case Interface::kListener:
      return listener;
    case Interface::kBannerListener:
      return bannerListener;
  }
  // Reached only by a value outside the enumerators. The pointers above are borrowed: a caller
  // that wraps one in SpAIBinder must first take a reference.
  return nullptr;
}

// Never destroyed: the objects must outlive every input, and static destructors too.
const FuzzObjects& fuzzObjects() {
  static const FuzzObjects* objects = makeObjects();
  return *objects;
}

binder_status_t writeFuzzWords(AParcel* parcel, const uint8_t* data, size_t size) {
  size_t descriptors = 0;
  size_t at = 0;
  // Written as at + 4 <= size because size - 4 would wrap around for inputs under four bytes.
  for (; at + 4 <= size; at += 4) {
    if (binder_status_t s = writeWord(parcel, loadLe32(data + at), &descriptors); s != STATUS_OK) {
      return s;
    }
  }
  if (at == size) return STATUS_OK;
  uint8_t tail[4] = {};
  // Six bytes make one full word and a two-byte tail. The tail's top byte stays zero, so it never
  // matches kObjectTag and goes out as an integer.
  for (size_t i = 0; at + i < size; ++i) tail[i] = data[at + i];
  return writeWord(parcel, loadLe32(tail), &descriptors);
}

void fail(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

// Construct it before the input makes anything, and call verify once the input's own objects are
// gone.
LeakCheck::LeakCheck() : before_(take()) {}

LeakCheck::Snapshot LeakCheck::take() {
  // Comes before the counting: on first use this creates the memfd and binders, which would
  // otherwise be missing from the first snapshot's counts.
  const FuzzObjects& objects = fuzzObjects();
  Snapshot s;
  s.openFds = openFdCount();
  s.liveParcels = ABinderHost_liveParcelCount();
  s.liveBinders = ABinderHost_liveBinderCount();
  const auto binders = objects.binders();
  for (size_t i = 0; i < binders.size(); ++i)
    s.strongRefs[i] = AIBinder_debugGetRefCount(binders[i]);
  struct stat st {};
  // The inode catches a memfd that was closed and its number reused, where the descriptor count
  // stays the same.
  s.memfdInode = ::fstat(objects.memfd, &st) == 0 ? st.st_ino : 0;
  return s;
}

// Returns the answer instead of aborting, so it can be polled while other threads still drop
// references.
bool LeakCheck::unchanged() const {
  const Snapshot after = take();
  return after.openFds == before_.openFds && after.liveParcels == before_.liveParcels &&
         after.liveBinders == before_.liveBinders && after.strongRefs == before_.strongRefs &&
         after.memfdInode != 0 && after.memfdInode == before_.memfdInode;
}

void LeakCheck::verify(const char* target) const {
  const Snapshot after = take();
  if (after.openFds != before_.openFds) fail(target, "the number of open descriptors changed");
  if (after.liveParcels != before_.liveParcels) fail(target, "a parcel outlived the input");
  if (after.liveBinders != before_.liveBinders) fail(target, "a binder outlived the input");
  if (after.strongRefs != before_.strongRefs) fail(target, "a strong reference was leaked or lost");
  // Zero is tested on its own because a failed fstat in both snapshots would otherwise pass as
  // equal.
  if (after.memfdInode == 0 || after.memfdInode != before_.memfdInode) {
    fail(target, "the fuzzer's own memfd was closed or replaced");
  }
}

}  // namespace cfgsvr_fuzz
