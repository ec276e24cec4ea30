// The identifiers of the module family's interfaces.
#include "macro/module_core.h"

// Every identifier here shares its last twelve bytes, so the first field alone tells them apart
// and must stay unique within this list.
#define MODULE_IID(name, first) \
    const IID name = {first, 0x03B6, 0x11CF, {0x96, 0xD6, 0x00, 0x20, 0xAF, 0xD8, 0x06, 0xF4}};
MODULE_IID(IID_ModuleItemInterface, 0x22E5FCE0)
MODULE_IID(IID_ScriptModuleInterface, 0x22E5FCC0)
MODULE_IID(IID_PlainModuleInterface, 0x22E5FD00)
MODULE_IID(IID_ExtensionModuleInterface, 0x22E5FD10)
MODULE_IID(IID_CodeObjectInterface, 0x22E5FCF0)
MODULE_IID(IID_CodeScopeInterface, 0x22E5FF00)
#undef MODULE_IID
