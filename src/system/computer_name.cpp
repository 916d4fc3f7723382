/*
 * Changes the computer name through SystemServices and reports the outcome, and for the preview
 * tells which way a change would go. applyName reads the current name first and hands the new one
 * to the system. Once the system takes it, applyName passes both names to the hosts file step.
 */
#include "system/computer_name.h"

#include "os/console.h"

namespace vorlane {

namespace {

constexpr auto kFormat = ComputerNameFormat::PhysicalDnsHostname;

// The name before the change; empty when the system does not tell it, and
// then the hosts file is left alone.
std::string currentName(SystemServices& system) {
    char buffer[256] = {};
    Dword size = sizeof buffer;
    // A reported size that fills the buffer or more is treated as unreadable: with 256 bytes, a
    // size of 256 gives an empty name.
    if (!system.GetComputerNameExA(kFormat, buffer, &size)) return {};
    return std::string(buffer, size < sizeof buffer ? size : 0);
}

}  // namespace

ApplyOutcome applyName(SystemServices& system, const std::string& name) {
    // This is read before the change, so the hosts file step gets the name being replaced.
    const std::string previous = currentName(system);
    if (system.SetComputerNameExA(kFormat, name.c_str())) {
        writeLine(system, {"My name is ", name});
        if (!system.renameInHostsFile(previous.c_str(), name.c_str())) {
            writeLine(system, {"Failed to put the new name into the hosts file: ",
                               system.systemErrorText(system.GetLastError())});
        }
        return {true, 0};
    }
    // The code is taken at once, before systemErrorText and writeLine make further calls.
    const Dword code = system.GetLastError();
    writeLine(system, {system.systemErrorText(code)});
    return {false, code};
}

void writeChangeRoute(SystemServices& system) {
    // There is no default case, so a route outside these three writes nothing.
    switch (system.nameChangeRoute()) {
        case NameChangeRoute::DnsAndNetbiosNames:
            writeLine(system, {"It would be set as the DNS host name and the NetBIOS name"});
            return;
        case NameChangeRoute::Hostnamed:
            writeLine(system, {"It would be set through systemd-hostnamed"});
            return;
        case NameChangeRoute::HostnameFile:
            writeLine(system,
                      {"It would be written to /etc/hostname and set as the running host name"});
            return;
    }
}

}  // namespace vorlane
