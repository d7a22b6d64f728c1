#pragma once

#include "core/models/timecode_signal.h"

#include <QByteArrayView>
#include <QList>
#include <QStringList>

namespace cuevane {

// What one datagram gives: readings to publish and the log lines they call for, in order. Empty for a
// datagram that is not accepted: decoders never throw and never log a rejection.
struct DecodeOutput {
    QList<TimeCodeSignal> readings;
    QStringList logLines;
};

inline uint8_t byteAt(QByteArrayView data, qsizetype i) { return static_cast<uint8_t>(data[i]); }

}  // namespace cuevane
