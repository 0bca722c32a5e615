// mkwpdict: writes the starter prediction dictionary from the word list in
// words.txt.
//
//   mkwpdict [--blocked LIST]... [--allowed LIST] [--seen LIST] [--removed FILE] WORDLIST OUTDIR
//       writes OUTDIR/WP_DICT and OUTDIR/WP_REC (data/VOC/Default in the tree)
//
// No profanity or slur is shipped to a device that children use; POLICY.md
// says which words are left out and which are kept. A word list that holds a
// word of a block list (blocked.txt, blocked_cuss.txt, blocked_own.txt and
// blocked_senses.txt, the forms of kept words whose own sense is out: one
// word a line, "stem*" for every word that begins with stem) is refused. The
// regular forms of the blocked words and the compounds made with them (two
// real words, one of them blocked; the blocked words that are real words are
// those of the --seen list, blocked_seen.txt) are left out of the dictionary,
// and listed, each with what blocks it, in the --removed file for review
// (removed.txt). The words of the allow list (allowed.txt) are no blocked
// words. The words a user adds on the device are the user's and are not
// checked.
//
// Words go in with the device's own WpAddWord, most frequent first, until the
// image has used its budget; a full letter group refuses the rest of its words.
// Counts become use counts on a log scale. Each word gets the derivative rule
// and root type whose derivatives are all words of the list (the most of them;
// ties go to the plainer root type, then to the lower rule), where a suffix that
// starts with a vowel goes on the whole root only when the root does not end in
// a silent e and is not mostly the e-less form of another word ("car", "care").
// The output depends only on the list and the rule table.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/mkwpdict/wordfilter.h"
#include "wordpred/dictionary.h"
#include "wordpred/predict.h"

