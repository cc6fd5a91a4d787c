#include "platform/db/Strings.h"

#include <algorithm>
#include <cstring>

#include "platform/os/Exception.h"
#include "platform/os/Format.h"

namespace plat::db {

const std::string& TStringList::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count())
    throw plat::os::EListError(plat::os::Format("List index out of bounds (%d)", {Index}));
  return FLines[static_cast<size_t>(Index)];
}

void TStringList::Add(std::string_view Line) {
  FLines.emplace_back(Line);
  Changed();
}

void TStringList::Clear() {
  if (FLines.empty()) return;
  FLines.clear();
  Changed();
}

std::string TStringList::Text() const {
  std::string text;
  for (size_t i = 0; i < FLines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += FLines[i];
  }
  return text;
}

namespace {

// The pieces of a list's Text (each line, "\r\n" between two) one after
// the other, without joining them.
class TTextPieces {
public:
  explicit TTextPieces(const std::vector<std::string>& Lines) : FLines(Lines) {}
  // The next piece into Piece; false after the last.
  bool Next(std::string_view& Piece) {
    if (FLine >= FLines.size()) return false;
    if (FBreak) {
      FBreak = false;
      Piece = "\r\n";
      return true;
    }
    Piece = FLines[FLine++];
    FBreak = FLine < FLines.size();
    return true;
  }

private:
  const std::vector<std::string>& FLines;
  size_t FLine = 0;
  bool FBreak = false;
};

}  // namespace

bool TStringList::SameText(const TStringList& Other) const {
  TTextPieces a(FLines), b(Other.FLines);
  std::string_view pa, pb;
  bool moreA = a.Next(pa), moreB = b.Next(pb);
  for (;;) {
    while (moreA && pa.empty()) moreA = a.Next(pa);
    while (moreB && pb.empty()) moreB = b.Next(pb);
    if (!moreA || !moreB) return moreA == moreB;
    const size_t n = std::min(pa.size(), pb.size());
    if (pa.substr(0, n) != pb.substr(0, n)) return false;
    pa.remove_prefix(n);
    pb.remove_prefix(n);
  }
}

void TStringList::SetText(std::string_view Value) {
  // The lines are written over the ones there, whose buffers serve again
  // when the list gets a text much like its last.
  // The next "\r" and "\n" at or after From (the size when none), each
  // looked for again only once the lines passed it.
  auto find = [&](char c, size_t From) {
    const void* at = std::memchr(Value.data() + From, c, Value.size() - From);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - Value.data()) : Value.size();
  };
  size_t count = 0;
  size_t start = 0;
  size_t cr = 0, lf = 0;
  bool looked = false;
  while (start < Value.size()) {
    if (!looked || cr < start) cr = find('\r', start);
    if (!looked || lf < start) lf = find('\n', start);
    looked = true;
    size_t end = std::min(cr, lf);
    if (count < FLines.size())
      FLines[count].assign(Value.substr(start, end - start));
    else
      FLines.emplace_back(Value.substr(start, end - start));
    ++count;
    if (end < Value.size() && Value[end] == '\r' && end + 1 < Value.size() && Value[end + 1] == '\n') ++end;
    start = end + 1;
  }
  FLines.resize(count);
  Changed();
}

void TStringList::Assign(const TStringList& Source) {
  if (&Source == this) return;
  FLines = Source.FLines;
  Changed();
}

void TStringList::EndUpdate() {
  if (FUpdateCount == 0 || --FUpdateCount > 0 || !FChangedInUpdate) return;
  FChangedInUpdate = false;
  if (OnChange) OnChange();
}

void TStringList::Changed() {
  if (FUpdateCount > 0) {
    FChangedInUpdate = true;
    return;
  }
  if (OnChange) OnChange();
}

}  // namespace plat::db
