/*
 * Decides for one word at a time whether it is blocked, and by what. The Load methods fill the
 * sets, which add up over repeated calls; Prepare then derives the form tables from them, so it
 * must run after the loads and before Check. Check lowercases the word, asks Listed about the
 * whole of it, and then about the halves of each split. Loaded words are lowercased too, so case
 * never matters.
 */
#include "tools/mkwpdict/wordfilter.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>

namespace {

// A compound's parts are at least this long: shorter ones join too many
// innocent words ("a" + "ss", "ho" + "use").
constexpr size_t kMinPart = 3;

bool Vowel(char c) { return std::strchr("aeiou", c) != nullptr; }

bool EndsWith(const std::string& w, const char* tail) {
  size_t n = std::strlen(tail);
  return w.size() >= n && w.compare(w.size() - n, n, tail) == 0;
}

std::string Lower(std::string w) {
  for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return w;
}

// The words of a list file; stems (the lines ending in "*") go into stems.
bool ReadList(const std::string& path, std::unordered_set<std::string>& words, std::vector<std::string>* stems) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    // With no stems vector, as for the allow list, a final "*" stays part of the word.
    if (stems && line.back() == '*')
      stems->push_back(Lower(line.substr(0, line.size() - 1)));
    else
      words.insert(Lower(line));
  }
  return true;
}

}  // namespace

// Spelling rules alone build the forms, so some are no real words: "baby" gives "babies" but also
// "babyed". An empty word returns early because the endings below index its last letter.
std::vector<std::string> RegularForms(const std::string& w) {
  std::vector<std::string> out{w, w + "s"};
  if (w.empty()) return out;
  for (const char* tail : {"s", "x", "z", "ch", "sh", "o"})
    if (EndsWith(w, tail)) {
      out.push_back(w + "es");
      break;
    }
  const size_t n = w.size();
  if (n >= 2 && w[n - 1] == 'y' && !Vowel(w[n - 2]))
    for (const char* tail : {"ies", "ied", "ier", "iers"}) out.push_back(w.substr(0, n - 1) + tail);
  if (w[n - 1] == 'e') {
    for (const char* tail : {"d", "r", "rs"}) out.push_back(w + tail);
    out.push_back(w.substr(0, n - 1) + "ing");
  } else {
    for (const char* tail : {"ed", "ing", "er", "ers"}) out.push_back(w + tail);
  }
  // A short final syllable: a consonant, a vowel and a consonant that doubles.
  if (n >= 3 && !Vowel(w[n - 1]) && !std::strchr("wxy", w[n - 1]) && Vowel(w[n - 2]) && !Vowel(w[n - 3]))
    for (const char* tail : {"ed", "ing", "er", "ers"}) out.push_back(w + w[n - 1] + tail);
  return out;
}

bool WordFilter::LoadBlocked(const std::string& path) { return ReadList(path, words_, &stems_); }

bool WordFilter::LoadAllowed(const std::string& path) { return ReadList(path, allowed_, nullptr); }

// Keeps each line up to its first space. A blocked word counts as half of a compound only if it is
// in real_.
bool WordFilter::LoadSeen(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') real_.insert(Lower(line.substr(0, line.find(' '))));
  return true;
}

// Allowed words go first, so that no forms are derived from them. emplace keeps the first entry
// for a form, so sorting makes the reported source independent of hash order.
void WordFilter::Prepare(const std::vector<std::string>& list_words) {
  for (const std::string& a : allowed_) {
    words_.erase(a);
    stems_.erase(std::remove(stems_.begin(), stems_.end(), a), stems_.end());
  }
  std::sort(stems_.begin(), stems_.end());
  std::vector<std::string> named(words_.begin(), words_.end());
  std::sort(named.begin(), named.end());
  forms_.clear();
  stem_forms_.clear();
  for (const std::string& b : named)
    for (const std::string& f : RegularForms(b)) forms_.emplace(f, b);
  for (const std::string& s : stems_)
    for (const std::string& f : RegularForms(s)) stem_forms_.emplace(f, s + "*");
  for (const std::string& w : list_words) real_.insert(Lower(w));
}

WordFilter::Why WordFilter::Listed(const std::string& w) const {
  if (allowed_.count(w)) return {};
  if (words_.count(w)) return {kNamed, w};
  for (const std::string& s : stems_)
    if (w.compare(0, s.size(), s) == 0) return {kNamed, s + "*"};
  if (auto f = forms_.find(w); f != forms_.end()) return {kForm, f->second};
  // Catches forms that lose the stem's last letter: "bake*" misses "baking", but its form "baking"
  // matches that and "bakings".
  for (const auto& [form, stem] : stem_forms_)
    if (w.compare(0, form.size(), form) == 0) return {kForm, stem};
  return {};
}

WordFilter::Why WordFilter::Check(std::string w) const {
  w = Lower(w);
  if (Why why = Listed(w); why.verdict != kKept) return why;
  // Listed answers kKept both for allowed and for unknown words; this spares the allowed ones the
  // compound test.
  if (allowed_.count(w)) return {};
  // Seven letters are split 3+4 and 4+3; fewer than six are never split.
  for (size_t i = kMinPart; i + kMinPart <= w.size(); i++) {
    std::string p = w.substr(0, i), q = w.substr(i);
    if (real_.count(p) && real_.count(q) && (Listed(p).verdict != kKept || Listed(q).verdict != kKept))
      return {kCompound, p + "+" + q};
  }
  return {};
}
