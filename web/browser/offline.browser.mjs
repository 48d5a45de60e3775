// The offline page in a real browser engine, as the program serves it.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { problemsOf, servedBrowser } from './harness.mjs';

const served = servedBrowser();

async function openOffline(query) {
  const context = await served.browser.newContext({ viewport: { width: 1200, height: 820 }, colorScheme: 'dark' });
  const page = await context.newPage();
  const problems = problemsOf(page);
  // The service, back again, as the target of "Try again".
  await page.route((url) => url.hostname === 'morva.test', (route) =>
    route.fulfill({ status: 200, contentType: 'text/html', body: '<title>Focus</title><p>Back</p>' }),
  );
  await page.clock.install({ time: 0 });
  await page.goto(`${served.server.url}/offline.html${query}`);
  await page.locator('main.offline-card').waitFor();
  return { page, context, problems };
}

test('the card names the server and loads the target on "Try again"', async () => {
  const { page, context, problems } = await openOffline(`?to=${encodeURIComponent('https://morva.test:8443/focus?a=1')}`);
  assert.equal(await page.title(), 'Morva is out of reach');
  assert.match(await page.locator('p').textContent(), /^morva\.test:8443 didn't answer\./);
  await page.getByRole('button', { name: 'Try again' }).click();
  await page.waitForURL('https://morva.test:8443/focus?a=1');
  assert.equal(await page.locator('p').textContent(), 'Back');
  assert.deepEqual(problems, []);
  await context.close();
});

test('without a usable target the button stays disabled', async () => {
  for (const query of ['', '?to=', `?to=${encodeURIComponent('javascript:alert(1)')}`, '?to=%2Ffocus']) {
    const { page, context, problems } = await openOffline(query);
    assert.equal(await page.getByRole('button', { name: 'Try again' }).isDisabled(), true, query);
    assert.match(await page.locator('p').textContent(), /^Morva didn't answer\./);
    assert.deepEqual(problems, []);
    await context.close();
  }
});
