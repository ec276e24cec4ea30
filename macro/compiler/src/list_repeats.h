// Repeated names in lists that the grammar builds one element at a time (parameters, structure
// fields, keyed list elements): a short list is walked, as it always was; a list that grows past
// a few elements keeps a set of its elements' keys for the rest of the parse, so that checking
// each new element does not cost the length of the list.
#pragma once

#include <cstdint>
#include <string>

struct ParseNode;

namespace list_repeats {

// Whether two elements repeat each other (the walk's comparison).
using Same = bool (*)(const ParseNode* a, const ParseNode* b);
// The element's key, which equals another's exactly when Same answers true for the two; false
// when the element repeats no element at all.
using KeyOf = bool (*)(const ParseNode* element, std::wstring* key);

// Whether `added` repeats an element of the list whose first node is `list`. `joined`: added is
// the list's last node already (it is compared with the ones before it); otherwise it is about
// to join the list's end, which it does exactly when the answer is false.
bool RepeatsEarlier(const ParseNode* list, const ParseNode* added, bool joined, Same same, KeyOf keyOf);

// The root's library of the name (its units as written), or null with the count of the root's
// libraries. The list grows at its head (DECLARE LIBRARY and declarations read in); past a few
// libraries it is looked up through an index that catches up from the head to the one it saw.
ParseNode* FindLibrary(const ParseNode* root, const wchar_t* name, uint32_t* count);

// Drops every list's set and the library index (the start and the end of a parse).
void Reset();

}  // namespace list_repeats
