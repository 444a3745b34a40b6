// Encoding and checking of message headers and object tables.
#include "Wire.h"

#include <cstring>

#include "Parcel.h"

namespace binder_host::internal {
namespace {

// Turns headers and object entries into little-endian bytes and back, refusing input whose sizes,
// kinds or offsets do not agree. A received message goes through decodeHeader first;
// decodeObjectTable then walks the table against the sizes in that header, so data and table must
// really hold dataSize and tableSize bytes. appendObject writes the entry layout that
// decodeObjectTable reads, and the two must change together.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
void put64(uint8_t* p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}
uint64_t get64(const uint8_t* p) { return uint64_t{get32(p)} | uint64_t{get32(p + 4)} << 32; }

// An entry is offset and kind, 4 bytes each. A binder's goes on with flags, descriptor length and
// an 8-byte handle, 24 in all, before the descriptor's text.
constexpr size_t kPlainEntrySize = 8;
constexpr size_t kBinderEntrySize = 24;

// Rounds up to a multiple of 4: 5 gives 8, 8 stays 8.
size_t padTo4(size_t n) { return (n + 3) & ~size_t{3}; }

}  // namespace

void encodeHeader(const MessageHeader& header, uint8_t out[kHeaderSize]) {
  put32(out, header.magic);
  put32(out + 4, static_cast<uint32_t>(header.kind));
  put32(out + 8, header.dataSize);
  put32(out + 12, header.tableSize);
  put32(out + 16, header.objectCount);
  put32(out + 20, header.fdCount);
  put32(out + 24, header.code);
  put32(out + 28, header.flags);
  put64(out + 32, header.handle);
}

binder_status_t decodeHeader(const uint8_t in[kHeaderSize], MessageHeader* header) {
  MessageHeader h;
  h.magic = get32(in);
  const uint32_t kind = get32(in + 4);
  h.dataSize = get32(in + 8);
  h.tableSize = get32(in + 12);
  h.objectCount = get32(in + 16);
  h.fdCount = get32(in + 20);
  h.code = get32(in + 24);
  h.flags = get32(in + 28);
  h.handle = get64(in + 32);
  if (h.magic != kMessageMagic) return STATUS_BAD_VALUE;
  // The range is checked on the raw integer, before the cast, so h.kind only ever holds a value
  // between the first and last kinds.
  if (kind < static_cast<uint32_t>(MessageKind::kHello) ||
      kind > static_cast<uint32_t>(MessageKind::kCloseConnection)) {
    return STATUS_BAD_VALUE;
  }
  h.kind = static_cast<MessageKind>(kind);
  if (h.dataSize > kMaxMessageData || h.tableSize > kMaxMessageTable ||
      h.fdCount > kMaxMessageFds) {
    return STATUS_BAD_VALUE;
  }
  // Widened to 64 bits so that a huge count cannot wrap to a small product. Ten objects need a
  // table of at least 80 bytes, for instance.
  if (uint64_t{h.objectCount} * kObjectSize > h.dataSize ||
      uint64_t{h.objectCount} * kPlainEntrySize > h.tableSize || h.fdCount > h.objectCount) {
    return STATUS_BAD_VALUE;
  }
  *header = h;
  return STATUS_OK;
}

// On failure, objects may still hold the entries read before the bad one, so callers must go by
// the status.
binder_status_t decodeObjectTable(const MessageHeader& header, const uint8_t* data,
                                  const uint8_t* table, std::vector<WireObject>* objects) {
  objects->clear();
  size_t at = 0;
  uint64_t nextFree = 0;  // the first data offset a further object may start at
  uint32_t fds = 0;
  for (uint32_t i = 0; i < header.objectCount; ++i) {
    // The subtraction cannot wrap: at moves only past bytes already checked to lie within the
    // table.
    if (header.tableSize - at < kPlainEntrySize) return STATUS_BAD_VALUE;
    WireObject object;
    object.offset = get32(table + at);
    object.kind = get32(table + at + 4);
    // Offsets must ascend without overlap, which also rules out two entries for one object.
    if (object.offset < nextFree || uint64_t{object.offset} + kObjectSize > header.dataSize) {
      return STATUS_BAD_VALUE;
    }
    // The bytes in the data must be the object's own: a table entry cannot turn integers
    // of the data into an object.
    if (get32(data + object.offset) != object.kind || get32(data + object.offset + 4) != 0) {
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
        object.flags = get32(table + at + 8);
        const uint32_t length = get32(table + at + 12);
        object.handle = get64(table + at + 16);
        if ((object.flags & ~(kBinderReceiversOwn | kBinderVintfStable)) != 0) {
          return STATUS_BAD_VALUE;
        }
        if (length > kMaxDescriptorLength) return STATUS_BAD_VALUE;
        // An object marked kBinderReceiversOwn must come without a descriptor.
        if ((object.flags & kBinderReceiversOwn) != 0 && length != 0) return STATUS_BAD_VALUE;
        at += kBinderEntrySize;
        if (header.tableSize - at < padTo4(length)) return STATUS_BAD_VALUE;
        // The view points into table, not at a copy, so the table's bytes must outlive the
        // objects.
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
  // Bytes left over after the last entry are an error, as is a descriptor count other than the
  // header's.
  if (at != header.tableSize || fds != header.fdCount) return STATUS_BAD_VALUE;
  return STATUS_OK;
}

void appendObject(const WireObject& object, std::vector<uint8_t>* table) {
  const bool binder = object.kind == static_cast<uint32_t>(ObjectKind::kBinder);
  const size_t start = table->size();
  const size_t size =
      binder ? kBinderEntrySize + padTo4(object.descriptor.size()) : kPlainEntrySize;
  // Zero fill gives the padding a fixed value: a 5-byte descriptor makes an entry of 24 + 8 = 32
  // bytes, the last 3 zero. Growing may move the vector, so p is taken afterwards.
  table->resize(start + size, 0);
  uint8_t* p = table->data() + start;
  put32(p, object.offset);
  put32(p + 4, object.kind);
  if (!binder) return;
  put32(p + 8, object.flags);
  put32(p + 12, static_cast<uint32_t>(object.descriptor.size()));
  put64(p + 16, object.handle);
  // An empty view may have a null data pointer, which memcpy must not be given.
  if (!object.descriptor.empty()) {
    std::memcpy(p + kBinderEntrySize, object.descriptor.data(), object.descriptor.size());
  }
}

}  // namespace binder_host::internal
