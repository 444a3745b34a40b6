// The binder C API from outside the project: a class, an object and one transaction.
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdio>

namespace {

// The pointer given to AIBinder_new arrives as args and becomes the user data of the object. Here
// it is the address of the destroyed flag in main.
void* onCreate(void* args) { return args; }
// Sets that flag through the user data, so the flag must live longer than the binder.
void onDestroy(void* userData) { *static_cast<bool*>(userData) = true; }

// Answers with its argument doubled.
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel* in, AParcel* out) {
  int32_t value = 0;
  if (binder_status_t s = AParcel_readInt32(in, &value); s != STATUS_OK) return s;
  return AParcel_writeInt32(out, 2 * value);
}

int fail(const char* what) {
  std::fprintf(stderr, "consumer: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  AIBinder_Class* clazz =
      AIBinder_Class_define("consumer.IDoubler", onCreate, onDestroy, onTransact);
  if (clazz == nullptr) return fail("no class");
  bool destroyed = false;
  AIBinder* binder = AIBinder_new(clazz, &destroyed);
  if (binder == nullptr) return fail("no object");
  AIBinder_markVintfStability(binder);

  // The parcel made here passes to AIBinder_transact, which takes it over even when it fails. Only
  // the reply is left to delete.
  AParcel* in = nullptr;
  if (AIBinder_prepareTransaction(binder, &in) != STATUS_OK) return fail("prepare");
  AParcel_writeInt32(in, 21);
  AParcel* out = nullptr;
  if (AIBinder_transact(binder, FIRST_CALL_TRANSACTION, &in, &out, 0) != STATUS_OK) {
    return fail("transact");
  }
  int32_t answer = 0;
  // The status is kept and judged after the reply is deleted, so no path leaks it.
  const binder_status_t read = AParcel_readInt32(out, &answer);
  AParcel_delete(out);
  if (read != STATUS_OK || answer != 42) return fail("wrong reply");

  // Gives up the reference from AIBinder_new. It should be the last one, so onDestroy runs before
  // the flag is read.
  AIBinder_decStrong(binder);
  if (!destroyed) return fail("object not destroyed");
  std::puts("consumer: binder runtime ok");
  return 0;
}
