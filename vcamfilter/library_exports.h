#pragma once
// The five entry points of the capture filter library, as a loader finds them with dlsym.

#include "vcamfilter/com_types.h"

using DllGetClassObject_function = HRESULT (*)(REFCLSID class_id, REFIID iid, void** object);
using DllCanUnloadNow_function = HRESULT (*)();
using DllRegisterServer_function = HRESULT (*)();
using DllUnregisterServer_function = HRESULT (*)();
using DllMain_function = BOOL (*)(void* instance, DWORD reason, void* reserved);

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;
