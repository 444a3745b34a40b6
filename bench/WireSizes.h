// The bytes each call puts on the socket, so that the raw ping-pong of a call row moves
// exactly as much. The parcels are measured, not guessed: each call is made once through a
// probe that records the sizes of its request and reply parcels. Around the parcel data
// the transport adds a message header and an entry per object; their sizes are the two
// constants below, to adjust where the transport's framing changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cfgsvr_bench {

// Bytes of the transport's message header ahead of every request and reply.
inline constexpr size_t kMessageHeaderBytes = 40;
// Bytes of the transport's object table for each binder or descriptor a parcel carries.
inline constexpr size_t kObjectEntryBytes = 8;

struct WireSize {
  std::string row;       // the call row, as in "sendCommand"
  size_t requestParcel;  // parcel data, interface token included
  size_t replyParcel;
  int requestObjects;    // descriptors (by SCM_RIGHTS) and binders of the request
  size_t request() const;
  size_t reply() const;
};

// Every call row: sendCommand, sendStringCommand, sendBlockParam/16, /4096, /65536,
// sendFileDescriptor, listenerCallback.
std::vector<WireSize> measureWireSizes();

}  // namespace cfgsvr_bench
