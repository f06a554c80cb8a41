// The Vantrel extension: starts `vantrel-dev lsp` for the workspace, gives
// `vantrel-dev check` and `vantrel-dev serve` as tasks and commands, and
// applies the site's own file associations (vantrel.associations).
'use strict';

const path = require('path');
const vscode = require('vscode');
const {LanguageClient} = require('vscode-languageclient/node');

const kinds = ['build', 'tree', 'elems', 'htmx', 'alpine'];
const languages = kinds.map((k) => 'vantrel-' + k);
let client;

function settings() {
  return vscode.workspace.getConfiguration('vantrel');
}

function devprogram() {
  return settings().get('devPath') || 'vantrel-dev';
}

function buildargs() {
  const file = settings().get('buildFile');
  return file ? [file] : [];
}

function siteFolder() {
  const folders = vscode.workspace.workspaceFolders;
  return folders && folders.length ? folders[0] : undefined;
}

function starttask(command) {
  const folder = siteFolder();
  if (!folder) {
    vscode.window.showErrorMessage('Vantrel: open the site\'s folder first.');
    return undefined;
  }
  return vscode.tasks.executeTask(maketask(folder, {type: 'vantrel', command}));
}

function maketask(folder, definition) {
  const args = [definition.command, ...buildargs(), ...(definition.args || [])];
  const execution = new vscode.ProcessExecution(devprogram(), args, {cwd: folder.uri.fsPath});
  const task = new vscode.Task(definition, folder, definition.command, 'vantrel', execution,
                               definition.command === 'check' ? ['$vantrel'] : []);
  task.isBackground = definition.command === 'serve';
  if (definition.command === 'check') task.group = vscode.TaskGroup.Test;
  return task;
}

// Documents whose names the site's setting maps to a kind get its language.
function associate(document) {
  if (document.uri.scheme !== 'file' || languages.includes(document.languageId)) return;
  const folder = vscode.workspace.getWorkspaceFolder(document.uri);
  if (!folder) return;
  const patterns = vscode.workspace.getConfiguration('vantrel', document.uri).get('associations');
  for (const [glob, kind] of Object.entries(patterns || {})) {
    if (!kinds.includes(kind)) continue;
    const relative = path.relative(folder.uri.fsPath, document.uri.fsPath).split(path.sep).join('/');
    if (vscode.languages.match({pattern: new vscode.RelativePattern(folder, glob)}, document) > 0 ||
        relative === glob) {
      vscode.languages.setTextDocumentLanguage(document, 'vantrel-' + kind);
      return;
    }
  }
}

async function startclient(context) {
  const folder = siteFolder();
  const serverOptions = {
    command: devprogram(),
    args: ['lsp', ...buildargs()],
    options: folder ? {cwd: folder.uri.fsPath} : undefined,
  };
  const clientOptions = {
    documentSelector: [
      ...languages.map((language) => ({scheme: 'file', language})),
      // Include files: the check reads them too.
      {scheme: 'file', pattern: '**/*.html'},
    ],
    // Files changed outside the editor (a save elsewhere, git) are checked again.
    synchronize: {fileEvents: vscode.workspace.createFileSystemWatcher('**/*.{txt,html}')},
  };
  client = new LanguageClient('vantrel', 'Vantrel', serverOptions, clientOptions);
  context.subscriptions.push(client);
  await client.start();
}

async function activate(context) {
  context.subscriptions.push(
      vscode.tasks.registerTaskProvider('vantrel', {
        provideTasks() {
          const folder = siteFolder();
          if (!folder) return [];
          return ['check', 'serve'].map((command) => maketask(folder, {type: 'vantrel', command}));
        },
        resolveTask(task) {
          const folder = task.scope && task.scope.uri ? task.scope : siteFolder();
          return folder && task.definition.command ? maketask(folder, task.definition) : undefined;
        },
      }),
      vscode.commands.registerCommand('vantrel.check', () => starttask('check')),
      vscode.commands.registerCommand('vantrel.serve', () => starttask('serve')),
      vscode.commands.registerCommand('vantrel.restart', async () => {
        if (client) await client.stop();
        await startclient(context);
      }),
      vscode.workspace.onDidOpenTextDocument(associate));
  vscode.workspace.textDocuments.forEach(associate);
  await startclient(context);
}

async function deactivate() {
  if (client) await client.stop();
}

module.exports = {activate, deactivate};
