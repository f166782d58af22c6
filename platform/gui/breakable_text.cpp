#include "platform/gui/breakable_text.h"

#include <QTextBoundaryFinder>

namespace tav {

QString BreakableText(const QString& text) {
  // Longer than this, a word (a path, a file name) may break at any character.
  constexpr qsizetype kLongWord = 24;
  QString out;
  out.reserve(text.size() * 2);
  qsizetype start = 0;
  while (start < text.size()) {
    qsizetype end = start;
    while (end < text.size() && !text.at(end).isSpace()) ++end;
    const QString word = text.mid(start, end - start);
    if (word.size() <= kLongWord) {
      out += word;
    } else {
      // Between characters as the user sees them, never inside one.
      QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
      qsizetype from = 0;
      for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (from > 0) out += QChar(0x200B);  // zero width space: a break allowed here
        out += word.mid(from, at - from);
        from = at;
      }
    }
    while (end < text.size() && text.at(end).isSpace()) out += text.at(end++);
    start = end;
  }
  return out;
}

}  // namespace tav
