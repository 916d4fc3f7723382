// The SMBIOS parser and the key texts made from what it finds. Input: a raw
// SMBIOS table as GetSystemFirmwareTable('RSMB') gives it. The same bytes
// also serve as the kernel's serial and UUID texts.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fake_system_services.h"
#include "fuzz_check.h"
#include "identity/machine_key.h"
#include "identity/smbios.h"

namespace {

using vorlane::KeyKind;
using vorlane::MachineKey;
using vorlane::fuzz::check;

bool canBeAKeyPart(std::string_view text) {
    return !text.empty() &&
           text.find_first_of(std::string_view("=\r\n\0", 4)) == std::string_view::npos;
}

bool isUuidText(std::string_view text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        const bool upperHex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
        if (dash ? c != '-' : !upperHex) return false;
    }
    return true;
}

// A key is either there and fit for a database line, or absent with a reason.
void checkKey(const MachineKey& key) {
    if (key.found()) {
        check(canBeAKeyPart(key.text), "a key can be the key part of a line");
        check(key.text.front() != ' ' && key.text.back() != ' ', "a key has no blanks at its ends");
    } else {
        check(!key.reason.empty(), "no key comes with a reason");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const vorlane::SmbiosSystem found = vorlane::parseSmbiosSystem(input);
    check(found.problem.empty() || (!found.serialNumber && !found.uuid),
          "a table that could not be used gives nothing");
    if (found.serialNumber) {
        check(found.serialNumber->find('\0') == std::string::npos, "a string ends at its NUL");
        check(input.find(*found.serialNumber + std::string(1, '\0'), 8) != std::string::npos,
              "the serial number is a string of the table");
    }

    vorlane::testing::FakeSystemServices system;
    system.firmwareTable = input;
    checkKey(vorlane::readMachineKey(system, KeyKind::Serial, 0));
    const MachineKey uuid = vorlane::readMachineKey(system, KeyKind::Uuid, 0);
    checkKey(uuid);
    if (uuid.found()) check(isUuidText(uuid.text), "a UUID key is 8-4-4-4-12 upper-case hex");

    // The same bytes as the kernel's texts.
    checkKey(vorlane::serialKeyFromText(input));
    const MachineKey kernelUuid = vorlane::uuidKeyFromText(input);
    checkKey(kernelUuid);
    if (kernelUuid.found()) check(isUuidText(kernelUuid.text), "a kernel UUID key is well formed");

    // And as adapters: 8 bytes each, index, kind and a 6-byte address.
    std::vector<vorlane::NetworkAdapter> adapters;
    for (std::size_t at = 0; at + 8 <= input.size(); at += 8) {
        vorlane::NetworkAdapter adapter;
        adapter.index = static_cast<std::uint8_t>(input[at]);
        adapter.kind = static_cast<vorlane::NetworkAdapter::Kind>(input[at + 1] % 7);
        adapter.address = input.substr(at + 2, 6);
        adapters.push_back(adapter);
    }
    const MachineKey mac = vorlane::macKeyFromAdapters(adapters);
    checkKey(mac);
    if (mac.found()) check(mac.text.size() == 17, "a MAC key is six pairs");
    return 0;
}
