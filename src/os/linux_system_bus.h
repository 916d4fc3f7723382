#pragma once

// Linux only: the requests that go over the system bus, to systemd-hostnamed
// for the rename and to logind for the restart. libsystemd is loaded by each
// request that finds a bus to talk to, and never linked.

#include <cstdint>
#include <string>

namespace vorlane {

// How a request over the system bus ended. Unless Done, errorCode is an
// errno value (sd-bus maps D-Bus errors to them) and errorText the message
// that came with it, if any: the D-Bus error's, or why libsystemd could not
// be loaded.
struct BusOutcome {
    enum class Result {
        Done,
        NoService,  // no bus, or a bus without the service that cannot start it
        Failed,     // the service, or the bus, refused
    };
    Result result = Result::Done;
    int errorCode = 0;
    std::string errorText;
};

// Makes name the static host name and then the running one through
// systemd-hostnamed. NoService where hostnamed cannot be reached: the name is
// then not hostnamed's to change.
BusOutcome setHostnameThroughHostnamed(const char* name);

// True when setHostnameThroughHostnamed would reach hostnamed: there is a
// bus, and it does not answer that it has no hostnamed and cannot start one.
// The ping asked starts hostnamed where the bus starts services on demand,
// as on a systemd machine.
bool hostnamedReachable();

// Has logind send message to every logged-in user and then schedule a reboot
// timeoutSeconds from now. Done, or Failed or NoService with the reason.
BusOutcome scheduleRebootThroughLogind(const char* message, std::uint32_t timeoutSeconds);

}  // namespace vorlane
