// CPU use of a page in Chromium while a timer counts down for 30 s: script, layout, style and paint time per
// second from the DevTools protocol's Performance metrics.
// Usage: node bench/viewer_cpu.mjs [seconds] [path]   (after building: needs build/tests/support/viewer_harness)
//   path: /viewer (default), /viewer?next=1&sound=1, /agenda, /clock?date=1, ...
import { Show, launchBrowser } from '../tests/browser/harness.mjs';

const seconds = Number(process.argv[2] || 30);
const path = process.argv[3] || '/viewer';
const show = await Show.start();
const browser = await launchBrowser();
try {
  for (let i = 0; i < 20; i += 1) await show.send(`add Séance ${i + 1}|Orateur ${i + 1}|${(i + 1) * 600000}`);
  await show.send('planned 09:00');
  await show.send('select 0');
  await show.send('start');
  const page = await browser.context.newPage();
  await page.goto(`${show.url}${path}`);
  await page.waitForTimeout(1500);
  const cdp = await browser.context.newCDPSession(page);
  await cdp.send('Performance.enable', { timeDomain: 'timeTicks' });
  const read = async () => Object.fromEntries((await cdp.send('Performance.getMetrics')).metrics.map((m) => [m.name, m.value]));
  const a = await read();
  await page.waitForTimeout(seconds * 1000);
  const b = await read();
  const wall = b.Timestamp - a.Timestamp;
  const per = (name) => ((b[name] - a[name]) / wall) * 100;
  const total = per('ScriptDuration') + per('LayoutDuration') + per('RecalcStyleDuration');
  console.log(`${path}: over ${wall.toFixed(1)} s of a running countdown (share of one core):`);
  console.log(`  script        ${per('ScriptDuration').toFixed(3)} %`);
  console.log(`  layout        ${per('LayoutDuration').toFixed(3)} %`);
  console.log(`  style         ${per('RecalcStyleDuration').toFixed(3)} %`);
  console.log(`  all tasks     ${per('TaskDuration').toFixed(3)} %`);
  console.log(`  script+layout+style ${total.toFixed(3)} %`);
  console.log(`  layouts ${b.LayoutCount - a.LayoutCount}, style recalcs ${b.RecalcStyleCount - a.RecalcStyleCount}`);
} finally {
  await browser.close();
  await show.stop();
}
