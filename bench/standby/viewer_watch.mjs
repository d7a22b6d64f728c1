// A viewer page in Chromium that says on its standard output, with the system's monotonic clock in
// nanoseconds, when the text of one of its elements (the title unless told) changes and when its
// WebSocket closes:
//   TITLE <ns> <text>     CLOSED <ns>
// It ends when its standard input does. Usage: node bench/standby/viewer_watch.mjs URL [ELEMENT-ID]
import { launchBrowser } from '../../tests/browser/harness.mjs';

const now = () => process.hrtime.bigint();
const browser = await launchBrowser();
const page = await browser.context.newPage();
page.on('websocket', (ws) => ws.on('close', () => console.log(`CLOSED ${now()}`)));
await page.exposeFunction('reportTitle', (text) => console.log(`TITLE ${now()} ${text}`));
await page.goto(process.argv[2]);
await page.evaluate((id) => {
  const title = document.getElementById(id);
  let last = null;
  const say = () => {
    if (title.textContent === last) return;
    last = title.textContent;
    window.reportTitle(last);
  };
  new MutationObserver(say).observe(title, { childList: true, characterData: true, subtree: true });
  say();
}, process.argv[3] || 'timer-title');
process.stdin.resume();
process.stdin.on('end', async () => {
  await browser.close();
  process.exit(0);
});
