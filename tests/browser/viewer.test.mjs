import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Show, launchBrowser, screen, until, waitFor } from './harness.mjs';

let show;
let browser;

before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
});

async function freshShow() {
  if (show) await show.stop();
  show = await Show.start();
  return show;
}

async function openViewer(query = '', setup) {
  const page = await browser.context.newPage();
  if (setup) await setup(page);
  await page.goto(`${show.url}/viewer${query}`);
  await waitFor(page, () => document.getElementById('status-text').textContent === 'Connecté');
  return page;
}

const countdownIs = (text) => (t) => document.getElementById('timer-display').textContent === t;

test('countdown text and colours at the thresholds', async () => {
  await freshShow();
  await show.send('add Ouverture|Anne|330000|60000|15000');
  await show.send('add Jaune|Bob|60000|60000|15000');
  await show.send('add Rouge||15000|60000|15000');
  const page = await openViewer();
  const cases = [
    [0, '05:30', 'normal', ''],
    [1, '01:00', 'warning', 'warning'],
    [2, '00:15', 'danger', 'danger'],
  ];
  for (const [position, text, colour, fill] of cases) {
    await show.send(`select ${position}`);
    await waitFor(page, countdownIs(text), text);
    const s = await screen(page);
    assert.equal(s.countdownClass, colour, `${text} colour`);
    assert.equal(s.fillClass, fill, `${text} bar`);
  }
  // At zero: finished, bar full and green.
  await show.send('subtract 15000');
  await show.send('autoadvance on'); // pushes the paused change
  await waitFor(page, countdownIs('00:00'), '00:00');
  const zero = await screen(page);
  assert.equal(zero.countdownClass, 'finished');
  assert.equal(zero.fillClass, '');
  assert.equal(zero.fillWidth, '100%');
  assert.equal(zero.title, 'Rouge');
  assert.equal(zero.timecode, '00:00:00:00');
  await page.close();
});

test('no current timer, and markup in a title stays text', async () => {
  await freshShow();
  const page = await openViewer();
  await show.send('add <b>Gras</b> & <script>x()</script>|<i>Moi</i>|60000');
  await show.send('select 0');
  await waitFor(page, () => document.getElementById('timer-title').textContent.includes('Gras'));
  const s = await screen(page);
  assert.equal(s.title, '<b>Gras</b> & <script>x()</script>');
  assert.equal(s.speaker, '<i>Moi</i>');
  assert.equal(await page.locator('#timer-title b, #timer-speaker i').count(), 0);
  await show.send('clear');
  await waitFor(page, () => document.getElementById('timer-display').textContent === '--:--');
  assert.equal((await screen(page)).title, 'Aucun timer sélectionné');
  await page.close();
});

test('a running timer counts down, survives a server restart and reconnects', async () => {
  await freshShow();
  await show.send('add Plénière|Zoé|60000');
  await show.send('select 0');
  const page = await openViewer();
  await show.send('start');
  await waitFor(page, countdownIs('00:59'), '00:59');
  await show.send('stopserver');
  await waitFor(page, () => document.getElementById('status-text').textContent === 'Reconnexion...');
  assert.equal((await screen(page)).dotClass, '');
  // Still counting while disconnected.
  await waitFor(page, countdownIs('00:57'), '00:57', 4000);
  await show.send('startserver');
  await waitFor(page, () => document.getElementById('status-text').textContent === 'Connecté', undefined, 5000);
  const s = await screen(page);
  assert.equal(s.dotClass, 'connected');
  assert.match(s.countdown, /^00:5[4-7]$/);
  await page.close();
});

test('message, compact layout, flash and hide', async () => {
  await freshShow();
  await show.send('add Atelier||300000');
  await show.send('select 0');
  const page = await openViewer();
  await show.send('show red Plus que 5 minutes');
  await waitFor(page, () => document.getElementById('message-container').className.includes('visible'));
  let s = await screen(page);
  assert.equal(s.message, 'Plus que 5 minutes');
  assert.deepEqual(s.messageClass.split(' ').sort(), ['red', 'visible']);
  assert.match(s.countdownClass, /\bcompact\b/);
  assert.equal(await page.locator('.compact').count(), 5);

  await show.send('flash');
  await waitFor(page, () => document.getElementById('message-container').className.includes('flash'));
  await waitFor(page, () => !document.getElementById('message-container').className.includes('flash'), undefined, 2500);

  await show.send('hide');
  await waitFor(page, () => document.getElementById('message-container').className === '');
  assert.equal(await page.locator('.compact').count(), 0);

  // A visible message with empty text is not shown.
  await show.send('show green ');
  await show.send('blackout off');
  await page.waitForTimeout(300);
  assert.equal((await screen(page)).messageClass, '');
  await page.close();
});

