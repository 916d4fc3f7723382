// GetAdaptersAddresses (iphlpapi, a system DLL) for the MAC key and the
// machine's own addresses.
#include "os/windows_adapters.h"

// WinSock 2 must come before the headers that use it.
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
// clang-format on

#include <string>
#include <vector>

namespace vorlane {

namespace {

// Only four interface types get a kind of their own, so this mapping never gives Bridge or Bond;
// those adapters and every other type come out as Other.
NetworkAdapter::Kind kindOf(IFTYPE type) {
    switch (type) {
        case IF_TYPE_ETHERNET_CSMACD:
            return NetworkAdapter::Kind::Ethernet;
        case IF_TYPE_SOFTWARE_LOOPBACK:
            return NetworkAdapter::Kind::Loopback;
        case IF_TYPE_TUNNEL:
            return NetworkAdapter::Kind::Tunnel;
        case IF_TYPE_IEEE80211:
            return NetworkAdapter::Kind::Wireless;
        default:
            return NetworkAdapter::Kind::Other;
    }
}

// The adapter's friendly name in the ANSI code page, for messages.
std::string ansiText(const wchar_t* text) {
    if (text == nullptr) return {};
    // With no output buffer, the call returns the size it needs. Because the length is -1, that
    // size counts the terminating null, so 1 means an empty name and 0 means a failure.
    const int size = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string result(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, result.data(), size, nullptr, nullptr);
    // Drops the terminating null that the second call wrote.
    result.resize(static_cast<std::size_t>(size - 1));
    return result;
}

// GetAdaptersAddresses into *buffer. The list can grow between the call
// that tells the size and the one that fills it: a few tries with the size
// the last one asked for.
ULONG adapterAddresses(ULONG family, ULONG flags, std::vector<unsigned char>* buffer) {
    // Starts at 16 KiB. On ERROR_BUFFER_OVERFLOW the call writes the size it needs into size, and
    // the next try grows the buffer to that size. After four overflows in a row, the overflow code
    // itself is returned.
    ULONG size = 16 * 1024;
    ULONG result = ERROR_BUFFER_OVERFLOW;
    for (int attempt = 0; attempt < 4 && result == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer->assign(size, 0);
        result = ::GetAdaptersAddresses(
            family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer->data()), &size);
    }
    return result;
}

}  // namespace

bool listWindowsAdapters(std::vector<NetworkAdapter>* adapters) {
    // Skipping every address list leaves only the adapters' own fields, which is all this list
    // needs.
    constexpr ULONG kFlags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST |
                             GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer;
    const ULONG result = adapterAddresses(AF_UNSPEC, kFlags, &buffer);
    adapters->clear();
    // ERROR_NO_DATA means the system has no adapters: the list is empty and the call succeeds.
    if (result == ERROR_NO_DATA) return true;
    if (result != NO_ERROR) {
        ::SetLastError(result);
        return false;
    }
    for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
         entry = entry->Next) {
        NetworkAdapter adapter;
        // IfIndex is 0 on an adapter without IPv4, so the IPv6 index stands in for it.
        adapter.index = entry->IfIndex != 0 ? entry->IfIndex : entry->Ipv6IfIndex;
        adapter.kind = kindOf(entry->IfType);
        adapter.name = ansiText(entry->FriendlyName);
        // The length is capped at the array's size, so the copy never reads past PhysicalAddress.
        const ULONG length = entry->PhysicalAddressLength <= MAX_ADAPTER_ADDRESS_LENGTH
                                 ? entry->PhysicalAddressLength
                                 : MAX_ADAPTER_ADDRESS_LENGTH;
        adapter.address.assign(reinterpret_cast<const char*>(entry->PhysicalAddress), length);
        adapters->push_back(std::move(adapter));
    }
    return true;
}

std::vector<std::string> listOwnIpv4Addresses() {
    constexpr ULONG kFlags =
        GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    std::vector<unsigned char> buffer;
    const ULONG result = adapterAddresses(AF_INET, kFlags, &buffer);
    std::vector<std::string> own;
    // Any failure, ERROR_NO_DATA among them, gives an empty list.
    if (result != NO_ERROR) return own;
    for (auto* entry = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); entry != nullptr;
         entry = entry->Next) {
        for (auto* unicast = entry->FirstUnicastAddress; unicast != nullptr;
             unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            // The AF_INET request should give IPv4 addresses only. This check also passes over an
            // entry with no socket address.
            if (address == nullptr || address->sa_family != AF_INET) continue;
            const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
            own.emplace_back(reinterpret_cast<const char*>(&v4->sin_addr), 4);
        }
    }
    return own;
}

}  // namespace vorlane
