// The rooms overview of a relay that follows every show: a real Mosquitto, the real relay, real Chromium.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowser, waitFor } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const binary = process.env.CUEVANE_BINARY || join(here, '../../build/src/host/cuevane');
const dir = mkdtempSync(join(tmpdir(), 'cuevane-salles-'));
let browser;
let broker;
let relay;
let brokerPort;
let relayPort;

const freePort = () => new Promise((resolve) => {
  const server = createServer();
  server.listen(0, '127.0.0.1', () => { const { port } = server.address(); server.close(() => resolve(port)); });
});

async function untilUp(url) {
  for (let i = 0; i < 100; i += 1) {
    try { if ((await fetch(url)).ok) return; } catch { /* not yet */ }
    await new Promise((r) => { setTimeout(r, 100); });
  }
  throw new Error(`${url} never answered`);
}

const publish = (topic, payload) => execFileSync('mosquitto_pub',
  ['-h', '127.0.0.1', '-p', String(brokerPort), '-t', topic, '-r', '-m', payload]);

// A state as a console publishes it, the current timer running since `startedAt`.
const state = (title, speaker, durationMs, startedAt, extra = {}) => JSON.stringify({
  version: 1, utc_now: Date.now(),
  timers: [{ id: 't1', title, speaker, duration_ms: durationMs, warn_yellow_ms: 60000, warn_red_ms: 10000 }],
  current_id: 't1',
  transport: { running: startedAt !== null, started_at: startedAt, remaining_ms: durationMs, elapsed_ms: 0 },
  message: { text: '', color: 'green', visible: false, flash: false },
  auto_advance: false, blackout: false, customization: {}, ...extra,
});

before(async () => {
  brokerPort = await freePort();
  relayPort = await freePort();
  writeFileSync(join(dir, 'mosquitto.conf'), `listener ${brokerPort} 127.0.0.1\nallow_anonymous true\nuser root\n`);
  broker = spawn('mosquitto', ['-c', join(dir, 'mosquitto.conf')], { stdio: 'ignore' });
  // The rooms are published by mosquitto_pub without the shows' keys: the check is off (--no-key), as on a
  // broker whose own access control keeps strangers out.
  relay = spawn(binary, ['--relay', '--broker', `127.0.0.1:${brokerPort}`, '--show', '+', '--no-key', '--port', String(relayPort),
    '--data', join(dir, 'relay')], { stdio: 'ignore' });
  await untilUp(`http://127.0.0.1:${relayPort}/salles`);
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  relay?.kill('SIGTERM');
  broker?.kill('SIGKILL');
  rmSync(dir, { recursive: true, force: true });
});

const tiles = (page) => page.evaluate(() => [...document.querySelectorAll('#rooms .room')].map((r) => ({
  cls: r.className,
  name: r.querySelector('.name').textContent,
  link: r.querySelector('.link').textContent,
  title: r.querySelector('.title').textContent,
  countdown: r.querySelector('.countdown').textContent,
  colour: r.querySelector('.countdown').className,
})));

test('/salles shows every show live, coloured like the viewer, and who went offline', async () => {
  publish('cuevane/salle-a/online', 'true');
  publish('cuevane/salle-a/state', state('Keynote', 'Ana', 30 * 60000, Date.now()));
  publish('cuevane/salle-b/online', 'true');
  publish('cuevane/salle-b/state', state('Atelier', 'Ben', 5 * 60000, null));
  const page = await browser.context.newPage();
  await page.goto(`http://127.0.0.1:${relayPort}/salles`);
  await waitFor(page, () => document.querySelectorAll('#rooms .room').length === 2);
  let list = await tiles(page);
  assert.deepEqual(list.map((t) => [t.name, t.link, t.title]),
    [['salle-a', 'en ligne', 'Keynote'], ['salle-b', 'en ligne', 'Atelier']]);
  assert.match(list[0].countdown, /^(29:5\d|30:00)$/);
  assert.equal(list[0].colour, 'countdown normal');
  assert.equal(list[1].countdown, '05:00');
  // The local countdown moves on between answers.
  const first = list[0].countdown;
  await waitFor(page, (was) => document.querySelector('#rooms .room .countdown').textContent !== was, first, 3000);

  // A change reaches the page at once (the request was held), in the red band; a console gone is said.
  publish('cuevane/salle-b/state', state('Atelier', 'Ben', 8000, Date.now()));
  publish('cuevane/salle-a/online', 'false');
  await waitFor(page, () => {
    const rooms = document.querySelectorAll('#rooms .room');
    return rooms[1].querySelector('.countdown').className === 'countdown danger' && /offline/.test(rooms[0].className);
  });
  list = await tiles(page);
  assert.equal(list[0].link, 'hors ligne');
  // Written only where it changed: the tile nodes stay the same.
  await page.evaluate(() => { window.firstTile = document.querySelector('#rooms .room'); });
  publish('cuevane/salle-a/online', 'true');
  await waitFor(page, () => !/offline/.test(document.querySelector('#rooms .room').className));
  assert.ok(await page.evaluate(() => window.firstTile === document.querySelector('#rooms .room')));
  await page.close();
});
