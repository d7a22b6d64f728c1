#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace cuevane {

class Clock;
class RoomStateNotifier;

// Every way to leave or restart the current timer — ← and →, the transport's ⏮ ↺ ⏭, a row's ▶ — follows
// one rule a hand can learn:
// - a live timer (running, or paused with time used) is left or restarted only by the same move asked
//   twice within kConfirmWindowMs: the first says what the second will do;
// - the same move asked again within that window after one that acted is the same gesture and does
//   nothing more, so the double press that a live timer teaches never skips a speaker.
class ShowMoves : public QObject {
    Q_OBJECT
public:
    enum class Move { previous, next, reset, launch };
    enum class Source { key, button, row };
    enum class Outcome { acted, confirmationNeeded, ignored };

    ShowMoves(RoomStateNotifier& room, const Clock& clock, QObject* parent = nullptr);

    // `id` names the row for a launch.
    Outcome request(Move move, Source source, const QString& id = {});

    // What the operator must do to confirm a move, or "" when none is asked for.
    const QString& confirmation() const { return confirmation_; }

    static constexpr int64_t kConfirmWindowMs = 1500;

signals:
    void confirmationChanged(const QString& text);

private:
    struct Asked {
        Move move = Move::next;
        QString id;
        int64_t at = 0;
        bool valid = false;
        bool sameAs(Move m, const QString& i, int64_t now) const {
            return valid && move == m && id == i && now - at <= kConfirmWindowMs;
        }
    };
    void act(Move move, const QString& id);
    QString question(Move move, Source source, const QString& id) const;
    void setConfirmation(const QString& text);

    RoomStateNotifier& room_;
    const Clock& clock_;
    Asked armed_;
    Asked lastActed_;
    QString confirmation_;
    QTimer expiry_;
};

}  // namespace cuevane
