/*
 * Restarts the machine once its name is changed. rebootAfterChange turns the shutdown privilege
 * on, asks for a restart that carries the new name in its message, and turns the privilege off
 * again whatever the answer. setShutdownPrivilege goes through SystemServices in order: open the
 * process token, look up the privilege, adjust it, close the token.
 */
#include "system/reboot.h"

#include "os/console.h"

namespace vorlane {

namespace {
constexpr Dword kRestartTimeoutSeconds = 10;
// This is passed as both the force and the reboot flag, where any nonzero int reads as true.
constexpr int kAllBitsTrue = -1;
}  // namespace

bool setShutdownPrivilege(SystemServices& system, bool enable) {
    if (!system.isNtPlatform()) return true;
    TokenHandle token = 0;
    if (!system.OpenProcessToken(&token)) return false;
    Luid luid;
    if (system.LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &luid)) {
        const TokenPrivileges state{1, luid, enable ? kPrivilegeEnabled : 0};
        TokenPrivileges previous;
        Dword returnLength = 0;
        // Its result is not looked at: the last error code after it tells
        // whether the privilege was really assigned.
        system.AdjustTokenPrivileges(token, false, state, &previous, sizeof previous,
                                     &returnLength);
    }
    system.CloseHandle(token);
    // The result rests on the last error code once the token is closed, so a failed lookup or a
    // code left by the adjustment gives false. A failed open returns before there is a handle to
    // close.
    return system.GetLastError() == 0;
}

bool rebootAfterChange(SystemServices& system, const std::string& name) {
    if (!setShutdownPrivilege(system, true)) {
        const Dword code = system.GetLastError();
        writeLine(system, {"PrivilegeErr:", system.systemErrorText(code)});
    }
    const std::string message = "ComputerName was changed to " + name;
    const bool requested = system.InitiateSystemShutdownA(
        nullptr, message.c_str(), kRestartTimeoutSeconds, kAllBitsTrue, kAllBitsTrue);
    if (!requested) {
        const Dword code = system.GetLastError();
        const std::string notice = "The computer is now called " + name +
                                   "\r\nBut failed to reboot\r\n" + system.systemErrorText(code);
        system.MessageBoxA(notice.c_str(), "vorlane", kMessageBoxOkInformation);
    }
    // Its result is ignored: the restart request has already been answered.
    setShutdownPrivilege(system, false);
    return requested;
}

}  // namespace vorlane
