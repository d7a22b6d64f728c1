// The rules the buttons show by, where a fault would show a wrong time or a wrong request.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { formatHours, formatMinutes, msUntilNextSecond, viewOf } from '../src/show.js';
import { parseTime, requestFor } from '../src/control.js';
import { patched } from '../src/link.js';

test('countdown texts, with a sign past zero', () => {
  for (const [ms, minutes, hours] of [
    [300000, '05:00', '00:05:00'], [299001, '04:59', '00:04:59'], [999, '00:00', '00:00:00'],
    [0, '00:00', '00:00:00'], [-999, '+00:00', '+00:00:00'], [-61000, '+01:01', '+00:01:01'],
    [5400000, '90:00', '01:30:00'], [-3723000, '+62:03', '+01:02:03'],
  ]) {
    assert.equal(formatMinutes(ms), minutes, `${ms}`);
    assert.equal(formatHours(ms), hours, `${ms}`);
  }
});

test('the next wake-up is just past the next change of the shown second, and none while nothing moves', () => {
  const view = (remaining, running = true, countsOvertime = false) => ({ remaining, running, countsOvertime });
  for (const [v, wait] of [
    [view(4500), 501], [view(4000), 1], [view(4001), 2], [view(-500, true, true), 500], [view(-1000, true, true), 1000],
    [view(0, true, true), 1000], [view(0), null], [view(4500, false), null],
  ]) {
    assert.equal(msUntilNextSecond(v), wait, JSON.stringify(v));
    if (wait !== null) assert.notEqual(formatMinutes(v.remaining - wait), formatMinutes(v.remaining));
  }
});

test('colour, state and overtime from a state as the server sends it', () => {
  const timer = { id: 'a', title: 'A', duration_ms: 300000, warn_yellow_ms: 120000, warn_red_ms: 60000 };
  const state = (transport, extra = {}) => ({ timers: [timer], current_id: 'a', transport, ...extra });
  const run = (remaining) => state({ running: true, started_at: 1000, remaining_ms: remaining, elapsed_ms: 1 });
  const at = (s) => viewOf(s, 1000, true, null);
  assert.deepEqual([at(run(120001)).colour, at(run(120000)).colour, at(run(60000)).colour], ['green', 'orange', 'red']);
  assert.equal(at(state({ running: false, started_at: null, remaining_ms: 300000, elapsed_ms: 0 })).status, 'prêt');
  assert.equal(at(state({ running: false, started_at: null, remaining_ms: 200000, elapsed_ms: 100000 })).status, 'en pause');
  assert.equal(at(run(0)).overtime, true);
  assert.equal(viewOf(run(5000), 9000, true, null).remaining, 0, 'stops at zero unless the overtime is counted');
  assert.equal(viewOf({ ...run(5000), count_overtime: true }, 9000, true, null).remaining, -3000);
});

test('times typed on a button', () => {
  for (const [text, ms] of [['1:00', 60000], ['90', 90000], ['1:02:03', 3723000], [' 0:30 ', 30000],
    ['-0:30', -30000], ['1:60', null], ['abc', null], ['', null], ['1:2:3:4', null]]) {
    assert.equal(parseTime(text), ms, text);
  }
  assert.deepEqual(requestFor('blackout', { mode: 'toggle' }, { blackout: true }), { action: 'blackout', query: { on: 'false' } });
  assert.throws(() => requestFor('subtract', { time: '-1:00' }, null), /durée invalide/);
});

test('a patch replaces the rows it names and keeps the others', () => {
  const base = { timers: [{ id: 'a', title: 'A' }, { id: 'b', title: 'B' }], blackout: false, planned_start: '20:00' };
  const renamed = patched(base, { timers: { rows: [{ id: 'b', title: 'B2' }] }, blackout: true }, ['planned_start']);
  assert.deepEqual(renamed, { timers: [{ id: 'a', title: 'A' }, { id: 'b', title: 'B2' }], blackout: true });
  const moved = patched(base, { timers: { rows: [{ id: 'c', title: 'C' }], order: ['c', 'a'] } });
  assert.deepEqual(moved.timers.map((t) => t.id), ['c', 'a']);
});
