// The messages that processes exchange over a connection: a fixed header, the parcel's
// data and its object table, with the parcel's descriptors attached by SCM_RIGHTS. The
// decoder here is the only code that interprets a peer's bytes before they become a
// parcel; docs/transport.md describes the format.
#pragma once

#include <android/binder_status.h>

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace binder_host::internal {

constexpr uint32_t kMessageMagic = 0x31484d42;  // "BMH1"
constexpr size_t kHeaderSize = 40;
// A message carries at most one transaction's data, a table for its objects and the
// descriptors one SCM_RIGHTS message can hold.
constexpr uint32_t kMaxMessageData = 1024 * 1024;
constexpr uint32_t kMaxMessageTable = 256 * 1024;
constexpr uint32_t kMaxMessageFds = 253;
constexpr uint32_t kMaxDescriptorLength = 1024;

enum class MessageKind : uint32_t {
  kHello = 1,            // first message on a new connection, from the side that dialled
  kHelloReply = 2,       // the answer to it
  kTransaction = 3,      // handle: the receiver's object; code, flags
  kReply = 4,            // code: the status; data and objects only when it is STATUS_OK
  kRelease = 5,          // handle: a sender's reference to the receiver's object; code: count
  kCloseConnection = 6,  // the sender closes this connection; the session goes on
  // Only on a connection with a shared-memory path:
  kWake = 7,        // on the socket: the receiver asked to be woken and the ring has more
  kSocketNext = 8,  // in the ring: the next message is on the socket (it has descriptors)
  // The sender has taken the reply before it on this connection, which named objects of
  // the sender's own: the receiver may let go of the references it kept to them until then.
  kRead = 9,
};

struct MessageHeader {
  uint32_t magic = kMessageMagic;
  MessageKind kind = MessageKind::kTransaction;
  uint32_t dataSize = 0;
  uint32_t tableSize = 0;
  uint32_t objectCount = 0;
  uint32_t fdCount = 0;
  uint32_t code = 0;
  uint32_t flags = 0;
  uint64_t handle = 0;

  size_t bodySize() const { return size_t{dataSize} + tableSize; }
};

void encodeHeader(const MessageHeader& header, uint8_t out[kHeaderSize]);
// Refuses a header that no writer produces: a wrong magic or kind, sizes past the limits,
// more objects than the data could hold, a table too small for them.
[[nodiscard]] binder_status_t decodeHeader(const uint8_t in[kHeaderSize], MessageHeader* header);

// The transaction flag of a one-way call, as FLAG_ONEWAY.
constexpr uint32_t kFlagOneway = 0x01;

// Flags of a binder entry in the object table.
constexpr uint32_t kBinderReceiversOwn = 1;  // the handle is one the receiver gave out
constexpr uint32_t kBinderVintfStable = 2;

// One entry of the object table. On the wire: int32 offset, int32 kind; a binder
// continues with int32 flags, int32 descriptor length, int64 handle and the descriptor
// bytes padded to 4 (no descriptor for the receiver's own objects).
struct WireObject {
  uint32_t offset = 0;
  uint32_t kind = 0;  // the parcel's ObjectKind values
  uint32_t flags = 0;
  uint64_t handle = 0;
  std::string_view descriptor;  // points into the message
};

// Checks the table against the data and the header and lists its entries: offsets
// ascending and inside the data without overlap, the data at each offset holding the
// entry's kind word, descriptor lengths within the limit, exactly header.fdCount
// descriptor entries, and nothing left over.
[[nodiscard]] binder_status_t decodeObjectTable(const MessageHeader& header, const uint8_t* data,
                                                const uint8_t* table,
                                                std::vector<WireObject>* objects);

// Appends one entry to a table being built.
void appendObject(const WireObject& object, std::vector<uint8_t>* table);

}  // namespace binder_host::internal
