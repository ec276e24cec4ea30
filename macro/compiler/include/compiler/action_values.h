// The grammar's semantic values as its actions read and write them.
#pragma once

#include <cstdint>

#include "compiler/parse_tree.h"

// The literal kind decides whether the payload may be read as a node, so any other kind yields
// null and callers must handle that.
inline ParseNode* NodeOf(const TokenValue* value) {
    return value->literalKind() == kLiteralNode ? value->payload.node : nullptr;
}
inline void SetNodeValue(TokenValue* value, ParseNode* node) {
    value->setLiteralKind(kLiteralNode);
    value->payload.node = node;
}
inline void SetEmptyValue(TokenValue* value) {
    value->setLiteralKind(kLiteralEmpty);
    value->payload.node = nullptr;
}
// The flag goes into aux and the payload keeps its old contents, so read the kind before the
// payload.
inline void SetFlagValue(TokenValue* value, uint32_t flag) {
    value->setLiteralKind(kLiteralFlag);
    value->aux = flag;
}
