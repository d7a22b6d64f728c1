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
