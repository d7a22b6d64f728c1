/*
 * Signs messages with an HMAC-SHA-256 carried in their MQTT properties, and reads and checks those
 * properties on arrival. sealMessage and openSeal both compute the code through authenticator, so
 * the two ends agree on the exact bytes. openSeal fills a Seal from the properties;
 * SealOrder::accept then compares it with the last one it accepted. accept does no authentication
 * and remembers what it lets through, so it relies on a seal that openSeal has already found ok.
 */
#include "mqtt/show_seal.h"

#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <array>
#include <charconv>
#include <limits>

namespace cuevane {

namespace {
constexpr qsizetype kKeyBytes = 32;
constexpr auto kBase64 = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The zero byte after each field keeps the boundaries fixed: term 1 with time 23 and term 12 with
// time 3 give different input. The payload comes last and needs no end mark. Any change to this
// layout makes posts with the former one fail each other's check.
QByteArray authenticator(const QByteArray& key, std::string_view topic, std::string_view payload, const Seal& seal) {
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    const QByteArray head = QByteArray("cuevane-seal-1\n") + QByteArray(topic.data(), qsizetype(topic.size())) + '\0' +
                            seal.writer.toUtf8() + '\0' + QByteArray::number(seal.term) + '\0' + QByteArray::number(seal.timeMs) +
                            '\0';
    mac.addData(head);
    mac.addData(payload.data(), qsizetype(payload.size()));
    return mac.result().toHex();
}

bool sameInConstantTime(const QByteArray& a, const std::string& b) {
    if (a.size() != qsizetype(b.size())) return false;
    unsigned char diff = 0;
    // Gathers the differences of the whole text instead of stopping at the first, so the time
    // taken does not tell how many leading characters were right.
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[size_t(i)]);
    return diff == 0;
}

// Digits only; past the largest term, the largest (which the roles then refuse as absurd).
std::optional<uint64_t> readTerm(const std::string& text) {
    if (text.empty() || text.size() > 40) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = uint64_t(c - '0');
        // Tests before multiplying, since the product could wrap round to a small term. Once at
        // the maximum, further digits leave it there: 18446744073709551615 is read exactly, and
        // ...616 gives the same value.
        if (value > (std::numeric_limits<uint64_t>::max() - digit) / 10) value = std::numeric_limits<uint64_t>::max();
        else value = value * 10 + digit;
    }
    return value;
}

std::optional<int64_t> readTime(const std::string& text) {
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end is compared too: "12x" is
    // refused, as are an empty text and a number out of range.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}
}  // namespace

QString ShowKey::generate() {
    std::array<quint32, kKeyBytes / 4> words{};
    QRandomGenerator::system()->fillRange(words.data(), words.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words.data()), kKeyBytes).toBase64(kBase64));
}

std::optional<QByteArray> ShowKey::parse(const QString& text) {
    const QByteArray trimmed = text.trimmed().toLatin1();
    const auto decoded = QByteArray::fromBase64Encoding(trimmed, kBase64 | QByteArray::AbortOnBase64DecodingErrors);
    // 43 characters hold 258 bits for a key of 256, so several spellings could decode to the same
    // bytes. Encoding again and comparing accepts only the one generate() writes.
    if (!decoded || decoded.decoded.size() != kKeyBytes || decoded.decoded.toBase64(kBase64) != trimmed) return std::nullopt;
    return decoded.decoded;
}

MqttProperties sealMessage(const QByteArray& key, std::string_view topic, std::string_view payload, const Seal& seal) {
    MqttProperties properties{
        {"writer", seal.writer.toStdString()}, {"term", std::to_string(seal.term)}, {"time", std::to_string(seal.timeMs)}};
    if (!key.isEmpty()) properties.emplace_back("auth", authenticator(key, topic, payload, seal).toStdString());
    return properties;
}

SealCheck openSeal(const QByteArray& key, std::string_view topic, std::string_view payload, const MqttProperties& properties,
                   Seal& seal) {
    const std::string* writer = nullptr;
    const std::string* term = nullptr;
    const std::string* time = nullptr;
    const std::string* auth = nullptr;
    // When a property is repeated, the last one counts.
    for (const auto& [name, value] : properties) {
        if (name == "writer") writer = &value;
        else if (name == "term") term = &value;
        else if (name == "time") time = &value;
        else if (name == "auth") auth = &value;
    }
    seal = Seal{};
    if (writer) seal.writer = QString::fromStdString(*writer).left(100);
    if (term) {
        const auto value = readTerm(*term);
        if (!value) return SealCheck::malformed;
        seal.term = *value;
    }
    if (time) {
        const auto value = readTime(*time);
        if (!value) return SealCheck::malformed;
        seal.timeMs = *value;
    }
    // Without a key, absent properties are no error: their fields keep the defaults of Seal.
    if (key.isEmpty()) return SealCheck::ok;
    if (!auth || !writer || !term || !time) return SealCheck::missing;
    // The name as it was signed, not cut: a longer one cannot verify against the cut one.
    Seal signedSeal = seal;
    signedSeal.writer = QString::fromStdString(*writer);
    return sameInConstantTime(authenticator(key, topic, payload, signedSeal), *auth) ? SealCheck::ok : SealCheck::forged;
}

bool SealOrder::accept(const Seal& seal) {
    if (seal.term < term_) return false;
    // Times are compared only within one writer and term. After (A, 5, 1000), the seal (A, 5, 999)
    // is refused, while (A, 5, 1000) and (A, 6, 10) pass.
    if (seal.term == term_ && seal.writer == writer_ && seal.timeMs < timeMs_) return false;
    writer_ = seal.writer;
    term_ = seal.term;
    timeMs_ = seal.timeMs;
    return true;
}

}  // namespace cuevane
