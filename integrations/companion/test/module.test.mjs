// The module as Companion runs it, against the real show and its real server: button presses change the
// show, and the show's changes reach the variables and feedbacks live.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { Show } from '../../../tests/browser/harness.mjs';
import { CompanionHost } from './companion_host.mjs';

const FEEDBACKS = {
  running: ['running'],
  paused: ['paused'],
  red: ['colour', { colour: 'red' }],
  overtime: ['overtime'],
  blackout: ['blackout'],
  redMessage: ['message', { colour: 'red' }],
  connected: ['connected'],
};

async function startBoth() {
  const show = await Show.start();
  await show.send('add Accueil|Marie|300000|120000|60000');
  await show.send('add Keynote|Paul|600000');
  const key = await show.send('remote');
  const host = await CompanionHost.start({
    config: { host: '127.0.0.1', port: show.port }, secrets: { key }, feedbacks: FEEDBACKS,
  });
  return { show, host, key };
}

async function pressed(host, actionId, options) {
  const answer = await host.action(actionId, options);
  assert.equal(answer.success, true, `${actionId}: ${answer.error}`);
}

test('buttons drive the show and the show drives the buttons', async (t) => {
  const { show, host } = await startBoth();
  t.after(async () => { await host.stop(); await show.stop(); });

  await host.waitVariable('connected', true);
  await host.waitFeedback('connected', true);
  assert.equal(host.variables.state, 'aucun');
  assert.equal(host.variables.count, 2);
  assert.ok(host.actionDefinitions.some((a) => a.id === 'message_show'));
  assert.ok(host.presets.some((p) => p.name === '+1 min'));

  await pressed(host, 'select', { position: 1 });
  await host.waitVariable('title', 'Accueil');
  assert.equal(host.variables.speaker, 'Marie');
  assert.equal(host.variables.state, 'prêt');
  assert.equal(host.variables.remaining, '05:00');
  assert.equal(host.variables.remaining_hms, '00:05:00');
  assert.equal(host.variables.next_title, 'Keynote');

  await pressed(host, 'start');
  await host.waitFeedback('running', true);
  assert.equal(host.variables.state, 'en cours');
  // The countdown moves on the buttons with no message from the app (nothing changed there).
  await host.waitVariable('remaining', '04:59', 3000);

  await pressed(host, 'add', { time: '1:00' });
  await host.waitVariable('remaining', (v) => v === '05:59' || v === '05:58');

  await pressed(host, 'message_show', { text: 'Fin', color: 'red' });
  await host.waitFeedback('redMessage', true);
  assert.equal(host.variables.message, 'Fin');
  assert.equal(host.variables.message_colour, 'red');
  await pressed(host, 'message_hide');
  await host.waitFeedback('redMessage', false);

  await pressed(host, 'blackout', { mode: 'toggle' });
  await host.waitFeedback('blackout', true);
  await pressed(host, 'blackout', { mode: 'toggle' });
  await host.waitFeedback('blackout', false);

  // Into the red, then past zero with the overtime counted.
  await pressed(host, 'subtract', { time: '5:30' });
  await host.waitFeedback('red', true);
  assert.equal(host.variables.colour, 'red');
  await pressed(host, 'overtime', { mode: 'on' });
  await pressed(host, 'subtract', { time: '1:00' });
  await host.waitFeedback('overtime', true);
  assert.match(host.variables.remaining, /^\+00:[0-9]{2}$/);
  assert.match(host.variables.remaining_hms, /^\+00:00:[0-9]{2}$/);
  assert.ok(host.variables.remaining_seconds < 0);

  await pressed(host, 'pause');
  await host.waitFeedback('paused', true);
  assert.equal(host.feedbacks.running, false);
  await pressed(host, 'next');
  await host.waitVariable('title', 'Keynote');
  assert.equal(host.variables.state, 'prêt');

  // With a planned start, the app's own ahead/behind and projected end reach the buttons.
  assert.equal(host.variables.projected_end, '');
  await show.send('planned 23:59');
  await host.waitVariable('projected_end', (v) => /^\d{2}:\d{2}/.test(v ?? ''));
  assert.match(host.variables.ahead_behind, /\S/);
});

test('a refused action says why and changes nothing', async (t) => {
  const { show, host } = await startBoth();
  t.after(async () => { await host.stop(); await show.stop(); });
  await host.waitVariable('connected', true);

  for (const [actionId, options] of [['add', { time: 'abc' }], ['add', { time: '0:75' }], ['select', { position: 0 }],
    ['message_show', { text: '  ', color: 'red' }], ['select', { position: 9 }]]) {
    const answer = await host.action(actionId, options);
    assert.equal(answer.success, false, `${actionId} ${JSON.stringify(options)} was accepted`);
  }
  assert.equal(host.variables.state, 'aucun');

  const wrongKey = await CompanionHost.start({
    config: { host: '127.0.0.1', port: show.port }, secrets: { key: 'pas-la-bonne' },
  });
  t.after(() => wrongKey.stop());
  await wrongKey.waitVariable('connected', true);
  assert.equal((await wrongKey.action('start')).success, false);
  assert.ok(wrongKey.logs.some((line) => line.includes('403')), wrongKey.logs.join('\n'));
  assert.ok(!wrongKey.logs.some((line) => line.includes('pas-la-bonne')), 'the key reached the log');
});

test('the link comes back by itself, also to a server that speaks only the plain protocol', async (t) => {
  const { show, host } = await startBoth();
  t.after(async () => { await host.stop(); await show.stop(); });
  await host.waitVariable('connected', true);

  await show.send('stopserver');
  await host.waitVariable('connected', false);
  await host.waitFeedback('connected', false);
  await show.send('startserver plain');
  await host.waitVariable('connected', true, 10000);
  await show.send('select 1');
  await host.waitVariable('title', 'Keynote');
  await show.send('show green Bienvenue');
  await host.waitVariable('message', 'Bienvenue');
});