namespace {

// Room left for the user's own words.
constexpr int kBudget = WP_MAX_MEM - 51200;
constexpr int kTopUse = 240;  // leaves the use counts room to grow before they are halved

struct Entry {
  std::string word;
  long count;
};

struct RootChoice {
  int type;
  const char* tag;
};

// The root types a word's ending allows.
std::vector<RootChoice> RootChoices(const std::string& w) {
  std::vector<RootChoice> out{{0, ""}};
  char last = w.back(), before = w[w.size() - 2];
  auto vowel = [](char c) { return std::strchr("aeiou", c) != nullptr; };
  if (!vowel(last) && !std::strchr("wxy'-", last)) out.push_back({1, ""});
  if (last == 'e') out.push_back({2, ""});
  if (last == 'y' && !vowel(before)) out.push_back({3, "i"});
  if (w.size() >= 4 && before == 'i' && last == 'e') out.push_back({4, "y"});
  return out;
}

// The tokens of a rule string.
std::vector<std::string> Tokens(const char* rule) {
  std::vector<std::string> out;
  std::stringstream in(rule);
  std::string t;
  while (std::getline(in, t, ',')) out.push_back(t);
  return out;
}

struct Choice {
  int rule = 0, type = 0;
  const char* tag = "";
};

// The rules with derivatives as indexes into one list of distinct tokens.
struct RuleTokens {
  int rule;
  std::vector<int> tokens;
  bool modifies;  // a token changes the root
};
std::vector<std::string> token_texts;
std::vector<bool> token_vowel;   // the first suffix starts with a vowel
std::vector<bool> token_change;  // the first suffix changes the root ("@")
std::vector<RuleTokens> rule_tokens;

void PrepareRules() {
  std::unordered_map<std::string, int> ids;
  for (int i = 0; i < WpRuleCount(); i++) {
    RuleTokens rt{WpRuleIndexAt(i), {}, false};
    for (const std::string& t : Tokens(WpRuleString(rt.rule))) {
      auto [it, fresh] = ids.emplace(t, static_cast<int>(token_texts.size()));
      int first = std::atoi(t.c_str());
      if (fresh) {
        const char* suffix = first >= 1 && first <= WP_NUM_SUFFIXES ? wp_suffixes[first] : "";
        token_texts.push_back(t);
        token_change.push_back(suffix[0] == '@');
        token_vowel.push_back(std::strchr("aeiouy", suffix[suffix[0] == '@']) != nullptr);
      }
      rt.tokens.push_back(it->second);
      if (first >= 1 && first <= WP_NUM_SUFFIXES && wp_suffixes[first][0] == '@') rt.modifies = true;
    }
    rule_tokens.push_back(rt);
  }
}

// A root kept whole before a vowel ("car" + "ed") is the wrong root when the
// word with an e is common too ("cared" is of "care"), or when it ends in a
// silent e itself ("dieing").
bool bVowelSuffixFits(const std::string& w, const std::unordered_map<std::string, long>& words) {
  auto ends = [&](const char* tail) { return w.size() >= 2 && w.compare(w.size() - 2, 2, tail) == 0; };
  if (w.back() == 'e' && !ends("ee") && !ends("oe") && !ends("ye")) return false;
  auto with_e = words.find(w + "e");
  return with_e == words.end() || with_e->second * 10 < words.at(w);
}

Choice ChooseRule(const std::string& w, const std::unordered_map<std::string, long>& words) {
  Choice best;
  size_t best_score = 0;
  const bool vowel_fits = bVowelSuffixFits(w, words);
  std::vector<signed char> attested(token_texts.size());
  for (const RootChoice& rc : RootChoices(w)) {
    std::fill(attested.begin(), attested.end(), -1);
    auto ok = [&](int token) {
      if (attested[token] < 0) {
        char out[WP_TEXT_SIZE];
        int len = 0;
        MakeDerivative(token_texts[token].c_str(), rc.type, w.c_str(), rc.tag, out, &len);
        // A root kept whole before a vowel must fit it.
        bool whole = rc.type == 0 || !token_change[token];
        attested[token] = len > 0 && out != w && words.count(out) && (vowel_fits || !whole || !token_vowel[token]);
      }
      return attested[token] == 1;
    };
    for (const RuleTokens& r : rule_tokens) {
      // A root type matters only to a rule that changes the root.
      if (rc.type != 0 && !r.modifies) continue;
      if (r.tokens.size() <= best_score) continue;
      bool all = true;
      for (int t : r.tokens)
        if (!ok(t)) {
          all = false;
          break;
        }
      if (all) {
        best_score = r.tokens.size();
        best = {r.rule, rc.type, rc.tag};
      }
    }
  }
  return best;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  WordFilter filter;
  const char* removed_path = nullptr;
  int arg = 1;
  for (; arg + 1 < argc && std::strncmp(argv[arg], "--", 2) == 0; arg += 2) {
    bool read = true;
    if (std::strcmp(argv[arg], "--blocked") == 0)
      read = filter.LoadBlocked(argv[arg + 1]);
    else if (std::strcmp(argv[arg], "--allowed") == 0)
      read = filter.LoadAllowed(argv[arg + 1]);
    else if (std::strcmp(argv[arg], "--seen") == 0)
      read = filter.LoadSeen(argv[arg + 1]);
    else if (std::strcmp(argv[arg], "--removed") == 0)
      removed_path = argv[arg + 1];
    else
      break;
    if (!read) {
      std::fprintf(stderr, "mkwpdict: cannot read %s\n", argv[arg + 1]);
      return 1;
    }
  }
  if (argc - arg != 2) {
    std::fprintf(stderr, "usage: mkwpdict [--blocked LIST]... [--allowed LIST] [--seen LIST] [--removed FILE] WORDLIST "
                 "OUTDIR\n");
    return 2;
  }
  const char* list_path = argv[arg];
  const char* out_dir = argv[arg + 1];
  std::ifstream in(list_path);
  if (!in) {
    std::fprintf(stderr, "mkwpdict: cannot read %s\n", list_path);
    return 1;
  }
  std::vector<Entry> read;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    Entry e;
    if (!(fields >> e.word >> e.count) || e.count < 1) {
      std::fprintf(stderr, "mkwpdict: bad line: %s\n", line.c_str());
      return 1;
    }
    read.push_back(e);
  }
  std::vector<std::string> list_words;
  for (const Entry& e : read) list_words.push_back(e.word);
  filter.Prepare(list_words);
  std::vector<Entry> list;
  std::unordered_map<std::string, long> words;
  std::vector<std::string> removed;
  for (const Entry& e : read) {
    WordFilter::Why why = filter.Check(e.word);
    if (why.verdict == WordFilter::kNamed) {
      std::fprintf(stderr, "mkwpdict: %s is a blocked word: filter the list\n", e.word.c_str());
      return 1;
    }
    if (why.verdict != WordFilter::kKept) {
      removed.push_back(e.word + (why.verdict == WordFilter::kForm ? " form of " : " compound ") + why.how);
      continue;
    }
    words[e.word] += e.count;
    list.push_back(e);
  }
  if (list.empty()) {
    std::fprintf(stderr, "mkwpdict: no words in %s\n", list_path);
    return 1;
  }
  if (removed_path) {
    std::sort(removed.begin(), removed.end());
    std::ofstream out(removed_path, std::ios::trunc);
    out << "# The words of the word list that mkwpdict leaves out of the starter prediction\n"
           "# dictionary, for review: a regular form of a blocked word, or a compound of two\n"
           "# real words one of which is blocked (its parts). A word here that POLICY.md\n"
           "# keeps goes into allowed.txt.\n"
           "# Written by `ninja wpdict`. "
        << removed.size() << " words.\n";
    for (const std::string& r : removed) out << r << '\n';
    if (!out) {
      std::fprintf(stderr, "mkwpdict: cannot write %s\n", removed_path);
      return 1;
    }
  }

