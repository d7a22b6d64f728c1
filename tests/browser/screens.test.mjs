// The screens for everyone else, in real Chromium on the real server: the agenda page follows the show, the
// clock page is corrected by the server's clock.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Show, launchBrowser, waitFor } from './harness.mjs';

let show;
let browser;

before(async () => {
  browser = await launchBrowser();
});
after(async () => {
  await show?.stop();
  await browser?.close();
});

const items = (page) => page.evaluate(() => [...document.querySelectorAll('#agenda .item')].map((li) => ({
  cls: li.className,
  time: li.querySelector('.time').textContent,
  title: li.querySelector('.title').textContent,
  speaker: li.querySelector('.speaker')?.textContent ?? '',
  countdown: li.querySelector('.countdown')?.textContent ?? null,
})));

test('the agenda lists the rundown and follows the show, notes never shown', async () => {
  show = await Show.start();
  for (let i = 1; i <= 6; i += 1) await show.send(`add Session ${i}|Orateur ${i}|${i * 60000}`);
  await show.send('notes 0 Ne pas montrer au public');
  const page = await browser.context.newPage();
  await page.goto(`${show.url}/agenda`);
  await waitFor(page, () => document.querySelectorAll('#agenda .item').length === 6);
  let list = await items(page);
  assert.deepEqual(list.map((i) => i.title), ['Session 1', 'Session 2', 'Session 3', 'Session 4', 'Session 5', 'Session 6']);
  assert.equal(list[1].speaker, 'Orateur 2');
  // Nothing current yet: the first three are what comes next.
  assert.deepEqual(list.map((i) => i.cls), ['item next', 'item next', 'item next', 'item', 'item', 'item']);
  assert.doesNotMatch(await page.evaluate(() => document.body.textContent), /Ne pas montrer/);

  // The third timer current and running: highlighted with its countdown, the next three prominent, the first
  // two dimmed.
  await show.send('select 2');
  await show.send('start');
  await waitFor(page, () => document.querySelector('#agenda .current .countdown')?.textContent === '02:59');
  list = await items(page);
  assert.deepEqual(list.map((i) => i.cls), ['item done', 'item done', 'item current', 'item next', 'item next', 'item next']);
  // The countdown moves on by itself.
  await waitFor(page, () => document.querySelector('#agenda .current .countdown').textContent === '02:57');
  await show.send('next');
  await waitFor(page, () => document.querySelector('#agenda .current .title')?.textContent === 'Session 4');
  assert.equal((await items(page))[2].cls, 'item done');

  // A planned start: each item's planned time, and the show's end.
  await show.send('planned 09:00');
  await waitFor(page, () => document.querySelector('#agenda .item .time').textContent === '09:00');
  list = await items(page);
  assert.deepEqual(list.map((i) => i.time), ['09:00', '09:01', '09:03', '09:06', '09:10', '09:15']);
  assert.match(await page.evaluate(() => document.getElementById('schedule').textContent), /Fin prévue \d\d:\d\d/);
  // Each row's time keeps its distance from the title, the current (larger) row's too.
  const gaps = await page.evaluate(() => [...document.querySelectorAll('#agenda .item')].map((li) => {
    const time = li.querySelector('.time').getBoundingClientRect();
    return li.querySelector('.texts').getBoundingClientRect().left - (time.left + li.querySelector('.time').scrollWidth);
  }));
  for (const gap of gaps) assert.ok(gap >= 8, `gap ${gap}`);

  // Light theme on request.
  const light = await browser.context.newPage();
  await light.goto(`${show.url}/agenda?theme=light`);
  await waitFor(light, () => document.querySelectorAll('#agenda .item').length === 6);
  assert.equal(await light.evaluate(() => getComputedStyle(document.body).backgroundColor), 'rgb(246, 247, 249)');
  await light.close();
  await page.close();
});

test('the clock shows the server\'s time of day, seconds included', async () => {
  // The server's clock 2 h ahead of the browser's: the clock follows the server.
  await show.send('clock 7200000');
  await show.send('blackout on'); // a push at the moved clock
  const page = await browser.context.newPage();
  await page.goto(`${show.url}/clock?date=1`);
  await waitFor(page, () => Math.abs(window.cuevaneClock.offset() - 7200000) < 2000);
  const shown = await page.evaluate(() => document.getElementById('hours-minutes').textContent +
    document.getElementById('seconds').textContent);
  const expected = new Date(Date.now() + 7200000);
  const pad = (n) => String(n).padStart(2, '0');
  assert.match(shown, /^\d\d:\d\d:\d\d$/);
  const [h, m] = shown.split(':').map(Number);
  assert.ok(h * 60 + m === expected.getHours() * 60 + expected.getMinutes() ||
            h * 60 + m === (expected.getHours() * 60 + expected.getMinutes() + 1439) % 1440,
  `${shown} against ${pad(expected.getHours())}:${pad(expected.getMinutes())}`);
  assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('date')).display), 'block');
  // The seconds move on, once a second.
  const before = await page.evaluate(() => document.getElementById('seconds').textContent);
  await waitFor(page, (b) => document.getElementById('seconds').textContent !== b, before);
  await page.close();
});

