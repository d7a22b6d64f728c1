#pragma once

#include "core/models/room_state.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace cuevane {

// The compact form of the viewers' protocol "cuevane.v2": one full state, then for each pushed change a
// patch of only what changed, encoded once for every such viewer.
//
//   {"type":"state","seq":7,"data":{…the state object…}}
//   {"type":"patch","seq":8,"data":{"utc_now":…,"transport":{…}, …},"removed":["planned_start"]}
//
// A patch carries utc_now and every top-level key of the state object that changed since the last patch;
// "timers" becomes {"rows":[the timers added or changed], "order":[every id, only when the ids or their
// order changed]}; "removed" lists the keys that are no longer in the state (they appear only in use). A
// client that applies patch n+1 to state n has the server's state; one that sees a gap asks again with
// {"type":"resync"} and gets a full state.
//
// The sections that changed are gathered over every snapshot noted since the last patch (pushed or not),
// so that a viewer whose full state came from any of them is right after the next patch. Network thread.
class StatePatches {
public:
    // A snapshot the viewers may have as their base: what differs from the one before goes in the next
    // patch. Cheap for what did not change (the rundown, the message and the customization are compared
    // by identity first).
    void note(const RoomStatePtr& state);
    // The patch of everything noted since the last one, as a message text; the sequence moves on.
    std::string takePatch(int64_t utcNow);
    // The number of the last patch: a full state made now carries it.
    uint64_t seq() const { return seq_; }
    // The state object's text after utc_now without the rundown (,"current_id":…}), made of the sections
    // already encoded for the last snapshot noted, when `state` is that snapshot: its encoding reuses them.
    std::optional<std::string> sectionsText(const RoomStatePtr& state) const;

private:
    RoomStatePtr last_;
    std::map<std::string, std::string> sections_;  // top-level key -> compact JSON text
    std::vector<std::string> keys_;  // the keys in the state object's order
    std::vector<std::string> order_;  // timer ids
    std::unordered_map<std::string, std::string> rows_;  // timer id -> compact JSON text
    std::set<std::string> changed_;
    std::set<std::string> changedRows_;
    bool orderChanged_ = false;
    uint64_t seq_ = 0;
};

}  // namespace cuevane
