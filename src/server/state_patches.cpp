/*
 * Keeps the last noted state as encoded JSON text, one piece per top-level key and per timer, and
 * finds changes by comparing texts. note() adds to the change sets; takePatch() writes the newest
 * text of whatever they name, then empties them. sectionsText() reuses the same pieces for a full
 * state. The members have no lock, so all calls belong on one thread.
 */
#include "server/state_patches.h"

#include "core/support/json.h"

namespace cuevane {

void StatePatches::note(const RoomStatePtr& state) {
    if (!state || state == last_) return;
    // The first snapshot is every viewer's oldest possible base: it only sets what the next ones compare to.
    const bool first = !last_;
    // last_ keeps the old rows alive, so an equal address and size mean the same list, and
    // encoding every timer can be skipped.
    const bool sameTimers =
        last_ && last_->timers().constData() == state->timers().constData() && last_->timers().size() == state->timers().size();
    const Json object = state->toJsonWithoutTimers(0);  // the rows are compared on their own, below
    std::map<std::string, std::string> sections;
    std::vector<std::string> keys;
    for (auto it = object.begin(); it != object.end(); ++it) {
        // utc_now is written afresh by takePatch(), so comparing it here would serve nothing.
        if (it.key() == "version" || it.key() == "utc_now" || it.key() == "timers") continue;
        sections[it.key()] = dumpCompact(it.value());
        keys.push_back(it.key());
    }
    // What changed, appeared or went since the last snapshot.
    for (const auto& [key, text] : sections) {
        const auto before = sections_.find(key);
        // Marks stay until the next patch: a value going A, B, A is still sent, because a viewer
        // may have started from B.
        if (!first && (before == sections_.end() || before->second != text)) changed_.insert(key);
    }
    for (const auto& [key, text] : sections_)
        if (!sections.count(key)) changed_.insert(key);
    sections_ = std::move(sections);
    keys_ = std::move(keys);

    if (!sameTimers) {
        std::vector<std::string> order;
        std::unordered_map<std::string, std::string> rows;
        order.reserve(size_t(state->timers().size()));
        for (const Cuevane& t : state->timers()) {
            std::string id = t.id().toStdString();
            std::string text = dumpCompact(t.toJson());
            const auto before = rows_.find(id);
            if (!first && (before == rows_.end() || before->second != text)) changedRows_.insert(id);
            order.push_back(id);
            rows.emplace(std::move(id), std::move(text));
        }
        // A removed timer shows up only here, as its id is missing from the new order.
        if (!first && order != order_) orderChanged_ = true;
        order_ = std::move(order);
        rows_ = std::move(rows);
    }
    last_ = state;
}

std::optional<std::string> StatePatches::sectionsText(const RoomStatePtr& state) const {
    // The pieces describe last_ alone, so another snapshot, even an equal one, gets nullopt.
    if (!state || state != last_) return std::nullopt;
    std::string out;
    for (const auto& key : keys_) out.append(",\"").append(key).append("\":").append(sections_.at(key));
    return out + "}";
}

std::string StatePatches::takePatch(int64_t utcNow) {
    ++seq_;
    std::string data = "{\"utc_now\":" + std::to_string(utcNow);
    std::string removed;
    // Keys in the order of the state object, as written; the ones gone after them.
    for (const auto& key : keys_)
        if (changed_.count(key)) data += ",\"" + key + "\":" + sections_[key];
    // A key that went and came back is in sections_ again, so it is sent as a value and not listed
    // as removed.
    for (const auto& key : changed_)
        if (!sections_.count(key)) removed += (removed.empty() ? "\"" : ",\"") + key + "\"";
    if (orderChanged_ || !changedRows_.empty()) {
        data += ",\"timers\":{\"rows\":[";
        bool first = true;
        // Walking order_ skips a timer that was changed and then deleted before this patch.
        for (const auto& id : order_) {
            if (!changedRows_.count(id)) continue;
            data += (first ? "" : ",") + rows_[id];
            first = false;
        }
        data += "]";
        if (orderChanged_) {
            Json order = Json::array();
            for (const auto& id : order_) order.push_back(id);
            data += ",\"order\":" + dumpCompact(order);
        }
        data += "}";
    }
    data += "}";
    changed_.clear();
    changedRows_.clear();
    orderChanged_ = false;
    std::string message = "{\"type\":\"patch\",\"seq\":" + std::to_string(seq_) + ",\"data\":" + data;
    // "removed" sits beside "data", whose brace is already closed.
    if (!removed.empty()) message += ",\"removed\":[" + removed + "]";
    return message + "}";
}

}  // namespace cuevane
