// Encoding and checking of message headers and object tables.
#include "wire/Wire.h"

#include <cstring>

#include "base/LittleEndian.h"
#include "parcels/Parcel.h"

namespace binder_host::internal {
namespace {



// The least table space an entry can take: offset and kind, 4 bytes each. A binder entry's fixed
// part adds flags, length and a 64-bit handle, which makes 24 before its descriptor.
constexpr size_t kPlainEntrySize = 8;
constexpr size_t kBinderEntrySize = 24;

// Rounds up to a multiple of 4: 5 becomes 8, while 8 and 0 stay as they are.
size_t padTo4(size_t n) { return (n + 3) & ~size_t{3}; }

}  // namespace

void encodeHeader(const MessageHeader& header, uint8_t out[kHeaderSize]) {
  storeLe32(out, header.magic);
  storeLe32(out + 4, static_cast<uint32_t>(header.kind));
  storeLe32(out + 8, header.dataSize);
  storeLe32(out + 12, header.tableSize);
  storeLe32(out + 16, header.objectCount);
  storeLe32(out + 20, header.fdCount);
  storeLe32(out + 24, header.code);
  storeLe32(out + 28, header.flags);
  storeLe64(out + 32, header.handle);
}

// Fills a local header and copies it out only once every check has passed, so a refusal leaves
// *header untouched.
binder_status_t decodeHeader(const uint8_t in[kHeaderSize], MessageHeader* header) {
  MessageHeader h;
  h.magic = loadLe32(in);
  const uint32_t kind = loadLe32(in + 4);
  h.dataSize = loadLe32(in + 8);
  h.tableSize = loadLe32(in + 12);
  h.objectCount = loadLe32(in + 16);
  h.fdCount = loadLe32(in + 20);
  h.code = loadLe32(in + 24);
  h.flags = loadLe32(in + 28);
  h.handle = loadLe64(in + 32);
  if (h.magic != kMessageMagic) return STATUS_BAD_VALUE;
  // The range is checked on the raw integer, before the cast makes it a MessageKind.
  if (kind < static_cast<uint32_t>(MessageKind::kHello) ||
      kind > static_cast<uint32_t>(MessageKind::kRead)) {
    return STATUS_BAD_VALUE;
  }
  h.kind = static_cast<MessageKind>(kind);
  if (h.dataSize > kMaxMessageData || h.tableSize > kMaxMessageTable ||
      h.fdCount > kMaxMessageFds) {
    return STATUS_BAD_VALUE;
  }
  // The products are taken in 64 bits: 0x20000000 objects times 8 is 2^32, which 32 bits would
  // wrap to 0 and let through.
  if (uint64_t{h.objectCount} * kObjectSize > h.dataSize ||
      uint64_t{h.objectCount} * kPlainEntrySize > h.tableSize || h.fdCount > h.objectCount) {
    return STATUS_BAD_VALUE;
  }
  *header = h;
  return STATUS_OK;
}

// Expects a header that decodeHeader accepted, with dataSize bytes at data and tableSize at table.
// The descriptors listed are views into table, so it must outlive them. On failure, objects may
// still hold the entries read before the bad one.
binder_status_t decodeObjectTable(const MessageHeader& header, const uint8_t* data,
                                  const uint8_t* table, std::vector<WireObject>* objects) {
  objects->clear();
  size_t at = 0;
  uint64_t nextFree = 0;  // the first data offset a further object may start at
  uint32_t fds = 0;
  for (uint32_t i = 0; i < header.objectCount; ++i) {
    // The subtraction cannot wrap: at only moves past bytes already checked to be inside the
    // table.
    if (header.tableSize - at < kPlainEntrySize) return STATUS_BAD_VALUE;
    WireObject object;
    object.offset = loadLe32(table + at);
    object.kind = loadLe32(table + at + 4);
    // An offset equal to nextFree is fine, since objects may touch. This check must come before
    // the loads from data below, which rely on the offset being in range.
    if (object.offset < nextFree || uint64_t{object.offset} + kObjectSize > header.dataSize) {
      return STATUS_BAD_VALUE;
    }
    // The bytes in the data must be the object's own: a table entry cannot turn integers
    // of the data into an object.
    if (loadLe32(data + object.offset) != object.kind || loadLe32(data + object.offset + 4) != 0) {
      return STATUS_BAD_VALUE;
    }
    nextFree = uint64_t{object.offset} + kObjectSize;
    switch (static_cast<ObjectKind>(object.kind)) {
      case ObjectKind::kNullBinder:
      case ObjectKind::kNullFileDescriptor:
        at += kPlainEntrySize;
        break;
      case ObjectKind::kFileDescriptor:
        ++fds;
        at += kPlainEntrySize;
        break;
      case ObjectKind::kBinder: {
        if (header.tableSize - at < kBinderEntrySize) return STATUS_BAD_VALUE;
        object.flags = loadLe32(table + at + 8);
        const uint32_t length = loadLe32(table + at + 12);
        object.handle = loadLe64(table + at + 16);
        if ((object.flags & ~(kBinderReceiversOwn | kBinderVintfStable)) != 0) {
          return STATUS_BAD_VALUE;
        }
        if (length > kMaxDescriptorLength) return STATUS_BAD_VALUE;
        if ((object.flags & kBinderReceiversOwn) != 0 && length != 0) return STATUS_BAD_VALUE;
        at += kBinderEntrySize;
        // A 5-byte descriptor needs 8 bytes here, so its whole entry takes 32.
        if (header.tableSize - at < padTo4(length)) return STATUS_BAD_VALUE;
        object.descriptor =
            std::string_view(reinterpret_cast<const char*>(table + at), length);
        at += padTo4(length);
        break;
      }
      default:
        return STATUS_BAD_VALUE;
    }
    objects->push_back(object);
  }
  // Null descriptors are not counted in fds, as they have no descriptor attached to the message.
  if (at != header.tableSize || fds != header.fdCount) return STATUS_BAD_VALUE;
  return STATUS_OK;
}

void appendObject(const WireObject& object, std::vector<uint8_t>* table) {
  const bool binder = object.kind == static_cast<uint32_t>(ObjectKind::kBinder);
  const size_t start = table->size();
  const size_t size =
      binder ? kBinderEntrySize + padTo4(object.descriptor.size()) : kPlainEntrySize;
  // Zero-fills the new bytes, so the descriptor's padding goes out as zeros. The pointer is taken
  // afterwards because resizing may move the buffer.
  table->resize(start + size, 0);
  uint8_t* p = table->data() + start;
  storeLe32(p, object.offset);
  storeLe32(p + 4, object.kind);
  if (!binder) return;
  storeLe32(p + 8, object.flags);
  storeLe32(p + 12, static_cast<uint32_t>(object.descriptor.size()));
  storeLe64(p + 16, object.handle);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!object.descriptor.empty()) {
    std::memcpy(p + kBinderEntrySize, object.descriptor.data(), object.descriptor.size());
  }
}

}  // namespace binder_host::internal
