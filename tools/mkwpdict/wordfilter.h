// The words the starter prediction dictionary leaves out: those the block lists
// name, their regular forms, and the compounds made with them, less the words
// an allow list keeps (POLICY.md beside this file says which words are which).
//
// A block list holds one word a line; "stem*" stands for every word that begins
// with stem; "#" starts a comment line. An allow list holds words the same way.
// A compound is two real words, one of them blocked: the real words are those
// of the word list and those of a list of the blocked words the word counts
// hold (a word and its count a line), so that a piece a block list names
// ("geni") makes no compound of an innocent word ("genital").
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

// The regular forms of a word, the word itself first: -s; -es after s, x, z,
// ch, sh and o; for a consonant and y, -ies, -ied, -ier and -iers; -ed, -ing,
// -er and -ers, a final e dropped before them ("rape": "raped", "raping"), and
// after a short final syllable with the last consonant doubled as well ("wop":
// "wopped", "wopping").
std::vector<std::string> RegularForms(const std::string& word);

class WordFilter {
 public:
  enum Verdict {
    kKept,
    kNamed,     // a word of a block list, or one that begins with a listed stem
    kForm,      // a regular form of one, or a word that begins with a form of a stem
    kCompound,  // two real words, one named or a form ("bad" + "ass")
  };
  struct Why {
    Verdict verdict = kKept;
    std::string how;  // the named word ("whore*") or the parts ("bad+ass")
  };

  // Reads a block list, an allow list, or a list of the blocked words that are
  // real words ("word count" lines); false if it cannot be read.
  bool LoadBlocked(const std::string& path);
  bool LoadAllowed(const std::string& path);
  bool LoadSeen(const std::string& path);
  // Makes the forms of the named words, and takes the words of the word list
  // as real words. Call once, after loading.
  void Prepare(const std::vector<std::string>& list_words);

  // Why word is left out (case does not matter); kKept if it is not.
  Why Check(std::string word) const;

 private:
  // Why a word is left out by the lists alone, compounds aside.
  Why Listed(const std::string& w) const;

  std::unordered_set<std::string> words_, allowed_;
  std::vector<std::string> stems_;
  std::map<std::string, std::string> forms_;       // form -> the named word it is a form of
  std::map<std::string, std::string> stem_forms_;  // form of a stem -> "stem*"
  std::unordered_set<std::string> real_;           // what a compound's parts may be
};
