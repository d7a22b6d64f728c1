/*
 * Defines an immutable message shown to a speaker, with its text, colour and two flags. Instances
 * are shared through pointers to const, so a change means building a new object with copyWith and
 * replacing the pointer, while holders of the old pointer keep a consistent message.
 */
#pragma once

#include "core/support/json_fwd.h"

#include <QString>
#include <memory>
#include <optional>

namespace cuevane {

enum class MessageColor { green, orange, red };

QString messageColorName(MessageColor c);  // "green"
QString messageColorLogText(MessageColor c);  // "MessageColor.green"
std::optional<MessageColor> messageColorFromName(const QString& name);

class SpeakerMessage {
public:
    SpeakerMessage(QString text, MessageColor color, bool visible, bool flash)
        : text_(std::move(text)), color_(color), visible_(visible), flash_(flash) {}

    const QString& text() const { return text_; }
    MessageColor color() const { return color_; }
    bool visible() const { return visible_; }
    bool flash() const { return flash_; }

    // An unset flag means "keep", which differs from false: {visible: false} hides the message and
    // leaves flash alone.
    struct Changes {
        std::optional<bool> visible;
        std::optional<bool> flash;
    };
    // Text and colour always stay: another text or colour is a new message.
    std::shared_ptr<const SpeakerMessage> copyWith(Changes c) const;

    Json toJson() const;

private:
    QString text_;
    MessageColor color_;
    bool visible_;
    bool flash_;
};

using SpeakerMessagePtr = std::shared_ptr<const SpeakerMessage>;

}  // namespace cuevane
