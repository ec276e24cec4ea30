// The slots through which the application that embeds the engine binds it to its own objects:
// the application object, the creation of named objects (points) and host objects (cell
// references), the ":" and "::" operators and library loading. All are empty at load; an
// embedding host fills them before it runs macros. The engine reaches them only through the
// entries below, which carry the fallbacks for empty slots.
#pragma once

#include <cstdint>

#include <windows.h>
#include <oaidl.h>

#include "runtime/engine_object.h"
#include "runtime/value.h"

// What the point instruction passes: its flags (bit 0 the "@" form, bit 1 POLAR, bit 2 a third
// part, bits 0x10/0x20/0x40 which coordinates are present) and the coordinates as real(8).
struct PointArguments {
    uint32_t flags;
    uint32_t spare;
    double coordinates[3];
};

struct HostHookTable {
    EngineObjectInterface* HostApplicationObject;  // an object, not a routine; no reference held
    // Each returns an engine object holding a reference that the engine takes over.
    EngineObjectInterface* (*CreateNamedObjectHook)(const PointArguments* point);
    EngineObjectInterface* (*BindNamedObjectHook)(IDispatch* server, const PointArguments* point);
    EngineObjectInterface* (*CreateHostObjectHook)(const void* operands);  // null: no operand block
    EngineObjectInterface* (*BindHostObjectHook)(IDispatch* server, const void* operands);
    void (*ConnectObjectsHook)(ValueCell* result, EngineObjectInterface* first, EngineObjectInterface* second);
    void (*DisconnectObjectsHook)(ValueCell* result, EngineObjectInterface* first, EngineObjectInterface* second);
    // Receives the module without taking over the caller's reference.
    void (*LoadLibraryHook)(const wchar_t* name, EngineObjectInterface* module);
    void (*LibraryNotifyHook)(uint32_t first, uint32_t second, uint32_t third);
};
extern HostHookTable g_hostHooks;

// The servers that an empty slot starts, so that they can fill the slots.
// {789B4FA3-0770-11CF-96DA-0020AFD806F4}
extern const CLSID CLSID_HostNamedObjectServer;
// {D43BCA90-239B-11CF-96F5-0020AFD806F4}
extern const CLSID CLSID_HostObjectServer;
// {21E5FD90-03B6-11CF-96D6-0020AFD806F4}
extern const CLSID CLSID_HostLibraryServer;

// The host's application object (no reference added); none registered: row 4.
EngineObjectInterface* HostApplication();
// A named object for a point / a host object for a cell reference, with the reference the
// engine takes over; a result that is no named object is released and raises row 82.
EngineObjectInterface* CreateHostNamedObject(const PointArguments* point);
EngineObjectInterface* CreateHostCellObject(const void* operands);
void ConnectHostObjects(ValueCell* result, EngineObjectInterface* first, EngineObjectInterface* second);
void DisconnectHostObjects(ValueCell* result, EngineObjectInterface* first, EngineObjectInterface* second);
void HostLoadLibrary(const wchar_t* name, EngineObjectInterface* module);
void HostLibraryNotify(uint32_t first, uint32_t second, uint32_t third);
