// Helpers of the server tests.
#include "ServerTestSupport.h"

#include <utility>

#include "ForwardingBinder.h"

namespace cfgsvr_test {

// Appends to received without clearing it, so several handles can share one list. Each inode is
// taken while the descriptor is still open.
void record(const NativeHandle& handle, std::vector<Received>* received) {
  for (const ndk::ScopedFileDescriptor& fd : handle.fds) {
    received->push_back({fd.get(), inodeOf(fd.get())});
  }
}

RawRequest::Reply RawRequest::send(uint32_t code) {
  Reply reply{STATUS_OK, ndk::ScopedAParcel()};
  // AIBinder_transact takes ownership of the request whatever the outcome, so parcel_ gives it up
  // first and one RawRequest serves for one send.
  AParcel* request = parcel_.release();
  reply.status = AIBinder_transact(binder_.get(), code, &request, reply.parcel.getR(), 0);
  return reply;
}

ndk::SpAIBinder scriptedPeer(PeerScript script) {
  return FakePeer(IVxCamCfgSvr::descriptor, std::move(script)).binder();
}

std::shared_ptr<IVxCamCfgSvr> AServer::proxyOf(const std::shared_ptr<MockCfgSvr>& server) {
  return proxyThroughParcels<IVxCamCfgSvr>(server);
}

}  // namespace cfgsvr_test
