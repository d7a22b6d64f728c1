// What a button shows, derived from the show's state as the viewers receive it: no request, no polling.

// The remaining time of the current timer at `nowMs` (the server's clock), as the viewer computes it.
export function remainingMs(state, nowMs) {
  const transport = state?.transport ?? {};
  let remaining = typeof transport.remaining_ms === 'number' ? transport.remaining_ms : 0;
  if (transport.running === true && typeof transport.started_at === 'number') {
    remaining = transport.remaining_ms - (nowMs - transport.started_at);
  }
  if (state?.count_overtime === true) return remaining;
  return remaining < 0 ? 0 : remaining;
}

const pad2 = (n) => String(n).padStart(2, '0');

// "mm:ss" (minutes past 59 as they are, like the viewers), "+" past zero.
export function formatMinutes(ms) {
  if (ms < 0) return '+' + formatMinutes(-ms);
  return pad2(Math.floor(ms / 60000)) + ':' + pad2(Math.floor((ms % 60000) / 1000));
}

// "hh:mm:ss", "+" past zero.
export function formatHours(ms) {
  if (ms < 0) return '+' + formatHours(-ms);
  const s = Math.floor(ms / 1000);
  return pad2(Math.floor(s / 3600)) + ':' + pad2(Math.floor((s % 3600) / 60)) + ':' + pad2(s % 60);
}

export function currentTimer(state) {
  const timers = Array.isArray(state?.timers) ? state.timers : [];
  const index = timers.findIndex((t) => t && t.id === state.current_id);
  return { timer: index >= 0 ? timers[index] : null, next: index >= 0 ? timers[index + 1] ?? null : null, index };
}

// The console's colour for a remaining time: red from the red threshold (and at zero), orange from the
// orange one.
export function colourOf(timer, remaining) {
  if (!timer || remaining <= 0 || remaining <= timer.warn_red_ms) return 'red';
  if (remaining <= timer.warn_yellow_ms) return 'orange';
  return 'green';
}

// "en cours", "en pause" (a timer started then stopped), "prêt" (at its start) or "aucun" (no timer).
export function transportState(state, timer) {
  if (!timer) return 'aucun';
  const transport = state.transport ?? {};
  if (transport.running === true) return 'en cours';
  return (transport.elapsed_ms ?? 0) > 0 || transport.remaining_ms !== timer.duration_ms ? 'en pause' : 'prêt';
}

// The schedule is in use when a planned start, a fixed start or a countdown to a time of day exists.
export function scheduleInUse(state) {
  if (typeof state?.planned_start === 'string') return true;
  return Array.isArray(state?.timers) && state.timers.some((t) => t && (t.fixed_start || t.end_at));
}

// Everything the buttons can show at `nowMs`. `schedule` is the feedback route's answer when the
// schedule is in use (ahead/behind, projected end), else null.
export function viewOf(state, nowMs, connected, schedule) {
  const { timer, next, index } = currentTimer(state);
  const remaining = timer ? remainingMs(state, nowMs) : 0;
  const status = transportState(state ?? {}, timer);
  const message = state?.message ?? {};
  return {
    connected,
    title: timer?.title ?? '',
    speaker: timer?.speaker ?? '',
    remaining,
    countsOvertime: state?.count_overtime === true,
    running: status === 'en cours',
    paused: status === 'en pause',
    status,
    colour: colourOf(timer, remaining),
    overtime: timer !== null && remaining <= 0 && status !== 'prêt',
    blackout: state?.blackout === true,
    messageVisible: message.visible === true,
    messageText: message.visible === true ? message.text ?? '' : '',
    messageColour: message.color ?? '',
    nextTitle: next?.title ?? '',
    position: index >= 0 ? index + 1 : 0,
    count: Array.isArray(state?.timers) ? state.timers.length : 0,
    offsetText: schedule?.offset_text ?? '',
    projectedEnd: schedule?.projected_end ?? '',
    plannedEnd: schedule?.planned_end ?? '',
  };
}

// The Companion variables, by id.
export function variablesOf(view) {
  return {
    title: view.title,
    speaker: view.speaker,
    remaining: formatMinutes(view.remaining),
    remaining_hms: formatHours(view.remaining),
    remaining_seconds: view.remaining < 0 ? -Math.floor(-view.remaining / 1000) : Math.floor(view.remaining / 1000),
    state: view.status,
    colour: view.colour,
    message: view.messageText,
    message_colour: view.messageVisible ? view.messageColour : '',
    ahead_behind: view.offsetText,
    projected_end: view.projectedEnd,
    planned_end: view.plannedEnd,
    next_title: view.nextTitle,
    position: view.position,
    count: view.count,
    connected: view.connected,
  };
}

// How long until what a button shows next changes by itself (the next whole second of the countdown),
// or null while nothing moves.
export function msUntilNextSecond(view) {
  const r = view.remaining;
  if (!view.running || (r <= 0 && !view.countsOvertime)) return null;
  // Counting down, "00:04" lasts from 4 999 to 4 000 ms; past zero, "+00:01" from -1 000 to -1 999 ms.
  return r > 0 ? (r % 1000) + 1 : 1000 - (-r % 1000);
}
