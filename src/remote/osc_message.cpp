/*
 * Turns one OSC datagram into a control command, and builds OSC messages to send. The parser walks
 * the packet with a single offset that the read helpers move forward: address first, then the type
 * tags, then one value per tag. The packet's layout is checked to its last byte before the address
 * is looked up, so a broken packet gets 400 even when its address is unknown too. The encoder
 * writes the same layout in the same order, and nothing is kept from one call to the next.
 */
#include "remote/osc_message.h"
#include "core/support/json.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace cuevane {

namespace {

// The tag tells which of the three fields was filled; the others keep their defaults. T and F
// carry their value in the tag alone, so test the tag before reading a field.
struct Argument {
    char tag;
    int32_t i = 0;
    float f = 0;
    QString s;
};

ControlError malformed() { return {400, QStringLiteral("paquet OSC mal formé")}; }
ControlError wrongArguments() { return {400, QStringLiteral("arguments OSC invalides")}; }

// An OSC string at `off`: its bytes up to the NUL, the offset moved past its padding. False when it runs off.
bool readString(QByteArrayView d, qsizetype& off, QByteArrayView& out) {
    const qsizetype start = off;
    qsizetype end = start;
    while (end < d.size() && d[end] != '\0') ++end;
    if (end >= d.size()) return false;
    out = d.sliced(start, end - start);
    // Steps over the NUL and rounds up to a multiple of four: an end at 5 gives 8, an end at 8
    // gives 12, because a text that fills its last word needs a further word for its NUL.
    off = (end + 4) & ~qsizetype(3);
    return off <= d.size();
}

bool readInt(QByteArrayView d, qsizetype& off, uint32_t& v) {
    if (off + 4 > d.size()) return false;
    // Each byte passes through uint8_t first: where char is signed, a byte of 0x80 or more would
    // otherwise spread ones over the higher bits. Bytes 00 00 01 2C give 300.
    v = uint32_t(uint8_t(d[off])) << 24 | uint32_t(uint8_t(d[off + 1])) << 16 | uint32_t(uint8_t(d[off + 2])) << 8 |
        uint8_t(d[off + 3]);
    off += 4;
    return true;
}

std::optional<int64_t> secondsToMs(const Argument& a) {
    double seconds;
    if (a.tag == 'i') seconds = a.i;
    else if (a.tag == 'f') seconds = a.f;
    else return std::nullopt;
    // The range is checked while the value is still a double, before llround could meet a number
    // it cannot hold. 1.5 becomes 1500; zero, negative and non-finite values are refused.
    if (!std::isfinite(seconds) || seconds <= 0 || seconds * 1000 > double(ControlCommand::kMaxMs)) return std::nullopt;
    return int64_t(std::llround(seconds * 1000));
}

// A non-zero number means on. NaN also differs from zero, hence the isfinite test. Texts must
// match exactly, so "True" is refused.
std::optional<bool> onOff(const Argument& a) {
    switch (a.tag) {
        case 'T': return true;
        case 'F': return false;
        case 'i': return a.i != 0;
        case 'f': return std::isfinite(a.f) ? std::optional<bool>(a.f != 0) : std::nullopt;
        case 's':
            if (a.s == QLatin1String("true") || a.s == QLatin1String("on")) return true;
            if (a.s == QLatin1String("false") || a.s == QLatin1String("off")) return false;
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace

ControlParse parseOscPacket(QByteArrayView d) {
    // OSC pads every element to four bytes. This also guarantees that d[0] below exists.
    if (d.size() < 4 || d.size() % 4 != 0) return malformed();
    // Must come before the '/' test, which would turn the 501 of a bundle into a 400.
    if (d.startsWith("#bundle")) return ControlError{501, QStringLiteral("paquet OSC groupé (bundle)")};
    if (d[0] != '/') return malformed();
    qsizetype off = 0;
    QByteArrayView address, tags;
    if (!readString(d, off, address)) return malformed();
    std::vector<Argument> args;
    // A packet that ends right after its address, without a tag string, counts as having no
    // arguments.
    if (off < d.size()) {
        if (!readString(d, off, tags) || tags.isEmpty() || tags[0] != ',') return malformed();
        // Nine characters are the comma and eight tags.
        if (tags.size() > 9) return wrongArguments();  // no action takes more than a couple
        for (qsizetype t = 1; t < tags.size(); ++t) {
            Argument a{tags[t]};
            uint32_t raw = 0;
            switch (a.tag) {
                case 'i':
                    if (!readInt(d, off, raw)) return malformed();
                    a.i = int32_t(raw);
                    break;
                case 'f':
                    if (!readInt(d, off, raw)) return malformed();
                    // raw is already in the host's byte order; copying the bits keeps them as they
                    // are, so 0x3FC00000 becomes 1.5.
                    std::memcpy(&a.f, &raw, sizeof a.f);
                    break;
                case 's': {
                    QByteArrayView text;
                    if (!readString(d, off, text)) return malformed();
                    // UTF-8 takes at most four bytes per character, so this drops only what is too
                    // long for a message anyway, before decoding it. The exact limit is applied to
                    // the decoded text further down.
                    if (text.size() > qsizetype{4} * ControlCommand::kMaxTextLength) return wrongArguments();
                    a.s = QString::fromUtf8(text.data(), text.size());
                    break;
                }
                // These tags have no bytes in the data part, so the offset stays where it is.
                case 'T':
                case 'F':
                case 'N':
                case 'I': break;
                default: return wrongArguments();  // blobs, 64-bit values, colours: no action takes them
            }
            args.push_back(std::move(a));
        }
        // Bytes left over mean that the tags and the data disagree.
        if (off != d.size()) return malformed();
    }

    if (!address.startsWith("/cuevane/")) return ControlError{404, QStringLiteral("adresse OSC inconnue")};
    // 9 is the length of "/cuevane/": "/cuevane/message/show" leaves "message/show".
    const QString name = QString::fromUtf8(address.sliced(9).data(), address.size() - 9);
    using A = ControlCommand::Action;
    ControlCommand c;
    static const std::pair<const char*, A> simple[] = {{"start", A::start},
                                                       {"pause", A::pause},
                                                       {"toggle", A::toggle},
                                                       {"reset", A::reset},
                                                       {"next", A::next},
                                                       {"previous", A::previous},
                                                       {"message/hide", A::hideMessage},
                                                       {"message/flash", A::flashMessage}};
    // Arguments are not looked at for these actions: "/cuevane/start" starts with or without one.
    for (const auto& [n, a] : simple)
        if (name == QLatin1String(n)) {
            c.action = a;
            return c;
        }
    if (name == QLatin1String("add") || name == QLatin1String("subtract")) {
        c.action = name == QLatin1String("add") ? A::add : A::subtract;
        const auto ms = args.size() == 1 ? secondsToMs(args[0]) : std::nullopt;
        if (!ms) return wrongArguments();
        c.ms = *ms;
        return c;
    }
    if (name == QLatin1String("select")) {
        c.action = A::select;
        if (args.size() != 1) return wrongArguments();
        // The tag decides, not the content: the integer 2 is a position, counted from 1, while the
        // text "2" is an id.
        if (args[0].tag == 'i' && args[0].i >= 1) c.position = args[0].i;
        else if (args[0].tag == 's' && !args[0].s.isEmpty() && args[0].s.size() <= 200) c.id = args[0].s;
        else return wrongArguments();
        return c;
    }
    if (name == QLatin1String("message/show")) {
        c.action = A::showMessage;
        // The emptiness test comes first, as the later ones read args[0]. An empty text is
        // accepted.
        if (args.empty() || args.size() > 2 || args[0].tag != 's' || args[0].s.size() > ControlCommand::kMaxTextLength)
            return wrongArguments();
        c.text = args[0].s;
        if (args.size() == 2) {
            // Without a second argument the command keeps its default colour; an unknown colour
            // name refuses the whole message.
            const auto colour = args[1].tag == 's' ? messageColorFromName(args[1].s) : std::nullopt;
            if (!colour) return wrongArguments();
            c.color = *colour;
        }
        return c;
    }
    if (name == QLatin1String("blackout") || name == QLatin1String("autoadvance") || name == QLatin1String("overtime")) {
        c.action = name == QLatin1String("blackout")   ? A::blackout
                   : name == QLatin1String("overtime") ? A::overtime
                                                       : A::autoAdvance;
        const auto on = args.size() == 1 ? onOff(args[0]) : std::nullopt;
        if (!on) return wrongArguments();
        c.on = *on;
        return c;
    }
    return ControlError{404, QStringLiteral("adresse OSC inconnue")};
}

namespace {
// The NUL is added before the length is tested, so a text of four bytes takes eight. The padding
// counts from the start of the packet, so out must already be a multiple of four long.
void appendPadded(QByteArray& out, const QByteArray& text) {
    out += text;
    out += '\0';
    while (out.size() % 4) out += '\0';
}
void appendBigEndian(QByteArray& out, uint32_t v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    out.append(bytes, 4);
}
}  // namespace

// All tags go out before the first value, so both loops must follow the same order. "/a" with the
// integer 1 gives 12 bytes: four for the address, four for ",i" and four for the value. Without
// arguments the "," is still written.
QByteArray encodeOscMessage(const QString& address, const QList<OscArgument>& arguments) {
    QByteArray out;
    appendPadded(out, address.toUtf8());
    QByteArray tags(",");
    for (const OscArgument& a : arguments)
        tags += std::holds_alternative<int32_t>(a) ? 'i' : std::holds_alternative<float>(a) ? 'f' : 's';
    appendPadded(out, tags);
    for (const OscArgument& a : arguments) {
        if (const auto* i = std::get_if<int32_t>(&a)) {
            appendBigEndian(out, static_cast<uint32_t>(*i));
        } else if (const auto* f = std::get_if<float>(&a)) {
            uint32_t raw;
            std::memcpy(&raw, f, sizeof raw);
            appendBigEndian(out, raw);
        } else {
            appendPadded(out, std::get<QString>(a).toUtf8());
        }
    }
    return out;
}

}  // namespace cuevane
