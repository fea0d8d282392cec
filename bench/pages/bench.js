// Shared by the benchmark pages. A page runs either in the shell (the bridge
// object exists) or in the floor program, whose bare handler answers on
// "echo://localhost/". Results go to the driver's loopback server, named in the
// page address as ?report=URL.
const params = new URLSearchParams(location.search);
const internals = window.__BRIDGE_INTERNALS__;
const inShell = !!internals;
const floorBase = 'echo://localhost/';

// A text body makes a simple cross-origin request: no preflight.
function report(result) {
  result.runner = inShell ? 'shell' : 'floor';
  return fetch(params.get('report'), { method: 'POST', body: JSON.stringify(result) });
}

// Lets the driver take the program's CPU times at this point; the page waits
// until it has.
function mark(name) {
  const url = new URL(params.get('report'));
  url.pathname = '/mark';
  url.search = '?name=' + encodeURIComponent(name);
  return fetch(url, { method: 'POST' });
}

function run(main) {
  window.addEventListener('load', () => {
    main().then(report, (e) => report({ error: String((e && e.stack) || e) }));
  });
}

function check(condition, what) {
  if (!condition) throw new Error('wrong answer: ' + what);
}
