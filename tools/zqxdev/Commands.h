#pragma once
// The commands of zqxdev; each takes the arguments after its name and returns
// the process's exit code.

namespace zqxdev {

int RunEncode(int argc, char** argv);
int RunDecode(int argc, char** argv);
int RunListen(int argc, char** argv);
int RunDevice(int argc, char** argv);

}  // namespace zqxdev
