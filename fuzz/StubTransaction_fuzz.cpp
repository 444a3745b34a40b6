// Any request parcel, with any code, through the transaction handler of each interface's
// stub: it must end with a status, and leave no descriptor, parcel or reference behind.
//
// Input: four header bytes, then the body.
//   byte 0  the interface (byte % 3: server, listener, banner listener); from 0xF0 up the
//           body is written from position 0, over the interface token
//   byte 1  how the code is chosen: below 0xA0 a method code 0..20 (byte 2 % 21); below
//           0xD0 the version or hash query (byte 2 & 1); otherwise the four bytes after
//           the header, little-endian, are the code, so any 32-bit code is reachable
//   byte 3  bit 0: a one-way call
// The body is written as int32 words after the token, objects where it says so
// (writeFuzzWords).
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"

namespace {

using cfgsvr_fuzz::fail;
using cfgsvr_fuzz::Interface;

constexpr char kTarget[] = "stub transaction fuzzer";
constexpr transaction_code_t kHashQuery = 0xFFFFFE;
constexpr transaction_code_t kVersionQuery = 0xFFFFFF;

struct Request {
  Interface interface = Interface::kServer;
  bool overwriteToken = false;
  transaction_code_t code = 0;
  binder_flags_t flags = 0;
  const uint8_t* body = nullptr;
  size_t bodySize = 0;
};

bool decode(const uint8_t* data, size_t size, Request* r) {
  if (size < 4) return false;
  r->interface = static_cast<Interface>(data[0] % 3);
  r->overwriteToken = data[0] >= 0xF0;
  r->flags = (data[3] & 1) != 0 ? static_cast<binder_flags_t>(FLAG_ONEWAY) : 0;
  size_t header = 4;
  if (data[1] < 0xA0) {
    r->code = data[2] % 21u;
  } else if (data[1] < 0xD0) {
    r->code = (data[2] & 1) != 0 ? kVersionQuery : kHashQuery;
  } else {
    if (size < 8) return false;
    r->code = uint32_t{data[4]} | uint32_t{data[5]} << 8 | uint32_t{data[6]} << 16 |
              uint32_t{data[7]} << 24;
    header = 8;
  }
  r->body = data + header;
  r->bodySize = size - header;
  return true;
}

// Our implementations answer every method OK, so a delivered two-way call of a user code
// must come back with an OK status header.
void checkReply(const Request& r, binder_status_t status, const AParcel* reply) {
  if (status != STATUS_OK) {
    if (reply != nullptr) fail(kTarget, "a failed transaction returned a reply");
    return;
  }
  if (reply == nullptr) fail(kTarget, "a successful transaction returned no reply");
  const bool userCode = r.code >= FIRST_CALL_TRANSACTION && r.code <= LAST_CALL_TRANSACTION;
  if (!userCode || r.flags != 0) return;
  AStatus* header = nullptr;
  if (AParcel_readStatusHeader(reply, &header) != STATUS_OK) {
    fail(kTarget, "a reply of the handler has no status header");
  }
  const bool ok = AStatus_isOk(header);
  AStatus_delete(header);
  if (!ok) fail(kTarget, "a call that the implementation accepted came back with an error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Request r;
  if (!decode(data, size, &r)) return 0;
  AIBinder* binder = cfgsvr_fuzz::fuzzObjects().stub(r.interface);
  const cfgsvr_fuzz::LeakCheck check;
  {
    AParcel* in = nullptr;
    if (AIBinder_prepareTransaction(binder, &in) != STATUS_OK) {
      fail(kTarget, "no request could be prepared");
    }
    if (r.overwriteToken) AParcel_setDataPosition(in, 0);
    // A write that fails leaves what was written; that request goes out as it is.
    static_cast<void>(cfgsvr_fuzz::writeFuzzWords(in, r.body, r.bodySize));
    AParcel* out = nullptr;
    const binder_status_t status = AIBinder_transact(binder, r.code, &in, &out, r.flags);
    if (in != nullptr) fail(kTarget, "the transaction did not take over its request");
    checkReply(r, status, out);
    AParcel_delete(out);
  }
  check.verify(kTarget);
  return 0;
}
