// The objects that the control's view and Document hand out.
#pragma once

#include "host_object.h"
#include "model.h"

namespace doccontrol {

// The view: get 2 the image source, get 4 the view settings, put 5 (integer), put
// "Professional" (boolean).
EngineObjectInterface* NewView(std::shared_ptr<DocModel> model);
// The Document with its typed entries (doccontrol/doc_control.h).
EngineObjectInterface* NewDocument(std::shared_ptr<DocModel> model);
// The host's root objects (named objects of the runtime) and the two creatable objects.
EngineObjectInterface* NewRootObject(const char* kind);
EngineObjectInterface* NewPaperInformations();
EngineObjectInterface* NewPrinterSetup();

// An object whose members are puts of fixed arity (settings objects) and gets of objects.
struct PutMember {
    int32_t member;
    uint32_t count;  // arguments of the put
};

}  // namespace doccontrol
