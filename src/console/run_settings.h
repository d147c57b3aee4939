// The names and switches of one run, owned by the run sequence.
#pragma once

#include <cstdint>
#include <string>

struct RunSettings {
  std::string sourceName;    // as entered; reduced to the bare upper-cased name once open
  std::string outputName;    // the base as entered; the stripped file's name once derived
  std::string expandedName;  // base + ".EXP"
  std::string graphicsName;  // base + ".GRA"
  int16_t parenthesisCheck = 0;
  int16_t singleCommasCheck = 0;
  int16_t doubleCommasCheck = 0;
};
