// Screenshots compared with the stored pictures in tests/golden, leaving out
// only what changes by itself: the clock field of the status panel and the
// cursor cell of the message window, which blinks. TESSARY_UPDATE_GOLDEN=1
// stores the pictures anew.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testenv {

// The pixels of a shot that differ from tests/golden/NAME; -1 when the two are
// not screens of the same format, -2 when there is no such picture.
long GoldenDifferences(const std::vector<uint8_t>& shot, const std::string& name);

}  // namespace testenv
