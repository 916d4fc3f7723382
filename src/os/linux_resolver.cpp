#include "os/linux_resolver.h"

#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "os/error_text.h"

namespace vorlane {

namespace {

// The addresses name resolves to, or none with getaddrinfo's code; freed
// when the object ends.
class Resolved {
public:
    explicit Resolved(const char* name) {
        struct addrinfo hints;
        std::memset(&hints, 0, sizeof hints);
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        code_ = ::getaddrinfo(name, nullptr, &hints, &list_);
        if (code_ != 0) {
            list_ = nullptr;
            systemError_ = errno;
        }
    }
    ~Resolved() {
        if (list_ != nullptr) ::freeaddrinfo(list_);
    }
    Resolved(const Resolved&) = delete;
    Resolved& operator=(const Resolved&) = delete;

    const struct addrinfo* list() const { return list_; }

    // What a lookup that found no address tells: free only where the name
    // does not exist; known without an address, taken; else no answer.
    NameLookup failure() const {
        switch (code_) {
            case EAI_NONAME:
                return {NameAnswer::NoHost, {}};
            case EAI_NODATA:
            case EAI_ADDRFAMILY:
                return {NameAnswer::OtherAddress, {}};
            case EAI_SYSTEM:
                return {NameAnswer::CannotTell, trimMessage(std::strerror(systemError_))};
            default:
                return {NameAnswer::CannotTell, trimMessage(::gai_strerror(code_))};
        }
    }

private:
    struct addrinfo* list_ = nullptr;
    int code_ = 0;
    int systemError_ = 0;
};

// An address as its raw bytes: 4 for IPv4, 16 for IPv6, empty otherwise.
std::string addressBytes(const struct sockaddr* address) {
    if (address == nullptr) return {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const struct sockaddr_in*>(address);
        return std::string(reinterpret_cast<const char*>(&v4->sin_addr), 4);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const struct sockaddr_in6*>(address);
        return std::string(reinterpret_cast<const char*>(&v6->sin6_addr), 16);
    }
    return {};
}

// 127.0.0.0/8 and ::1, which only this machine answers on.
bool isLoopback(const std::string& address) {
    if (address.size() == 4) return address[0] == 127;
    return address == std::string(15, '\0') + '\1';
}

// The addresses of this machine's network interfaces.
std::vector<std::string> ownAddresses() {
    std::vector<std::string> own;
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return own;
    for (const struct ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        std::string address = addressBytes(entry->ifa_addr);
        if (!address.empty()) own.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return own;
}

}  // namespace

NameLookup lookUpHost(const char* name) {
    const Resolved found(name);
    if (found.list() == nullptr) return found.failure();
    return {NameAnswer::OtherAddress, {}};
}

NameLookup answerToOwnName(const char* name) {
    const Resolved found(name);
    if (found.list() == nullptr) return found.failure();
    // The interfaces are listed only for an address that is not a loopback
    // one: Debian's 127.0.1.1 line needs no list.
    std::optional<std::vector<std::string>> own;
    for (const struct addrinfo* entry = found.list(); entry != nullptr; entry = entry->ai_next) {
        const std::string address = addressBytes(entry->ai_addr);
        if (isLoopback(address)) continue;
        if (!own) own = ownAddresses();
        if (std::find(own->begin(), own->end(), address) == own->end()) {
            return {NameAnswer::OtherAddress, {}};
        }
    }
    return {NameAnswer::OwnAddress, {}};
}

}  // namespace vorlane
