// Compiled-module images: a module's options, line table, declaration block, structure types,
// constants, module variables and code saved as bytes that hold no addresses (every symbol by
// its name), and loaded back into a module without compiling its source again.
//
//   uint32_t size = SaveModuleImage(module, nullptr, 0);   // sizing pass
//   std::vector<uint8_t> image(size);
//   SaveModuleImage(module, image.data(), size);
//   LoadModuleImage(other, image.data(), size);
//
// Errors: anything against the layout is the format error (COleException, SCODE
// kImageFormatError); an image version above 3 is catalogue row 17; two procedures of one name
// row 42; code the image cannot carry is the internal error (row 1). A failed load leaves the
// module reset (empty), never half-built.
#pragma once

#include <cstdint>

#include "macro/module_core.h"

constexpr uint32_t kImageVersion = 3;
constexpr SCODE kImageFormatError = static_cast<SCODE>(0x800A0141);
constexpr uint32_t kRowImageVersion = 17;
constexpr uint32_t kRowDuplicateScope = 42;

// Top-level record tags.
enum ImageRecordTag : uint32_t {
    kImageDeclarationBlock = 0x7000,
    kImageLineTable = 0x7001,
    kImageStructureTypes = 0x7002,
    kImageConstants = 0x7010,
    kImageLocals = 0x7011,
    kImageStatics = 0x7012,
    kImageModuleVariables = 0x7013,
};

// Header flags (byte 21).
enum ImageHeaderFlag : uint8_t {
    kImageHasOptions = 0x1,
    kImageHasDeclarations = 0x2,
    kImageHasSizeHints = 0x4,
};

// Full images. Save answers the bytes the image takes (with a null buffer: only that); a
// buffer smaller than the image raises the memory exception. Load answers 1.
uint32_t SaveModuleImage(ModuleObject* module, void* buffer, uint32_t size);
int LoadModuleImage(ModuleObject* module, const void* buffer, uint32_t size);

// The headerless form of module classes without line table and options: exactly one code
// record (an expression record or the main block).
uint32_t SaveModuleCodeRecord(ModuleObject* module, void* buffer, uint32_t size);
int LoadModuleCodeRecord(ModuleObject* module, const void* buffer, uint32_t size);

// The reader of extension records (kind 159): it receives the record's first 13 bytes and its
// data (`size` bytes in all) and answers what the node keeps. Only extension kind 3 is
// accepted (else row 15); without a reader an extension record is row 15 too.
typedef void* (*ImageExtensionReader)(const uint8_t* record, uint32_t size);
constexpr uint32_t kImageExtensionKind = 3;
constexpr uint32_t kRowCannotRun = 15;
void SetImageExtensionReader(uint32_t kind, ImageExtensionReader reader);

// The process-wide resolver of external-object calls (kind 161): the writer asks it for the
// 32-bit image handle of a node's two handle words, the reader asks it to bind an image handle
// back to the two words. A failing HRESULT from either is raised as a script error; an image
// with such a call and no resolver is the format error. The compiler asks it in compile mode 8
// whether a called name is a member of an external object: S_OK with the two handle words,
// S_FALSE for a name that is not one (an ordinary call), or a failing HRESULT to raise.
struct ImageObjectResolver : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE ImageHandleOf(const uint32_t handle[2], uint32_t* imageHandle) = 0;
    virtual HRESULT STDMETHODCALLTYPE BindImageHandle(uint32_t imageHandle, uint32_t handle[2]) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResolveMemberName(const CountedText* name, uint32_t handle[2]) = 0;
};
// Releases the previous resolver and keeps a reference to the new one (null allowed).
void SetExternalObjectResolver(ImageObjectResolver* resolver);
// The resolver with a new reference, or null.
ImageObjectResolver* GetExternalObjectResolver();

// Image codes of record kinds: statements as they are, expression kind k as (g << 12) | (k -
// base of group g). Decoding answers the kind, or -1 for a code that names none.
uint32_t ImageCodeOfKind(uint32_t kind);
int32_t KindOfImageCode(uint32_t code);
