// The extension's TextMate grammar through vscode-textmate and
// vscode-oniguruma (the engine and regular expressions VS Code uses), on the
// example site's files: the scopes of one line of each kind. First the
// manifest's contributions are checked against the files they name.
import fs from 'node:fs';
import path from 'node:path';
import {createRequire} from 'node:module';
import {fileURLToPath} from 'node:url';

const require = createRequire(import.meta.url);
const tm = require('vscode-textmate');
const onig = require('vscode-oniguruma');

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
const extension = path.join(root, 'editors/vscode');
const site = path.join(root, 'examples/site');
let failures = 0;
function check(ok, what, detail) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what + (ok || detail === undefined ? '' : ': ' + JSON.stringify(detail)));
  if (!ok) failures++;
}

// --- the manifest ------------------------------------------------------------
const manifest = JSON.parse(fs.readFileSync(path.join(extension, 'package.json'), 'utf8'));
const grammars = new Map();
for (const g of manifest.contributes.grammars) {
  const file = path.join(extension, g.path);
  const exists = fs.existsSync(file);
  check(exists, `grammar file ${g.path} exists`);
  if (!exists) continue;
  const grammar = JSON.parse(fs.readFileSync(file, 'utf8'));
  check(grammar.scopeName === g.scopeName, `${g.path} has the scope name ${g.scopeName}`, grammar.scopeName);
  grammars.set(g.scopeName, {file, grammar, language: g.language});
}
const suffixes = {'vantrel-build': '.vant.txt', 'vantrel-tree': '.tree.txt', 'vantrel-elems': '.elems.txt',
                  'vantrel-htmx': '.htmx.txt', 'vantrel-alpine': '.alpine.txt'};
for (const [language, suffix] of Object.entries(suffixes)) {
  const l = manifest.contributes.languages.find((x) => x.id === language);
  check(l && l.extensions.includes(suffix), `language ${language} takes ${suffix}`, l);
  check([...grammars.values()].some((g) => g.language === language), `language ${language} has a grammar`);
  check(manifest.activationEvents.includes('onLanguage:' + language), `the extension starts for ${language}`);
}
check(fs.existsSync(path.join(extension, manifest.main)), 'the client script exists', manifest.main);
check(manifest.dependencies['vscode-languageclient'] !== undefined, 'the client library is a dependency');
const matcher = manifest.contributes.problemMatchers.find((m) => m.name === 'vantrel');
const sample = 'index.tree.txt:4:24: warning: "btn_nwes" is neither a fragment nor an element [unknownname]';
const m = matcher && new RegExp(matcher.pattern.regexp).exec(sample);
check(m && m[matcher.pattern.file] === 'index.tree.txt' && m[matcher.pattern.line] === '4' &&
      m[matcher.pattern.column] === '24' && m[matcher.pattern.severity] === 'warning' &&
      m[matcher.pattern.code] === 'unknownname', 'the problem matcher reads a line of check', m);

// --- the grammar -------------------------------------------------------------
const wasm = fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer;
await onig.loadWASM(wasm);
const registry = new tm.Registry({
  onigLib: Promise.resolve({
    createOnigScanner: (sources) => new onig.OnigScanner(sources),
    createOnigString: (s) => new onig.OnigString(s),
  }),
  loadGrammar: async (scopeName) => {
    const g = grammars.get(scopeName);
    return g ? tm.parseRawGrammar(fs.readFileSync(g.file, 'utf8'), g.file) : null;
  },
});

// The scopes of every token of a line.
async function tokens(scope, line) {
  const grammar = await registry.loadGrammar(scope);
  const result = grammar.tokenizeLine(line, tm.INITIAL);
  return result.tokens.map((t) => ({text: line.slice(t.startIndex, t.endIndex), scopes: t.scopes}));
}
function lineof(file, start) {
  if (!file) return start;
  const text = fs.readFileSync(path.join(site, file), 'utf8').split('\n');
  const found = text.find((l) => l.startsWith(start));
  if (found === undefined) throw new Error(`${file} has no line starting ${start}`);
  return found.replace(/\r$/, '');
}

