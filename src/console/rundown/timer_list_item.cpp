/*
 * Draws each timer as a card and handles its three buttons without creating widgets. Painting,
 * clicks and tooltips all take their rectangles from buttonRect and textRect, so what is drawn and
 * what reacts stay in the same place. Mouse moves store the hovered row and button, which the next
 * paint reads; a left release over a button emits buttonClicked with the timer's id. The row
 * height in sizeHint follows the same line steps as paint, so the two must be changed together.
 */
#include "console/rundown/timer_list_item.h"

#include "console/rundown/rundown_model.h"
#include "console/theme/icons.h"
#include "console/theme/theme.h"
#include "show/display/show_display.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

namespace cuevane {

namespace {
constexpr int kGap = 3;  // half the space between two cards
constexpr int kPadding = 7;  // inside a card
constexpr int kLeadIcon = 24;
// The sides of the squares that react to the mouse, larger than the icons drawn in them (32 and
// 22).
constexpr int kLaunchBox = 44, kSmallBox = 34;

// Null for an invalid index, a row past the end or a model that is not directly a RundownModel,
// such as a proxy. The pointer leads into the model's own list, so it must not be kept across a
// change of the model.
const Cuevane* timerOf(const QModelIndex& index) {
    const auto* model = qobject_cast<const RundownModel*>(index.model());
    return model && index.row() < model->rowCount() ? &model->timerAt(index.row()) : nullptr;
}
QFont boldOf(QFont f) {
    f.setBold(true);
    return f;
}
}  // namespace

TimerListItem::TimerListItem(QObject* parent) : QStyledItemDelegate(parent) {}

QString TimerListItem::_formatDuration(int64_t ms) { return formatShortDuration(ms); }

// The time line is built by precedence: an end timecode replaces an end time, which replaces the
// duration. A start timecode goes in front and the planned start behind, as in "Départ TC … ·
// Jusqu'à … · Prévu …". The speaker stays unset when empty, so that callers reserve no line for
// it.
TimerListItem::Texts TimerListItem::texts(const Cuevane& t, const QString& planned) {
    Texts x;
    x.title = t.title();
    if (!t.speaker().isEmpty()) x.speaker = "Orateur: " + t.speaker();
    x.duration = t.endAt() ? "Jusqu'à " + formatTimeOfDay(*t.endAt()) : "Durée: " + _formatDuration(t.durationMs());
    if (t.timecodeEnd()) x.duration = "Fin au timecode " + formatTimecodeLabel(*t.timecodeEnd());
    if (t.timecodeCue()) x.duration = "Départ TC " + formatTimecodeLabel(*t.timecodeCue()) + QStringLiteral(" · ") + x.duration;
    if (!planned.isEmpty()) x.duration += QStringLiteral(" · ") + planned;
    x.yellow = _formatDuration(t.warnYellowMs());
    x.red = _formatDuration(t.warnRedMs());
    return x;
}

QString TimerListItem::tooltip(Button which) {
    switch (which) {
        case launch: return QStringLiteral("Lancer ce timer");
        case edit: return QStringLiteral("Éditer");
        case remove: return QStringLiteral("Supprimer");
    }
    return {};
}

// Places the buttons from the right edge inwards until the wanted one is reached. A row 400 wide
// starting at 0 gives delete 360..393, edit 325..358 and launch 280..323. The + 1 is there because
// QRect::right() is the last pixel inside.
QRect TimerListItem::buttonRect(const QRect& row, Button which) {
    const QRect card = row.adjusted(0, kGap, 0, -kGap);
    int right = card.right() - 6;
    for (Button b : {remove, edit, launch}) {
        const int side = b == launch ? kLaunchBox : kSmallBox;
        const QRect r(right - side + 1, card.center().y() - side / 2, side, side);
        if (b == which) return r;
        right = r.left() - 2;
    }
    return {};
}

// The space between the timer icon and the launch button: 41..272 in a row 400 wide. In a very
// narrow list the right edge is held at the left one, so the width never turns negative.
QRect TimerListItem::textRect(const QRect& row) const {
    const QRect card = row.adjusted(0, kGap, 0, -kGap);
    const int left = card.left() + kPadding + kLeadIcon + 10;
    const int right = buttonRect(row, launch).left() - 8;
    return QRect(QPoint(left, card.top() + kPadding), QPoint(std::max(left, right), card.bottom() - kPadding));
}

QSize TimerListItem::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Cuevane* t = timerOf(index);
    const QFontMetrics fm(option.font);
    const int line = fm.height();
    // The thresholds share the duration's line: at the smallest screen the rundown still shows six rows.
    int height = 2 * kPadding + line /* title */ + 2 + std::max(line, 16) /* duration and thresholds */;
    if (t && !t->speaker().isEmpty()) height += line + 2;
    // Keeps at least 4 pixels above and below the launch button. With a line height of 16, a row
    // without speaker needs 48 and is raised to 52, or 58 with the gaps; with a speaker it is 66,
    // or 72.
    height = std::max(height, kLaunchBox + 8);
    return {200, height + 2 * kGap};
}

