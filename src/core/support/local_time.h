#pragma once

#include <QString>
#include <cstdint>

namespace cuevane {

// Local date and time of an instant in microseconds since the epoch, "yyyy-MM-dd<separator>HH:mm:ss.zzz",
// with three more digits only when the microseconds are not whole milliseconds.
QString localTimeMicros(int64_t us, QChar separator);

}  // namespace cuevane
