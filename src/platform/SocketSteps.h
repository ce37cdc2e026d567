#pragma once
// The steps that Socket.cpp builds connect and listen from, one backend per
// system (Socket_posix.cpp, Socket_win32.cpp). Used by the socket layer only.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace zqx::net::steps {

// One address a name was found at, with the kind of socket that reaches it.
struct Endpoint {
  int family = 0;
  int type = 0;
  int protocol = 0;
  std::array<unsigned char, 128> address{};
  std::size_t size = 0;
};

// The stream addresses of host:port (passive with an empty host: every
// address of this machine); empty with `error` in the system's words when
// it cannot be found.
std::vector<Endpoint> Lookup(const std::string& host, const std::string& port, bool passive, std::string& error);

// A new socket for the endpoint; kNoSocket with `error` set when none can be made.
Socket Open(const Endpoint& endpoint, int& error);

// Starts a connect: 0 when connected at once, else the error (InProgress
// when it goes on without waiting).
int StartConnect(Socket socket, const Endpoint& endpoint);
bool InProgress(int error);
// How a started connect ended once the socket is writable: 0 or the error.
int ConnectOutcome(Socket socket);

// Binds the socket to the endpoint, alone on its port, and listens: 0 or the error.
int BindAndListen(Socket socket, const Endpoint& endpoint, int queue);

// Error codes as the system has them.
int TimedOutError();
int NoAddressError();
bool AddressTaken(int error);
std::string ErrorText(int error);

}  // namespace zqx::net::steps