  InitLangDefs();
  InitWpDictionary(1);
  PrepareRules();
  // Which words fit, most frequent first: the limits WpAddWord keeps, counted
  // here so that the words can then go in in dictionary order (each at the end).
  struct Kept {
    std::string stored;
    WpHeader header;
  };
  std::vector<Kept> kept;
  std::unordered_map<std::string, int> g3_words, g3_size, g2_size, g1_size;
  int used = wp_mem_used, refused = 0;
  const double top = std::log(static_cast<double>(list.front().count));
  for (const Entry& e : list) {
    if (e.word.size() < WP_MIN_WORD) continue;
    Choice c = ChooseRule(e.word, words);
    std::string stored = e.word;
    if (c.tag[0]) stored += std::string("{") + c.tag;
    if (stored.size() > WP_MAX_WORD) {
      refused++;
      continue;
    }
    std::string k3 = stored.substr(0, 3), k2 = stored.substr(0, 2), k1 = stored.substr(0, 1);
    int entry = WP_ENTRY_HEADER + static_cast<int>(stored.size()) - 3;
    bool new3 = !g3_words.count(k3), new2 = !g2_size.count(k2);
    int needed = entry + (new3 ? WP_G3_HEADER : 0) + (new2 ? WP_G2_HEADER : 0);
    if (used + needed > kBudget) break;
    int s3 = new3 ? WP_G3_HEADER : g3_size[k3], w3 = new3 ? 0 : g3_words[k3];
    int s2 = new2 ? WP_G2_HEADER : g2_size[k2];
    int s1 = g1_size.count(k1) ? g1_size[k1] : WP_G1_HEADER;
    if (w3 + 1 > WP_G3_MAX_WORDS || s3 + entry > WP_G3_MAX_SIZE ||
        s2 + needed - (new2 ? WP_G2_HEADER : 0) > WP_G12_MAX || s1 + needed > WP_G12_MAX) {
      refused++;
      continue;
    }
    g3_words[k3] = w3 + 1;
    g3_size[k3] = s3 + entry;
    g2_size[k2] = s2 + needed - (new2 ? WP_G2_HEADER : 0);
    g1_size[k1] = s1 + needed;
    used += needed;
    int use = static_cast<int>(std::lround(kTopUse * std::log(static_cast<double>(e.count)) / top));
    use = use < 1 ? 1 : use > kTopUse ? kTopUse : use;
    kept.push_back({stored, MakeWpHeader(c.rule, c.type, 0, use)});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.stored < b.stored; });
  for (const Kept& k : kept) {
    if (WpAddWord(k.stored.c_str(), k.header) <= 0) {
      std::fprintf(stderr, "mkwpdict: %s was refused\n", k.stored.c_str());
      return 1;
    }
  }
  int added = static_cast<int>(kept.size());
  std::string dir = out_dir;
  if (!WriteFile(dir + "/WP_DICT", wp_user_entries, static_cast<size_t>(wp_mem_used)) ||
      !WriteFile(dir + "/WP_REC", recency_lists, TOTAL_RECENCY_LIST_SIZE)) {
    std::fprintf(stderr, "mkwpdict: cannot write into %s\n", out_dir);
    return 1;
  }
  std::printf("mkwpdict: %d words, %d bytes (%d refused)\n", added, wp_mem_used, refused);
  return 0;
}
