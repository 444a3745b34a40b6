// The runtime opened with dlopen by a program that was not linked against it, with a
// thread already running: its thread-locals must then be set up for that thread too.
// This binary is not linked against the runtime; it reaches the C API by symbol names.
#include <android/binder_parcel.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace cfgsvr_test {
namespace {

struct ParcelCalls {
  AParcel* (*create)();
  void (*destroy)(AParcel*);
  binder_status_t (*writeInt32)(AParcel*, int32_t);
  binder_status_t (*setDataPosition)(const AParcel*, int32_t);
  binder_status_t (*readInt32)(const AParcel*, int32_t*);
};

// Makes, fills, reads back and drops parcels, as a call does on each side.
void useParcels(const ParcelCalls& calls) {
  for (int32_t i = 0; i < 100; ++i) {
    AParcel* parcel = calls.create();
    ASSERT_NE(parcel, nullptr);
    ASSERT_EQ(calls.writeInt32(parcel, i), STATUS_OK);
    ASSERT_EQ(calls.setDataPosition(parcel, 0), STATUS_OK);
    int32_t value = -1;
    ASSERT_EQ(calls.readInt32(parcel, &value), STATUS_OK);
    EXPECT_EQ(value, i);
    calls.destroy(parcel);
  }
}

TEST(TheRuntimeOpenedLater, ServesThreadsThatRanBeforeItAndAfter) {
  std::mutex mutex;
  std::condition_variable changed;
  const ParcelCalls* opened = nullptr;
  bool earlyDone = false;
  std::thread early([&] {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return opened != nullptr; });
    lock.unlock();
    useParcels(*opened);
    lock.lock();
    earlyDone = true;
    changed.notify_all();
  });

  void* library = dlopen(CFGSVR_BINDER_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  ParcelCalls calls{
      reinterpret_cast<AParcel* (*)()>(dlsym(library, "AParcel_create")),
      reinterpret_cast<void (*)(AParcel*)>(dlsym(library, "AParcel_delete")),
      reinterpret_cast<binder_status_t (*)(AParcel*, int32_t)>(dlsym(library, "AParcel_writeInt32")),
      reinterpret_cast<binder_status_t (*)(const AParcel*, int32_t)>(
          dlsym(library, "AParcel_setDataPosition")),
      reinterpret_cast<binder_status_t (*)(const AParcel*, int32_t*)>(
          dlsym(library, "AParcel_readInt32")),
  };
  ASSERT_NE(calls.create, nullptr);
  ASSERT_NE(calls.destroy, nullptr);
  ASSERT_NE(calls.writeInt32, nullptr);
  ASSERT_NE(calls.setDataPosition, nullptr);
  ASSERT_NE(calls.readInt32, nullptr);
  {
    std::lock_guard<std::mutex> lock(mutex);
    opened = &calls;
  }
  changed.notify_all();
  useParcels(calls);
  std::thread late([&] { useParcels(calls); });
  late.join();
  early.join();
  EXPECT_TRUE(earlyDone);
}

}  // namespace
}  // namespace cfgsvr_test
