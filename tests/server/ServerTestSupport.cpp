// Helpers of the server tests.
#include "ServerTestSupport.h"

#include <utility>

#include "ForwardingBinder.h"

namespace cfgsvr_test {

void record(const NativeHandle& handle, std::vector<Received>* received) {
  for (const ndk::ScopedFileDescriptor& fd : handle.fds) {
    received->push_back({fd.get(), inodeOf(fd.get())});
  }
}

RawRequest::RawRequest(const ndk::SpAIBinder& binder) : binder_(binder) {
  check(AIBinder_prepareTransaction(binder_.get(), parcel_.getR()));
}

void RawRequest::check(binder_status_t status) {
  EXPECT_EQ(STATUS_OK, status) << "a raw request could not be written";
}

RawRequest& RawRequest::int32(int32_t value) {
  check(AParcel_writeInt32(parcel_.get(), value));
  return *this;
}

RawRequest& RawRequest::text(const std::string& value) {
  check(AParcel_writeString(parcel_.get(), value.data(), static_cast<int32_t>(value.size())));
  return *this;
}

RawRequest& RawRequest::absentText() {
  check(AParcel_writeString(parcel_.get(), nullptr, -1));
  return *this;
}

RawRequest& RawRequest::int32Array(const std::vector<int32_t>& values) {
  check(AParcel_writeInt32Array(parcel_.get(), values.data(), static_cast<int32_t>(values.size())));
  return *this;
}

RawRequest& RawRequest::absentInt32Array() {
  check(AParcel_writeInt32Array(parcel_.get(), nullptr, -1));
  return *this;
}

RawRequest& RawRequest::strongBinder(const ndk::SpAIBinder& binder) {
  check(AParcel_writeStrongBinder(parcel_.get(), binder.get()));
  return *this;
}

RawRequest::Reply RawRequest::send(uint32_t code) {
  Reply reply{STATUS_OK, ndk::ScopedAParcel()};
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
