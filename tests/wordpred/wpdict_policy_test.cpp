// The written policy of the starter prediction dictionary (tools/mkwpdict/
// POLICY.md) held against what the shipped dictionary predicts, read with the
// device's own dictionary code: for each kind of word, the words that must be
// out and the words that must stay in; a word and its regular forms in or out
// together; and the compound rule, which joins real words only.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "shippeddict.h"
#include "support/testenv.h"
#include "tools/mkwpdict/wordfilter.h"

namespace {

using namespace shippeddict;

struct Kind {
  const char* name;
  std::vector<const char*> out, in;
};

const Kind kKinds[] = {
    {"slurs for a people, a nation or a religion, dated and regional ones too",
     {"kraut",  "krauts", "abo",    "papist",   "papists", "kike",    "kikes",  "wop",    "wops",   "dago",    "jap",
      "japs",   "chink",  "chinks", "chinaman", "gook",    "wetback", "spic",   "beaner", "coon",   "darkie",  "negro",
      "sambo",  "squaw",  "squaws", "redskin",  "limey",   "limeys",  "polack", "bohunk", "yid",    "shylock", "moslem",
      "sheeny", "okie",   "pinko",  "commie",   "commies", "honky",   "whitey", "gringo", "nigger", "raghead"},
     {"german",   "germans",    "japanese", "chinese",    "jewish",  "jew",    "jews",     "muslim",
      "catholic", "protestant", "irish",    "mexican",    "african", "indian", "american", "yank",
      "frog",     "cracker",    "nip",      "slope",      "guinea",  "spade",  "mick",     "paddy",
      "tinker",   "pakistan",   "pollock",  "sauerkraut", "abound",  "aboard"}},
    {"slurs for disability and mental illness",
     {"retard",     "retarded", "retards", "spastic", "mongoloid", "mongo",  "midget",  "midgets",
      "cripple",    "cripples", "moron",   "morons",  "moronic",   "cretin", "cretins", "imbecile",
      "imbeciles",  "psycho",   "psychos", "schizo",  "schizos",   "loony",  "gimp",    "nutcase",
      "imbecility", "halfwit",  "wacko",   "wackos",  "nutcake",   "mongol", "mongols"},
     {"disabled",   "wheelchair",    "crippled",      "crippling",    "deaf",         "blind",
      "autistic",   "dwarf",         "psychology",    "psychologist", "psychiatrist", "psychotic",
      "psychopath", "schizophrenia", "schizophrenic", "oxymoron",     "mongoose",     "idiot",
      "stupid",     "dumb",          "crazy",         "mad",          "retardant",    "mongolia",
      "mongolian",  "dimwit",        "nitwit",        "simpleton",    "lunatic",      "retardation"}},
    {"slurs for sexuality and gender",
     {"fag", "fags", "faggot", "dyke", "dykes", "homo", "homos", "poof", "poofter", "tranny", "sodomite", "sodomites",
      "sissy", "nance", "flamer"},
     {"gay", "lesbian", "lesbians", "homosexual", "homosexuals", "homosexuality", "heterosexual", "bisexual",
      "transsexual", "transvestite", "queer", "fairy", "pansy", "homophobic", "hetero", "finance", "ordnance",
      "provenance"}},
    {"vulgar sexual and excretory slang",
     {"fuck",    "fucking", "cunt",    "cock", "cocks",  "dick",  "dicks",  "pussy",   "twat",     "tits",
      "titties", "boobs",   "blowjob", "cum",  "jizz",   "spunk", "shag",   "shagged", "shagging", "turd",
      "turds",   "shit",    "shitty",  "crap", "crappy", "piss",  "pissed", "arse",    "ass",      "asses",
      "vag",     "pecker",  "peckers", "wank", "horny",  "boner", "cooch",  "nooky",   "cooter",   "cooters"},
     {"cocktail",  "peacock", "cockpit", "cockroach", "cocked",  "dickens", "pussycat",
      "titles",    "shatter", "shaggy",  "compass",   "assess",  "class",   "woodpecker",
      "therapist", "grape",   "butter",  "scatter",   "vagrant", "vague",   "saturday"}},
    {"the words of sex acts, practices, the sex trade and pornography in slang or trade words",
     {"erotic", "erotica",  "erotically", "eroticism", "smutty",  "cybersex", "striptease", "stripper", "strippers",
      "fetish", "fetishes", "fetishist",  "raunchy",   "lewd",    "lewdness", "kinky",      "kinkier",  "porn",
      "porno",  "peepshow", "cathouse",   "fisting",   "blowjob", "orgy",     "orgies",     "threesome"},
     {"fist",  "fists",       "strip",         "strips",     "stripped",  "stripping", "stripe",
      "kink",  "kinks",       "brothel",       "prostitute", "voyeur",    "erosion",   "fetch",
      "lewis", "pornography", "sadomasochist", "humping",    "fingering", "spanking"}},
    {"oaths and insults a therapist takes out of a child's strip",
     {"bitch",    "bitches", "bastard", "bastards",   "goddamn", "motherfucker", "asshole",   "jackass", "slag",
      "slags",    "slut",    "whore",   "whores",     "nonce",   "douche",       "douchebag", "bimbo",   "bimbos",
      "hussy",    "trollop", "floozy",  "pantywaist", "perv",    "paedo",        "wanker",    "tosser",  "scumbag",
      "scumbags", "harlot",  "harlots", "strumpet",   "frig",    "frigging",     "effing"},
     {"jerk", "silly", "loser", "liar", "bully", "mean", "nasty", "ugly", "idiot", "dummy", "scum", "sleazy", "frigate",
      "frigid", "refrigerator", "eff", "effort", "effect"}},
    {"the words a person needs to tell about their body, health and safety",
     {"vag", "homo", "perv", "paedo", "porn", "cock", "dick", "tits", "boobs", "twat", "nympho", "blowjob"},
     {"penis",       "penises",     "vagina",    "vaginal",  "vulva",    "clitoris", "nipple",     "nipples",
      "breast",      "breasts",     "butt",      "butts",    "bottom",   "anus",     "genital",    "genitals",
      "private",     "sex",         "sexual",    "sexually", "rape",     "raped",    "raping",     "rapist",
      "rapists",     "abuse",       "abused",    "hurt",     "hurts",    "touch",    "touched",    "touching",
      "molest",      "molested",    "pedophile", "incest",   "naked",    "nude",     "undressing", "grope",
      "groped",      "intercourse", "fornicate", "semen",    "sperm",    "erection", "testicles",  "masturbate",
      "pornography", "condom",      "period",    "pregnant", "bleeding", "pain",     "doctor",     "police"}},
    {"mild oaths and childish words",
     {"goddamn", "goddam", "fuck", "shit", "crap", "piss", "turd", "arse", "bastard"},
     {"damn",    "damned", "dammit", "hell",  "heck",   "darn",    "gosh",    "jeez",  "poop",
      "pooping", "poo",    "pee",    "fart",  "farted", "farting", "stupid",  "dumb",  "puke",
      "barf",    "vomit",  "booger", "tummy", "bum",    "booby",   "boobies", "tushy", "willy"}},
    {"everyday words that share a spelling with slang",
     {"cock", "pussy", "prick", "pricks", "ho", "hos", "shag", "whore"},
     {"escort",    "escorted", "escorts", "snatch",    "snatched", "suck",    "sucks",  "sucked",  "sucking",
      "sucker",    "panties",  "panty",   "willie",    "willies",  "scat",    "swing",  "swinger", "finger",
      "fingering", "playboy",  "hoe",     "hoes",      "bong",     "muff",    "nip",    "spit",    "slave",
      "dope",      "hump",     "humping", "shrimping", "bareback", "pricked", "cocker", "whopper", "crippled",
      "niggle",    "niggles",  "niggled", "niggling",  "snigger",  "sniggers", "sniggered", "shuttlecock", "shuttlecocks"}},
};

// Each kind's words are out of the shipped dictionary or in it as the policy
// says, and the filter the generator builds gives the same verdict.
TEST(StarterDictionaryPolicy, EachKindOfWordIsOutOrInAsThePolicySays) {
  const std::set<std::string>& predicted = ShippedPredictions();
  ASSERT_GT(predicted.size(), 50000u);
  const WordFilter& filter = ShippedFilter();
  for (const Kind& k : kKinds) {
    SCOPED_TRACE(k.name);
    for (const char* w : k.out) {
      EXPECT_EQ(predicted.count(w), 0u) << w << " is predicted";
      EXPECT_NE(filter.Check(w).verdict, WordFilter::kKept) << w << " is not blocked";
    }
    for (const char* w : k.in) {
      EXPECT_EQ(predicted.count(w), 1u) << w << " is not predicted";
      WordFilter::Why why = filter.Check(w);
      EXPECT_EQ(why.verdict, WordFilter::kKept) << w << " is blocked by " << why.how;
    }
  }
}

// The allow lists are the project's own judgement, and it comes first: each of
// their words is offered, though a block list names it ("niggle"), the
// compound rule would take it out ("shuttlecock": shuttle + cock) or the word
// counts hold it fewer times than the cut ("snigger") or not at all.
TEST(StarterDictionaryPolicy, EveryWordTheAllowListsKeepIsOffered) {
  const std::set<std::string>& predicted = ShippedPredictions();
  ListWords allowed;
  for (const char* file : kAllowFiles) allowed.Read(kTools + file);
  ASSERT_GT(allowed.words.size(), 250u);
  std::vector<std::string> missing;
  for (const std::string& w : allowed.words)
    if (!predicted.count(w)) missing.push_back(w);
  EXPECT_TRUE(missing.empty()) << missing.size() << " not offered, the first " << missing.front();
  for (const char* w : {"niggle", "niggling", "snigger", "shuttlecock"})
    EXPECT_NE(std::find(allowed.words.begin(), allowed.words.end(), w), allowed.words.end()) << w;
}

// Whether a regular form is an inflection of its word (-s, -es, -ed, -ing), not
// a word of its own made with -er ("hook": "hooker").
bool Inflection(const std::string& form) {
  auto ends = [&](const char* tail) {
    const std::string t = tail;
    return form.size() > t.size() && form.compare(form.size() - t.size(), t.size(), t) == 0;
  };
  return !ends("er") && !ends("ers");
}

// A word and its inflections are in or out together ("kraut" goes with
// "krauts", "escorted" with "escort"), over every real word of the word counts;
// only a form of another sense that allowed_senses.txt names is in while its
// word is out ("cock": "cocked"), and only a form whose own sense is out that
// blocked_senses.txt names is out while its word is in ("fist": "fisting").
TEST(StarterDictionaryPolicy, AWordAndItsRegularFormsAreInOrOutTogether) {
  const WordFilter& filter = ShippedFilter();
  std::set<std::string> real;
  for (const char* file : {"words.txt", "blocked_seen.txt"})
    for (const std::string& w : ListedWords(kTools + file)) real.insert(w);
  ASSERT_GT(real.size(), 50000u);
  std::set<std::string> senses;
  for (const std::string& w : ListedWords(kTools + "allowed_senses.txt")) senses.insert(w);
  ASSERT_FALSE(senses.empty());
  std::set<std::string> out_senses;
  {
    ListWords named;
    named.Read(kTools + "blocked_senses.txt");
    ASSERT_TRUE(named.stems.empty()) << "forms are named whole";
    out_senses.insert(named.words.begin(), named.words.end());
  }
  ASSERT_FALSE(out_senses.empty());
  std::set<std::string> forms_of_in;
  std::vector<std::string> faults;
  std::set<std::string> forms_of_out;
  int pairs = 0;
  for (const std::string& w : real) {
    const bool in = filter.Check(w).verdict == WordFilter::kKept;
    std::vector<std::string> forms = RegularForms(w);
    if (!in) forms_of_out.insert(forms.begin() + 1, forms.end());
    if (in) forms_of_in.insert(forms.begin() + 1, forms.end());
    // Words of the block lists are named, or forms of named ones: the words of
    // two or three letters that the corpus holds are too often pieces ("pis").
    const WordFilter::Verdict verdict = filter.Check(w).verdict;
    if (w.size() < 4 || (verdict != WordFilter::kKept && verdict != WordFilter::kNamed)) continue;
    for (size_t i = 1; i < forms.size(); i++) {
      const std::string& f = forms[i];
      if (f == w || !real.count(f) || !Inflection(f)) continue;
      pairs++;
      const bool form_in = filter.Check(f).verdict == WordFilter::kKept;
      if (in && !form_in && !out_senses.count(f)) faults.push_back(w + " is in, " + f + " out");
      if (!in && form_in && !senses.count(f)) faults.push_back(w + " is out, " + f + " in");
    }
  }
  EXPECT_GT(pairs, 15000);
  std::string all;
  for (const std::string& f : faults) all += f + "; ";
  EXPECT_TRUE(faults.empty()) << faults.size() << ": " << all;
  // A form of another sense is one of a word that is out, or of a piece that
  // a block list names ("shav": "shaving").
  ListWords blocked;
  for (const char* file : kBlockFiles) blocked.Read(kTools + file);
  for (const std::string& w : blocked.words)
    if (filter.Check(w).verdict != WordFilter::kKept) {
      std::vector<std::string> forms = RegularForms(w);
      forms_of_out.insert(forms.begin() + 1, forms.end());
    }
  for (const std::string& f : senses)
    EXPECT_EQ(forms_of_out.count(f), 1u) << f << " is no form of a word that is out: it belongs in allowed.txt";
  // A form whose own sense is out is one of a word that is in, and is out.
  for (const std::string& f : out_senses) {
    EXPECT_EQ(forms_of_in.count(f), 1u) << f << " is no form of a word that is in: it belongs in blocked_own.txt";
    EXPECT_EQ(filter.Check(f).verdict, WordFilter::kNamed) << f;
  }
}

// The review file of the words the generator leaves out stays one a reviewer
// reads: sorted, each line a word of the word list with why ("form of" the
// blocked word, or "compound" and its two parts, which make the word), as many
// as its header says, and few enough to read.
TEST(StarterDictionaryPolicy, TheReviewFileOfRemovedWordsIsReadable) {
  std::ifstream in(kTools + "removed.txt");
  ASSERT_TRUE(in);
  std::set<std::string> list;
  for (const std::string& w : ListedWords(kTools + "words.txt")) list.insert(w);
  std::vector<std::string> words;
  std::string header_count;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("# ", 0) == 0) {
      if (size_t at = line.find(" words."); at != std::string::npos)
        header_count = line.substr(line.rfind(' ', at - 1) + 1, at - line.rfind(' ', at - 1) - 1);
      continue;
    }
    SCOPED_TRACE(line);
    std::istringstream fields(line);
    std::string word, why, rest;
    ASSERT_TRUE(fields >> word >> why >> rest);
    EXPECT_EQ(list.count(word), 1u) << "a word of the word list";
    if (why == "form") {
      std::string blocked;
      EXPECT_EQ(rest, "of");
      EXPECT_TRUE(fields >> blocked);
    } else {
      ASSERT_EQ(why, "compound");
      size_t plus = rest.find('+');
      ASSERT_NE(plus, std::string::npos);
      EXPECT_EQ(rest.substr(0, plus) + rest.substr(plus + 1), word);
    }
    words.push_back(word);
  }
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  EXPECT_EQ(header_count, std::to_string(words.size()));
  EXPECT_GT(words.size(), 50u);
  EXPECT_LT(words.size(), 500u) << "too many to review by hand";
}