test('blackout, also on a transparent page', async () => {
  await freshShow();
  await show.send('add Concert||60000');
  await show.send('select 0');
  for (const query of ['', '?bg=transparent']) {
    const page = await openViewer(query);
    await show.send('blackout on');
    await waitFor(page, () => document.body.className.includes('blackout'));
    const s = await screen(page);
    assert.equal(s.bodyBackground, 'rgb(0, 0, 0)');
    assert.equal(s.containerDisplay, 'none');
    assert.equal(s.status, 'Connecté');
    // A black screen is black: not even the connection badge.
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('connection-status')).display), 'none');
    await show.send('blackout off');
    await waitFor(page, () => !document.body.className.includes('blackout'));
    if (query) assert.equal((await screen(page)).bodyBackground, 'rgba(0, 0, 0, 0)');
    await page.close();
  }
});

test('address parameters', async () => {
  await freshShow();
  await show.send('add Conférence|Ana|60000');
  await show.send('select 0');
  await show.send('show green Bonjour');
  const cases = [
    ['?only=timer', 'only-timer', 'none'],
    ['?scale=1.5', '', 'matrix(1.5, 0, 0, 1.5, 0, 0)'],
    ['?scale=0', '', 'none'],
    ['?scale=abc', '', 'none'],
  ];
  for (const [query, bodyClass, transform] of cases) {
    const page = await openViewer(query);
    await waitFor(page, () => document.getElementById('timer-title').textContent === 'Conférence');
    const found = await page.evaluate(() => ({
      bodyClass: document.body.className,
      transform: getComputedStyle(document.body).transform,
      infoDisplay: getComputedStyle(document.getElementById('timer-info')).display,
      messageDisplay: getComputedStyle(document.getElementById('message-container')).display,
      compact: document.getElementById('timer-display').className.includes('compact'),
    }));
    assert.equal(found.bodyClass, bodyClass, query);
    if (query === '?only=timer') {
      assert.equal(found.infoDisplay, 'none');
      assert.equal(found.messageDisplay, 'none');
      assert.ok(found.compact, 'the countdown still becomes compact');
    } else {
      assert.equal(found.transform, transform, query);
    }
    await page.close();
  }
});

test('the countdown follows the server clock, not a wrong device clock', async () => {
  await freshShow();
  await show.send('add Débat||60000');
  await show.send('select 0');
  await show.send('start');
  // The device is 7 minutes behind; the server's state says 10 s have run.
  await show.send('clock 10000');
  await show.send('autoadvance on');
  const page = await openViewer('', async (p) => {
    await p.clock.install({ time: Date.now() - 7 * 60 * 1000 });
    await p.clock.resume();
  });
  await waitFor(page, () => /^00:(4[6-9]|50)$/.test(document.getElementById('timer-display').textContent));
  await page.close();
});

test('a change of current timer is drawn after a short pause, newest state winning', async () => {
  await freshShow();
  await show.send('add Un||60000');
  await show.send('add Deux||120000');
  await show.send('add Trois||180000');
  await show.send('select 0');
  const page = await openViewer();
  await waitFor(page, countdownIs('01:00'), '01:00');
  await show.send('select 1');
  await show.send('select 2');
  await waitFor(page, countdownIs('03:00'), '03:00');
  await page.waitForTimeout(400);
  const s = await screen(page);
  assert.equal(s.title, 'Trois');
  assert.equal(s.countdown, '03:00');
  await page.close();
});

