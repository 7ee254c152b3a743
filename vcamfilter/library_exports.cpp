// The capture filter library: its table of classes with the registration data, and its five
// exported entry points. Nothing else of the library is visible to the programs that load it.

#include "vcamfilter/library_exports.h"

#include "vcamfilter/com_server.h"
#include "vcamfilter/guids.h"
#include "vcamfilter/qel_vidvcamfilter.h"

#define VCAM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const AMOVIESETUP_MEDIATYPE output_pin_types = {&MEDIATYPE_Video, &MEDIASUBTYPE_NULL};

const AMOVIESETUP_PIN output_pin = {
    u"Output", FALSE, TRUE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &output_pin_types,
};

const AMOVIESETUP_FILTER filter_setup = {
    &CLSID_VantorellVirtualCamera, u"Vantorell_01", MERIT_NORMAL, 1, &output_pin,
};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {u"Vantorell_01", &CLSID_VantorellVirtualCamera, Cqel_VidVcamFilter::CreateInstance, nullptr, &filter_setup},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

VCAM_EXPORT HRESULT DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

VCAM_EXPORT HRESULT DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}

VCAM_EXPORT BOOL DllMain(void* instance, DWORD reason, void* reserved)
{
    return DllEntryPoint(instance, reason, reserved);
}

VCAM_EXPORT HRESULT DllGetClassObject(REFCLSID class_id, REFIID iid, void** object)
{
    return get_class_object(class_id, iid, object);
}

VCAM_EXPORT HRESULT DllCanUnloadNow()
{
    return can_unload_now();
}

namespace {

// No loader calls DllMain here: the library does, as it is loaded and unloaded.
__attribute__((constructor)) void library_loaded()
{
    DllMain(static_cast<void*>(g_Templates), DLL_PROCESS_ATTACH, nullptr);
}

__attribute__((destructor)) void library_unloaded()
{
    DllMain(static_cast<void*>(g_Templates), DLL_PROCESS_DETACH, nullptr);
}

}  // namespace
