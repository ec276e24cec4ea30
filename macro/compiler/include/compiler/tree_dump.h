// A text picture of a parse tree: one line per node, children indented under their parent, in
// the order the tree holds them (the root's lists first: globals, types, constants, includes,
// declared procedures, procedures, libraries, then the expression of an expression parse).
// Used by the mcdump tool and by tests.
#pragma once

#include <string>

struct ParseNode;

enum : unsigned {
    kTreeDumpOffsets = 1,  // each node's source offset
};

std::wstring DumpParseTree(const ParseNode* root, unsigned flags = kTreeDumpOffsets);
