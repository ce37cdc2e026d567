#include "support/UnansweringServer.h"

#include <stdexcept>

namespace zqx::test {
namespace {

bool Readable(net::Socket socket, std::chrono::milliseconds wait) {
  net::Watched entry{socket};
  return net::Wait({&entry, 1}, wait, nullptr) == net::WaitResult::Ready;
}

}  // namespace

UnansweringServer::UnansweringServer() {
  // A queue of length 0 holds one connection; while it does, Linux drops
  // further connection requests (the client retries and hears nothing).
  net::ListenError error;
  listener_ = net::OwnedSocket(net::ListenOn("127.0.0.1", "0", 0, error));
  port_ = listener_.valid() ? net::LocalPort(listener_.get()) : 0;
  if (port_ == 0) throw std::runtime_error("the unanswering server cannot listen: " + error.text);
  std::string refused;
  filler_ = net::OwnedSocket(net::ConnectTo("127.0.0.1", Port(), std::chrono::seconds(20), nullptr, refused));
  // The listener reads as ready once the filler waits in its queue.
  if (!filler_.valid() || !Readable(listener_.get(), std::chrono::seconds(20))) {
    throw std::runtime_error("the queue did not fill");
  }
}

void UnansweringServer::Answer() {
  net::CloseSocket(net::Accept(listener_.get()));
  filler_ = net::OwnedSocket();
}

net::Socket UnansweringServer::Accept(std::chrono::milliseconds wait) {
  if (!Readable(listener_.get(), wait)) return net::kNoSocket;
  return net::Accept(listener_.get());
}

}  // namespace zqx::test