test('viewer options: what comes next, and nothing of it without the option', async () => {
  await show.send('clock -7200000');
  await show.send('select 3');
  const page = await browser.context.newPage();
  await page.goto(`${show.url}/viewer?next=1`);
  await waitFor(page, () => document.getElementById('next-line')?.textContent === 'Ensuite : Session 5 — Orateur 5');
  await show.send('select 5');
  await waitFor(page, () => document.getElementById('next-line').className === 'empty');
  const plain = await browser.context.newPage();
  await plain.goto(`${show.url}/viewer`);
  await waitFor(plain, () => document.getElementById('status-text').textContent === 'Connecté');
  assert.equal(await plain.evaluate(() => document.getElementById('next-line') === null &&
    document.getElementById('sound-prompt') === null && document.body.style.transform === ''), true);
  await plain.close();
  await page.close();
});

test('mirror=1 draws the page mirrored', async () => {
  await show.send('pause');
  await show.send('blackout off');
  const shot = async (query) => {
    const page = await browser.context.newPage();
    await page.goto(`${show.url}/viewer${query}`);
    await waitFor(page, () => document.getElementById('status-text').textContent === 'Connecté');
    await page.waitForTimeout(400);  // the fonts and the bar settled
    const png = (await page.screenshot()).toString('base64');
    await page.close();
    return png;
  };
  const normal = await shot('');
  const mirrored = await shot('?mirror=1');
  const page = await browser.context.newPage();
  const mismatch = await page.evaluate(async ([a, b]) => {
    const load = (data) => new Promise((resolve) => { const i = new Image(); i.onload = () => resolve(i); i.src = `data:image/png;base64,${data}`; });
    const [ia, ib] = await Promise.all([load(a), load(b)]);
    const pixels = (img) => {
      const c = document.createElement('canvas');
      c.width = img.width; c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, img.width, img.height).data;
    };
    const pa = pixels(ia), pb = pixels(ib), w = ia.width, h = ia.height;
    let differ = 0, lit = 0;
    for (let y = 0; y < h; y += 2) {
      for (let x = 0; x < w; x += 2) {
        const i = (y * w + x) * 4, j = (y * w + (w - 1 - x)) * 4;
        if (pa[i] + pa[i + 1] + pa[i + 2] > 150) lit += 1;
        if (Math.abs(pa[i] - pb[j]) + Math.abs(pa[i + 1] - pb[j + 1]) + Math.abs(pa[i + 2] - pb[j + 2]) > 90) differ += 1;
      }
    }
    return { differ, lit };
  }, [normal, mirrored]);
  assert.ok(mismatch.lit > 1000, `something drawn: ${JSON.stringify(mismatch)}`);
  assert.ok(mismatch.differ < mismatch.lit * 0.05, `${mismatch.differ} of ${mismatch.lit} lit pixels differ`);
  await page.close();
});

test('sound=1 chimes at the thresholds only after a tap', async () => {
  await show.send('add Bip||4000|3000|2000');
  await show.send('select 6');
  const open = async () => {
    const page = await browser.context.newPage();
    await page.addInitScript(() => {
      window.__sound = { contexts: 0, started: 0 };
      const Real = window.AudioContext;
      window.AudioContext = function AudioContext() {
        window.__sound.contexts += 1;
        const context = new Real();
        const create = context.createOscillator.bind(context);
        context.createOscillator = () => {
          const o = create();
          const start = o.start.bind(o);
          o.start = (...a) => { window.__sound.started += 1; return start(...a); };
          return o;
        };
        return context;
      };
    });
    await page.goto(`${show.url}/viewer?sound=1`);
    await waitFor(page, () => document.getElementById('status-text').textContent === 'Connecté');
    return page;
  };
  const silent = await open();
  assert.equal(await silent.evaluate(() => document.getElementById('sound-prompt').textContent), 'Touchez pour activer le son');
  const tapped = await open();
  await tapped.click('#sound-prompt');
  assert.equal(await tapped.evaluate(() => document.getElementById('sound-prompt')), null);
  await show.send('start');
  // Orange after 1 s (one tone), red after 2 s (two), zero after 4 s (three).
  await waitFor(tapped, () => window.__sound.started >= 6, undefined, 8000);
  assert.equal(await silent.evaluate(() => window.__sound.contexts + window.__sound.started), 0);
  await silent.close();
  await tapped.close();
});

