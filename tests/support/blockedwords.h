// Words the starter prediction dictionary must not offer: slurs and vulgar
// words that block lists of whole words let through, and their regular forms,
// spelled out here apart from the generator's rules. Lower case.
#pragma once

namespace testenv {

inline constexpr const char* kNeverPredicted[] = {
    "cocksucker", "cocksuckers", "kike",       "kikes",      "wop",       "wops",    "dago",     "dagos",
    "sambo",      "sambos",      "mongoloid",  "mongoloids", "whore",     "whores",  "whored",   "whoring",
    "cunny",      "prick",       "pricks",     "goddam",     "jap",       "japs",    "bitches",  "badass",
    "smartass",   "kraut",       "krauts",     "papist",     "schizo",    "schizos", "sodomite", "turd",
    "turds",      "midget",      "moron",      "psycho",     "douche",    "slag",    "fisting",  "erotica",
    "smutty",     "cybersex",    "striptease", "stripper",   "strippers", "fetish",  "fetishes", "raunchy",
    "lewd",       "scumbag",     "scumbags",   "imbecility", "halfwit",   "harlot",  "effing",   "frigging",
    "feck",       "sodding",     "welshed",    "welshing",   "welsher",   "pillock", "plonker",  "paleface",
    "micks",      "loonies",     "cooter",     "cooters",
};

}  // namespace testenv
