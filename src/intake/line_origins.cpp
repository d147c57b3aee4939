#include "intake/line_origins.h"

#include <algorithm>

void ClearLineOrigins(LineOrigins& origins) {
  // What a large source took goes back, so that the next ones do not keep it.
  constexpr size_t kKeptLines = size_t{1} << 16;
  if (origins.firstLines.capacity() > kKeptLines) {
    origins = LineOrigins();
    return;
  }
  origins.firstLines.clear();
  origins.pieces.clear();
  KeepLinePlaces(origins.places, 0);
  origins.placesKept = false;
}

void NoteShapedLine(LineOrigins& origins, std::span<const ShapedPiece> pieces, uint64_t firstLine) {
  const size_t stored = origins.firstLines.size();
  const ShapedPiece& first = pieces.front();
  origins.firstLines.push_back(firstLine + first.line);
  // Most shaped lines are one piece from the start of a line: nothing to say.
  if (pieces.size() == 1 && first.offset == 0 && first.lineOffset == 0) return;
  for (const ShapedPiece& piece : pieces)
    origins.pieces.push_back({stored, piece.offset, firstLine + piece.line, piece.lineOffset});
}

void AppendLinePlaces(LinePlaces& all, const LinePlaces& batch, size_t lines) {
  const size_t base = all.leads.size();
  const size_t noted = std::min(lines, batch.leads.size());
  all.leads.insert(all.leads.end(), batch.leads.begin(), batch.leads.begin() + noted);
  // A line whose place was not noted is its whole physical line.
  all.leads.resize(base + lines, 0);
  for (size_t i = 0; i < batch.longLeadLines.size(); ++i) {
    if (batch.longLeadLines[i] >= noted) break;
    all.longLeadLines.push_back(base + batch.longLeadLines[i]);
    all.longLeads.push_back(batch.longLeads[i]);
  }
  for (size_t i = 0; i < batch.formFeedLines.size(); ++i) {
    if (batch.formFeedLines[i] >= noted) break;
    all.formFeedLines.push_back(base + batch.formFeedLines[i]);
    all.formFeedBytes.push_back(batch.formFeedBytes[i]);
  }
}

namespace {

// The first of the stored line's listed pieces, or end.
std::vector<OriginPiece>::const_iterator FirstPieceOf(const LineOrigins& origins,
                                                      size_t storedLine) {
  return std::lower_bound(
      origins.pieces.begin(), origins.pieces.end(), storedLine,
      [](const OriginPiece& piece, size_t line) { return piece.storedLine < line; });
}

bool Before(uint64_t lineA, size_t offsetA, uint64_t lineB, size_t offsetB) {
  return lineA < lineB || (lineA == lineB && offsetA < offsetB);
}

}  // namespace

SourcePlace StoredLineStart(const LineOrigins& origins, size_t storedLine) {
  const auto piece = FirstPieceOf(origins, storedLine);
  if (piece != origins.pieces.end() && piece->storedLine == storedLine)
    return {piece->line, piece->lineOffset};
  return {origins.firstLines[storedLine], 0};
}

StoredPlace StoredPlaceOfByte(const LineOrigins& origins, const LineStore& store, uint64_t line,
                              int64_t column) {
  StoredPlace place;
  if (!origins.placesKept || line == 0 || line > origins.places.leads.size()) return place;
  const int64_t textColumn = TextColumn(PlaceOfLine(origins.places, line - 1), column);
  if (textColumn < 1) return place;
  const size_t offset = static_cast<size_t>(textColumn - 1);
  // The stored lines begin in source order: the byte is in the last one that
  // begins at or before it.
  size_t stored = static_cast<size_t>(
      std::upper_bound(origins.firstLines.begin(), origins.firstLines.end(), line) -
      origins.firstLines.begin());
  while (stored > 0) {
    const SourcePlace start = StoredLineStart(origins, stored - 1);
    if (!Before(line, offset, start.line, start.offset)) break;
    --stored;
  }
  if (stored == 0) return place;
  --stored;
  // Its piece that holds the byte.
  SourcePlace from = StoredLineStart(origins, stored);
  size_t storedOffset = 0;
  for (auto piece = FirstPieceOf(origins, stored);
       piece != origins.pieces.end() && piece->storedLine == stored; ++piece) {
    if (Before(line, offset, piece->line, piece->lineOffset)) break;
    from = {piece->line, piece->lineOffset};
    storedOffset = piece->storedOffset;
  }
  if (from.line != line) return place;
  storedOffset += offset - from.offset;
  if (storedOffset >= StoredLine(store, stored).size()) return place;
  place.found = true;
  place.line = stored;
  place.offset = storedOffset;
  return place;
}