test('customization: logo, background, clock and timecode lines', async () => {
  await freshShow();
  await show.send('add Logo||90500');
  await show.send('select 0');
  const page = await openViewer();
  await show.send('custom {"logo_url":"/hosted_images/none.png","logo_position":"bottom-right","logo_scale":2,' +
    '"background_url":"/hosted_images/bg.png","show_current_time":true,"show_timecode":true}');
  await waitFor(page, () => document.getElementById('logo').className.includes('visible'));
  const logo = await page.evaluate(() => {
    const l = document.getElementById('logo');
    return { cls: l.className, src: l.getAttribute('src'), transform: l.style.transform,
      bg: document.getElementById('background-image').className };
  });
  assert.deepEqual(logo.cls.split(' ').sort(), ['bottom-right', 'visible']);
  assert.equal(logo.src, '/hosted_images/none.png');
  assert.equal(logo.transform, 'scale(2)');
  assert.equal(logo.bg, 'visible');
  const s = await screen(page);
  assert.equal(s.clockDisplay, 'block');
  assert.equal(s.timecodeDisplay, 'block');
  assert.equal(s.timecode, '00:01:30:50');
  assert.match(await page.locator('#current-time-text').textContent(), /^\d\d:\d\d:\d\d$/);
  await show.send('custom {}');
  await waitFor(page, () => getComputedStyle(document.getElementById('logo')).display === 'none');
  await page.close();
});

test('the progress bar slides between seconds', async () => {
  await freshShow();
  await show.send('add Court||20000');
  await show.send('select 0');
  const page = await openViewer();
  await show.send('start');
  await waitFor(page, countdownIs('00:19'), '00:19');
  // The bar's drawn width, sampled on animation frames over a second: it moves at every frame, not once.
  const widths = await page.evaluate(() => new Promise((resolve) => {
    const seen = [];
    const started = performance.now();
    const bar = document.getElementById('progress-bar').getBoundingClientRect();
    const sample = () => {
      seen.push(document.getElementById('progress-fill').getBoundingClientRect().right - bar.left);
      if (performance.now() - started < 1000) requestAnimationFrame(sample);
      else resolve(seen);
    };
    requestAnimationFrame(sample);
  }));
  const distinct = new Set(widths.map((w) => w.toFixed(1)));
  assert.ok(distinct.size >= 10, `only ${distinct.size} positions in a second: ${[...distinct].join(' ')}`);
  for (let i = 1; i < widths.length; i++) assert.ok(widths[i] >= widths[i - 1] - 0.01, 'the bar never goes back');
  // About 5 % of the bar a second for a 20 s timer.
  const track = await page.evaluate(() => document.getElementById('progress-bar').getBoundingClientRect().width);
  const moved = (widths[widths.length - 1] - widths[0]) / track;
  assert.ok(moved > 0.03 && moved < 0.07, `moved ${moved}`);
  await page.close();
});

test('nothing is written to the page between seconds', async () => {
  await freshShow();
  await show.send('add Calme||600000');
  await show.send('select 0');
  const page = await openViewer();
  await show.send('start');
  await waitFor(page, countdownIs('09:59'), '09:59');
  const writes = await page.evaluate(() => new Promise((resolve) => {
    const seen = [];
    const observer = new MutationObserver((records) => {
      for (const r of records) seen.push(r.target.id || (r.target.parentNode && r.target.parentNode.id) || r.type);
    });
    observer.observe(document.getElementById('container'), { subtree: true, childList: true, characterData: true, attributes: true });
    setTimeout(() => { observer.disconnect(); resolve(seen); }, 3000);
  }));
  // About three seconds go by: the countdown text and the bar change once a second, nothing else.
  assert.ok(writes.length <= 4 * 2 + 2, `writes: ${writes.join(', ')}`);
  assert.ok(writes.length >= 4, `the countdown must still move: ${writes.join(', ')}`);
  await show.send('pause');
  await page.waitForTimeout(300);
  const pausedWrites = await page.evaluate(() => new Promise((resolve) => {
    let n = 0;
    const observer = new MutationObserver((records) => { n += records.length; });
    observer.observe(document.getElementById('container'), { subtree: true, childList: true, characterData: true, attributes: true });
    setTimeout(() => { observer.disconnect(); resolve(n); }, 2000);
  }));
  assert.equal(pausedWrites, 0);
  await page.close();
});

after(async () => {
  await show?.stop();
});

