#!/usr/bin/env node
// Validates every .gltf and .glb file in the given folder (default: content/meshes) with the
// Khronos glTF validator. Prints one line per file and every error found; exits 1 when any file
// has an error, when the folder holds no mesh at all, or when a file cannot be read.
'use strict';

const fs = require('fs');
const path = require('path');
let validator;
try {
  validator = require('gltf-validator');
} catch (err) {
  console.error(`gltf-validator is not installed: run "npm ci --no-audit --no-fund" in ${__dirname}` +
    ' (scripts/install-deps.sh does)');
  process.exit(1);
}

const folder = path.resolve(process.argv[2] || path.join(__dirname, '..', '..', 'content', 'meshes'));

async function validateFile(file) {
  const bytes = new Uint8Array(fs.readFileSync(file));
  return validator.validateBytes(bytes, {
    uri: path.basename(file),
    maxIssues: 0,
    // Buffers outside the file are read from its folder.
    externalResourceFunction: (uri) =>
      new Promise((resolve, reject) => {
        fs.readFile(path.join(path.dirname(file), decodeURIComponent(uri)), (err, data) =>
          err ? reject(err.toString()) : resolve(new Uint8Array(data)));
      }),
  });
}

async function main() {
  let names;
  try {
    names = fs.readdirSync(folder).filter((n) => /\.(gltf|glb)$/i.test(n)).sort();
  } catch (err) {
    console.error(`cannot read ${folder}: ${err.message}`);
    return 1;
  }
  if (names.length === 0) {
    console.error(`no .gltf or .glb files in ${folder}`);
    return 1;
  }
  let failed = 0;
  for (const name of names) {
    let report;
    try {
      report = await validateFile(path.join(folder, name));
    } catch (err) {
      console.error(`${name}: cannot be validated: ${err}`);
      failed++;
      continue;
    }
    const issues = report.issues;
    if (issues.numErrors > 0) {
      failed++;
      console.error(`${name}: ${issues.numErrors} error(s)`);
      for (const m of issues.messages.filter((m) => m.severity === 0)) {
        console.error(`  ${m.code} ${m.pointer || ''}: ${m.message}`);
      }
    } else {
      console.log(`${name}: ok (${issues.numWarnings} warning(s))`);
    }
  }
  console.log(`${names.length} file(s), ${failed} with errors`);
  return failed === 0 ? 0 : 1;
}

main().then((code) => process.exit(code));
