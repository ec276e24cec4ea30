// A text picture of a parse tree: one line per node, children indented under their parent, in
// the order the tree holds them (the root's lists first: globals, types, constants, includes,
// declared procedures, procedures, libraries, then the expression of an expression parse).
// Used by the mcdump tool and by tests.
#pragma once

#include <cstdint>
#include <string>

struct ParseNode;

enum : unsigned {
    kTreeDumpOffsets = 1,  // each node's source offset
};

// A tree too deep for the stack left has no picture: the answer is false, with the offset of
// the innermost statement being dumped (an ELSEIF arm counts as its IF), or of the outermost
// expression outside any statement.
bool DumpParseTree(const ParseNode* root, unsigned flags, std::wstring* picture, uint32_t* tooDeepAt);
// The picture; for a tree too deep, the line "row 123 offset N".
std::wstring DumpParseTree(const ParseNode* root, unsigned flags = kTreeDumpOffsets);