void TimerListItem::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Cuevane* t = timerOf(index);
    if (!t) return;
    paintedRows.append(index.row());
    const ThemeColors& c = Theme::current();
    const bool current = index.data(RundownModel::IsCurrentRole).toBool();
    const QRect row = option.rect;
    // The half pixel puts the one-pixel outline on pixel centres, where antialiasing leaves it
    // sharp.
    const QRectF card = QRectF(row.adjusted(0, kGap, 0, -kGap)).adjusted(0.5, 0.5, -0.5, -0.5);
    // The view uses the same painter for other rows, so pen, brush, font and render hints are put
    // back by the restore at the end.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // The card: the current timer's is tinted blue (20 %), over the surface it stands on.
    p->setPen(Qt::NoPen);
    p->setBrush(c.cardBackground);
    p->drawRoundedRect(card, 10, 10);
    if (current) {
        QColor blue = QColor::fromRgb(Theme::kSeed);
        blue.setAlphaF(0.20f);
        p->setBrush(blue);
        p->drawRoundedRect(card, 10, 10);
    }
    // Without this the outline's rectangle would be filled again and cover the tint.
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(current ? QColor::fromRgb(Theme::kSeed) : c.outline, 1));
    p->drawRoundedRect(card, 10, 10);
    // The row the keyboard is on, when the list has it (reached by Tab).
    if (option.state & QStyle::State_HasFocus) {
        // Drawn further inside, so that the thicker line stays within the card and is not cut at
        // the row's edge.
        p->setPen(QPen(c.onSurface, 2.5));
        p->drawRoundedRect(card.adjusted(1.5, 1.5, -1.5, -1.5), 9, 9);
    }

    p->drawPixmap(QPoint(row.left() + kPadding, int(card.top()) + kPadding),
                  materialPixmap(MaterialIcon::timer, c.onSurfaceVariant, kLeadIcon));

    const Texts x = texts(*t, index.data(RundownModel::PlannedRole).toString());
    const QRect text = textRect(row);
    const QFontMetrics fm(option.font);
    const int line = fm.height();
    int y = text.top();
    p->setPen(c.onSurface);
    p->setFont(boldOf(option.font));
    // Elided with the metrics of the bold font: those of the normal one would let a long title run
    // past its space.
    p->drawText(QRect(text.left(), y, text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetrics(boldOf(option.font)).elidedText(x.title, Qt::ElideRight, text.width()));
    y += line + 2;
    p->setFont(option.font);
    p->setPen(c.onSurfaceVariant);
    if (x.speaker) {
        p->drawText(QRect(text.left(), y, text.width(), line), Qt::AlignLeft | Qt::AlignVCenter,
                    fm.elidedText(*x.speaker, Qt::ElideRight, text.width()));
        y += line + 2;
    }
    const int thresholdsHeight = std::max(line, 16);
    // The room both thresholds take: 12 before them, then for each 20 for the icon, the value and
    // 14 after it. Two values 30 wide need 140, so in a text space of 232 the duration may take up
    // to 92.
    int thresholdsWidth = 12;
    for (const QString& value : {x.yellow, x.red}) thresholdsWidth += 20 + fm.horizontalAdvance(value) + 14;
    // The planned time comes before the thresholds: when both do not fit, the thresholds give way (the
    // editor shows them), never "Prévu 09:…".
    const int fullWidth = fm.horizontalAdvance(x.duration);
    const bool thresholdsFit = fullWidth <= text.width() - thresholdsWidth;
    const int durationWidth = std::max(0, std::min(fullWidth, text.width()));
    // Cut only what does not fit: eliding to the text's own advance cuts its last letters (Qt measures the
    // two with different roundings), which is how "Prévu 09:…" came with room to spare.
    const QString durationLine =
        fullWidth <= text.width() ? x.duration : fm.elidedText(x.duration, Qt::ElideRight, durationWidth);
    shownDurationLines.insert(index.row(), {durationLine, thresholdsFit});
    // The 2 extra pixels keep rounding in the text measure from clipping the last letter.
    p->drawText(QRect(text.left(), y, durationWidth + 2, thresholdsHeight), Qt::AlignLeft | Qt::AlignVCenter, durationLine);
    // Advances by the same amounts as were added up in thresholdsWidth; a change to one must be
    // made in the other.
    int xPos = text.left() + durationWidth + 12;
    for (const auto& [glyphColor, value] : {std::pair{c.warningIcon, x.yellow}, std::pair{c.errorText, x.red}}) {
        if (!thresholdsFit) break;
        p->drawPixmap(QPoint(xPos, y + (thresholdsHeight - 16) / 2), materialPixmap(MaterialIcon::warning, glyphColor, 16));
        xPos += 20;
        const int w = fm.horizontalAdvance(value);
        p->setPen(c.onSurfaceVariant);
        p->drawText(QRect(xPos, y, w + 2, thresholdsHeight), Qt::AlignLeft | Qt::AlignVCenter, value);
        xPos += w + 14;
    }

    // The buttons: launch (green for the current timer), edit, delete (red).
    for (Button b : {launch, edit, remove}) {
        const QRect r = buttonRect(row, b);
        if (hovered_ == index && hoveredButton_ == b) {
            QColor hover = c.onSurface;
            hover.setAlphaF(0.08f);
            p->setPen(Qt::NoPen);
            p->setBrush(hover);
            p->drawEllipse(r);
        }
        const int size = b == launch ? 32 : 22;
        const char16_t glyph = b == launch ? MaterialIcon::playCircle : b == edit ? MaterialIcon::edit : MaterialIcon::deleteIcon;
        QColor colour = b == remove ? c.errorText : (b == launch && current) ? c.successText : c.onSurfaceVariant;
        // A locked list (a standby following the show) must not look as if its buttons could act.
        if (!(option.state & QStyle::State_Enabled)) colour = c.mutedText;
        // The centre of a rectangle with an even side is rounded towards the top left, which the
        // added pixel makes up for: the 22 pixel icon in 360..393 lands on 366..387, with 6 free
        // on both sides.
        p->drawPixmap(r.center() - QPoint(size / 2, size / 2) + QPoint(1, 1), materialPixmap(glyph, colour, size));
    }
    p->restore();
}

