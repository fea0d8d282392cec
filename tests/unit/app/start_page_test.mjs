// The start page's hand-over on its own, in a bare JavaScript engine: where it
// sends the window for the queries a deep link gives it, and for any other. Run
// by ctest with Node.js: node start_page_test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';
import vm from 'node:vm';

const html = readFileSync(new URL('../../../app/start-page/index.html', import.meta.url), 'utf8');
const script = html.match(/<script>([\s\S]*?)<\/script>/)[1].replace('@BRINDLEWAX_APP_URL@', 'https://app.brindlewax.com');

// The address the page replaces itself with when it is opened with `search`.
function handOver(search) {
  const replaced = [];
  const window = { location: { search, replace: (to) => replaced.push(to) } };
  vm.runInContext(script, vm.createContext({ window, URLSearchParams }));
  assert.equal(replaced.length, 1);
  return replaced[0];
}

test('goes to the front page without a deep link', () => {
  assert.equal(handOver(''), 'https://app.brindlewax.com');
  assert.equal(handOver('?other=1'), 'https://app.brindlewax.com');
});

test('goes to the page a deep link gives, with its query and fragment', () => {
  assert.equal(handOver('?open=%2Fdocs%2F42%3Ftab%3D2%26x%3Da%2Bb%23c7'), 'https://app.brindlewax.com/docs/42?tab=2&x=a+b#c7');
});

test('never leaves the hosted origin, whatever the query says', () => {
  for (const [search, to] of [
    ['?open=https%3A%2F%2Fevil.test%2F', 'https://app.brindlewax.com'],
    ['?open=%40evil.test%2F', 'https://app.brindlewax.com'],
    ['?open=.evil.test%2F', 'https://app.brindlewax.com'],
    ['?open=%3A8443%2F', 'https://app.brindlewax.com'],
    ['?open=javascript%3Aalert(1)', 'https://app.brindlewax.com'],
    ['?open=', 'https://app.brindlewax.com'],
    ['?open=%2F%2Fevil.test%2F', 'https://app.brindlewax.com//evil.test/'],
  ]) {
    const address = handOver(search);
    assert.equal(address, to, search);
    assert.equal(new URL(address).origin, 'https://app.brindlewax.com', search);
  }
});