// A long message never pushes the countdown off the screen: on a TV, a laptop and a phone held upright the
// countdown stays whole in view and the message fits its room (cut with an ellipsis only at its floor).
test('a long message shrinks to fit and the countdown keeps its room', async () => {
  await show?.stop();
  show = await Show.start();
  await show.send('add Keynote|Ana|600000');
  await show.send('select 0');
  await show.send('start');
  const long = 'Merci de conclure : la salle suivante attend, les micros passent en régie. '.repeat(5);
  await show.send(`show orange ${long.trim()}`);
  for (const [width, height] of [[1920, 1080], [1280, 720], [390, 844]]) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    await page.goto(`${show.url}/viewer`);
    await waitFor(page, () => document.getElementById('message-container').className.includes('visible'));
    const box = await page.evaluate(() => {
      const rect = (id) => document.getElementById(id).getBoundingClientRect();
      const message = document.getElementById('message-container');
      return {
        countdown: rect('timer-display'),
        title: rect('timer-title'),
        fits: message.scrollHeight <= message.clientHeight + 1,
        text: message.textContent,
        innerHeight: window.innerHeight,
      };
    });
    assert.ok(box.countdown.top >= 0 && box.countdown.bottom <= box.innerHeight, `${width}x${height}: ${JSON.stringify(box.countdown)}`);
    assert.ok(box.title.top >= 0, `${width}x${height}: the title stays`);
    assert.ok(box.fits, `${width}x${height}: the message fits its room`);
    assert.ok(box.text === long.trim() || box.text.endsWith('…'), `${width}x${height}: ${box.text.length} characters`);
    await page.close();
  }
});

// A long rundown on the agenda: the current row and the next ones stay on the screen.
test('the agenda keeps the current timer in view', async () => {
  await show?.stop();
  show = await Show.start();
  for (let i = 1; i <= 10; i += 1) await show.send(`add Session ${i}|Orateur ${i}|${i * 60000}`);
  await show.send('select 8');
  await show.send('start');
  for (const [width, height] of [[1280, 720], [1920, 1080]]) {
    const page = await browser.context.newPage();
    await page.setViewportSize({ width, height });
    await page.goto(`${show.url}/agenda`);
    await waitFor(page, () => document.querySelector('#agenda .current .title')?.textContent === 'Session 9');
    const inView = (selector) => page.evaluate((s) => {
      const r = document.querySelector(s).getBoundingClientRect();
      return r.top >= document.getElementById('header').getBoundingClientRect().bottom - 1 && r.bottom <= window.innerHeight;
    }, selector);
    await waitFor(page, () => {
      const r = document.querySelector('#agenda .current').getBoundingClientRect();
      return r.bottom <= window.innerHeight;
    });
    assert.ok(await inView('#agenda .current'), `${width}x${height}: the current row`);
    assert.ok(await inView('#agenda .item.next'), `${width}x${height}: the next row`);
    await page.close();
  }
});

// Past zero on a phone held upright: "+12:34" and "+123:45" stay whole on the screen, message or not.
test('the overtime countdown fits a phone held upright', async () => {
  await show?.stop();
  show = await Show.start();
  await show.send('add Keynote|Ana|60000');
  await show.send('overtime on');
  await show.send('select 0');
  await show.send('start');
  const page = await browser.context.newPage();
  await page.setViewportSize({ width: 390, height: 844 });
  await page.goto(`${show.url}/viewer`);
  const whole = () => page.evaluate(() => {
    const r = document.getElementById('timer-display').getBoundingClientRect();
    return { text: document.getElementById('timer-display').textContent, left: r.left, right: r.right, width: window.innerWidth };
  });
  for (const [takenMs, pattern] of [[814000, /^\+12:3\d$/], [6600000, /^\+12\d:\d\d$/]]) {
    await show.send(`subtract ${takenMs}`);
    await waitFor(page, (p) => new RegExp(p).test(document.getElementById('timer-display').textContent), pattern.source);
    for (const message of [false, true]) {
      if (message) await show.send('show red Concluez');
      await waitFor(page, (m) => document.getElementById('message-container').className.includes('visible') === m, message);
      await page.waitForTimeout(400);  // the size's transition
      const box = await whole();
      assert.ok(box.left >= 0 && box.right <= box.width, `${box.text}${message ? ' with a message' : ''}: ${JSON.stringify(box)}`);
    }
    await show.send('hide');
  }
  await page.close();
});

// A timer waiting for its fixed start is on time, as the console says, not early by the wait.
test('the agenda counts a wait for a fixed start as the console does', async () => {
  await show?.stop();
  show = await Show.start();
  await show.send('add Accueil|Marie|600000');
  await show.send('add Pause café||300000');
  const at = new Date(Date.now() + 4 * 60000);
  const hhmm = `${String(at.getHours()).padStart(2, '0')}:${String(at.getMinutes()).padStart(2, '0')}`;
  await show.send(`fixed 1 ${hhmm}`);
  await show.send('autoadvance on');
  await show.send('select 0');
  await show.send('start');
  await show.send('next');
  const page = await browser.context.newPage();
  await page.goto(`${show.url}/agenda`);
  await waitFor(page, () => document.querySelector('#agenda .current .title')?.textContent === 'Pause café');
  await waitFor(page, () => document.getElementById('schedule').textContent !== '');
  assert.match(await page.evaluate(() => document.getElementById('schedule').textContent), /^À l'heure/);
  await page.close();
});
