#include "os/linux_system_bus.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

namespace vorlane {

namespace {

constexpr const char* kHostname1 = "org.freedesktop.hostname1";
constexpr const char* kHostname1Path = "/org/freedesktop/hostname1";
constexpr const char* kLogin1 = "org.freedesktop.login1";
constexpr const char* kLogin1Path = "/org/freedesktop/login1";
constexpr const char* kLogin1Manager = "org.freedesktop.login1.Manager";

// The few sd-bus calls of the rename and the restart request. libsystemd is
// loaded only when one of them talks to the system bus: linking it would load
// it and the libraries it needs into every run, which costs more than the
// rest of a short run.
class SdBus {
public:
    SdBus() : library_(::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL)) {
        if (library_ == nullptr) return;
        openSystem =
            reinterpret_cast<decltype(openSystem)>(::dlsym(library_, "sd_bus_open_system"));
        callMethod =
            reinterpret_cast<decltype(callMethod)>(::dlsym(library_, "sd_bus_call_method"));
        errorFree = reinterpret_cast<decltype(errorFree)>(::dlsym(library_, "sd_bus_error_free"));
        closeUnref =
            reinterpret_cast<decltype(closeUnref)>(::dlsym(library_, "sd_bus_flush_close_unref"));
    }
    ~SdBus() {
        if (library_ != nullptr) ::dlclose(library_);
    }
    SdBus(const SdBus&) = delete;
    SdBus& operator=(const SdBus&) = delete;

    bool loaded() const { return openSystem && callMethod && errorFree && closeUnref; }

    decltype(&sd_bus_open_system) openSystem = nullptr;
    decltype(&sd_bus_call_method) callMethod = nullptr;
    decltype(&sd_bus_error_free) errorFree = nullptr;
    decltype(&sd_bus_flush_close_unref) closeUnref = nullptr;

private:
    void* library_;
};

// A connection to the system bus; not connected when libsystemd or the bus
// is missing, and then errorCode() and errorText() tell why. A refused call
// leaves its errno value (sd-bus maps D-Bus errors to them) and the D-Bus
// error's message there.
class SystemBus {
public:
    SystemBus() {
        if (!socketMayBeThere()) {
            setError(ENOENT, "");
            return;
        }
        sd_.emplace();
        if (!sd_->loaded()) {
            const char* why = ::dlerror();
            setError(ELIBACC, why != nullptr ? why : "");
            return;
        }
        const int result = sd_->openSystem(&bus_);
        if (result < 0) {
            bus_ = nullptr;
            setError(-result, "");
        }
    }
    ~SystemBus() {
        if (!sd_ || !sd_->loaded()) return;
        sd_->errorFree(&error_);
        if (bus_ != nullptr) sd_->closeUnref(bus_);
    }
    SystemBus(const SystemBus&) = delete;
    SystemBus& operator=(const SystemBus&) = delete;

    bool connected() const { return bus_ != nullptr; }

    // Calls a method and waits for its reply, which is not read.
    template <typename... Arguments>
    bool call(const char* destination, const char* path, const char* interface, const char* member,
              const char* types, Arguments... arguments) {
        if (!sd_ || bus_ == nullptr) return false;  // the error of the connection stands
        sd_->errorFree(&error_);
        const int result = sd_->callMethod(bus_, destination, path, interface, member, &error_,
                                           nullptr, types, arguments...);
        if (result >= 0) return true;
        setError(-result, error_.message != nullptr ? error_.message : "");
        return false;
    }

    // True when the last call failed because the bus has no such service
    // and cannot start one.
    bool lacksService() const {
        return error_.name != nullptr &&
               std::strcmp(error_.name, "org.freedesktop.DBus.Error.ServiceUnknown") == 0;
    }

    int errorCode() const { return errorCode_; }
    const std::string& errorText() const { return errorText_; }

private:
    // False when the bus is the usual kind, a socket at a plain path, and
    // nothing is there: then libsystemd need not be loaded to find that out,
    // which costs more than the rest of a rename. Every other address is for
    // sd-bus to read.
    static bool socketMayBeThere() {
        const char* address = ::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        std::string_view path = "/run/dbus/system_bus_socket";  // sd-bus's default
        if (address != nullptr) {
            const std::string_view text = address;
            constexpr std::string_view kUnixPath = "unix:path=";
            if (text.substr(0, kUnixPath.size()) != kUnixPath ||
                text.find_first_of(",;%") != std::string_view::npos) {
                return true;
            }
            path = text.substr(kUnixPath.size());
        }
        struct stat info;
        return ::stat(std::string(path).c_str(), &info) == 0;
    }

    void setError(int code, std::string text) {
        errorCode_ = code;
        errorText_ = std::move(text);
    }

    std::optional<SdBus> sd_;
    sd_bus* bus_ = nullptr;
    sd_bus_error error_{};  // SD_BUS_ERROR_NULL, less its C compound literal
    int errorCode_ = 0;
    std::string errorText_;
};

BusOutcome failure(BusOutcome::Result result, const SystemBus& bus) {
    return {result, bus.errorCode(), bus.errorText()};
}

}  // namespace

// hostnamed sets the running name with the static one, so the second call
// changes nothing that the first has not.
BusOutcome setHostnameThroughHostnamed(const char* name) {
    SystemBus bus;
    if (!bus.connected()) return failure(BusOutcome::Result::NoService, bus);
    if (!bus.call(kHostname1, kHostname1Path, kHostname1, "SetStaticHostname", "sb", name, 0)) {
        return failure(
            bus.lacksService() ? BusOutcome::Result::NoService : BusOutcome::Result::Failed, bus);
    }
    if (!bus.call(kHostname1, kHostname1Path, kHostname1, "SetHostname", "sb", name, 0)) {
        return failure(BusOutcome::Result::Failed, bus);
    }
    return {};
}

bool hostnamedReachable() {
    SystemBus bus;
    return bus.connected() &&
           (bus.call(kHostname1, kHostname1Path, "org.freedesktop.DBus.Peer", "Ping", "") ||
            !bus.lacksService());
}

// The reboot is scheduled in microseconds of the real-time clock.
BusOutcome scheduleRebootThroughLogind(const char* message, std::uint32_t timeoutSeconds) {
    SystemBus bus;
    if (!bus.connected()) return failure(BusOutcome::Result::NoService, bus);
    if (bus.call(kLogin1, kLogin1Path, kLogin1Manager, "SetWallMessage", "sb", message, 1)) {
        struct timespec now;
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::uint64_t when = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                   static_cast<std::uint64_t>(now.tv_nsec) / 1000u +
                                   std::uint64_t{timeoutSeconds} * 1000000u;
        if (bus.call(kLogin1, kLogin1Path, kLogin1Manager, "ScheduleShutdown", "st", "reboot",
                     when)) {
            return {};
        }
    }
    return failure(BusOutcome::Result::Failed, bus);
}

}  // namespace vorlane
