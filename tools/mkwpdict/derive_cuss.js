#!/usr/bin/env node
// Derives blocked_cuss.txt, more words the starter prediction dictionary leaves
// out, from the English list of the npm package cuss (fetched beforehand into a
// scratch folder, never into the repository):
//
//   npm pack cuss@2.2.0 && tar xzf cuss-2.2.0.tgz
//   node tools/mkwpdict/derive_cuss.js package > tools/mkwpdict/blocked_cuss.txt
//
// The package rates each word 0 (maybe profane), 1 or 2 (surely profane); only
// the words rated 2 are taken. As with blocked.txt, its phrases are left out
// and the words are folded to lower case and sorted. The words of the list
// that are everyday words as well ("stupid", "poop") are kept by allowed.txt,
// which the generator reads beside the block lists.
'use strict'
const fs = require('fs')
const path = require('path')
const {pathToFileURL} = require('url')

const dir = process.argv[2]
if (!dir) {
  console.error('usage: derive_cuss.js PACKAGE_DIR')
  process.exit(2)
}
const pkg = JSON.parse(fs.readFileSync(path.join(dir, 'package.json'), 'utf8'))
const licence = fs.readFileSync(path.join(dir, 'license'), 'utf8').trim()
import(pathToFileURL(path.resolve(dir, 'index.js')).href).then(({cuss}) => {
  const rated = Object.entries(cuss).filter(([, rating]) => rating === 2).map(([w]) => w)
  const words = [...new Set(rated.filter((e) => !/\s/.test(e)).map((e) => e.toLowerCase()))].sort()

  const out = []
  out.push('# Words the starter prediction dictionary leaves out: one a line.')
  out.push(`# Source: the npm package ${pkg.name} ${pkg.version}, its English list index.js`)
  out.push(`# ("${pkg.description}",`)
  out.push(`# https://github.com/${pkg.repository}),`)
  out.push(`# by ${pkg.author.replace(/ \(.*\)$/, '')}.`)
  out.push(`# Licence: ${pkg.license}, as follows.`)
  for (const line of licence.split('\n')) out.push(('# ' + line).trimEnd())
  out.push('# Derived by tools/mkwpdict/derive_cuss.js: the single words of the list rated 2,')
  out.push('# "surely profane" (its phrases and the words rated 0 and 1 left out), in lower')
  out.push(`# case, sorted. ${words.length} words.`)
  for (const w of words) out.push(w)
  process.stdout.write(out.join('\n') + '\n')
})
