// For tests: the layout pass over texts alone, each line's lead keyword
// matched here rather than kept by a store.
#pragma once

#include <string_view>

#include "keywords/keyword_tables.h"
#include "writers/layout.h"

inline LayoutLine NextLayoutLine(LayoutState& state, std::string_view text) {
  return NextLayoutLine(state, text, MatchLeadKeyword(LeadKeywordTable, text));
}
