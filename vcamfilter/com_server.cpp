/*
 * Serves and registers the classes listed in g_Templates. DllEntryPoint notes an address inside
 * the library, from which registration later finds the file to enter. A client's request goes
 * through get_class_object to a new CClassFactory, whose CreateInstance calls the template's
 * creation function. Server locks and live objects together decide whether can_unload_now lets the
 * library go. The lock count and the noted address are shared by the whole library and are atomic.
 */
#include "vcamfilter/com_server.h"

#include "vcamfilter/guids.h"
#include "vcamfilter/interfaces.h"

#include "platform/class_registry.h"

#include <dlfcn.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> server_locks{0};
std::atomic<void*> module_instance{nullptr};

// The library's own file, from an address inside it.
std::string module_path()
{
    // If DllEntryPoint has not stored an address yet, this function's own address serves, as it
    // lies in the same library.
    void* inside = module_instance.load();
    Dl_info info{};
    if (!dladdr(inside ? inside : reinterpret_cast<void*>(&module_path), &info) || !info.dli_fname) {
        return std::string();
    }
    char resolved[PATH_MAX];
    // The registry gets an absolute path without symbolic links, so the entry does not depend on
    // the working directory. An empty text means failure.
    return realpath(info.dli_fname, resolved) ? std::string(resolved) : std::string();
}

// Turns the errno value of a failed registry call into a result code. Every branch gives a failure
// code, even for 0, so a refused call cannot be reported as success.
HRESULT registry_failure(int error_number)
{
    switch (error_number) {
    case 0:
    case EINVAL:
        return E_INVALIDARG;
    case EACCES:
    case EPERM:
    case EROFS:
        return E_ACCESSDENIED;
    case ENOSPC:
    case EDQUOT:
        return E_DISK_FULL;
    default:
        return E_FAIL;
    }
}

// Copies the static setup tables into the registry's own record. clsID must be set, while a null
// connected filter or media type becomes the all-zero identifier and a null name an empty text.
platform::registered_filter registration_of(const AMOVIESETUP_FILTER& setup)
{
    platform::registered_filter filter;
    filter.class_id = guid_to_text(*setup.clsID);
    filter.friendly_name = from_wide(setup.strName);
    filter.merit = setup.dwMerit;
    filter.version = 1;
    for (UINT p = 0; p < setup.nPins; ++p) {
        const AMOVIESETUP_PIN& source = setup.lpPin[p];
        platform::registered_pin pin;
        pin.name = from_wide(source.strName);
        pin.rendered = source.bRendered != FALSE;
        pin.output = source.bOutput != FALSE;
        pin.zero = source.bZero != FALSE;
        pin.many = source.bMany != FALSE;
        pin.connects_to_filter = guid_to_text(source.clsConnectsToFilter ? *source.clsConnectsToFilter : CLSID_NULL);
        pin.connects_to_pin = from_wide(source.strConnectsToPin);
        for (UINT t = 0; t < source.nMediaTypes; ++t) {
            const AMOVIESETUP_MEDIATYPE& type = source.lpMediaType[t];
            pin.media_types.emplace_back(guid_to_text(type.clsMajorType ? *type.clsMajorType : GUID_NULL),
                                         guid_to_text(type.clsMinorType ? *type.clsMinorType : GUID_NULL));
        }
        filter.pins.push_back(pin);
    }
    return filter;
}

}  // namespace

// Only the pointer is kept, so the template must outlive the factory; entries of g_Templates do.
// The reference count starts at 0, and the creator has to take the first reference.
CClassFactory::CClassFactory(const CFactoryTemplate* of) : factory_template(of) {}