// Empty between the buttons and beside them. The rectangles do not overlap, so the order of the
// test does not matter.
std::optional<TimerListItem::Button> TimerListItem::buttonAt(const QRect& row, const QPoint& position) const {
    for (Button b : {launch, edit, remove})
        if (buttonRect(row, b).contains(position)) return b;
    return std::nullopt;
}

bool TimerListItem::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                const QModelIndex& index) {
    if (event->type() == QEvent::MouseMove) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto button = buttonAt(option.rect, mouse->position().toPoint());
        // Repaints only when the pointer enters or leaves a button or changes row, not on every
        // move. The whole viewport is updated because the row left behind must lose its highlight
        // as well.
        if (hovered_ != index || hoveredButton_ != button) {
            hovered_ = index;
            hoveredButton_ = button;
            if (auto* view = qobject_cast<QAbstractItemView*>(parent())) view->viewport()->update();
        }
        // The move stays unhandled, so the view can go on using it.
        return false;
    }
    // A press over a button is reported as handled but triggers nothing yet: the action comes with
    // the release. The second press of a quick pair arrives as a double click and is treated
    // alike.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        return mouse->button() == Qt::LeftButton && buttonAt(option.rect, mouse->position().toPoint()).has_value();
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) return false;
        const auto button = buttonAt(option.rect, mouse->position().toPoint());
        if (!button) return false;  // a tap on the row itself does nothing
        // Gives the id and not the row, which may change when the rundown does.
        emit buttonClicked(index.data(RundownModel::IdRole).toString(), *button);
        return true;
    }
    return false;
}

bool TimerListItem::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                              const QModelIndex& index) {
    // Other kinds of help request, such as What's This, keep Qt's own handling.
    if (event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
    const Cuevane* t = timerOf(index);
    QString tip;
    if (const auto button = buttonAt(option.rect, event->pos())) {
        tip = tooltip(*button);
    } else if (t && textRect(option.rect).contains(event->pos())) {
        // The whole title and speaker, however the row cut them.
        const Texts x = texts(*t);
        tip = x.speaker ? x.title + "\n" + *x.speaker : x.title;
    }
    // Over the icon or a gap there is nothing to say, and a tip left from the previous place is
    // taken down.
    if (tip.isEmpty()) {
        QToolTip::hideText();
        return true;
    }
    // The rectangle, in viewport coordinates, is the area the tip belongs to: Qt hides it when the
    // pointer leaves that area, so each button gets its own tip.
    QToolTip::showText(event->globalPos(), tip, view->viewport(),
                       buttonAt(option.rect, event->pos()) ? buttonRect(option.rect, *buttonAt(option.rect, event->pos()))
                                                           : textRect(option.rect));
    return true;
}

}  // namespace cuevane
