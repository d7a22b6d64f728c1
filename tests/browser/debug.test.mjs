import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { Show, launchBrowser } from './harness.mjs';

let show;
let browser;
before(async () => {
  show = await Show.start();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  await show?.stop();
});

test('the diagnostic page tests the WebSocket by itself after a second', async () => {
  await show.send('add Essai||60000');
  const page = await browser.context.newPage();
  await page.goto(`${show.url}/debug`);
  assert.equal(await page.title(), 'Cuevane - Debug');
  assert.equal(await page.locator('#page-protocol').textContent(), 'http:');
  assert.equal(await page.locator('#ws-url').textContent(), `ws://127.0.0.1:${show.port}/ws`);
  await page.waitForFunction(() => document.getElementById('log').children.length >= 3, null, { timeout: 5000 });
  const entries = await page.locator('#log .entry').allTextContents();
  // Newest first.
  assert.match(entries[2], /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z - 🔌 Tentative de connexion WebSocket\.\.\.$/);
  assert.match(entries[1], / - ✅ WebSocket connecté !$/);
  assert.match(entries[0], / - 📨 Message reçu: \{"type":"state","data":\{"version":1,/);
  assert.equal(entries[0].split('Message reçu: ')[1].length, 100, 'the first 100 characters of the message');
  assert.equal(await page.locator('#ws-status').textContent(), '✅ Connecté');

  await show.send('stopserver');
  await page.waitForFunction(() => document.getElementById('ws-status').textContent === '🔴 Déconnecté', null, { timeout: 5000 });
  assert.match((await page.locator('#log .entry').first().textContent()), / - 🔴 Déconnecté - Code: \d+, Reason: /);
  await show.send('startserver');
  await page.close();
});
