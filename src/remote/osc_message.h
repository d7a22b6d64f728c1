#pragma once

#include "remote/control_command.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <cstdint>
#include <variant>

namespace cuevane {

// One OSC packet as a remote action: addresses "/cuevane/start", "/cuevane/add" with an int32 (or float32)
// of seconds, "/cuevane/select" with a position or an id, "/cuevane/message/show" with a text and an
// optional colour, "/cuevane/blackout" with 0/1, T/F or "true"/"false", …  A packet that is not one message
// of that form is refused: 400 malformed or wrong arguments, 404 unknown address, 501 a bundle.
ControlParse parseOscPacket(QByteArrayView packet);

// One OSC message to send: the address and its arguments (int32 "i", float32 "f", UTF-8 string "s").
using OscArgument = std::variant<int32_t, float, QString>;
QByteArray encodeOscMessage(const QString& address, const QList<OscArgument>& arguments);

}  // namespace cuevane
