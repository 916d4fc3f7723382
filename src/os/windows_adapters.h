#pragma once

#include <string>
#include <vector>

#include "os/system_services.h"

namespace vorlane {

// The adapters of GetAdaptersAddresses, kept apart from windows_services.cpp
// because iphlpapi's header needs WinSock 2's, which cannot share a file
// with the WinSock 1.1 header the probes use. Sets the last error on failure.
bool listWindowsAdapters(std::vector<NetworkAdapter>* adapters);

// The IPv4 addresses of this machine's adapters, each as its 4 bytes in
// network order; empty when the list cannot be had.
std::vector<std::string> listOwnIpv4Addresses();

}  // namespace vorlane
