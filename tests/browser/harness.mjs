// Starts the show harness (real controller + real server) and a headless Chromium for the browser tests.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = dirname(fileURLToPath(import.meta.url));
const harnessPath = process.env.CUEVANE_HARNESS || join(here, '../../build/tests/support/viewer_harness');
const chromiumPath = process.env.CUEVANE_CHROMIUM || '/usr/bin/chromium';

export const CHROMIUM_FLAGS = [
  '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync',
];

export class Show {
  static async start() {
    const show = new Show();
    await show.#spawn();
    return show;
  }

  async #spawn() {
    this.process = spawn(harnessPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
    this.waiting = [];
    this.lines = createInterface({ input: this.process.stdout });
    this.lines.on('line', (line) => {
      if (line.startsWith('PORT ')) {
        this.port = Number(line.slice(5));
        this.ready?.();
      } else if (line === 'OK' || line.startsWith('ID ') || line.startsWith('ERR ')) {
        this.waiting.shift()?.(line);
      }
    });
    await new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('harness did not start')), 15000);
      this.ready = () => { clearTimeout(timer); resolve(); };
      this.process.once('exit', (code) => { clearTimeout(timer); reject(new Error(`harness ended (${code})`)); });
    });
  }

  get url() { return `http://127.0.0.1:${this.port}`; }

  // One command; resolves with the harness's answer (an id for "add").
  send(command) {
    return new Promise((resolve, reject) => {
      this.waiting.push((line) => {
        if (line.startsWith('ERR ')) reject(new Error(`${command}: ${line}`));
        else resolve(line.startsWith('ID ') ? line.slice(3) : line);
      });
      this.process.stdin.write(command + '\n');
    });
  }

  async stop() {
    if (this.process.exitCode === null) {
      this.process.stdin.end();
      await new Promise((resolve) => {
        const timer = setTimeout(() => { this.process.kill('SIGKILL'); resolve(); }, 5000);
        this.process.once('exit', () => { clearTimeout(timer); resolve(); });
      });
    }
  }
}

export async function launchBrowser() {
  const profile = mkdtempSync(join(tmpdir(), 'cuevane-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath,
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 720 },
  });
  const close = async () => {
    await context.close();
    rmSync(profile, { recursive: true, force: true });
  };
  return { context, close };
}

// Everything the speaker's screen shows, read in one go.
export async function screen(page) {
  return page.evaluate(() => {
    const el = (id) => document.getElementById(id);
    const style = (id) => getComputedStyle(el(id));
    return {
      countdown: el('timer-display').textContent,
      countdownClass: el('timer-display').className,
      title: el('timer-title').textContent,
      speaker: el('timer-speaker').textContent,
      // The share of the bar the fill covers (it is a full-width fill moved left by the rest).
      fillWidth: `${100 + parseFloat((el('progress-fill').style.transform.match(/translateX\((-?[\d.e-]+)%\)/) || [0, -100])[1])}%`,
      fillClass: el('progress-fill').className,
      message: el('message-container').textContent,
      messageClass: el('message-container').className,
      bodyClass: document.body.className,
      bodyBackground: style('container') && getComputedStyle(document.body).backgroundColor,
      containerDisplay: style('container').display,
      status: el('status-text').textContent,
      dotClass: el('status-dot').className,
      clockDisplay: style('current-time').display,
      timecodeDisplay: style('timecode-display').display,
      timecode: el('timecode-text').textContent,
    };
  });
}

export async function waitFor(page, predicate, arg, timeout = 5000) {
  await page.waitForFunction(predicate, arg, { timeout, polling: 50 });
}

// The same for what the test itself records (frames seen, lines read): returns once `predicate` holds or the
// time is up, and the assertion that follows says which.
export async function until(predicate, timeout = 5000) {
  const end = Date.now() + timeout;
  while (!predicate() && Date.now() < end) await new Promise((r) => { setTimeout(r, 20); });
}
