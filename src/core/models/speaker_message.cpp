/*
 * Turns message colours into names and back, and builds changed copies and the JSON form of a
 * message.
 */
#include "core/models/speaker_message.h"

#include "core/support/json.h"

namespace cuevane {

QString messageColorName(MessageColor c) {
    switch (c) {
        case MessageColor::green: return QStringLiteral("green");
        case MessageColor::orange: return QStringLiteral("orange");
        case MessageColor::red: return QStringLiteral("red");
    }
    // Only a value outside the three enumerators gets here, so an unexpected colour reads as
    // green.
    return QStringLiteral("green");
}

QString messageColorLogText(MessageColor c) { return QStringLiteral("MessageColor.") + messageColorName(c); }

// The match is exact and case-sensitive: "Red" or an empty text gives none, so the caller decides
// on a default.
std::optional<MessageColor> messageColorFromName(const QString& name) {
    if (name == u"green") return MessageColor::green;
    if (name == u"orange") return MessageColor::orange;
    if (name == u"red") return MessageColor::red;
    return std::nullopt;
}

// The receiver is untouched; a flag left unset in c keeps its present value.
SpeakerMessagePtr SpeakerMessage::copyWith(Changes c) const {
    return std::make_shared<const SpeakerMessage>(text_, color_, c.visible.value_or(visible_), c.flash.value_or(flash_));
}

Json SpeakerMessage::toJson() const {
    Json j = Json::object();
    j["text"] = cuevane::toJson(text_);
    j["color"] = messageColorName(color_).toStdString();
    j["visible"] = visible_;
    j["flash"] = flash_;
    return j;
}

}  // namespace cuevane
