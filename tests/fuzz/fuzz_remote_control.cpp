// The remote-control parsers on any bytes: an OSC packet, and the same bytes split into an HTTP action and
// its query. Every accepted command stays within the bounds the operations are given.
#include "remote/http_control.h"
#include "remote/osc_message.h"

#include <cstdlib>
#include <string_view>

using namespace cuevane;

namespace {

void check(const ControlParse& parsed) {
    const auto* command = std::get_if<ControlCommand>(&parsed);
    if (!command) {
        const auto& error = std::get<ControlError>(parsed);
        if (error.status < 400 || error.status > 599 || error.message.isEmpty()) std::abort();
        return;
    }
    if (command->ms < 0 || command->ms > ControlCommand::kMaxMs) std::abort();
    if (command->position && *command->position < 1) std::abort();
    if (command->text.size() > ControlCommand::kMaxTextLength) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    check(parseOscPacket(QByteArrayView(bytes.data(), qsizetype(size))));
    const size_t split = bytes.find('?');
    if (split == std::string_view::npos) check(parseHttpControl(bytes, {}));
    else check(parseHttpControl(bytes.substr(0, split), bytes.substr(split + 1)));
    return 0;
}