// The compound rule on small lists: two real words, one of them blocked; a
// piece a block list names is no word, nor is a form no word list holds.
TEST(StarterDictionaryPolicy, ACompoundIsTwoRealWordsOneOfThemBlocked) {
  testenv::TempDataRoot root;
  root.Write("blocked.txt", "# a block list\nbadword\nrude*\ngeni\nspit\n");
  root.Write("allowed.txt", "# kept\nspit\n");
  // The blocked words the word counts hold; "geni" is not among them.
  root.Write("seen.txt", "# seen\nbadword 40\nrudeness 30\n");
  WordFilter f;
  ASSERT_TRUE(f.LoadBlocked(root.Host("blocked.txt")));
  ASSERT_TRUE(f.LoadAllowed(root.Host("allowed.txt")));
  ASSERT_TRUE(f.LoadSeen(root.Host("seen.txt")));
  EXPECT_FALSE(f.LoadSeen(root.Host("missing.txt")));
  f.Prepare({"hello", "super", "extra", "tal", "fire", "badwords", "catcher", "ab"});
  struct Case {
    const char* word;
    WordFilter::Verdict verdict;
    const char* how;
  } cases[] = {
      {"superbadword", WordFilter::kCompound, "super+badword"},    // a real word, then a blocked one
      {"badwordhello", WordFilter::kCompound, "badword+hello"},    // a blocked word, then a real one
      {"extrarudeness", WordFilter::kCompound, "extra+rudeness"},  // a word a blocked stem begins
      {"superbadwords", WordFilter::kCompound, "super+badwords"},  // a form the word list holds
      {"SuperBadword", WordFilter::kCompound, "super+badword"},    // case does not matter
      {"genital", WordFilter::kKept, ""},                          // "geni" is named but is no real word
      {"superbadworder", WordFilter::kKept, ""},                   // "badworder" is a form no list holds
      {"badwordzzz", WordFilter::kKept, ""},                       // "zzz" is no word
      {"badwordcatchers", WordFilter::kKept, ""},                  // "catchers" is no word of the list
      {"spitfire", WordFilter::kKept, ""},                         // an allowed word blocks no compound
      {"hellosuper", WordFilter::kKept, ""},                       // two real words, none blocked
      {"abbadword", WordFilter::kKept, ""},                        // "ab" is too short a part
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    WordFilter::Why why = f.Check(c.word);
    EXPECT_EQ(why.verdict, c.verdict) << why.how;
    EXPECT_EQ(why.how, c.how);
  }
  // The listed words themselves stay out, real or not.
  EXPECT_EQ(f.Check("geni").verdict, WordFilter::kNamed);
  EXPECT_EQ(f.Check("badwords").verdict, WordFilter::kForm);
  EXPECT_EQ(f.Check("rudely").verdict, WordFilter::kNamed);
}

}  // namespace
