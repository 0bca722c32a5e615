#!/usr/bin/env node
// Derives blocked.txt, the words the starter prediction dictionary leaves out,
// from the English list of the npm package naughty-words (fetched beforehand
// into a scratch folder, never into the repository):
//
//   npm pack naughty-words@1.2.0 && tar xzf naughty-words-1.2.0.tgz
//   node tools/mkwpdict/derive_blocked.js package > tools/mkwpdict/blocked.txt
//
// The dictionary holds single words, so the list's phrases are left out
// (their words are mostly harmless alone: "ball", "baby"); the words are
// folded to lower case and sorted.
'use strict'
const fs = require('fs')
const path = require('path')

const dir = process.argv[2]
if (!dir) {
  console.error('usage: derive_blocked.js PACKAGE_DIR')
  process.exit(2)
}
const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'))
const entries = JSON.parse(fs.readFileSync(path.join(dir, 'en.json'), 'utf8'))
const words = [...new Set(entries.filter((e) => !/\s/.test(e)).map((e) => e.toLowerCase()))].sort()

const out = []
out.push('# Words the starter prediction dictionary leaves out: one a line.')
out.push(`# Source: the npm package ${pkg.name} ${pkg.version}, its English list en.json`)
out.push(`# ("${pkg.description}",`)
out.push(`# ${pkg.homepage}),`)
out.push('# the "List of Dirty, Naughty, Obscene, and Otherwise Bad Words" by Shutterstock and its contributors.')
out.push(`# Licence: ${pkg.license} (Creative Commons Attribution 4.0 International,`)
out.push('# https://creativecommons.org/licenses/by/4.0/); changes: see below.')
out.push('# Derived by tools/mkwpdict/derive_blocked.js: the single words of the list (its')
out.push(`# phrases left out), in lower case, sorted. ${words.length} words.`)
for (const w of words) out.push(w)
process.stdout.write(out.join('\n') + '\n')
