// pelnet start-up: the command line
//   pelnet [-n start-number] [-p port-number] [-b address] [-d] [-h] [-v]
// the status query, and the start of the background daemon that serves the
// pelmak instance of the start number. Returns the exit status for the
// cases that end in the foreground; the daemon itself ends through the exit
// handler (netd/daemon.h).
#pragma once

#include <cstdint>

namespace netd {

constexpr std::uint16_t kDefaultPort = 5769;
constexpr int kDefaultStartNumber = 1;
constexpr int kDebugVerboseLevel = 10;
constexpr const char* kUsageText = "usage: [-n start-number] [-p port-number] [-v(erbose)]";

int pelnet_main(int argc, char** argv);

}  // namespace netd
