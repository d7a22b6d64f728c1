#pragma once

#include "mqtt/mqtt_client.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cuevane {

// Who sent a message on the show's topics, as its MQTT 5 user properties say: the post's name, its term,
// and its clock when the message left.
struct Seal {
    QString writer;
    uint64_t term = 0;
    int64_t timeMs = 0;
};

// The show's secret ("Clé du spectacle"): 32 random bytes, written as 43 characters of base64url. Every
// message a post publishes on the show's topics carries an HMAC-SHA-256 over its topic, bytes, writer, term
// and time ("auth"); what does not verify is not followed. Anyone may read the show on a broker; only a
// holder of the key can change what the posts and relays follow.
class ShowKey {
public:
    static QString generate();
    // The key's bytes, or none when the text is not such a key (blanks around it are ignored).
    static std::optional<QByteArray> parse(const QString& text);
};

// The properties that go with a message: writer, term, time and, with a key, the authenticator.
MqttProperties sealMessage(const QByteArray& key, std::string_view topic, std::string_view payload, const Seal& seal);

enum class SealCheck { ok, missing, forged, malformed };
// Reads the seal of a message; with a key, checks its authenticator (compared in constant time). Without a
// key (the check turned off by the operator) only the properties are read.
SealCheck openSeal(const QByteArray& key, std::string_view topic, std::string_view payload, const MqttProperties& properties,
                   Seal& seal);

// A replayed message is an authentic one sent again: for one topic, a seal older than the newest accepted
// from the same writer and term is refused.
class SealOrder {
public:
    bool accept(const Seal& seal);

private:
    QString writer_;
    uint64_t term_ = 0;
    int64_t timeMs_ = 0;
};

}  // namespace cuevane