// Each case: the grammar, the file (none: the line as given), the line's
// start, then tokens and a scope each must carry (null: no such scope).
const cases = [
  ['a comment', 'source.vantrel.elems', 'site.elems.txt', '// Every element',
   [['// Every element of the site. Each page\'s tree file picks the ones it shows.', 'comment.line.double-slash.vantrel']]],
  ['blanks before "//" make no comment', 'source.vantrel.tree', null, '  // note, ["a"]',
   [['  // note', 'entity.name.function.vantrel'], ['a', 'string.quoted.double.vantrel']]],
  ['a build line', 'source.vantrel.build', 'build.vant.txt', 'public/index.html',
   [['public/index.html', 'entity.name.function.vantrel'], ['index.tree.txt', 'string.quoted.double.vantrel'],
    [',', 'punctuation.separator.comma.vantrel']]],
  ['a tree line', 'source.vantrel.tree', 'index.tree.txt', 'main, ',
   [['main', 'entity.name.function.vantrel'], ['home_intro', 'string.quoted.double.vantrel'],
    ['[', 'punctuation.section.list.vantrel'], ['main', 'string.quoted.double.vantrel', null]]],
  ['a quoted root name', 'source.vantrel.tree', null, '"~", ["header"]',
   [['~', 'entity.name.function.vantrel']]],
  ['an elements line with an include', 'source.vantrel.elems', 'site.elems.txt', 'headscripts,',
   [['headscripts', 'entity.name.function.vantrel'], ['t', 'string.quoted.double.vantrel'],
    ['v', 'support.function.term.vantrel'], ['@', 'keyword.operator.include.vantrel'],
    ['parts/head.html', 'markup.underline.link.include.vantrel']]],
  ['an elements line with a magic insert and escapes', 'source.vantrel.elems', 'site.elems.txt', 'home_text,',
   [['!=!', 'keyword.operator.insert.vantrel'], ['card', 'variable.other.insert.vantrel'],
    ['\\"', 'constant.character.escape.vantrel']]],
  ['an elements line with attributes', 'source.vantrel.elems', 'site.elems.txt', 'link_css,',
   [['nv', 'support.function.term.vantrel'], ['rel', 'string.quoted.double.vantrel'],
    ['(', 'punctuation.section.parens.vantrel']]],
  ['an HTMX line', 'source.vantrel.htmx', 'index.htmx.txt', 'btn_news,',
   [['btn_news', 'entity.name.function.vantrel'], ['hx-get', 'string.quoted.double.vantrel'],
    ['#news', 'string.quoted.double.vantrel']]],
  ['an Alpine line', 'source.vantrel.alpine', 'index.alpine.txt', 'moreinfo,',
   [['moreinfo', 'entity.name.function.vantrel'], ['nv', 'support.function.term.vantrel'],
    ['n', 'support.function.term.vantrel'], ['x-cloak', 'string.quoted.double.vantrel']]],
];
for (const [what, scope, file, start, expected] of cases) {
  const line = lineof(file, start);
  const got = await tokens(scope, line);
  for (const [text, name, absent] of expected) {
    const token = got.find((t) => t.text === text && (absent === null ? true : t.scopes.includes(name)));
    const ok = absent === null ? token && !token.scopes.includes(name) : token !== undefined;
    check(ok, `${what}: "${text}" ${absent === null ? 'is not' : 'is'} ${name}`,
          got.map((t) => [t.text, t.scopes.slice(1).join(' ')]));
  }
}

// Every line of every file of the example site: each quoted text is closed
// on its line, so no colour runs on into the next.
for (const file of fs.readdirSync(site).filter((f) => f.endsWith('.txt') && f !== 'README.md')) {
  const kind = Object.entries(suffixes).find(([, s]) => file.endsWith(s));
  if (!kind) continue;
  const grammar = await registry.loadGrammar('source.' + kind[0].replace('-', '.'));
  let state = tm.INITIAL;
  let open = 0;
  for (const line of fs.readFileSync(path.join(site, file), 'utf8').split('\n')) {
    const r = grammar.tokenizeLine(line.replace(/\r$/, ''), state);
    state = r.ruleStack;
    if (r.tokens.length && r.tokens[r.tokens.length - 1].scopes.includes('string.quoted.double.vantrel') &&
        !line.trimEnd().endsWith('"'))
      open++;
  }
  check(open === 0 && state.depth === 1, `${file}: every line ends outside a text`, {open, depth: state.depth});
}

console.log(failures === 0 ? 'all passed' : `${failures} failed`);
process.exit(failures === 0 ? 0 : 1);
