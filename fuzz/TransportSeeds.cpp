// Writes the seed corpora of the transport fuzzers: what real clients and servers of the
// runtime send, recorded, and forged messages.
//   transport_seeds SESSION_DIR CLIENT_DIR
// A server (CallingBackServer, as in the session fuzzer) runs in a child process; this
// process calls it through a relay socket that records every chunk each side writes, as it
// arrives (bytes and descriptor count), one scenario a file: what the client wrote goes to
// SESSION_DIR (the session fuzzer plays the client), what the server wrote to CLIENT_DIR
// (the client fuzzer plays the server; its scenario "client-script" is the fuzzer's own).
// The forged seeds follow a recorded hello or hello answer. Run it again when the wire
// format changes and commit what it writes.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "CallingBackServer.h"
#include "ClientScript.h"
#include "TransportInput.h"

namespace {

using cfgsvr_fuzz::WireWriter;
namespace cfgsvr = cfgsvr_fuzz::cfgsvr;
using ndk::ScopedAStatus;

// Set once in main before the fork, so the child and the parent hold the same path, and not
// written again once recorder threads run.
std::string gDirectory;

// The path and its final NUL must fit in sun_path, 108 bytes on Linux; nothing here checks it. The
// longest name used is short: 24 characters of directory, a slash and "relay" make 30, 31 with the
// NUL.
sockaddr_un addressOf(const std::string& file) {
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = gDirectory + "/" + file;
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  return a;
}

// Moves what arrives on from to to, descriptors included; appends it to record when
// there is one. False once from has closed.
bool forward(int from, int to, std::vector<uint8_t>* record) {
  uint8_t buffer[64 * 1024];
  std::vector<int> fds;
  // Each descriptor that arrives is a new one of this process, collected here so that it can be
  // passed on and then closed.
  const ssize_t n = cfgsvr_fuzz::receiveWithDescriptors(from, buffer, sizeof(buffer), 0,
                                                        [&fds](int fd) { fds.push_back(fd); });
  if (n <= 0) return false;
  // Recorded before it is sent on, so the recording keeps a chunk even when the other side has
  // already closed. Only the number of descriptors is kept, not what they refer to.
  if (record != nullptr)
    cfgsvr_fuzz::appendChunk(record, fds.size(), buffer, static_cast<size_t>(n));
  iovec iov{buffer, static_cast<size_t>(n)};
  msghdr out{};
  out.msg_iov = &iov;
  out.msg_iovlen = 1;
  std::vector<char> outControl;
  cfgsvr_fuzz::attachDescriptors(&out, &outControl, fds);
  // A short send counts as a failure and ends the relay, since the rest of the chunk would be
  // missing from the stream. MSG_NOSIGNAL turns a closed receiver into an error; without it
  // SIGPIPE would kill the tool.
  const bool sent = ::sendmsg(to, &out, MSG_NOSIGNAL) == n;
  // The kernel holds its own references to descriptors in a sent message, so these copies are
  // closed whether or not the send worked. Without this each recorded descriptor would stay open
  // here, and the far side of a pipe would not see its end.
  for (int fd : fds) ::close(fd);
  return sent;
}

// Accepts the client's one connection on relay, joins it to the server and records what
// each side writes until the client closes.
struct Recording {
  std::vector<uint8_t> client;
  std::vector<uint8_t> server;
};
// Runs on the recorder thread of main, once for each scenario. One thread serves both directions,
// so chunks are handled one at a time and neither recording needs a lock.
Recording relayOnce(int relay) {
  Recording record;
  pollfd ready{relay, POLLIN, 0};
  // If no client connects within 10 seconds the recording comes back empty, so that the join in
  // main cannot wait for ever.
  if (::poll(&ready, 1, 10000) != 1) return record;
  const int client = ::accept4(relay, nullptr, nullptr, SOCK_CLOEXEC);
  const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un real = addressOf("real");
  // The server's service name is also the name of its socket in the directory, so the relay
  // reaches it without the service manager.
  if (::connect(server, reinterpret_cast<const sockaddr*>(&real), sizeof(real)) != 0) {
    std::perror("connect to the server");
    std::exit(1);
  }
  while (true) {
    pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    // Ten seconds without a byte from either side also end the recording, as a closed connection
    // does.
    if (::poll(p, 2, 10000) <= 0) break;
    // Tests for any event, not just POLLIN: a hangup also goes to forward, whose read then returns
    // 0 and ends the loop. The client is looked at first, so once it has closed, an answer still
    // waiting from the server is not recorded.
    if (p[0].revents != 0 && !forward(client, server, &record.client)) break;
    if (p[1].revents != 0 && !forward(server, client, &record.server)) break;
  }
  ::close(client);
  ::close(server);
  return record;
}

// A file of the same name is replaced, so a second run refreshes the seeds in place. The folder
// must already exist.
void save(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream(folder + "/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

::aidl::android::hardware::common::NativeHandle handleOf(int fds, int seed) {
  ::aidl::android::hardware::common::NativeHandle h;
  // The handle owns each memfd and closes it when it is destroyed, so the scenarios close nothing
  // themselves.
  for (int i = 0; i < fds; ++i) h.fds.emplace_back(::memfd_create("seed", MFD_CLOEXEC));
  // The seed makes handles differ in the recorded bytes: handleOf(3, 1) has three descriptors and
  // the integers 1 and -1.
  h.ints = {seed, -seed};
  return h;
}

// The name becomes the file name in both output directories, so it must be unique among the
// scenarios and the forgeries. A scenario gets the raw binder and the typed interface over the
// same connection and uses whichever it needs.
struct Scenario {
  const char* name;
  std::function<void(AIBinder*, const std::shared_ptr<cfgsvr::IVxCamCfgSvr>&)> run;
};

const Scenario kScenarios[] = {
    {"recorded-client-script", [](AIBinder* b, const auto&) { cfgsvr_fuzz::runClientScript(b); }},
    {"recorded-ping", [](AIBinder* b, const auto&) { AIBinder_ping(b); }},
    {"recorded-version-and-hash",
     [](AIBinder*, const auto& s) {
       int32_t version = 0;
       std::string hash;
       s->getInterfaceVersion(&version);
       s->getInterfaceHash(&hash);
     }},
    {"recorded-plain-methods",
     [](AIBinder*, const auto& s) {
       // Results and statuses are ignored here and in the other scenarios: what counts is the
       // bytes that the calls put on the wire.
       int32_t r = 0;
       s->sendCommand(1, 2, 3, &r);
       // The explicit length 3 keeps the zero byte inside the string; built from the literal alone
       // it would stop after "a". The accented letter takes two bytes in UTF-8, so that string has
       // 7 bytes for 6 characters.
       s->sendStringCommand("", std::string("a\0b", 3), "caméra", &r);
       s->sendBlockParam(3, 4, {1, -2, INT32_MAX, INT32_MIN}, &r);
       s->preLaunch(-9);
       s->checkIdentifyCode(&r);
       s->initLivePhotoParameter(&r);
       s->FlushLivePhotoSession(&r);
       cfgsvr::VxLivePhotoGetTag tag;
       tag.text1 = "tag";
       tag.value3 = INT64_MAX;
       s->ProcessLivePhotoGetTag(tag, &r);
     }},
    {"recorded-descriptors",
     [](AIBinder*, const auto& s) {
       int32_t r = 0;
       cfgsvr::VxFDRequest request;
       request.value1 = 5;
       request.handle = handleOf(3, 1);
       request.text1 = "fd request";
       s->ProcessFDRequest(request, &r);
       cfgsvr::VxLivePhotoRequest live;
       live.handle = handleOf(2, 3);
       s->ProcessLivePhotoRequest(live, &r);
       // One call with descriptors in several places: 1 and 2 in the marks and 2 in the last
       // handle, 5 in all.
       std::vector<cfgsvr::WaterMarkFileDescriptor> marks(2);
       marks[0].handle = handleOf(1, 4);
       marks[1].handle = handleOf(2, 5);
       s->sendFileDescriptor("one", marks, "two", handleOf(2, 6), &r);
     }},
    {"recorded-dump",
     [](AIBinder* b, const auto&) {
       // The read end stays open during the call, so the server's writes do not fail for want of a
       // reader. Nobody reads the text itself.
       int fds[2];
       if (::pipe2(fds, O_CLOEXEC) != 0) return;
       const char* args[] = {"--all", "two words"};
       AIBinder_dump(b, fds[1], args, 2);
       ::close(fds[0]);
       ::close(fds[1]);
     }},
    {"recorded-listener-called-back",
     [](AIBinder*, const auto& s) {
       auto listener = ndk::SharedRefBase::make<cfgsvr_fuzz::AcceptingListener>();
       s->registerListener(listener, 7);
       s->unregisterListener(listener);
     }},
    {"recorded-banner-called-back",
     [](AIBinder*, const auto& s) {
       auto banner = ndk::SharedRefBase::make<cfgsvr_fuzz::AcceptingBannerListener>();
       s->RegisterBannerListener(banner);
       s->UnRegisterBannerListener();
     }},
};

// Forged messages after a hello that asks for the root (handle 1 in a new session).
struct Forgery {
  // With afterHello set, main puts the recorded hello or hello answer in front. The field fds is
  // the descriptor count of the forged chunk, which may differ on purpose from what the header
  // announces; write produces the message bytes alone.
  const char* name;
  bool afterHello;
  size_t fds;
  std::function<void(WireWriter*)> write;
};

const Forgery kForgeries[] = {
    {"forged-wrong-magic", false, 0,
     [](WireWriter* w) {
       WireWriter::Header h;
       h.magic = 0x12345678;
       w->header(h);
     }},
    {"forged-no-hello-first", false, 0,
     [](WireWriter* w) { w->message(WireWriter::kTransaction, 0x7F000001, 1); }},
    {"forged-hello-that-only-serves", false, 0, [](WireWriter* w) { w->hello(2, 7); }},
    {"forged-data-over-1mib", true, 0,
     [](WireWriter* w) {
       // Four bytes past 1 MiB, so the size stays a multiple of 4. Only the header is written; no
       // body follows.
       WireWriter::Header h;
       h.handle = 1;
       h.dataSize = 1024 * 1024 + 4;
       w->header(h);
     }},
    {"forged-254-descriptors-announced", true, 0,
     [](WireWriter* w) {
       // 254 objects of 8 data bytes and 8 table bytes each give 2032 for both sizes, so the sizes
       // agree with the object count. The chunk itself carries no descriptor.
       WireWriter::Header h;
       h.handle = 1;
       h.dataSize = 8 * 254;
       h.objectCount = 254;
       h.tableSize = 8 * 254;
       h.fdCount = 254;
       w->header(h);
     }},
    {"forged-descriptors-no-object-names", true, 3,
     [](WireWriter* w) { w->message(WireWriter::kTransaction, 0x7F000001, 1); }},
    {"forged-descriptor-count-mismatch", true, 2,
     [](WireWriter* w) {
       // The chunk does carry the two descriptors announced, but the table has one entry. The four
       // words are 8 bytes of data, then the entry: offset 0, kind 3.
       WireWriter::Header h;
       h.handle = 1;
       h.code = 0x7F000001;
       h.dataSize = 8;
       h.objectCount = 1;
       h.tableSize = 8;
       h.fdCount = 2;
       w->header(h).u32(3).u32(0).u32(0).u32(3);
     }},
    {"forged-integers-called-a-binder", true, 0,
     [](WireWriter* w) {
       // The table calls offset 0 an object of kind 1, but the data there starts with 7, where the
       // seeds with matching data have 1.
       WireWriter::Header h;
       h.handle = 1;
       h.code = 0x7F000001;
       h.dataSize = 8;
       h.objectCount = 1;
       h.tableSize = 24;
       w->header(h).u32(7).u32(0).u32(0).u32(1).u32(0).u32(0).u64(5);
     }},
    {"forged-receivers-own-binder-never-given", true, 0,
     [](WireWriter* w) {
       // Data and table agree here. The entry differs from those of the fresh binders further down
       // in its third word, 1 instead of 0, and names handle 77.
       WireWriter::Header h;
       h.handle = 1;
       h.code = 0x7F000001;
       h.dataSize = 8;
       h.objectCount = 1;
       h.tableSize = 24;
       w->header(h).u32(1).u32(0).u32(0).u32(1).u32(1).u32(0).u64(77);
     }},
    {"forged-call-to-unknown-object", true, 0,
     [](WireWriter* w) { w->message(WireWriter::kTransaction, 0x7F000001, 999); }},
    {"forged-release-more-than-held", true, 0,
     [](WireWriter* w) { w->message(WireWriter::kRelease, 5, 1); }},
    {"forged-release-then-call", true, 0,
     [](WireWriter* w) {
       w->message(WireWriter::kRelease, 1, 1).message(WireWriter::kTransaction, 0x7F000001, 1);
     }},
    {"forged-reply-never-asked", true, 0,
     [](WireWriter* w) { w->message(WireWriter::kReply, 0, 0); }},
    {"forged-unknown-kind", true, 0, [](WireWriter* w) { w->message(99, 0, 0); }},
    {"forged-unknown-flags", true, 0,
     [](WireWriter* w) {
       WireWriter::Header h;
       h.handle = 1;
       h.flags = 0x10;
       w->header(h);
     }},
    {"forged-stops-mid-message", true, 0,
     [](WireWriter* w) {
       // Announces 100 bytes of data and writes 8, so the stream ends with 92 still owed.
       WireWriter::Header h;
       h.handle = 1;
       h.dataSize = 100;
       w->header(h).u32(1).u32(2);
     }},
    // All of a message with a descriptor but its last 16 KiB segment, the one that would
    // carry the descriptor, and then the end.
    {"forged-ends-before-descriptor-segment", true, 0,
     [](WireWriter* w) {
       WireWriter::Header h;
       h.handle = 1;
       h.dataSize = 20000;
       h.tableSize = 8;
       h.objectCount = 1;
       h.fdCount = 1;
       w->header(h);
       // The body would be 20000 + 8 bytes; less 16384 that leaves 3624, written as 906 zero
       // words. The chunk count is 0 because the descriptor would come only with the part left
       // out.
       for (uint32_t i = 0; i < (20000 + 8 - 16 * 1024) / 4; ++i) w->u32(0);
     }},
    {"forged-second-hello", true, 0, [](WireWriter* w) { w->hello(1, 9); }},
    {"forged-close-connection", true, 0,
     [](WireWriter* w) { w->message(WireWriter::kClose, 0, 0); }},
    {"forged-hello-unknown-role", false, 0, [](WireWriter* w) { w->hello(4, 7); }},
    {"forged-oneway-calls-with-fresh-binders", true, 0,
     [](WireWriter* w) {
       // Each message has 24 bytes of data and 72 of table. The handles run from 100 to 102 in the
       // first and from 103 to 105 in the second, so none repeats.
       for (uint32_t m = 0; m < 2; ++m) {
         WireWriter::Header h;
         h.handle = 1;
         h.code = 0x7F000001;
         h.flags = 1;
         h.dataSize = 8 * 3;
         h.objectCount = 3;
         h.tableSize = 24 * 3;
         w->header(h);
         for (int i = 0; i < 3; ++i) w->u32(1).u32(0);
         for (uint32_t i = 0; i < 3; ++i) w->u32(8 * i).u32(1).u32(0).u32(0).u64(100 + 3 * m + i);
       }
     }},
    {"forged-oneway-ping-then-close", true, 0,
     [](WireWriter* w) {
       // Call and close go into one chunk, so the close can arrive right behind a call that nobody
       // waits for.
       WireWriter::Header h;
       h.handle = 1;
       h.code = 0x7F000001;
       h.flags = 1;
       w->header(h).message(WireWriter::kClose, 0, 0);
     }},
};

// Forged answers of a server, after its recorded hello answer (the root is handle 1 of
// the server's; the client's listener is handle 1 of the client's) or instead of it.
const Forgery kServerForgeries[] = {
    {"forged-hello-answer-without-root", false, 0,
     [](WireWriter* w) {
       w->message(WireWriter::kHelloReply, 0, 0, {0, 0xFA, 1, 2, 3, 64});
     }},
    {"forged-hello-answer-refusing", false, 0,
     [](WireWriter* w) {
       w->message(WireWriter::kHelloReply, 0, 0, {0xFFFFFFFE, 0xFA, 1, 2, 3, 1});
     }},
    {"forged-hello-answer-too-short", false, 0,
     [](WireWriter* w) {
       // Two words, where the other two forged hello answers carry six.
       w->message(WireWriter::kHelloReply, 0, 0, {0, 0xFA});
     }},
    {"forged-reply-failed-with-a-body", true, 0,
     [](WireWriter* w) {
       w->message(WireWriter::kReply, 0xFFFFFFE0, 0, {1, 2});
     }},
    {"forged-release-of-what-it-was-never-given", true, 0,
     [](WireWriter* w) { w->message(WireWriter::kRelease, 1, 77); }},
    {"forged-call-into-the-client-unknown-object", true, 0,
     [](WireWriter* w) { w->message(WireWriter::kTransaction, 1, 55); }},
    {"forged-hello-instead-of-reply", true, 0, [](WireWriter* w) { w->hello(1, 3); }},
    {"forged-reply-with-descriptors-no-object-names", true, 2,
     [](WireWriter* w) { w->message(WireWriter::kReply, 0, 0); }},
};

}  // namespace

// The order matters: directory and environment before the fork, the relay socket before any
// scenario, and the recordings before the forgeries, which need the hello and the answer cut from
// the first one.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: transport_seeds SESSION_DIR CLIENT_DIR\n");
    return 2;
  }
  const std::string out = argv[1];
  const std::string clientOut = argv[2];
  char dir[] = "/tmp/cfgsvr-seeds-XXXXXX";
  // mkdtemp writes the final name over the X characters, so dir must be a writable array and not a
  // pointer to a literal.
  if (::mkdtemp(dir) == nullptr) return 1;
  gDirectory = dir;
  ::setenv("BINDER_SERVICE_DIR", dir, 1);
  // Forked before this process starts a recorder thread, as a fork copies only the calling thread.
  // The child inherits the directory and the environment variable set above.
  const pid_t server = ::fork();
  if (server == 0) {
    auto root = ndk::SharedRefBase::make<cfgsvr_fuzz::CallingBackServer>();
    // _exit skips the exit handlers and stream buffers that the child copied from its parent.
    if (AServiceManager_addService(root->asBinder().get(), "real") != EX_NONE) ::_exit(2);
    ABinderProcess_joinThreadPool();
    ::_exit(0);
  }
  const int relay = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_un relayAddress = addressOf("relay");
  // Bound in the service directory under a plain name, the relay looks like a service to the
  // lookup below. It goes on listening through all the scenarios, and each of them makes one
  // connection.
  if (::bind(relay, reinterpret_cast<const sockaddr*>(&relayAddress), sizeof(relayAddress)) != 0 ||
      ::listen(relay, 4) != 0) {
    std::perror("relay");
    return 1;
  }
  // The server is up once its name answers.
  ndk::SpAIBinder probe(ABinderHost_waitForService("real", 10000));
  if (probe.get() == nullptr) return 1;
  // The probe reached the server directly and not through the relay, so nothing of it is in a
  // recording.
  probe = ndk::SpAIBinder();
  std::vector<uint8_t> hello;
  std::vector<uint8_t> helloAnswer;
  for (const Scenario& scenario : kScenarios) {
    Recording record;
    // Started before the lookup, because the client's hello is answered only once the relay passes
    // it on. The thread writes record, so this one must not read it before the join.
    std::thread recorder([&] { record = relayOnce(relay); });
    {
      // The binder and the interface live only in this block. Dropping them closes the client's
      // connection, which ends relayOnce; held longer, they would keep the join waiting until the
      // relay's timeout.
      ndk::SpAIBinder binder(AServiceManager_checkService("relay"));
      if (binder.get() == nullptr) {
        std::fprintf(stderr, "%s: no binder through the relay\n", scenario.name);
        return 1;
      }
      scenario.run(binder.get(), cfgsvr::IVxCamCfgSvr::fromBinder(binder));
    }
    recorder.join();
    save(out, scenario.name, record.client);
    save(clientOut, scenario.name, record.server);
    // The first chunk of every recording is the client's hello, and the server's answer.
    if (hello.empty()) {
      // The 3 bytes are the chunk's prefix and 84 are its content. The cut is right only while the
      // first chunk is exactly that long, so these numbers must follow any change to the hello.
      hello.assign(record.client.begin(), record.client.begin() + 3 + 40 + 44);
      // The size of a chunk is in bytes 1 and 2 of its prefix, low byte first: 0x40 and 0x00 mean
      // 64 bytes, so the cut comes after 67.
      const size_t answer = 3 + (size_t{record.server[1]} | size_t{record.server[2]} << 8);
      helloAnswer.assign(record.server.begin(), record.server.begin() + answer);
    }
  }
  for (const Forgery& forgery : kServerForgeries) {
    WireWriter w;
    forgery.write(&w);
    std::vector<uint8_t> seed;
    if (forgery.afterHello) seed = helloAnswer;
    // The forged bytes form a chunk of their own, so their descriptors arrive with them and not
    // with the answer before them.
    cfgsvr_fuzz::appendChunk(&seed, forgery.fds, w.bytes().data(), w.bytes().size());
    save(clientOut, forgery.name, seed);
  }
  for (const Forgery& forgery : kForgeries) {
    WireWriter w;
    forgery.write(&w);
    // Left empty when afterHello is false, which makes the forged message the first thing the
    // server reads.
    std::vector<uint8_t> seed;
    if (forgery.afterHello) seed = hello;
    cfgsvr_fuzz::appendChunk(&seed, forgery.fds, w.bytes().data(), w.bytes().size());
    save(out, forgery.name, seed);
  }
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  std::printf("wrote %zu seeds to %s and %zu to %s\n",
              std::size(kScenarios) + std::size(kForgeries), out.c_str(),
              std::size(kScenarios) + std::size(kServerForgeries), clientOut.c_str());
  return 0;
}
