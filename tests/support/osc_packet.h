#pragma once

// OSC packets built by hand for the tests: strings padded to four bytes, big-endian numbers.
#include <QByteArray>
#include <QtEndian>
#include <cstdint>
#include <cstring>

namespace cuevane::test {

inline QByteArray oscString(const QByteArray& s) {
    QByteArray out = s + '\0';
    while (out.size() % 4) out += '\0';
    return out;
}
inline QByteArray oscInt(int32_t v) {
    QByteArray out(4, '\0');
    qToBigEndian(v, out.data());
    return out;
}
inline QByteArray oscFloat(float f) {
    quint32 raw;
    std::memcpy(&raw, &f, 4);
    return oscInt(int32_t(raw));
}
// An address with its type tags (none when `tags` is null) and the encoded arguments.
inline QByteArray osc(const QByteArray& address, const QByteArray& tags = {}, const QByteArray& args = {}) {
    return oscString(address) + (tags.isNull() ? QByteArray() : oscString(tags)) + args;
}

}  // namespace cuevane::test
