// Regenerates libs/url/tests/corpus.json from inputs.json, taking the
// expected results from Node's URL and URLSearchParams.
//
//   node tools/url-corpus/generate.mjs
//
// An input entry is one of:
//   {"input": "...", "base": "..."}          a URL, optionally relative to a base
//   {"form": "..."}                          an application/x-www-form-urlencoded text
//   {"pairs": [["name", "value"], ...]}      pairs to serialise
// A URL entry may carry "note" and "expected" where Node answers differently
// from the URL Standard: "expected" holds the fields (or {"failure": true})
// the standard gives, "note" says why. Node's own answer is then kept under
// "node" for reference, and "result" is the standard's.

import { readFileSync, writeFileSync } from 'node:fs';

const here = new URL('.', import.meta.url);
const inputs = JSON.parse(readFileSync(new URL('inputs.json', here), 'utf8'));
const target = new URL('../../libs/url/tests/corpus.json', here);

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
  'search', 'hash', 'origin'];

function describe(input, base) {
  let url;
  try {
    url = base === undefined ? new URL(input) : new URL(input, base);
  } catch {
    return { failure: true };
  }
  const out = {};
  for (const f of FIELDS) out[f] = url[f];
  return out;
}

function applyExpected(node, expected) {
  if (expected.failure) return { failure: true };
  const base = node.failure ? {} : node;
  const out = { ...base, ...expected };
  delete out.failure;
  for (const f of FIELDS) {
    if (!(f in out)) throw new Error(`expected result lacks ${f}`);
  }
  return out;
}

const corpus = [];
const seen = new Set();
for (const entry of inputs) {
  const key = JSON.stringify([entry.input, entry.base, entry.form, entry.pairs]);
  if (seen.has(key)) throw new Error(`duplicate entry ${key}`);
  seen.add(key);
  if ('form' in entry) {
    // A leading "?" is dropped by the constructor; prefixing one keeps the text as it is.
    const params = new URLSearchParams('?' + entry.form);
    corpus.push({ form: entry.form, pairs: [...params], serialized: params.toString() });
  } else if ('pairs' in entry) {
    corpus.push({ pairs: entry.pairs, serialized: new URLSearchParams(entry.pairs).toString() });
  } else {
    if (entry.base !== undefined && describe(entry.base).failure) throw new Error(`base does not parse: ${entry.base}`);
    const node = describe(entry.input, entry.base);
    const out = { input: entry.input };
    if (entry.base !== undefined) out.base = entry.base;
    if (entry.expected) {
      if (!entry.note) throw new Error(`"expected" without "note" for ${entry.input}`);
      out.result = applyExpected(node, entry.expected);
      if (JSON.stringify(out.result) === JSON.stringify(node)) {
        throw new Error(`noted entry agrees with Node: ${entry.input}`);
      }
      out.note = entry.note;
      out.node = node;
    } else {
      out.result = node;
    }
    corpus.push(out);
  }
}

writeFileSync(target, '[\n' + corpus.map((e) => JSON.stringify(e)).join(',\n') + '\n]\n');
console.log(`wrote ${corpus.length} entries to ${target.pathname}`);