test('past zero the countdown counts up only while overtime is counted', async () => {
  await freshShow();
  await show.send('add Court||2000|1000|500');
  await show.send('select 0');
  await show.send('start');
  const page = await openViewer();
  await show.send('clock 5000');
  await show.send('autoadvance on'); // a push at the moved clock: three seconds past zero
  // The page's own countdown reaches "00:00" too (under a second left, not yet finished): wait for the push.
  await waitFor(page, () => document.getElementById('timer-display').className === 'finished');
  assert.equal((await screen(page)).countdown, '00:00');
  assert.equal((await screen(page)).countdownClass, 'finished');
  await show.send('overtime on');
  await waitFor(page, () => /^\+00:0[3-5]$/.test(document.getElementById('timer-display').textContent));
  const over = await screen(page);
  assert.equal(over.countdownClass, 'finished');
  assert.equal(over.fillWidth, '100%');
  assert.equal(over.fillClass, 'danger'); // a full bar under "+00:04" is red, not green
  // It keeps counting on its own between messages.
  const first = over.countdown;
  await waitFor(page, (f) => document.getElementById('timer-display').textContent !== f, first, 3000);
  await show.send('overtime off');
  await waitFor(page, countdownIs('00:00'), '00:00');
  await page.close();
});

test('a fixed-start timer reached early by auto-advance waits for its time, counting down to it', async () => {
  await freshShow();
  await show.send('add Accueil||1000');
  await show.send('add Keynote|Inès|600000');
  // A fixed start two to three minutes from now, on the minute.
  const at = new Date(Date.now() + 150000);
  const hhmm = `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
  await show.send(`fixed 1 ${hhmm}`);
  await show.send('autoadvance on');
  await show.send('select 0');
  await show.send('start');
  const page = await openViewer();
  await waitFor(page, () => document.getElementById('timer-display').className === 'waiting', undefined, 5000);
  const s = await screen(page);
  assert.equal(s.title, 'Keynote');
  assert.equal(s.speaker, `Inès · début à ${hhmm}`);
  const wait = s.countdown;
  const [m, sec] = wait.split(':').map(Number);
  assert.ok(m * 60 + sec > 60 && m * 60 + sec <= 180, wait);
  await waitFor(page, (w) => document.getElementById('timer-display').textContent !== w, wait, 3000);
  const status = JSON.parse(await (await fetch(`${show.url}/api/status`)).text());
  assert.equal(status.transport.running, false);
  assert.equal(typeof status.starts_at, 'number');
  await page.close();
});

// Our pages ask for the compact protocol: one full state, then small patches; the page shows every change.
// Served by a server that does not offer it, the page falls back to whole states and works the same.
test('the compact protocol: a full state, then small patches; whole states from a server without it', async () => {
  await freshShow();
  for (let i = 0; i < 100; i++) await show.send(`add Session ${i}|Orateur ${i}|600000`);
  await show.send('notes 0 Prévoir un micro HF et deux bouteilles d eau pour le panel');
  await show.send('select 0');
  const frames = [];
  const page = await browser.context.newPage();
  page.on('websocket', (ws) => ws.on('framereceived', (f) => frames.push(String(f.payload))));
  await page.goto(`${show.url}/viewer`);
  await waitFor(page, () => document.getElementById('timer-title').textContent === 'Session 0');
  const first = JSON.parse(frames[0]);
  assert.equal(first.type, 'state');
  assert.equal(typeof first.seq, 'number');
  await show.send('show red Plus que 5 minutes');
  await waitFor(page, () => document.getElementById('message-container').textContent === 'Plus que 5 minutes');
  await show.send('start');
  await waitFor(page, () => /^09:5\d$/.test(document.getElementById('timer-display').textContent));
  const patches = frames.slice(1).map((f) => JSON.parse(f));
  assert.ok(patches.length >= 2);
  for (const p of patches) {
    assert.equal(p.type, 'patch');
    assert.ok(JSON.stringify(p).length < 300, JSON.stringify(p));
  }
  assert.equal(patches[1].seq, patches[0].seq + 1);
  // A row edited, then the next timer: the page has the new title from the patch's rows.
  await show.send('select 1');
  await waitFor(page, () => document.getElementById('timer-title').textContent === 'Session 1');
  await page.close();

  await show.send('stopserver');
  await show.send('startserver plain');
  const plain = await browser.context.newPage();
  const plainFrames = [];
  plain.on('websocket', (ws) => ws.on('framereceived', (f) => plainFrames.push(String(f.payload))));
  await plain.goto(`${show.url}/viewer`);
  await waitFor(plain, () => document.getElementById('timer-title').textContent === 'Session 1', undefined, 10000);
  await show.send('show green Bravo');
  await waitFor(plain, () => document.getElementById('message-container').textContent === 'Bravo');
  assert.ok(plainFrames.every((f) => JSON.parse(f).type === 'state' && JSON.parse(f).seq === undefined));
  await plain.close();
});

// A patch out of sequence (as after a lost message): the page asks for a full state once and goes on from it.
test('the compact protocol: a gap asks for a full state', async () => {
  await freshShow();
  await show.send('add Accueil|Claire|600000');
  await show.send('select 0');
  const page = await browser.context.newPage();
  await page.addInitScript(() => {
    const Native = window.WebSocket;
    window.sockets = [];
    window.WebSocket = function (url, protocols) {
      const ws = new Native(url, protocols);
      window.sockets.push(ws);
      return ws;
    };
  });
  const sent = [], received = [];
  page.on('websocket', (ws) => {
    ws.on('framesent', (f) => sent.push(String(f.payload)));
    ws.on('framereceived', (f) => received.push(JSON.parse(String(f.payload))));
  });
  await page.goto(`${show.url}/viewer`);
  await waitFor(page, () => document.getElementById('timer-title').textContent === 'Accueil');
  await page.evaluate(() => {
    const ws = window.sockets[window.sockets.length - 1];
    const gap = { type: 'patch', seq: 1e9, data: { message: { text: 'Perdu', color: 'red', visible: true, flash: false } } };
    ws.onmessage(new MessageEvent('message', { data: JSON.stringify(gap) }));
  });
  const asked = () => sent.filter((f) => f === '{"type":"resync"}').length;
  await until(() => asked() > 0);
  assert.equal(asked(), 1);
  const states = () => received.filter((m) => m.type === 'state').length;
  await until(() => states() >= 2);
  assert.equal(states(), 2);
  await show.send('show green Bravo');
  await waitFor(page, () => document.getElementById('message-container').textContent === 'Bravo');
  assert.equal(asked(), 1);
  await page.close();
});

test('with ?alt= a page moves to the standby within 1.5 s of its own server going away, and keeps cuevane.v2', async () => {
  await freshShow();
  const standby = await Show.start();
  try {
    await show.send('add Principal|A|600000');
    await show.send('select 0');
    await standby.send('add Secours|B|600000');
    await standby.send('select 0');
    const pages = {};
    const frames = [];
    for (const path of ['viewer', 'agenda']) {
      pages[path] = await browser.context.newPage();
      if (path === 'viewer') {
        pages[path].on('websocket', (ws) => {
          if (ws.url().includes(String(standby.port))) ws.on('framereceived', (f) => frames.push(String(f.payload)));
        });
      }
      await pages[path].goto(`${show.url}/${path}?alt=127.0.0.1:${standby.port},javascript:alert(1)`);
    }
    const title = { viewer: () => document.getElementById('timer-title').textContent, agenda: () => document.body.textContent };
    await waitFor(pages.viewer, () => document.getElementById('timer-title').textContent === 'Principal');
    await waitFor(pages.agenda, () => /Principal/.test(document.body.textContent));
    const cut = Date.now();
    await show.send('stopserver');
    await waitFor(pages.viewer, () => document.getElementById('timer-title').textContent === 'Secours', undefined, 10000);
    const moved = Date.now() - cut;
    assert.ok(moved < 1500, `moved after ${moved} ms`);
    // The standby speaks the compact protocol, and so does the page there: a change comes as a patch.
    await standby.send('show green Relais');
    await waitFor(pages.viewer, () => document.getElementById('message-container').textContent === 'Relais');
    assert.ok(frames.length > 0 && frames.every((f) => typeof JSON.parse(f).seq === 'number'), frames.join('\n'));
    assert.ok(frames.some((f) => JSON.parse(f).type === 'patch'));
    await waitFor(pages.agenda, () => /Secours/.test(document.body.textContent), undefined, 10000);
    // It stays on the standby while the standby serves, even once the first server is back.
    await show.send('startserver');
    await new Promise((r) => { setTimeout(r, 1500); });
    assert.equal(await pages.viewer.evaluate(title.viewer), 'Secours');
    for (const page of Object.values(pages)) await page.close();
  } finally {
    await standby.stop();
  }
});
