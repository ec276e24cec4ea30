// The free of an array's or an associative array's payload together with every container
// nested in it.
#pragma once

struct ArrayPayload;
struct AssocArrayPayload;

// Frees the one payload given (the other is null), as FreeArrayPayload and AssocClear do.
void FreeContainerPayload(ArrayPayload* array, AssocArrayPayload* assoc);
