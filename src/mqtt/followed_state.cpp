#include "mqtt/followed_state.h"

#include "core/support/json.h"
#include "core/support/limits.h"
#include "core/support/saturating.h"
#include "core/support/time_of_day.h"

#include <algorithm>

namespace cuevane {

namespace {
const Json& member(const Json& obj, const char* key) {
    const auto it = obj.find(key);
    if (it == obj.end() || !it->is_object()) throw JsonReadError(std::string(key) + ": objet JSON attendu");
    return *it;
}

std::optional<int64_t> readInstant(const Json& j, const char* key) {
    const auto value = readInteger(j, key);
    if (value && (*value < 0 || *value > limits::kMaxFollowedInstantMs)) throw JsonReadError(std::string(key) + ": hors limites");
    return value;
}

TransportState readTransport(const Json& j) {
    const int64_t remaining = readInteger(j, "remaining_ms").value_or(0);
    if (remaining > limits::kMaxFollowedRemainingMs || remaining < -limits::kMaxFollowedRemainingMs)
        throw JsonReadError("remaining_ms: hors limites");
    return TransportState(readBool(j, "running").value_or(false), readInstant(j, "started_at"), remaining);
}

SpeakerMessagePtr readMessage(const Json& j) {
    const QString colorName = readString(j, "color").value_or(QStringLiteral("green"));
    const auto color = messageColorFromName(colorName);
    if (!color) throw JsonReadError("message: couleur inconnue");
    return std::make_shared<const SpeakerMessage>(readString(j, "text").value_or(QString()), *color,
                                                  readBool(j, "visible").value_or(false), readBool(j, "flash").value_or(false));
}
}  // namespace

// The last rundown read: its JSON and the list made of it.
// NOLINTNEXTLINE(bugprone-exception-escape): nlohmann::json's moves are noexcept; its invariant check is an assert
struct FollowedShow::Rundown {
    Json json;
    TimerList timers;
};

namespace {
RoomState readState(std::string_view text, int64_t now, int64_t* writerUtcNow, FollowedShow::Rundown* last);
}  // namespace

RoomState readFollowedState(std::string_view text, int64_t now, int64_t* writerUtcNow) {
    return readState(text, now, writerUtcNow, nullptr);
}

FollowedShow::FollowedShow() : rundown_(std::make_unique<Rundown>()) {}
FollowedShow::~FollowedShow() = default;

RoomState FollowedShow::read(std::string_view text, int64_t now, bool live) {
    int64_t writerNow = now;
    const RoomState state = readState(text, now, &writerNow, rundown_.get());
    if (live) clock_.sample(writerNow, now);
    return clock_.toLocal(state);
}

namespace {
RoomState readState(std::string_view text, int64_t now, int64_t* writerUtcNow, FollowedShow::Rundown* last) {
    if (static_cast<int64_t>(text.size()) > limits::kMaxShowFileBytes) throw JsonReadError("état trop volumineux");
    const Json j = parseJson(std::string(text));
    if (!j.is_object()) throw JsonReadError("objet JSON attendu");
    if (readInteger(j, "version").value_or(0) != 1) throw JsonReadError("version inconnue");
    const auto timersIt = j.find("timers");
    if (timersIt == j.end() || !timersIt->is_array()) throw JsonReadError("timers: liste attendue");
    if (timersIt->size() > static_cast<size_t>(limits::kMaxTimers)) throw JsonReadError("trop de timers");
    TimerList timers;
    if (last && *timersIt == last->json) {
        timers = last->timers;  // the same list: nothing to write
    } else {
        timers.reserve(static_cast<qsizetype>(timersIt->size()));
        for (const Json& t : *timersIt) timers.push_back(Cuevane::fromJson(t));
        if (last) *last = {*timersIt, timers};
    }
    std::optional<TimeOfDay> plannedStart;
    if (const auto planned = readString(j, "planned_start")) {
        plannedStart = parseTimeOfDay(*planned);
        if (!plannedStart) throw JsonReadError("planned_start: heure illisible");
    }
    if (writerUtcNow) *writerUtcNow = readInstant(j, "utc_now").value_or(now);
    return RoomState::initial(now).copyWith({
        .timers = std::move(timers),
        .currentId = readString(j, "current_id"),
        .transport = readTransport(member(j, "transport")),
        .message = readMessage(member(j, "message")),
        .autoAdvance = readBool(j, "auto_advance").value_or(false),
        .blackout = readBool(j, "blackout").value_or(false),
        .customization = std::make_shared<const ViewerCustomization>(ViewerCustomization::fromJson(member(j, "customization"))),
        .countOvertime = readBool(j, "count_overtime").value_or(false),
        .plannedStart = plannedStart,
        .startsAt = readInstant(j, "starts_at"),
    });
}
}  // namespace

void WriterClock::sample(int64_t writerUtcNow, int64_t localNow) {
    samples_[next_] = satSub(writerUtcNow, localNow);
    next_ = (next_ + 1) % 16;
    count_ = std::min(count_ + 1, 16);
}

int64_t WriterClock::offsetMs() const {
    if (count_ == 0) return 0;
    // The median: one odd reading (a state held up on the way, a clock stepped once) moves nothing.
    int64_t sorted[16];
    std::copy(samples_, samples_ + count_, sorted);
    std::nth_element(sorted, sorted + count_ / 2, sorted + count_);
    const int64_t offset = sorted[count_ / 2];
    return offset > -kIgnoredMs && offset < kIgnoredMs ? 0 : offset;
}

RoomState WriterClock::toLocal(const RoomState& state) const {
    const int64_t offset = offsetMs();
    if (offset == 0) return state;
    const TransportState& t = state.transport();
    const std::optional<int64_t> startedAt = t.startedAt() ? std::optional(satSub(*t.startedAt(), offset)) : std::nullopt;
    const std::optional<int64_t> startsAt = state.startsAt() ? std::optional(satSub(*state.startsAt(), offset)) : std::nullopt;
    return state.copyWith({.transport = TransportState(t.running(), startedAt, t.remainingMs()), .startsAt = startsAt});
}

}  // namespace cuevane
