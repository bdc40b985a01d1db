#ifndef HMI_TEXT_DISTANCE_H
#define HMI_TEXT_DISTANCE_H
// How far apart two texts are, for "did you mean" hints.
//
// The distance counts the single-character edits that turn one text into the
// other: inserting, deleting or replacing one character, or swapping two
// neighbours ("hrad" -> "hard" is one edit). Comparison is by byte and
// case-sensitive ("autoStartDelay" is one edit from "autostartDelay").
#include <cstddef>

// The number of edits; a null text counts as empty.
size_t hmi_textDistance(const char* a, const char* b);

// The first of the 'count' candidates that is at least one and at most
// 'maxEdits' edits away from 'word', the nearest winning; null when none is.
const char* hmi_closestText(const char* word, const char* const* candidates, size_t count, size_t maxEdits);

#endif
