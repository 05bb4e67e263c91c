#pragma once

#include <QString>

// A string that a visitor or the service wrote, made safe to show among other text: the bidi
// embedding, override and isolate controls (U+202A..U+202E, U+2066..U+2069) are shown as marks
// such as "[U+202E]" instead of taking effect, and text that holds a right-to-left character is
// wrapped in a first-strong isolate, so it can neither reorder itself nor its neighbours. Other
// text comes back unchanged. For read-only display only: never for the contents of a field the
// operator edits and saves, which would change the visitor's data.
QString ShownVisitorText(const QString& text);
