#pragma once
// Long words (paths, file names) that a word-wrapped label may break anywhere.
#include <QString>

namespace tav {

// text with a break allowed between any two characters of a word too long for a line (a path or
// file name): a word-wrapped label then shows all of it inside its width.
QString BreakableText(const QString& text);

}  // namespace tav