HRESULT CClassFactory::QueryInterface(REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    if (iid == IID_IClassFactory || iid == IID_IUnknown) {
        return GetInterface(this, object);
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG CClassFactory::AddRef()
{
    return references.fetch_add(1) + 1;
}

ULONG CClassFactory::Release()
{
    // fetch_sub returns the old count. The new one is kept in a local because no member may be
    // read after the delete.
    const ULONG left = references.fetch_sub(1) - 1;
    if (left == 0) {
        delete this;
    }
    return left;
}

HRESULT CClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    // An aggregating outer object must ask for IUnknown first, the one interface through which it
    // can control the inner object's own lifetime.
    if (outer && iid != IID_IUnknown) {
        return CLASS_E_NOAGGREGATION;
    }
    HRESULT result = S_OK;
    CUnknown* made = factory_template->CreateInstance(outer, &result);
    if (!made) {
        // A creation function may return null without setting a failure code; that counts as lack
        // of memory, so success never comes with a null object.
        return FAILED(result) ? result : E_OUTOFMEMORY;
    }
    // Hold the object while it is asked for the interface, so a failed request deletes it.
    made->NonDelegatingAddRef();
    // If construction reported a failure, no interface is requested and that code is returned.
    if (SUCCEEDED(result)) {
        result = made->NonDelegatingQueryInterface(iid, object);
    }
    // Ends the temporary hold: after success the caller's reference keeps the object, after a
    // failure this was the last one.
    made->NonDelegatingRelease();
    return result;
}

// Locks are counted across all factories, so each lock needs its own unlock: two locks and one
// unlock still keep the library loaded.
HRESULT CClassFactory::LockServer(BOOL lock)
{
    if (lock) {
        server_locks.fetch_add(1);
    } else {
        server_locks.fetch_sub(1);
    }
    return S_OK;
}

bool CClassFactory::IsLocked()
{
    return server_locks.load() > 0;
}

HRESULT get_class_object(REFCLSID class_id, REFIID iid, void** object)
{
    if (!object) {
        return E_POINTER;
    }
    *object = nullptr;
    // The interface is checked before the class, so an unsupported interface gives E_NOINTERFACE
    // even for an unknown class.
    if (iid != IID_IUnknown && iid != IID_IClassFactory) {
        return E_NOINTERFACE;
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].IsClassID(class_id)) {
            CClassFactory* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
            if (!factory) {
                return E_OUTOFMEMORY;
            }
            // Takes the caller's reference; the factory deletes itself when the last one is
            // released.
            factory->AddRef();
            *object = static_cast<IClassFactory*>(factory);
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

// S_FALSE means that the library is still needed. A factory does not count by itself, so a client
// that keeps one must hold a lock through LockServer.
HRESULT can_unload_now()
{
    return CClassFactory::IsLocked() || CUnknown::ObjectsActive() > 0 ? S_FALSE : S_OK;
}

BOOL DllEntryPoint(void* instance, DWORD reason, void*)
{
    // Stored before the init routines run, so module_path can already use it there.
    if (reason == 1) {
        module_instance.store(instance);
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit) {
            g_Templates[i].m_lpfnInit(reason == 1 ? TRUE : FALSE, g_Templates[i].m_ClsID);
        }
    }
    return TRUE;
}

// Removal comes first in both modes, so with do_register false it is the whole job. If it fails,
// nothing new is entered.
HRESULT register_filter_setup(const AMOVIESETUP_FILTER& setup, bool do_register)
{
    platform::class_registry registry;
    const platform::registered_filter filter = registration_of(setup);
    // An earlier registration of the class goes first.
    if (!registry.unregister_filter(platform::directshow_filter_category, filter.class_id)) {
        return registry_failure(registry.error_number());
    }
    if (do_register && !registry.register_filter(platform::directshow_filter_category, filter)) {
        return registry_failure(registry.error_number());
    }
    return S_OK;
}

// Registration enters the server before its filter, and removal takes the filter out before the
// server, so a listed filter has a server behind it at each step. The first failure ends the loop,
// and templates already handled stay as they are.
HRESULT AMovieDllRegisterServer2(BOOL do_register)
{
    const std::string path = module_path();
    if (path.empty()) {
        return E_FAIL;
    }
    platform::class_registry registry;
    for (int i = 0; i < g_cTemplates; ++i) {
        const CFactoryTemplate& entry = g_Templates[i];
        const std::string class_id = guid_to_text(*entry.m_ClsID);
        if (do_register) {
            if (!registry.register_server(class_id, from_wide(entry.m_Name), path, "Both")) {
                return registry_failure(registry.error_number());
            }
            if (entry.m_pAMovieSetup_Filter) {
                const HRESULT result = register_filter_setup(*entry.m_pAMovieSetup_Filter, true);
                if (FAILED(result)) {
                    return result;
                }
            }
        } else {
            if (entry.m_pAMovieSetup_Filter) {
                const HRESULT result = register_filter_setup(*entry.m_pAMovieSetup_Filter, false);
                if (FAILED(result)) {
                    return result;
                }
            }
            if (!registry.unregister_server(class_id)) {
                return registry_failure(registry.error_number());
            }
        }
    }
    return S_OK;
}
