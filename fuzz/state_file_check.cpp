/*
 * Checks the emulator's state-file reader on arbitrary bytes. A refusal must give a reason. An
 * accepted state must pass invalidContent: every known option present and valid, nothing extra,
 * and identity texts short and NUL-free. It must then survive stateToBytes and stateFromBytes
 * unchanged, and writing it again must give identical bytes.
 */
#include "fuzz/state_file_check.h"

#include "emulator/options.h"
#include "emulator/terminal_state.h"

#include <QByteArrayView>

#include <variant>

namespace pairvane::fuzz {

namespace {

// Upper limit, in bytes, for each identity text.
constexpr std::size_t kMaxIdentityBytes = 1024;

std::string invalidContent(const emulator::TerminalState& state) {
    for (const std::string& name : emulator::knownOptionNames()) {
        const auto it = state.options.find(name);
        if (it == state.options.end()) {
            return "taken without option " + name;
        }
        if (const auto reason = emulator::rejectionReason(name, it->second)) {
            return "taken with " + name + "=" + it->second + ": " + *reason;
        }
    }
    // Each known name was found above, so a larger map can only hold extra names: 5 known names
    // and 6 stored options means one unknown option.
    if (state.options.size() != emulator::knownOptionNames().size()) {
        return "taken with an unknown option";
    }
    const auto& identity = state.identity;
    for (const std::string* text :
         {&identity.firmwareVersion, &identity.productName, &identity.vendor,
          &identity.serialNumber, &identity.sdkVersion}) {
        // An identity text passes when it is at most kMaxIdentityBytes long and holds no NUL byte.
        if (text->size() > kMaxIdentityBytes || text->find('\0') != std::string::npos) {
            return "taken with an identity text that cannot be sent";
        }
    }
    return {};
}

}  // namespace

std::string checkStateFile(std::span<const std::uint8_t> bytes) {
    const QByteArrayView view(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
    const auto read = emulator::stateFromBytes(view);
    if (const auto* reason = std::get_if<QString>(&read)) {
        return reason->isEmpty() ? std::string("refused without a reason") : std::string();
    }
    const auto& state = std::get<emulator::TerminalState>(read);
    if (std::string problem = invalidContent(state); !problem.empty()) {
        return problem;
    }
    const QByteArray written = emulator::stateToBytes(state);
    const auto again = emulator::stateFromBytes(written);
    if (const auto* reason = std::get_if<QString>(&again)) {
        return "its own writing is refused: " + reason->toStdString();
    }
    // The states are compared with their equality operator; the byte comparison follows
    // separately.
    if (!(std::get<emulator::TerminalState>(again) == state)) {
        return "writing and reading again changed the state";
    }
    // The second writing must equal the first, so the written form is stable after one round trip.
    if (emulator::stateToBytes(std::get<emulator::TerminalState>(again)) != written) {
        return "writing the same state twice gave different bytes";
    }
    return {};
}

}  // namespace pairvane::fuzz
