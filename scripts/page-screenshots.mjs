// Screenshots of the agenda and clock pages at TV and phone sizes, light and dark, on a seeded show.
// Usage: node scripts/page-screenshots.mjs [out-dir]   (after building: needs build/tests/support/viewer_harness)
import { mkdirSync } from 'node:fs';
import { Show, launchBrowser } from '../tests/browser/harness.mjs';

const out = process.argv[2] || 'build/screenshots';
mkdirSync(out, { recursive: true });
const sizes = { tv: { width: 1920, height: 1080 }, phone: { width: 390, height: 844 } };
const pages = {
  agenda: '/agenda', 'agenda-light': '/agenda?theme=light', clock: '/clock?date=1', 'clock-light': '/clock?theme=light', viewer: '/viewer?next=1',
};
const titles = [
  ['Accueil', 'Claire Dubois', 10], ['Ouverture', 'Marc Lefèvre', 15], ['Keynote : la scène de demain', 'Inès Moreau', 40],
  ['Pause café', '', 20], ['Table ronde', 'Paul Garnier, Léa Roux', 45], ['Déjeuner', '', 60], ['Atelier', 'Hugo Petit', 30],
];
const show = await Show.start();
const browser = await launchBrowser();
try {
  for (const [title, speaker, minutes] of titles) await show.send(`add ${title}|${speaker}|${minutes * 60000}`);
  await show.send('planned 09:00');
  await show.send('select 2');
  await show.send('start');
  for (const [sizeName, viewport] of Object.entries(sizes)) {
    for (const [name, path] of Object.entries(pages)) {
      const page = await browser.context.newPage();
      await page.setViewportSize(viewport);
      await page.goto(`${show.url}${path}`);
      await page.waitForTimeout(1500);
      const file = `${out}/${name}-${sizeName}.png`;
      await page.screenshot({ path: file });
      console.log(file);
      await page.close();
    }
  }
} finally {
  await browser.close();
  await show.stop();
}
