// Unary plus: the operand as a number for arithmetic (an interval stays as it is).
#pragma once

struct ValueCell;

void UnaryPlus(ValueCell* cell);
